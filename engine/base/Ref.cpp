// Reference counting and the autorelease pool.
#include "engine/base/Ref.h"
#include "engine/base/ScriptEngine.h"
#include <algorithm>
#include <atomic>
#include <cassert>

namespace cc {

// Objects are also made on worker threads (images decoded for the texture cache).
static std::atomic<unsigned int> s_lastId{0};

unsigned int Ref::lastObjectId() { return s_lastId; }

Ref::Ref() : _ID(++s_lastId), _luaID(0), _referenceCount(1) {}

Ref::~Ref() {
    // The script side forgets the object once, when it is really destroyed.
    if (_luaID != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
            engine->dropScriptObject(this);
    }
}

void Ref::retain() {
    assert(_referenceCount > 0 && "reference count should be greater than 0");
    ++_referenceCount;
}

void Ref::release() {
    assert(_referenceCount > 0 && "reference count should be greater than 0");
    if (--_referenceCount == 0)
        delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::getInstance()->addObject(this);
    return this;
}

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
