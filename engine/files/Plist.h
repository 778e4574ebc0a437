// Property-list XML reading and writing for Value trees (dict, array, key, string, integer, real, true, false).
#pragma once
#include "engine/base/Value.h"
#include <cstddef>
#include <string>

namespace cc {
namespace plist {

// The deepest value nesting (the root value being 0) that a written plist may
// hold: the XML reader refuses documents nested deeper, so the writer does too.
constexpr int kMaxDepth = 96;

// Parses a whole plist document. On success `out` holds the root value (a
// MAP for <dict>, a VECTOR for <array>, a scalar otherwise) and true is
// returned; on malformed input `error` says what and where, and `out` is null.
bool parse(const char* data, size_t size, Value& out, std::string* error = nullptr);

// Serialises `root` as a plist document into `out`. Map keys are written sorted
// so the output is stable; integer-keyed maps become dicts keyed by the decimal
// integer; a null value is written as an empty string (plists have no null).
// Texts that XML cannot carry as they are (control characters such as a zero
// byte or a carriage return) are written base64-encoded with the attribute
// encoding="base64", which `parse` decodes. Fails (with `error`, `out` left
// untouched) for a tree nested deeper than kMaxDepth.
bool write(const Value& root, std::string& out, std::string* error = nullptr);

} // namespace plist
} // namespace cc
