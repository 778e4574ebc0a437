// Base64 coder driven by a 256-entry decoding table in which 64 marks the end of input.
#include "modules/crypto/Base64.h"
#include <cstdint>

namespace cc {
namespace extra {

namespace {

// Encoding indexes this alphabet with 6-bit values, and decoding uses the inverse table that the
// compiler builds from it, so the two directions cannot disagree. A caller first sizes its buffer
// with a length function and then passes it to the matching coder, which does no bounds check of
// its own. Both decoding functions measure the same leading run of characters, so the size and the
// decoded data agree on where the input ends.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
    uint8_t value[256];
    constexpr DecodeTable() : value() {
        // The order matters: every entry starts as the end mark, then the 64 alphabet characters
        // overwrite theirs. The zero byte keeps 64, which stops leadingAlphabetRun at the
        // terminator.
        for (int i = 0; i < 256; ++i) value[i] = 64;
        for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
};
constexpr DecodeTable kDecode;

size_t leadingAlphabetRun(const char* text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t n = 0;
    while (kDecode.value[p[n]] < 64) ++n;
    return n;
}

} // namespace

// Rounds up to whole groups: 4 bytes give 6 / 3 * 4 + 1 = 9, and 0 bytes still need 1.
size_t base64EncodedLength(size_t length) { return (length + 2) / 3 * 4 + 1; }

size_t base64Encode(char* out, const unsigned char* data, size_t length) {
    char* o = out;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
    }
    size_t rest = length - i;
    if (rest == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
        o += 4;
    } else if (rest == 2) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = '=';
        o += 4;
    }
    *o++ = '\0';
    return static_cast<size_t>(o - out);
}

// An upper bound: a run of 2 characters reserves 5 / 4 * 3 + 1 = 4 bytes, though decoding writes
// only 2, zero byte included.
size_t base64DecodedLength(const char* text) { return (leadingAlphabetRun(text) + 3) / 4 * 3 + 1; }

size_t base64Decode(unsigned char* out, const char* text) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* t = kDecode.value;
    size_t n = leadingAlphabetRun(text);
    unsigned char* o = out;
    // Whole groups while more than 4 characters remain; the tail gives 0 to 3 bytes.
    while (n > 4) {
        uint32_t v = (uint32_t(t[in[0]]) << 18) | (uint32_t(t[in[1]]) << 12) | (uint32_t(t[in[2]]) << 6) | t[in[3]];
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
        in += 4;
        n -= 4;
    }
    // A lone character carries 6 bits, too few for a byte, and is dropped. "TWE=" has a run of 3
    // and gives the 2 bytes "Ma".
    if (n >= 2) {
        uint32_t v = (uint32_t(t[in[0]]) << 18) | (uint32_t(t[in[1]]) << 12);
        if (n >= 3) v |= uint32_t(t[in[2]]) << 6;
        if (n == 4) v |= t[in[3]];
        *o++ = static_cast<unsigned char>(v >> 16);
        if (n >= 3) *o++ = static_cast<unsigned char>(v >> 8);
        if (n == 4) *o++ = static_cast<unsigned char>(v);
    }
    *o = '\0';
    return static_cast<size_t>(o - out);
}

} // namespace extra
} // namespace cc
