// The legacy reference-counted containers and boxed scalars of the old engine API.
#pragma once
#include "engine/Ref.h"
#include <string>
#include <unordered_map>
#include <vector>

namespace cc {

// Offers strings, numbers and flags as reference-counted objects, together with a list and a
// string-keyed table to hold them. The create functions return autoreleased objects, so a caller
// keeps one by retaining it or by storing it in a container. Getters hand out borrowed pointers.
// Every class here can be cloned, and the container clones also clone those elements that support
// it.
class __String : public Ref, public Clonable {
public:
    static __String* create(const std::string& str);
    explicit __String(const std::string& str) : _string(str) {}
    const char* getCString() const { return _string.c_str(); }
    const std::string& str() const { return _string; }
    int length() const { return static_cast<int>(_string.size()); }
    int intValue() const;
    double doubleValue() const;
    bool boolValue() const;
    bool isEqual(const Ref* object) const;
    __String* clone() const override { return create(_string); }

private:
    std::string _string;
};

template <class T>
class __Boxed : public Ref, public Clonable {
public:
    explicit __Boxed(T v) : _value(v) {}
    T getValue() const { return _value; }

protected:
    // Protected so that each derived clone can pass it to its own create.
    T _value;
};

class __Double : public __Boxed<double> {
public:
    using __Boxed::__Boxed;
    static __Double* create(double v);
    __Double* clone() const override { return create(_value); }
};

class __Float : public __Boxed<float> {
public:
    using __Boxed::__Boxed;
    static __Float* create(float v);
    __Float* clone() const override { return create(_value); }
};

class __Integer : public __Boxed<int> {
public:
    using __Boxed::__Boxed;
    static __Integer* create(int v);
    __Integer* clone() const override { return create(_value); }
};

class __Bool : public __Boxed<bool> {
public:
    using __Boxed::__Boxed;
    static __Bool* create(bool v);
    __Bool* clone() const override { return create(_value); }
};

// Ordered list of retained objects.
class __Array : public Ref, public Clonable {
public:
    static __Array* create();
    static __Array* createWithCapacity(ssize_t capacity);
    ~__Array() override;
    ssize_t count() const { return static_cast<ssize_t>(_data.size()); }
    Ref* getObjectAtIndex(ssize_t index) const;
    // The reference stays with the array; retain the result before removing it if it is still
    // needed.
    Ref* getLastObject() const { return _data.empty() ? nullptr : _data.back(); }
    bool containsObject(Ref* object) const;
    ssize_t getIndexOfObject(Ref* object) const;
    void addObject(Ref* object);
    void insertObject(Ref* object, ssize_t index);
    void removeObjectAtIndex(ssize_t index);
    void removeObject(Ref* object);
    void removeAllObjects();
    __Array* clone() const override;
    // A view of the live storage: adding or removing elements invalidates its iterators.
    const std::vector<Ref*>& data() const { return _data; }

private:
    // Each entry owns one reference, so an object added twice is retained twice. Null never gets
    // in, as addObject and insertObject reject it.
    std::vector<Ref*> _data;
};

// String-keyed table of retained objects (insertion order kept for iteration).
class __Dictionary : public Ref, public Clonable {
public:
    static __Dictionary* create();
    ~__Dictionary() override;
    unsigned int count() const { return static_cast<unsigned int>(_keys.size()); }
    void setObject(Ref* object, const std::string& key);
    Ref* objectForKey(const std::string& key) const;
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    const std::vector<std::string>& allKeys() const { return _keys; }
    __Dictionary* clone() const override;

private:
    // Holds exactly the keys of _objects, once each, in the order of first insertion.
    std::vector<std::string> _keys;
    // Each value owns one reference. The map has no useful order of its own, which is why _keys
    // exists.
    std::unordered_map<std::string, Ref*> _objects;
};

} // namespace cc
