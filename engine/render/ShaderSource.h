// Checks a shader's source before the GL compiler sees it: its size, and what its macros expand to.
#pragma once
#include <cstddef>
#include <string>

namespace cc {

// The largest shader source handed to GL (headers and defines included), 1 MiB.
constexpr size_t kMaxShaderSourceBytes = size_t(1) << 20;
// The most tokens the source's macros may expand to, and the most steps spent finding out.
constexpr long long kMaxShaderExpandedTokens = 1000000;
constexpr long long kMaxShaderExpansionSteps = 4000000;

// False, with `why`, for a source over the size limit or whose macro expansion (counted by a
// preprocessing pass of our own, #define and #undef, object- and function-like macros) passes
// the budget: such a source would drive the GL compiler to gigabytes.
bool checkShaderSource(const std::string& source, std::string* why);

} // namespace cc
