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
    for (Ref* obj : objects) {
        --obj->_autoreleaseCount;
        obj->release();
    }
    _clearing = false;
}

bool AutoreleasePool::contains(Ref* object) const {
    return std::find(_objects.begin(), _objects.end(), object) != _objects.end();
}

} // namespace cc
