// Vector<T*>: a sequence that retains the engine objects it holds.
#pragma once
#include "engine/base/Ref.h"
#include <algorithm>
#include <sys/types.h>
#include <vector>

namespace cc {

template <class T>
class Vector {
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    Vector() = default;
    explicit Vector(ssize_t capacity) { _data.reserve(static_cast<size_t>(capacity)); }
    Vector(const Vector& other) : _data(other._data) { retainAll(); }
    Vector(Vector&& other) noexcept : _data(std::move(other._data)) {}
    ~Vector() { clear(); }
    Vector& operator=(const Vector& other) {
        if (this != &other) {
            for (T obj : other._data) obj->retain();
            clear();
            _data = other._data;
        }
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept {
        if (this != &other) {
            clear();
            _data = std::move(other._data);
        }
        return *this;
    }

    iterator begin() { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator begin() const { return _data.begin(); }
    const_iterator end() const { return _data.end(); }

    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity()); }
    void reserve(ssize_t n) { _data.reserve(static_cast<size_t>(n)); }
    T at(ssize_t index) const { return _data.at(static_cast<size_t>(index)); }
    T front() const { return _data.front(); }
    T back() const { return _data.back(); }
    ssize_t getIndex(T object) const {
        auto it = std::find(_data.begin(), _data.end(), object);
        return it == _data.end() ? -1 : static_cast<ssize_t>(it - _data.begin());
    }
    bool contains(T object) const { return getIndex(object) != -1; }

    void pushBack(T object) {
        object->retain();
        _data.push_back(object);
    }
    void pushBack(const Vector<T>& other) {
        for (T obj : other._data) pushBack(obj);
    }
    void insert(ssize_t index, T object) {
        object->retain();
        _data.insert(_data.begin() + index, object);
    }
    void popBack() {
        T last = _data.back();
        _data.pop_back();
        last->release();
    }
    void eraseObject(T object, bool removeAll = false) {
        for (auto it = _data.begin(); it != _data.end();) {
            if (*it == object) {
                it = _data.erase(it);
                object->release();
                if (!removeAll) break;
            } else {
                ++it;
            }
        }
    }
    iterator erase(ssize_t index) {
        T obj = _data[static_cast<size_t>(index)];
        auto it = _data.erase(_data.begin() + index);
        obj->release();
        return it;
    }
    void replace(ssize_t index, T object) {
        object->retain();
        _data[static_cast<size_t>(index)]->release();
        _data[static_cast<size_t>(index)] = object;
    }
    void clear() {
        for (T obj : takeAll()) obj->release();
    }
    // Empties the vector, handing its objects over with the references it held: the caller
    // releases each (in one pass with whatever else it does to them).
    std::vector<T> takeAll() {
        std::vector<T> all;
        all.swap(_data);
        return all;
    }
    bool equals(const Vector<T>& other) const { return _data == other._data; }

    // Slots emptied in place, for a holder that keeps the others' places while objects leave
    // (the node's children): clearAt releases the object and leaves a null slot, which
    // dropClearedBack (the empty slots at the end) and removeCleared (all of them, the order
    // kept) take out. The holder takes them out before the vector is copied or cleared.
    void clearAt(ssize_t index) {
        T obj = _data[static_cast<size_t>(index)];
        _data[static_cast<size_t>(index)] = nullptr;
        obj->release();
    }
    // The number of slots taken out.
    size_t dropClearedBack() {
        size_t dropped = 0;
        for (; !_data.empty() && !_data.back(); ++dropped) _data.pop_back();
        return dropped;
    }
    void removeCleared() { _data.erase(std::remove(_data.begin(), _data.end(), nullptr), _data.end()); }

private:
    void retainAll() {
        for (T obj : _data) obj->retain();
    }
    std::vector<T> _data;
};

} // namespace cc
