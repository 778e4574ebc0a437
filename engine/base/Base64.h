// Base64 text (standard alphabet, "=" padding) for bytes that a text format cannot carry as they are.
#pragma once
#include <cstddef>
#include <string>

namespace cc {
namespace base64 {

std::string encode(const unsigned char* bytes, size_t size);

// Decodes `text`, skipping blanks and line breaks; false (and `out` untouched) when a
// byte is outside the alphabet, anything but padding follows the padding, there are
// more than two padding characters, or a lone character ends the text.
bool decode(const std::string& text, std::string& out);

} // namespace base64
} // namespace cc
