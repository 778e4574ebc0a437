// Map<K, T*>: a hash map that retains the engine objects it holds as values.
#pragma once
#include "engine/base/Ref.h"
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace cc {

// Holds one reference per entry, taken when the entry is made and released when it is erased,
// replaced or cleared. New references are taken before old ones are dropped, and entries leave the
// table before their objects are released. Values must not be null, nor be assigned through an
// iterator, which would bypass the counting.
template <class K, class V>
class Map {
public:
    using Storage = std::unordered_map<K, V>;
    Map() = default;
    Map(const Map& other) : _data(other._data) { retainAll(); }
    ~Map() { clear(); }
    Map& operator=(const Map& other) {
        if (this != &other) {
            for (auto& kv : other._data) kv.second->retain();
            clear();
            _data = other._data;
        }
        return *this;
    }

    typename Storage::iterator begin() { return _data.begin(); }
    typename Storage::iterator end() { return _data.end(); }
    typename Storage::const_iterator begin() const { return _data.begin(); }
    typename Storage::const_iterator end() const { return _data.end(); }

    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    std::vector<K> keys() const {
        std::vector<K> out;
        for (auto& kv : _data) out.push_back(kv.first);
        return out;
    }
    // A missing key gives null; the returned object is not retained for the caller.
    V at(const K& key) const {
        auto it = _data.find(key);
        return it == _data.end() ? nullptr : it->second;
    }
    void insert(const K& key, V object) {
        // Comes before erase, which might otherwise drop the last reference when the same object
        // is inserted again under its key.
        object->retain();
        erase(key);
        _data.emplace(key, object);
    }
    ssize_t erase(const K& key) {
        auto it = _data.find(key);
        if (it == _data.end()) return 0;
        V obj = it->second;
        _data.erase(it);
        obj->release();
        return 1;
    }
    void clear() {
        // The table is already empty when the releases run, so one that leads back here finds no
        // stale entry.
        Storage old;
        old.swap(_data);
        for (auto& kv : old) kv.second->release();
    }

private:
    void retainAll() {
        for (auto& kv : _data) kv.second->retain();
    }
    Storage _data;
};

} // namespace cc
