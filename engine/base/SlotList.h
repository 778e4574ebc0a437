// Lists whose removals leave an empty (null) slot, closed later in one pass.
#pragma once
#include <cstddef>
#include <vector>

namespace cc {

// Closes the empty slots of `list` in one pass, keeping the order of what is left, and tells
// each item its new place (`tellPlace(item, place)`), so removals by place stay cheap.
template <class T, class TellPlace>
void closeEmptySlots(std::vector<T*>& list, TellPlace&& tellPlace) {
    std::size_t place = 0;
    for (T* item : list) {
        if (!item) continue;
        tellPlace(item, place);
        list[place++] = item;
    }
    list.resize(place);
}

} // namespace cc
