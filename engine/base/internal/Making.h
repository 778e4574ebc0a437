// Helpers the engine sources share to make, autorelease and let go of objects.
#pragma once
#include <type_traits>

namespace cc {
namespace making {

template <class X>
struct exactly {
    using type = X;
};

// Creates, initialises and autoreleases; null when the initialiser refuses.
// The initialiser may be a base class's (its types are given, not deduced).
template <class T, class... Args>
T* made(typename exactly<bool (T::*)(Args...)>::type init, typename std::decay<Args>::type... args) {
    auto* action = new T();
    if (!(action->*init)(args...)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

// Autoreleases an object whose initialiser said `ok`; deletes it and gives null otherwise.
template <class T>
T* autoreleasedIf(T* object, bool ok) {
    if (!ok) {
        delete object;
        return nullptr;
    }
    object->autorelease();
    return object;
}

// A new object of a class with an init() of no arguments, initialised and autoreleased.
template <class T>
T* created() {
    auto* object = new T();
    return autoreleasedIf(object, object->init());
}

template <class T>
T* autoreleased(T* object) {
    object->autorelease();
    return object;
}

template <class T>
void dropRef(T*& slot) {
    if (slot) slot->release();
    slot = nullptr;
}

} // namespace making
} // namespace cc
