// Base64 text for the engine's stores (user defaults' data, plist strings XML cannot carry).
#include "engine/base/Base64.h"
#include <cstring>

namespace cc {
namespace base64 {

static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const unsigned char* b, size_t n) {
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        unsigned v = b[i] << 16 | (i + 1 < n ? b[i + 1] << 8 : 0) | (i + 2 < n ? b[i + 2] : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kAlphabet[v & 63] : '=';
    }
    return out;
}

bool decode(const std::string& text, std::string& out) {
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    unsigned v = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;  // text wrapped over lines
        if (c == '=') {
            if (++padding > 2) return false;
            continue;
        }
        if (padding > 0) return false;  // nothing but padding may follow padding
        const char* p = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!p) return false;
        v = v << 6 | static_cast<unsigned>(p - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    if (bits >= 6) return false;  // one character alone cannot end the text
    out.swap(bytes);
    return true;
}

} // namespace base64
} // namespace cc
