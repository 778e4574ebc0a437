// Reading the trailer-tagged scramble of script chunks and the UTF-8 mark.
#include "bridge/ScriptScramble.h"
#include "engine/files/FileUtils.h"

#include <cstdlib>

// Unscrambles script chunks that end in a trailer: read backwards, four tag bytes, a mode byte and
// whatever the mode's scheme needs. The mode selects a scheme, which fixes both the trailer's
// length and the way the payload is XORed, and the result goes into a new buffer. Masking changes
// the first 128 bytes of the engine's shared table for all later reads, so chunks written against
// the masked table need it to run first.
ScrambleScheme scramble_scheme_of_mode(int mode) {
    switch (mode) {
    case 1: case 9: return ScrambleScheme::Counter;
    case 2: case 10: return ScrambleScheme::Single;
    case 4: case 8: return ScrambleScheme::Forward;
    case 5: case 7: return ScrambleScheme::Backward;
    case 3: case 6: return ScrambleScheme::ForwardExtra;
    default: return ScrambleScheme::None;
    }
}

unsigned char* descramble_script_chunk_with(const unsigned char* table, size_t tableSize, const unsigned char* data,
                                            size_t* size) {
    // More than six bytes are required so that n - 5 and n - 6 cannot wrap below zero; the window
    // schemes check their longer trailers themselves.
    if (!data || !size || !table || *size <= 6) return nullptr;
    const size_t n = *size;
    for (int i = 0; i < 4; ++i) {
        size_t pos = static_cast<size_t>(kScrambleTagPositions[i]);
        if (pos >= tableSize || data[n - 4 + i] != table[pos]) return nullptr;
    }
    const ScrambleScheme scheme = scramble_scheme_of_mode(data[n - 5]);
    size_t payload = 0;
    switch (scheme) {
    case ScrambleScheme::None: return nullptr;
    case ScrambleScheme::Counter: payload = n - 6; break;
    case ScrambleScheme::Single: payload = n - 5; break;
    case ScrambleScheme::Forward:
    case ScrambleScheme::Backward:
        if (n < 9) return nullptr;
        payload = n - 9;
        break;
    case ScrambleScheme::ForwardExtra:
        if (n < 10) return nullptr;
        payload = n - 10;
        break;
    }

    size_t start = 0, end = 0;
    if (scheme == ScrambleScheme::Forward || scheme == ScrambleScheme::Backward ||
        scheme == ScrambleScheme::ForwardExtra) {
        // Both bounds are stored high byte first: bytes 1 and 4 give 1 * 256 + 4 = 260.
        end = (static_cast<size_t>(data[n - 9]) << 8) | data[n - 8];
        start = (static_cast<size_t>(data[n - 7]) << 8) | data[n - 6];
        // The bounds come from the file: a window outside the table is not a scramble of ours.
        if (start >= tableSize || end >= tableSize) return nullptr;
    }
    if ((scheme == ScrambleScheme::Counter && static_cast<size_t>(kScrambleCounterPos) >= tableSize) ||
        (scheme == ScrambleScheme::Single && static_cast<size_t>(kScrambleSinglePos) >= tableSize))
        return nullptr;

    unsigned char* out = static_cast<unsigned char*>(std::malloc(payload + 1));
    if (!out) return nullptr;
    out[payload] = 0;

    switch (scheme) {
    case ScrambleScheme::Counter: {
        const int c = data[n - 6];
        // The mask counts down and restarts at c: with c = 5 and a table byte of 3 it runs 2, 1,
        // 5, 4, 3, 2, 1, 5. A start of zero or below is used once, as its low 8 bits, before c
        // takes over.
        int k = c - static_cast<int>(table[kScrambleCounterPos]);
        for (size_t i = 0; i < payload; ++i) {
            out[i] = data[i] ^ static_cast<unsigned char>(k & 0xFF);
            if (--k <= 0) k = c;
        }
        break;
    }
    case ScrambleScheme::Single: {
        const unsigned char m = table[kScrambleSinglePos];
        for (size_t i = 0; i < payload; ++i) out[i] = data[i] ^ m;
        break;
    }
    case ScrambleScheme::Forward:
    case ScrambleScheme::ForwardExtra: {
        const unsigned char x = scheme == ScrambleScheme::ForwardExtra ? data[n - 10] : 0;
        size_t off = start;
        for (size_t i = 0; i < payload; ++i) {
            out[i] = data[i] ^ table[off] ^ x;
            // The end is inclusive: a window of 10 to 12 reads 10, 11, 12, 10. If start is not
            // below end, each step returns to start, so off stays inside the table.
            if (++off > end) off = start;
        }
        break;
    }
    case ScrambleScheme::Backward: {
        size_t off = start;
        // The window still runs upward while the payload is walked from its end, so the last byte
        // pairs with table[start].
        for (size_t i = payload; i-- > 0;) {
            out[i] = data[i] ^ table[off];
            if (++off > end) off = start;
        }
        break;
    }
    case ScrambleScheme::None: break;
    }
    *size = payload;
    return out;
}

void skip_utf8_bom(const unsigned char** data, size_t* size) {
    if (*size >= 3 && (*data)[0] == 0xEF && (*data)[1] == 0xBB && (*data)[2] == 0xBF) {
        *data += 3;
        *size -= 3;
    }
}

namespace {
bool s_tableMasked = false;
} // namespace

void mask_script_table() {
    if (s_tableMasked) return;
    s_tableMasked = true;
    static_assert(kScrambleMaskedSpan <= cc::FileUtils::kTableSize, "masked stretch inside the table");
    for (int i = 0; i < kScrambleMaskedSpan; ++i) cc::FileUtils::a[i] ^= kScrambleMask;
}

bool script_table_masked() { return s_tableMasked; }

unsigned char* descramble_script_chunk(const unsigned char* data, size_t* size, const char* /*chunkName*/) {
    return descramble_script_chunk_with(cc::FileUtils::a, cc::FileUtils::kTableSize, data, size);
}
