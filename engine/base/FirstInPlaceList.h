// A short list of pointers whose first item is kept in place: most objects that the engine
// files this way (the actions pointing at a node, the components naming it) have one, and so
// cost no allocation. The value is two pointers, so it fits an IntegerMap slot, which copies
// its values when it changes; the owner of the map frees `more` (release()) when it drops one.
#pragma once
#include <cstddef>
#include <vector>

namespace cc {

template <class T>
struct FirstInPlaceList {
    T* first = nullptr;
    std::vector<T*>* more = nullptr; // the items after the first; owned

    std::size_t size() const { return first ? 1 + (more ? more->size() : 0) : 0; }
    bool empty() const { return first == nullptr; }
    T*& at(std::size_t place) { return place == 0 ? first : (*more)[place - 1]; }
    T* back() const { return more && !more->empty() ? more->back() : first; }
    // Appends `item`; returns its place.
    std::size_t push(T* item) {
        if (!first) {
            first = item;
            return 0;
        }
        if (!more) more = new std::vector<T*>();
        more->push_back(item);
        return more->size();
    }
    void pop() {
        if (more && !more->empty())
            more->pop_back();
        else
            first = nullptr;
    }
    // Takes out the item at `place`, the last taking its place; returns the item moved
    // there (null when the one taken out was the last).
    T* takeOut(std::size_t place) {
        T* const gone = at(place);
        T* const moved = back();
        at(place) = moved;
        pop();
        return moved != gone ? moved : nullptr;
    }
    template <class F>
    void forEach(F&& f) const {
        if (first) f(first);
        if (more)
            for (T* item : *more) f(item);
    }
    void release() {
        delete more;
        more = nullptr;
        first = nullptr;
    }
};

} // namespace cc
