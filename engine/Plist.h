// Property-list XML reading and writing for Value trees (dict, array, key, string, integer, real, true, false).
#pragma once
#include "engine/Value.h"
#include <cstddef>
#include <string>

namespace cc {
namespace plist {

// Parses a whole plist document. On success `out` holds the root value (a
// MAP for <dict>, a VECTOR for <array>, a scalar otherwise) and true is
// returned; on malformed input `error` says what and where, and `out` is null.
bool parse(const char* data, size_t size, Value& out, std::string* error = nullptr);

// Serialises `root` as a plist document. Map keys are written sorted so the
// output is stable; integer-keyed maps become dicts keyed by the decimal
// integer; a null value is written as an empty string (plists have no null).
std::string write(const Value& root);

} // namespace plist
} // namespace cc
