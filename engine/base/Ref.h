// Reference counting and object ids of the engine's objects.
#pragma once
#include <cstdint>
#include <vector>

namespace cc {

class Ref;

// Objects that can be copied by actions and similar engine classes.
class Clonable {
public:
    virtual ~Clonable() = default;
    virtual Clonable* clone() const = 0;
};

class Ref {
public:
    void retain();
    void release();
    Ref* autorelease();
    unsigned int getReferenceCount() const { return _referenceCount; }
    // How many of the references the autorelease pool holds (one per autorelease
    // not yet drained). A release that would take the count down to this or
    // below frees the object under the pool: a Lua release is refused then.
    unsigned int getAutoreleaseCount() const { return _autoreleaseCount; }
    bool releaseWouldFreePooled() const { return _autoreleaseCount > 0 && _referenceCount <= _autoreleaseCount; }

    virtual ~Ref();

    // Unique, increasing id of every object; becomes the Lua id at the first push.
    unsigned int _ID;
    // Non-zero once the object has a Lua-side userdata.
    int _luaID;

    static unsigned int lastObjectId();

protected:
    Ref();

private:
    friend class AutoreleasePool;
    unsigned int _referenceCount;
    unsigned int _autoreleaseCount = 0;
};

// Points a retaining slot at another object: the new one is retained before the
// old one is released, so handing the slot its own object keeps it alive.
template <class T>
void replaceRetained(T*& slot, T* value) {
    if (value == slot) return;
    if (value) value->retain();
    if (slot) slot->release();
    slot = value;
}

} // namespace cc
