#include "engine/base/AutoreleasePool.h"
#include <algorithm>

namespace cc {

AutoreleasePool* AutoreleasePool::getInstance() {
    static AutoreleasePool pool;
    return &pool;
}

void AutoreleasePool::addObject(Ref* object) {
    _objects.push_back(object);
    ++object->_autoreleaseCount;
}

void AutoreleasePool::clear() {
    // Releasing may autorelease further objects; those wait for the next drain.
    std::vector<Ref*> objects;
    objects.swap(_objects);
    _clearing = true;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The objects of a large frame are scattered over memory: each is asked of the
        // cache a few objects before it is reached.
        if (i + 8 < objects.size()) __builtin_prefetch(objects[i + 8]);
        Ref* obj = objects[i];
        --obj->_autoreleaseCount;
        obj->release();
    }
    _clearing = false;
    // The list keeps its room for the next frame, unless the drain filled it again: a frame
    // that makes many objects then costs no growing of the list and no fresh pages under it
    // (a list of up to a million objects, 8 MB, is kept).
    constexpr std::size_t kKeptRoom = std::size_t(1) << 20;
    if (_objects.empty() && objects.capacity() <= kKeptRoom) {
        objects.clear();
        _objects.swap(objects);
    }
}

bool AutoreleasePool::contains(Ref* object) const {
    return std::find(_objects.begin(), _objects.end(), object) != _objects.end();
}

} // namespace cc
