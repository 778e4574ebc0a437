// string.pack / string.unpack: fixed-width fields, little-endian unless a ">" says otherwise.
#include "modules/pack/lua_pack.h"
#include <lua.hpp>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Counts beyond this are clamped; no data or argument list can reach it anyway.
constexpr size_t kMaxCount = 0x7fffffff;

bool isSeparator(char c) { return c == ' ' || c == ','; }
bool isOrderMark(char c) { return c == '<' || c == '>' || c == '='; }

// Both entry points test each format character here after skipping separators, so packOne and
// unpackOne need no case for an unknown letter. A new code has to be added here as well as in the
// width tables or switches below.
bool isCode(char c) {
    switch (c) {
    case 'z': case 'p': case 'P': case 'a': case 'A': case 'f': case 'd': case 'n':
    case 'c': case 'b': case 'h': case 'H': case 'i': case 'I': case 'l': case 'L':
    case '<': case '>': case '=':
        return true;
    default:
        return false;
    }
}

// Zero means the code is not an integer, and packOne and unpackOne branch on that before they look
// at the other codes.
size_t intWidth(char c) {
    switch (c) {
    case 'c': case 'b': return 1;
    case 'h': case 'H': return 2;
    case 'i': case 'I': case 'l': case 'L': return 4;
    default: return 0;
    }
}

bool isSignedInt(char c) { return c == 'c' || c == 'h' || c == 'i' || c == 'l'; }

// Zero covers "z" and "A", whose bytes are written with no length in front.
size_t lengthWidth(char c) { return c == 'p' ? 1 : c == 'P' ? 2 : c == 'a' ? 4 : 0; }

// Reads the digits after a code; false when there are none.
bool readCount(const char* fmt, size_t len, size_t* pos, size_t* count) {
    // Leaves *count untouched, so the caller's default of 1 stands when no digits follow.
    if (*pos >= len || fmt[*pos] < '0' || fmt[*pos] > '9') return false;
    size_t n = 0;
    while (*pos < len && fmt[*pos] >= '0' && fmt[*pos] <= '9') {
        // The clamp applies at each digit rather than ending the loop, so *pos still moves past
        // the whole number and no leftover digit is taken for a code.
        n = std::min(kMaxCount, n * 10 + static_cast<size_t>(fmt[*pos] - '0'));
        ++*pos;
    }
    *count = n;
    return true;
}

// Truncation toward zero, saturated at the 64-bit range; NaN stores 0.
int64_t toInt64(double d) {
    if (std::isnan(d)) return 0;
    // The literal rounds to 2^63 as a double, the first value that no longer fits, so the
    // comparison must include equality; casting such a value would be undefined.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

float toFloat(double d) {
    // Beyond FLT_MAX the cast is undefined; round as IEEE would.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        // Halfway between FLT_MAX and 2^128. A tie rounds to even, which here is infinity, hence
        // the >= below.
        const double halfUlpAbove = 0x1.ffffffp+127;
        const float magnitude = std::fabs(d) >= halfUlpAbove ? HUGE_VALF : FLT_MAX;
        return d < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(d);
}

// Only the low `width` bytes are kept, so larger values wrap: 300 (0x12C) under "b" is stored as
// 0x2C, or 44.
void putLittle(unsigned char* out, uint64_t v, size_t width) {
    for (size_t j = 0; j < width; ++j) out[j] = static_cast<unsigned char>(v >> (8 * j));
}

uint64_t getLittle(const unsigned char* in, size_t width) {
    uint64_t v = 0;
    for (size_t j = 0; j < width; ++j) v |= static_cast<uint64_t>(in[j]) << (8 * j);
    return v;
}

void addField(luaL_Buffer* b, uint64_t v, size_t width, bool swap) {
    unsigned char bytes[8];
    putLittle(bytes, v, width);
    lua_pack_swap_bytes(swap, bytes, width);
    luaL_addlstring(b, reinterpret_cast<const char*>(bytes), width);
}

// Consumes exactly one argument: integer codes leave first, floating codes in the switch, and the
// string codes "z", "p", "P", "a" and "A" fall through to the end.
void packOne(lua_State* L, luaL_Buffer* b, char code, int arg, bool swap) {
    if (size_t w = intWidth(code)) {
        // Going through int64_t keeps the two's complement pattern of negatives, so -2 under "h"
        // becomes FE FF.
        addField(b, static_cast<uint64_t>(toInt64(luaL_checknumber(L, arg))), w, swap);
        return;
    }
    switch (code) {
    case 'f': {
        float f = toFloat(luaL_checknumber(L, arg));
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        addField(b, bits, 4, swap);
        return;
    }
    case 'd':
    case 'n': {
        double d = luaL_checknumber(L, arg);
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        addField(b, bits, 8, swap);
        return;
    }
    default:
        break;
    }
    size_t len = 0;
    const char* s = luaL_checklstring(L, arg, &len);
    if (size_t w = lengthWidth(code)) {
        // The largest length the prefix can hold: 255 for "p", 65535 for "P", 4294967295 for "a".
        // The one being shifted must be 64 bits wide, since "a" shifts it by 32.
        const uint64_t limit = (uint64_t{1} << (8 * w)) - 1;
        if (len > limit) {
            // A wrapped length would make the reader split the record in the wrong place.
            char msg[96];
            snprintf(msg, sizeof msg, "string of %zu bytes too long for code `%c' (at most %llu)", len, code,
                     static_cast<unsigned long long>(limit));
            luaL_argerror(L, arg, msg);
        }
        addField(b, len, w, swap);
    }
    luaL_addlstring(b, s, len);
    if (code == 'z') luaL_addchar(b, '\0');
}

// Written as a subtraction so that a huge width or position cannot overflow a sum; testing width
// <= len first keeps len - width from wrapping. A position past the end fails even for width 0.
bool fits(size_t pos, size_t width, size_t len) { return width <= len && pos <= len - width; }

// Pushes nothing itself: it reserves the slot for the push that follows, and raises an error if
// the stack cannot grow.
void pushValue(lua_State* L) { luaL_checkstack(L, 1, "too many results to unpack"); }

// Reads one field at *pos; false (nothing pushed, *pos unchanged) when it does not fit.
bool unpackOne(lua_State* L, const unsigned char* data, size_t len, size_t* pos, char code, bool swap) {
    unsigned char bytes[8];
    if (size_t w = intWidth(code)) {
        if (!fits(*pos, w, len)) return false;
        memcpy(bytes, data + *pos, w);
        lua_pack_swap_bytes(swap, bytes, w);
        uint64_t u = getLittle(bytes, w);
        double value;
        if (isSignedInt(code)) {
            // Sign extension by flipping the top bit and subtracting it. For "c", 0xFF ^ 0x80 is
            // 0x7F, and minus 0x80 gives -1; 0x7F becomes 0xFF and comes back as 127.
            const uint64_t sign = uint64_t{1} << (8 * w - 1);
            value = static_cast<double>(static_cast<int64_t>((u ^ sign) - sign));
        } else {
            value = static_cast<double>(u);
        }
        pushValue(L);
        lua_pushnumber(L, value);
        *pos += w;
        return true;
    }
    switch (code) {
    case 'f': {
        if (!fits(*pos, 4, len)) return false;
        memcpy(bytes, data + *pos, 4);
        lua_pack_swap_bytes(swap, bytes, 4);
        uint32_t bits = static_cast<uint32_t>(getLittle(bytes, 4));
        float f;
        memcpy(&f, &bits, sizeof f);
        pushValue(L);
        lua_pushnumber(L, f);
        *pos += 4;
        return true;
    }
    case 'd':
    case 'n': {
        if (!fits(*pos, 8, len)) return false;
        memcpy(bytes, data + *pos, 8);
        lua_pack_swap_bytes(swap, bytes, 8);
        uint64_t bits = getLittle(bytes, 8);
        double d;
        memcpy(&d, &bits, sizeof d);
        pushValue(L);
        lua_pushnumber(L, d);
        *pos += 8;
        return true;
    }
    case 'z': {
        if (*pos >= len) return false;
        const void* zero = memchr(data + *pos, 0, len - *pos);
        // Without a terminator the string runs to the end of the data. The step of n + 1 then puts
        // *pos one past len, where every later read fails.
        const size_t n = zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - (data + *pos)) : len - *pos;
        pushValue(L);
        lua_pushlstring(L, reinterpret_cast<const char*>(data + *pos), n);
        *pos += n + 1;
        return true;
    }
    default:
        break;
    }
    // Only "p", "P" and "a" get this far, because lua_string_unpack handles "A" itself.
    const size_t w = lengthWidth(code);
    if (!fits(*pos, w, len)) return false;
    memcpy(bytes, data + *pos, w);
    lua_pack_swap_bytes(swap, bytes, w);
    const size_t n = static_cast<size_t>(getLittle(bytes, w));
    // *pos has not moved yet, so a cut-off string leaves it at the length prefix. With 05 00 61 62
    // under "P", n is 5 but two bytes remain, and the position stays 0.
    if (!fits(*pos + w, n, len)) return false;
    pushValue(L);
    lua_pushlstring(L, reinterpret_cast<const char*>(data + *pos + w), n);
    *pos += w + n;
    return true;
}

const luaL_Reg kFunctions[] = {
    {"pack", lua_string_pack},
    {"unpack", lua_string_unpack},
    {nullptr, nullptr},
};

} // namespace

bool lua_pack_needs_swap(char mark) { return mark == '>'; }

void lua_pack_swap_bytes(bool swap, unsigned char* bytes, size_t width) {
    if (swap) std::reverse(bytes, bytes + width);
}

int lua_pack_bad_code(lua_State* L, char code) {
    char msg[16];
    snprintf(msg, sizeof msg, "bad code `%c'", code);
    return luaL_argerror(L, 1, msg);
}

int lua_string_pack(lua_State* L) {
    size_t flen = 0;
    const char* fmt = luaL_checklstring(L, 1, &flen);
    int arg = 2;
    bool swap = false;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // No increment in the header: reading the code and readCount both advance i.
    for (size_t i = 0; i < flen;) {
        const char code = fmt[i++];
        if (isSeparator(code)) continue;
        if (!isCode(code)) return lua_pack_bad_code(L, code);
        size_t count = 1;
        readCount(fmt, flen, &i, &count);
        if (isOrderMark(code)) {
            // The order holds for all later codes until another mark; "<" and "=" both switch
            // swapping off. Packing 1, 1 with ">H<H" gives 00 01 01 00.
            swap = lua_pack_needs_swap(code);
            continue;
        }
        // A missing argument raises at the first repetition that needs it, so a huge count stops there.
        for (size_t k = 0; k < count; ++k) packOne(L, &b, code, arg++, swap);
    }
    luaL_pushresult(&b);
    return 1;
}

int lua_string_unpack(lua_State* L) {
    size_t len = 0, flen = 0;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &len));
    const char* fmt = luaL_checklstring(L, 2, &flen);
    const lua_Integer init = luaL_optinteger(L, 3, 1);
    // Reading never begins before the data.
    size_t pos = init < 1 ? 0 : static_cast<size_t>(init - 1);
    bool swap = false;

    const int base = lua_gettop(L);
    luaL_checkstack(L, 1, "too many results to unpack");
    // Holds the first result's place, since the next position is known only after the values have
    // been pushed above it.
    lua_pushnil(L);
    bool stopped = false;
    for (size_t i = 0; i < flen && !stopped;) {
        const char code = fmt[i++];
        if (isSeparator(code)) continue;
        if (!isCode(code)) return lua_pack_bad_code(L, code);
        size_t count = 1;
        const bool counted = readCount(fmt, flen, &i, &count);
        if (isOrderMark(code)) {
            swap = lua_pack_needs_swap(code);
            continue;
        }
        if (code == 'A') {
            // For "A" the count is a byte length, not a repetition: "A3" on "abcdef" yields the
            // single string "abc".
            const size_t n = counted ? count : 1;
            if (!fits(pos, n, len)) break;
            pushValue(L);
            lua_pushlstring(L, reinterpret_cast<const char*>(data + pos), n);
            pos += n;
            continue;
        }
        // The first field that does not fit ends the whole format, and the values read so far are
        // still returned. "HH" on three bytes gives next position 3 and one number.
        for (size_t k = 0; k < count && !stopped; ++k) stopped = !unpackOne(L, data, len, &pos, code, swap);
    }
    lua_pushnumber(L, static_cast<lua_Number>(pos) + 1);
    lua_replace(L, base + 1);
    return lua_gettop(L) - base;
}

int lua_pack_open(lua_State* L) {
    // Adds to the existing `string` table when there is one, keeping its other functions, and
    // leaves that table on the stack for the pop below.
    luaL_register(L, "string", kFunctions);
    lua_pop(L, 1);
    return 0;
}
