// Holds a reference for its lifetime: keeps an engine object alive while callbacks
// that may release it run, or while a function object that captures it exists.
#pragma once
#include "engine/base/Ref.h"

namespace cc {

class RefKeeper {
public:
    explicit RefKeeper(Ref* object) : _object(object) {
        if (_object) _object->retain();
    }
    ~RefKeeper() {
        if (_object) _object->release();
    }
    RefKeeper(const RefKeeper&) = delete;
    RefKeeper& operator=(const RefKeeper&) = delete;

private:
    Ref* _object;
};

} // namespace cc
