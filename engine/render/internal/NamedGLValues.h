// GL enum values under the names material files give them, for the readers of those files.
#pragma once
#include <cstddef>
#include <string>

namespace cc {
namespace detail {

// A name and the value it stands for, in tables searched by lookUp.
struct NamedEnum {
    const char* name;
    unsigned int value;
};

// The value of `name` in the table: false when the table has no such name.
template <size_t N>
inline bool lookUp(const NamedEnum (&table)[N], const std::string& name, unsigned int* out) {
    for (const NamedEnum& entry : table)
        if (name == entry.name) {
            *out = entry.value;
            return true;
        }
    return false;
}

} // namespace detail
} // namespace cc
