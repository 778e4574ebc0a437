// Legacy containers: each holds one reference to every element it stores.
#include "engine/legacy/LegacyContainers.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Value.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

namespace cc {

// Wraps values, arrays and string-keyed dictionaries as reference-counted objects, which the
// create functions return autoreleased: a caller that wants to keep one must retain it. Containers
// retain what goes in and release it on removal, unless an array caller passes false for
// releaseObj and so takes over that reference. Lookups return borrowed pointers. Loading an array
// from a file converts a Value tree recursively into these same types, and cloning goes down
// through elements that can clone themselves.
template <class T, class V>
static T* boxed(V v) {
    auto* obj = new T(v);
    obj->autorelease();
    return obj;
}

__String* __String::create(const std::string& str) { return boxed<__String>(str); }
// The length is explicit, so a zero byte does not cut the text short. Null bytes give an empty
// string whatever the length.
__String* __String::createWithData(const unsigned char* bytes, size_t length) {
    return create(std::string(reinterpret_cast<const char*>(bytes), bytes ? length : 0));
}

__String* __String::createWithContentsOfFile(const std::string& filename) {
    FileUtils* files = FileUtils::getInstance();
    // A missing file gives null, while a file that exists but yields no data gives an empty
    // string.
    if (!files->isFileExist(filename)) return nullptr;
    Data data = files->getDataFromFile(filename);
    return createWithData(data.getBytes(), data.isNull() ? 0 : static_cast<size_t>(data.getSize()));
}

// Reads the leading number and ignores what follows: "12abc" gives 12, and text with no leading
// number gives 0.
int __String::intValue() const { return std::atoi(_string.c_str()); }
unsigned int __String::uintValue() const { return static_cast<unsigned int>(std::atoi(_string.c_str())); }
float __String::floatValue() const { return static_cast<float>(std::atof(_string.c_str())); }
double __String::doubleValue() const { return std::atof(_string.c_str()); }
int __String::compare(const char* other) const { return std::strcmp(_string.c_str(), other ? other : ""); }
// The match is exact, so "False", "00" and "0.0" all count as true.
bool __String::boolValue() const { return !(_string.empty() || _string == "0" || _string == "false"); }
bool __String::isEqual(const Ref* object) const {
    auto* other = dynamic_cast<const __String*>(object);
    return other && other->_string == _string;
}

__Double* __Double::create(double v) { return boxed<__Double>(v); }
__Float* __Float::create(float v) { return boxed<__Float>(v); }
__Integer* __Integer::create(int v) { return boxed<__Integer>(v); }
__Bool* __Bool::create(bool v) { return boxed<__Bool>(v); }

__Array* __Array::create() {
    auto* a = new __Array();
    a->autorelease();
    return a;
}

__Array* __Array::createWithObject(Ref* object) {
    __Array* a = create();
    a->addObject(object);
    return a;
}

__Array* __Array::createWithArray(__Array* other) {
    __Array* a = create();
    a->addObjectsFromArray(other);
    return a;
}

__Array* __Array::createWithCapacity(ssize_t capacity) {
    __Array* a = create();
    // Bounded so that a wild number from a script cannot ask for the whole memory.
    constexpr ssize_t kLargestReserve = 1 << 20;
    // Capacity is a hint, not a limit: a request for 5000000 reserves 1048576 and the array grows
    // from there as needed. Zero or less reserves nothing.
    if (capacity > 0) a->_data.reserve(static_cast<size_t>(std::min(capacity, kLargestReserve)));
    return a;
}

// Declared ahead because arrays and values convert each other recursively.
static Ref* legacyObjectOf(const Value& value);

static __Array* legacyArrayOf(const ValueVector& values) {
    __Array* a = __Array::createWithCapacity(static_cast<ssize_t>(values.size()));
    for (const Value& v : values) a->addObject(legacyObjectOf(v));
    return a;
}

// Builds the legacy counterpart of a value; scalars all become strings. NONE becomes null, which
// addObject and setObject skip, so the list (a, none, b) becomes an array of two elements and a
// map entry holding NONE disappears.
static Ref* legacyObjectOf(const Value& value) {
    switch (value.getType()) {
    case Value::Type::NONE:
        return nullptr;
    case Value::Type::VECTOR:
        return legacyArrayOf(value.asValueVector());
    case Value::Type::MAP: {
        __Dictionary* d = __Dictionary::create();
        for (const auto& kv : value.asValueMap()) d->setObject(legacyObjectOf(kv.second), kv.first);
        return d;
    }
    case Value::Type::INT_KEY_MAP: {
        __Dictionary* d = __Dictionary::create();
        // Dictionary keys are text, so the integer key 7 is found as "7".
        for (const auto& kv : value.asIntKeyMap()) d->setObject(legacyObjectOf(kv.second), std::to_string(kv.first));
        return d;
    }
    default:
        return __String::create(value.asString());
    }
}

__Array* __Array::createWithContentsOfFile(const std::string& filename) {
    FileUtils* files = FileUtils::getInstance();
    if (!files->isFileExist(filename)) return nullptr;
    return legacyArrayOf(files->getValueVectorFromFile(filename));
}

__Array::~__Array() { removeAllObjects(); }

Ref* __Array::getObjectAtIndex(ssize_t index) const {
    return isValidIndex(index) ? _data[static_cast<size_t>(index)] : nullptr;
}

Ref* __Array::getRandomObject() const {
    // Must come first: size() - 1 would wrap round to a huge bound on an empty array.
    if (_data.empty()) return nullptr;
    // Seeded once and shared by all arrays.
    static std::minstd_rand generator{std::random_device{}()};
    return _data[std::uniform_int_distribution<size_t>(0, _data.size() - 1)(generator)];
}

bool __Array::containsObject(Ref* object) const { return getIndexOfObject(object) != -1; }

// Strings match by text; anything else must be the very same object. The array comparison uses
// this, whereas getIndexOfObject looks at the pointer alone.
static bool sameElement(Ref* a, Ref* b) {
    if (a == b) return true;
    auto* text = dynamic_cast<__String*>(a);
    return text && text->isEqual(b);
}

// Order matters: the elements are compared place by place.
bool __Array::isEqualToArray(__Array* other) const {
    if (!other || other->count() != count()) return false;
    for (size_t i = 0; i < _data.size(); ++i)
        if (!sameElement(_data[i], other->_data[i])) return false;
    return true;
}

// Finds the first occurrence by address, or -1. A different string object with equal text is not
// found.
ssize_t __Array::getIndexOfObject(Ref* object) const {
    auto it = std::find(_data.begin(), _data.end(), object);
    return it == _data.end() ? -1 : static_cast<ssize_t>(it - _data.begin());
}

void __Array::addObject(Ref* object) {
    if (!object) return;
    object->retain();
    _data.push_back(object);
}

void __Array::addObjectsFromArray(__Array* other) {
    if (!other) return;
    // A copy first: the array may be added to itself.
    const std::vector<Ref*> elements = other->_data;
    for (Ref* obj : elements) addObject(obj);
}

// An index equal to count() appends; beyond that, or with a null object, nothing happens and
// nothing is retained.
void __Array::insertObject(Ref* object, ssize_t index) {
    if (!object || index < 0 || index > count()) return;
    object->retain();
    _data.insert(_data.begin() + index, object);
}

// On an empty array the index is -1, which is left to isValidIndex to refuse.
void __Array::removeLastObject(bool releaseObj) { removeObjectAtIndex(count() - 1, releaseObj); }

// With releaseObj false the array's reference is not given back and passes to the caller. The slot
// is erased before the release, because the release may destroy the object.
void __Array::removeObjectAtIndex(ssize_t index, bool releaseObj) {
    if (!isValidIndex(index)) return;
    Ref* obj = _data[static_cast<size_t>(index)];
    _data.erase(_data.begin() + index);
    if (releaseObj) obj->release();
}

void __Array::removeObject(Ref* object, bool releaseObj) { removeObjectAtIndex(getIndexOfObject(object), releaseObj); }

// Takes out one occurrence for each element listed. The list is copied first because it may be
// this very array, which shrinks during the loop.
void __Array::removeObjectsInArray(__Array* other) {
    if (!other) return;
    const std::vector<Ref*> elements = other->_data;
    for (Ref* obj : elements) removeObject(obj);
}

// Fills the gap with the last element instead of shifting the rest, so the order changes: removing
// index 1 from (a, b, c, d) leaves (a, d, c).
void __Array::fastRemoveObjectAtIndex(ssize_t index) {
    if (!isValidIndex(index)) return;
    Ref* obj = _data[static_cast<size_t>(index)];
    _data[static_cast<size_t>(index)] = _data.back();
    _data.pop_back();
    obj->release();
}

void __Array::fastRemoveObject(Ref* object) { fastRemoveObjectAtIndex(getIndexOfObject(object)); }

void __Array::exchangeObjectAtIndex(ssize_t index1, ssize_t index2) {
    if (!isValidIndex(index1) || !isValidIndex(index2)) return;
    std::swap(_data[static_cast<size_t>(index1)], _data[static_cast<size_t>(index2)]);
}

// Swaps the first occurrences; if either object is absent its index is -1 and nothing moves.
void __Array::exchangeObject(Ref* object1, Ref* object2) {
    exchangeObjectAtIndex(getIndexOfObject(object1), getIndexOfObject(object2));
}

void __Array::replaceObjectAtIndex(ssize_t index, Ref* object, bool releaseObj) {
    if (!object || !isValidIndex(index)) return;
    // Retained before the old element is released, so that replacing an object with itself cannot
    // destroy it.
    object->retain();
    Ref* old = _data[static_cast<size_t>(index)];
    _data[static_cast<size_t>(index)] = object;
    if (releaseObj) old->release();
}

void __Array::reverseObjects() { std::reverse(_data.begin(), _data.end()); }

void __Array::removeAllObjects() {
    std::vector<Ref*> old;
    // The array is emptied before anything is released, so a destructor that reaches back into it
    // finds no dying elements.
    old.swap(_data);
    for (Ref* obj : old) obj->release();
}

// Elements that are Clonable are copied in turn; the others, and those whose clone is not a Ref,
// are shared with the original.
__Array* __Array::clone() const {
    __Array* copy = create();
    for (Ref* obj : _data) {
        auto* c = dynamic_cast<Clonable*>(obj);
        Ref* element = c ? dynamic_cast<Ref*>(c->clone()) : nullptr;
        copy->addObject(element ? element : obj);
    }
    return copy;
}

__Dictionary* __Dictionary::create() {
    auto* d = new __Dictionary();
    d->autorelease();
    return d;
}

__Dictionary::~__Dictionary() { removeAllObjects(); }

// Null is ignored and does not remove an existing entry. A replaced key keeps its place in _keys,
// while a new one goes to the end.
void __Dictionary::setObject(Ref* object, const std::string& key) {
    if (!object) return;
    // Comes before the release below, since the same object may be stored again under its key.
    object->retain();
    auto it = _objects.find(key);
    if (it != _objects.end()) {
        it->second->release();
        it->second = object;
    } else {
        _objects.emplace(key, object);
        _keys.push_back(key);
    }
}

Ref* __Dictionary::objectForKey(const std::string& key) const {
    auto it = _objects.find(key);
    return it == _objects.end() ? nullptr : it->second;
}

void __Dictionary::removeObjectForKey(const std::string& key) {
    auto it = _objects.find(key);
    if (it == _objects.end()) return;
    Ref* obj = it->second;
    _objects.erase(it);
    // _keys and _objects must hold the same keys: clone() looks up each listed key with at(),
    // which throws on a missing one.
    _keys.erase(std::remove(_keys.begin(), _keys.end(), key), _keys.end());
    obj->release();
}

void __Dictionary::removeAllObjects() {
    auto old = std::move(_objects);
    // A moved-from map is valid but not guaranteed empty, hence the explicit clear. The releases
    // wait until both members are empty.
    _objects.clear();
    _keys.clear();
    for (auto& kv : old) kv.second->release();
}

__Dictionary* __Dictionary::clone() const {
    __Dictionary* copy = create();
    // Walks _keys rather than the map, so the copy lists its keys in the same order.
    for (const std::string& key : _keys) {
        Ref* obj = _objects.at(key);
        auto* c = dynamic_cast<Clonable*>(obj);
        Ref* element = c ? dynamic_cast<Ref*>(c->clone()) : nullptr;
        copy->setObject(element ? element : obj, key);
    }
    return copy;
}

} // namespace cc
