// Writes scrambled and enciphered script chunks for tests and benchmarks.
#include "tools/scramble/ScriptScrambler.h"

#include "bridge/ScriptScramble.h"
#include "bridge/xxtea.h"

#include <algorithm>
#include <cstdlib>

namespace scramble_tool {

namespace {

// Mask byte j of the window walk start, start+1, ..., end, start, ...
unsigned char window_byte(const unsigned char* table, size_t j, uint16_t start, uint16_t end) {
    // Both ends count, so start 200 and end 263 give a width of 64, and j = 64 wraps back to
    // table[200]. When end is below start, the width is 1 and table[start] masks each byte.
    // Neither bound is checked here, so callers must keep both inside the table.
    const size_t width = end >= start ? static_cast<size_t>(end - start) + 1 : 1;
    return table[start + j % width];
}

} // namespace

// Masks a copy of the payload, then appends the mode's parameters, the mode byte and the tag
// bytes, in that order. A mode without a case leaves the payload as it is but still gets the mode
// byte and tag.
Bytes scramble(const unsigned char* table, size_t tableSize, const Bytes& payload, const ScrambleParams& p) {
    const size_t n = payload.size();
    Bytes out(payload);
    Bytes params;
    switch (p.mode) {
    case 1: case 9: {
        // Mask sequence: c - T[P1] first, then counting down to 1 and restarting at c.
        int k = static_cast<int>(p.seed) - static_cast<int>(table[kScrambleCounterPos]);
        // With seed 7 and a table byte of 2, the masks run 5, 4, 3, 2, 1, 7, 6 and so on. A table
        // byte of 10 starts k at -3, which masks as 0xFD, and the next step restarts at 7.
        for (size_t i = 0; i < n; ++i) {
            out[i] ^= static_cast<unsigned char>(static_cast<unsigned>(k) & 0xFFu);
            k = k - 1 > 0 ? k - 1 : p.seed;
        }
        params = {p.seed};
        break;
    }
    case 2: case 10:
        for (auto& b : out) b ^= table[kScrambleSinglePos];
        break;
    case 4: case 8: case 3: case 6: {
        // Zero leaves the XOR unchanged, so modes 4 and 8 share this loop with 3 and 6.
        const unsigned char x = (p.mode == 3 || p.mode == 6) ? p.extra : 0;
        for (size_t i = 0; i < n; ++i) out[i] ^= window_byte(table, i, p.start, p.end) ^ x;
        if (p.mode == 3 || p.mode == 6) params.push_back(p.extra);
        break;
    }
    case 5: case 7:
        // The window walk starts at the payload's last byte and moves towards the front.
        for (size_t j = 0; j < n; ++j) out[n - 1 - j] ^= window_byte(table, j, p.start, p.end);
        break;
    default:
        break;
    }
    // End goes before start, high byte first: 263 and 200 become 01 07 00 C8. In modes 3 and 6 the
    // extra byte precedes them.
    if (p.mode >= 3 && p.mode <= 8) {
        params.push_back(static_cast<unsigned char>(p.end >> 8));
        params.push_back(static_cast<unsigned char>(p.end & 0xFF));
        params.push_back(static_cast<unsigned char>(p.start >> 8));
        params.push_back(static_cast<unsigned char>(p.start & 0xFF));
    }
    out.insert(out.end(), params.begin(), params.end());
    out.push_back(static_cast<unsigned char>(p.mode));
    for (int pos : kScrambleTagPositions) out.push_back(static_cast<size_t>(pos) < tableSize ? table[pos] : 0);
    return out;
}

Bytes encipher(const Bytes& plain, const std::string& key, const std::string& sign) {
    size_t length = 0;
    // The returned buffer is released with free after copying. If it is null, the result holds the
    // sign alone.
    unsigned char* c = xxtea_encipher_bytes(plain.data(), plain.size(),
                                            reinterpret_cast<const unsigned char*>(key.data()), key.size(), &length);
    Bytes out(sign.begin(), sign.end());
    if (c) out.insert(out.end(), c, c + length);
    std::free(c);
    return out;
}

Bytes masked_table(const unsigned char* table, size_t tableSize) {
    Bytes t(table, table + tableSize);
    // The XOR touches only the copy, and stops early for a table shorter than the span.
    for (size_t i = 0; i < static_cast<size_t>(kScrambleMaskedSpan) && i < t.size(); ++i) t[i] ^= kScrambleMask;
    return t;
}

Bytes with_bom(const Bytes& text) {
    Bytes out(text.size() + 3);
    out[0] = 0xEF;
    out[1] = 0xBB;
    out[2] = 0xBF;
    std::copy(text.begin(), text.end(), out.begin() + 3);
    return out;
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace scramble_tool
