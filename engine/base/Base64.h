// Base64 text (standard alphabet, "=" padding) for bytes that a text format cannot carry as they are.
#pragma once
#include <cstddef>
#include <string>

namespace cc {
namespace base64 {

std::string encode(const unsigned char* bytes, size_t size);

// Decodes `text` up to its padding; false (and `out` untouched) when a byte
// before the padding is outside the alphabet.
bool decode(const std::string& text, std::string& out);

} // namespace base64
} // namespace cc
