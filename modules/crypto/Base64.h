// Base64 (RFC 4648 standard alphabet, "=" padding, no line wrapping) on caller buffers.
#pragma once
#include <cstddef>

namespace cc {
namespace extra {

// Buffer size base64Encode needs for `length` bytes, terminating zero included.
size_t base64EncodedLength(size_t length);
// Writes 4 characters per started group of 3 bytes and a zero byte; returns the
// bytes written, the zero byte included.
size_t base64Encode(char* out, const unsigned char* data, size_t length);

// Buffer size base64Decode needs for `text`, terminating zero included. Only the
// leading run of alphabet characters counts: "=", blanks, line breaks and every
// other byte end the input.
size_t base64DecodedLength(const char* text);
// Decodes the leading run of alphabet characters of the zero-terminated `text`
// and writes a zero byte after the data; returns the decoded byte count.
size_t base64Decode(unsigned char* out, const char* text);

} // namespace extra
} // namespace cc
