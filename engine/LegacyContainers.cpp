// Legacy containers: each holds one reference to every element it stores.
#include "engine/LegacyContainers.h"
#include <algorithm>
#include <cstdlib>

namespace cc {

// Implements boxed values, an array and a dictionary on top of retain and release. Objects come
// out of the create functions autoreleased, and a container takes its own reference on insertion
// and gives it back on removal. Removal paths take the entry out first and release afterwards,
// because a release can destroy the object and run further code. The dictionary keeps its key list
// and its map in step on every change.
template <class T, class V>
static T* boxed(V v) {
    auto* obj = new T(v);
    obj->autorelease();
    return obj;
}

__String* __String::create(const std::string& str) { return boxed<__String>(str); }
// Text without a leading number gives 0, and trailing text is ignored, so "12abc" gives 12.
int __String::intValue() const { return std::atoi(_string.c_str()); }
double __String::doubleValue() const { return std::atof(_string.c_str()); }
// The comparison is exact: "0.0" and "False" both count as true.
bool __String::boolValue() const { return !(_string.empty() || _string == "0" || _string == "false"); }
bool __String::isEqual(const Ref* object) const {
    // The cast gives null for a null argument or another type, so both compare as unequal.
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

__Array* __Array::createWithCapacity(ssize_t capacity) {
    __Array* a = create();
    // A negative capacity cast to size_t would become an enormous request, hence the check.
    if (capacity > 0) a->_data.reserve(static_cast<size_t>(capacity));
    return a;
}

__Array::~__Array() { removeAllObjects(); }

Ref* __Array::getObjectAtIndex(ssize_t index) const {
    return index >= 0 && index < count() ? _data[static_cast<size_t>(index)] : nullptr;
}

bool __Array::containsObject(Ref* object) const { return getIndexOfObject(object) != -1; }

ssize_t __Array::getIndexOfObject(Ref* object) const {
    auto it = std::find(_data.begin(), _data.end(), object);
    return it == _data.end() ? -1 : static_cast<ssize_t>(it - _data.begin());
}

void __Array::addObject(Ref* object) {
    if (!object) return;
    object->retain();
    _data.push_back(object);
}

void __Array::insertObject(Ref* object, ssize_t index) {
    // An index equal to count() is allowed and appends.
    if (!object || index < 0 || index > count()) return;
    object->retain();
    _data.insert(_data.begin() + index, object);
}

void __Array::removeObjectAtIndex(ssize_t index) {
    if (index < 0 || index >= count()) return;
    Ref* obj = _data[static_cast<size_t>(index)];
    _data.erase(_data.begin() + index);
    obj->release();
}

// A missing object gives index -1, which removeObjectAtIndex ignores. Of duplicates only the first
// goes.
void __Array::removeObject(Ref* object) { removeObjectAtIndex(getIndexOfObject(object)); }

void __Array::removeAllObjects() {
    std::vector<Ref*> old;
    // The array is already empty when the releases run, so a destructor that looks at it finds no
    // dying elements.
    old.swap(_data);
    for (Ref* obj : old) obj->release();
}

__Array* __Array::clone() const {
    __Array* copy = create();
    for (Ref* obj : _data) {
        auto* c = dynamic_cast<Clonable*>(obj);
        // Clonable is not a Ref, so the clone is cast across to it; an element that can't be
        // cloned is shared with the copy instead.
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

void __Dictionary::setObject(Ref* object, const std::string& key) {
    if (!object) return;
    // Retaining before the release below matters when the same object is stored again under its
    // key: its count goes 1, 2, 1 and never touches 0.
    object->retain();
    auto it = _objects.find(key);
    if (it != _objects.end()) {
        it->second->release();
        // Only the object changes here; the key keeps its place in _keys.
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
    _keys.erase(std::remove(_keys.begin(), _keys.end(), key), _keys.end());
    obj->release();
}

void __Dictionary::removeAllObjects() {
    auto old = std::move(_objects);
    _objects.clear();
    _keys.clear();
    for (auto& kv : old) kv.second->release();
}

__Dictionary* __Dictionary::clone() const {
    __Dictionary* copy = create();
    // Walking _keys rather than the map gives the copy the same key order.
    for (const std::string& key : _keys) {
        Ref* obj = _objects.at(key);
        auto* c = dynamic_cast<Clonable*>(obj);
        Ref* element = c ? dynamic_cast<Ref*>(c->clone()) : nullptr;
        copy->setObject(element ? element : obj, key);
    }
    return copy;
}

} // namespace cc
