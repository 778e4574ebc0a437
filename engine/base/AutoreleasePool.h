// The pool that releases the objects autoreleased during a frame.
#pragma once
#include "engine/base/Ref.h"
#include <cstddef>
#include <vector>

namespace cc {

// Objects autoreleased during a frame are released when the pool is drained at
// the end of that frame.
class AutoreleasePool {
public:
    static AutoreleasePool* getInstance();
    void addObject(Ref* object);
    void clear();
    bool contains(Ref* object) const;
    std::size_t size() const { return _objects.size(); }

private:
    std::vector<Ref*> _objects;
    bool _clearing = false;
};

} // namespace cc
