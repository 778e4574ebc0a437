// Reference counting and the autorelease pool.
#include "engine/base/Ref.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptEngine.h"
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

} // namespace cc
