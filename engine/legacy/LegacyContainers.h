// The legacy reference-counted containers and boxed scalars of the old engine API.
#pragma once
#include "engine/base/Ref.h"
#include <string>
#include <unordered_map>
#include <vector>

namespace cc {

class __String : public Ref, public Clonable {
public:
    static __String* create(const std::string& str);
    // The first `length` bytes of `bytes` (zero bytes included); callers pass a length
    // within the data.
    static __String* createWithData(const unsigned char* bytes, size_t length);
    // The file's whole text; null when the file cannot be read.
    static __String* createWithContentsOfFile(const std::string& filename);
    explicit __String(const std::string& str) : _string(str) {}
    const char* getCString() const { return _string.c_str(); }
    const std::string& str() const { return _string; }
    int length() const { return static_cast<int>(_string.size()); }
    int intValue() const;
    unsigned int uintValue() const;
    float floatValue() const;
    double doubleValue() const;
    // strcmp's answer: negative, 0 or positive.
    int compare(const char* other) const;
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

// Ordered list of retained objects. Every index operation ignores an index outside
// the array (0 to count - 1; insertion also at count), so nothing reads past the store.
class __Array : public Ref, public Clonable {
public:
    static __Array* create();
    static __Array* createWithObject(Ref* object);
    static __Array* createWithArray(__Array* other);
    static __Array* createWithCapacity(ssize_t capacity);
    // A property-list array: texts and numbers become __String, dictionaries
    // __Dictionary, arrays __Array. Null when the file does not exist.
    static __Array* createWithContentsOfFile(const std::string& filename);
    ~__Array() override;
    ssize_t count() const { return static_cast<ssize_t>(_data.size()); }
    ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity()); }
    bool isValidIndex(ssize_t index) const { return index >= 0 && index < count(); }
    Ref* getObjectAtIndex(ssize_t index) const;
    Ref* getLastObject() const { return _data.empty() ? nullptr : _data.back(); }
    Ref* getRandomObject() const;
    bool containsObject(Ref* object) const;
    ssize_t getIndexOfObject(Ref* object) const;
    // Same count and, index by index, the same object or equal strings.
    bool isEqualToArray(__Array* other) const;
    void addObject(Ref* object);
    void addObjectsFromArray(__Array* other);
    void insertObject(Ref* object, ssize_t index);
    // `releaseObj` false hands the array's reference to the caller instead of releasing it.
    void removeLastObject(bool releaseObj = true);
    void removeObjectAtIndex(ssize_t index, bool releaseObj = true);
    void removeObject(Ref* object, bool releaseObj = true);
    void removeObjectsInArray(__Array* other);
    void removeAllObjects();
    // Removal that moves the last element into the gap (order not kept).
    void fastRemoveObject(Ref* object);
    void fastRemoveObjectAtIndex(ssize_t index);
    void exchangeObject(Ref* object1, Ref* object2);
    void exchangeObjectAtIndex(ssize_t index1, ssize_t index2);
    void replaceObjectAtIndex(ssize_t index, Ref* object, bool releaseObj = true);
    void reverseObjects();
    void reduceMemoryFootprint() { _data.shrink_to_fit(); }
    __Array* clone() const override;
    const std::vector<Ref*>& data() const { return _data; }

private:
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
    std::vector<std::string> _keys;
    std::unordered_map<std::string, Ref*> _objects;
};

} // namespace cc
