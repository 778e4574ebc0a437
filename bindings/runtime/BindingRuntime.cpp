// The error paths and the slow receiver test of the generated binding rows.
#include "bindings/runtime/BindingRuntime.h"
#include <cmath>
#include <cstdio>
#include <cstring>

#include <vector>

const char bind_class_key = 0;
BindHeader bind_header;
BindStack bind_stack;

namespace {

// Every class whose metatable pointer is cached, for clearing when its state closes.
std::vector<BindClass*>& cachedClasses() {
    static std::vector<BindClass*> classes;
    return classes;
}

const char kStateWatchKey = 0;

int forgetState(lua_State* L) {
    lua_State* closing = *static_cast<lua_State**>(lua_touserdata(L, 1));
    for (BindClass* cls : cachedClasses()) {
        if (cls->owner == closing) {
            cls->metatable = nullptr;
            cls->passedMetatable = nullptr;
            cls->owner = nullptr;
        }
    }
    return 0;
}

// A registry value whose collection (at the latest when the state closes) drops
// the state's cached metatables.
void watchState(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kStateWatchKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool watched = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (watched) return;
    lua_pushlightuserdata(L, const_cast<char*>(&kStateWatchKey));
    *static_cast<lua_State**>(lua_newuserdata(L, sizeof(lua_State*))) = L;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, forgetState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

uintptr_t headerWord(const void* block, ptrdiff_t offset) {
    uintptr_t word;
    std::memcpy(&word, static_cast<const char*>(block) - offset, sizeof word);
    return word;
}

// The candidates: a pointer of its own 16 or 8 bytes before the block, or a 32-bit
// reference in the low half of the word 8 bytes before it (64-bit and 32-bit
// references of the library's two builds). The first that reads a userdata's two
// metatables in turn, then none, is taken.
BindHeader probeHeader(lua_State* L) {
    constexpr BindHeader candidates[] = {{16, ~uintptr_t(0)}, {8, ~uintptr_t(0)}, {8, uintptr_t(0xffffffffu)}};
    constexpr int count = sizeof candidates / sizeof candidates[0];
    const int top = lua_gettop(L);
    const void* block = lua_newuserdata(L, sizeof(void*));
    uintptr_t expected[3] = {};
    uintptr_t words[3][count];
    for (int step = 0; step < 3; ++step) {
        if (step < 2) {
            lua_newtable(L);
            expected[step] = reinterpret_cast<uintptr_t>(lua_topointer(L, -1));
        } else {
            lua_pushnil(L);
        }
        lua_setmetatable(L, top + 1);
        for (int c = 0; c < count; ++c) words[step][c] = headerWord(block, candidates[c].offset);
    }
    lua_settop(L, top);
    for (int c = 0; c < count; ++c) {
        bool reads = true;
        for (int step = 0; step < 3; ++step) reads = reads && (words[step][c] & candidates[c].mask) == expected[step];
        if (reads) return candidates[c];
    }
    return BindHeader{};
}

// The stack probe. A C function is called three times, with 5 and 7 numbers and then
// with a sample of every kind of value behind 3 values more on the caller's stack.
// A pair of words among the state's first kWords whose difference is the argument
// count in 8-byte slots in every call (the word pairs are compared as integers, never
// followed) is the frame's base and top once the last call finds the numbers it was
// given in the slots those words name.
constexpr int kWords = 8;
const double kNumbers[] = {1.5, -2.25e300, 0.0, -0.0, 7.0, 1e-310, -3.75};

struct StackProbe {
    uint64_t pairs = ~uint64_t(0); // bit b * kWords + t: base at word b, top at word t
    int calls = 0;
    int base = -1, top = -1;
    BindStack found;
};

uint64_t stateWord(lua_State* L, int word) {
    uint64_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(L) + word * 8, sizeof value);
    return value;
}

// The pairs whose difference is n slots in this call.
uint64_t pairsOfCount(lua_State* L, int n) {
    uint64_t pairs = 0;
    for (int b = 0; b < kWords; ++b)
        for (int t = 0; t < kWords; ++t) {
            const uint64_t base = stateWord(L, b), top = stateWord(L, t);
            if (b != t && base % 8 == 0 && base != 0 && top - base == uint64_t(n) * 8) pairs |= uint64_t(1) << (b * kWords + t);
        }
    return pairs;
}

// Whether high bits `tag` above `shift` are a NaN pattern (so that no number has them).
bool isNanTag(uint64_t tag, unsigned shift) {
    const uint64_t pattern = tag << shift;
    return (pattern & 0x7ff0000000000000u) == 0x7ff0000000000000u && (pattern & 0x000fffffffffffffu) != 0;
}

// How a full userdata's slot holds its type and block, from the samples in the slots of
// indices first .. first + n - 1: the first two are full userdata, the rest every other kind. Shifts of the 64-bit and
// the 32-bit reference builds are tried; a tag must be a NaN pattern that no sample of
// another kind has, and the block a fixed distance after the slot's address part.
bool findUserdata(lua_State* L, int first, const uint64_t* slots, int n, BindStack* out) {
    for (unsigned shift : {47u, 32u}) {
        const uint64_t tag = slots[0] >> shift, mask = (uint64_t(1) << shift) - 1;
        if (!isNanTag(tag, shift)) continue;
        if ((slots[1] >> shift) != tag) continue;
        bool alone = true;
        for (int i = 2; i < n; ++i) alone = alone && (slots[i] >> shift) != tag;
        if (!alone) continue;
        const uint64_t block0 = reinterpret_cast<uintptr_t>(lua_touserdata(L, first));
        const uint64_t block1 = reinterpret_cast<uintptr_t>(lua_touserdata(L, first + 1));
        const uint64_t offset = block0 - (slots[0] & mask);
        if (offset == 0 || offset > 256 || block1 - (slots[1] & mask) != offset) continue;
        out->tagShift = shift;
        out->userdataTag = tag;
        out->payloadMask = mask;
        out->blockOffset = static_cast<ptrdiff_t>(offset);
        out->userdata = true;
        return true;
    }
    return false;
}

// The string samples, pushed last (the probe's own name among them): an empty one, one
// with a zero inside, a numeric one and a long one, so that one length word reads them all.
const char kLongSample[] = "a string longer than any the library could keep inside a slot, so that its "
                           "characters lie in a block of their own past every short string's size";
const struct {
    const char* text;
    size_t length;
} kStrings[] = {{"probe", 5}, {"", 0}, {"a\0b", 3}, {"12", 2}, {kLongSample, sizeof kLongSample - 1}};
constexpr int kStringCount = sizeof kStrings / sizeof kStrings[0];

// How a string's slot holds it, from the samples in slots of indices first .. first + n - 1,
// the last kStringCount of them strings: a NaN-pattern tag no other sample has, the
// characters a fixed distance after the address bits, and one 32-bit word inside that
// distance equal to every sample's length.
bool findStrings(lua_State* L, int first, const uint64_t* slots, int n, BindStack* out) {
    if (n <= kStringCount) return false;
    const int s0 = n - kStringCount;
    for (unsigned shift : {47u, 32u}) {
        const uint64_t tag = slots[s0] >> shift, mask = (uint64_t(1) << shift) - 1;
        if (!isNanTag(tag, shift)) continue;
        bool tagged = true;
        for (int i = 0; i < n; ++i) tagged = tagged && ((slots[i] >> shift) == tag) == (i >= s0);
        if (!tagged) continue;
        ptrdiff_t data = -1;
        for (int i = s0; i < n && tagged; ++i) {
            size_t length = 0;
            const char* text = lua_tolstring(L, first + i, &length);
            const auto offset = static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(text) - (slots[i] & mask));
            const auto& sample = kStrings[i - s0];
            tagged = length == sample.length && std::memcmp(text, sample.text, length) == 0 && offset > 0 &&
                     offset <= 64 && (data < 0 || offset == data);
            data = offset;
        }
        if (!tagged) continue;
        ptrdiff_t lengthAt = -1;
        for (ptrdiff_t at = 0; at + 4 <= data; at += 4) {
            bool reads = true;
            for (int i = s0; i < n && reads; ++i) {
                uint32_t word;
                std::memcpy(&word, reinterpret_cast<const char*>(static_cast<uintptr_t>(slots[i] & mask)) + at, sizeof word);
                reads = word == kStrings[i - s0].length;
            }
            if (!reads) continue;
            if (lengthAt >= 0) return false; // two words read as the length: neither is taken
            lengthAt = at;
        }
        if (lengthAt < 0) continue;
        out->stringShift = shift;
        out->stringTag = tag;
        out->stringMask = mask;
        out->stringData = data;
        out->stringLength = lengthAt;
        out->strings = true;
        return true;
    }
    return false;
}

int probeFrame(lua_State* L) {
    auto* probe = static_cast<StackProbe*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int n = lua_gettop(L);
    probe->pairs &= pairsOfCount(L, n);
    if (++probe->calls < 3) return 0;
    // The last call: numbers first, then the samples.
    constexpr int kCount = sizeof kNumbers / sizeof kNumbers[0];
    for (int pair = 0; pair < kWords * kWords && probe->base < 0; ++pair) {
        if (!(probe->pairs >> pair & 1)) continue;
        const auto* base = reinterpret_cast<const uint64_t*>(stateWord(L, pair / kWords));
        bool numbers = true;
        for (int i = 0; i < kCount; ++i) numbers = numbers && std::memcmp(&base[i], &kNumbers[i], 8) == 0;
        if (!numbers) continue;
        probe->base = pair / kWords;
        probe->top = pair % kWords;
        probe->found.base = probe->base * 8;
        probe->found.top = probe->top * 8;
        probe->found.slots = true;
        findUserdata(L, kCount + 1, base + kCount, n - kCount, &probe->found);
        findStrings(L, 1, base, n, &probe->found);
    }
    return 0;
}

int probeUserdataCollector(lua_State*) { return 0; }

BindStack probeStack(lua_State* L) {
    const int top = lua_gettop(L);
    StackProbe probe;
    constexpr int kCount = sizeof kNumbers / sizeof kNumbers[0];
    lua_pushlightuserdata(L, &probe);
    lua_pushcclosure(L, probeFrame, 1);
    const int fn = lua_gettop(L);
    bool called = true;
    for (int count : {5, 7}) {
        lua_pushvalue(L, fn);
        for (int i = 0; i < count; ++i) lua_pushnumber(L, kNumbers[i]);
        called = called && lua_pcall(L, count, 0, 0) == 0;
    }
    // Three values more below the last call, so that its base is not the others'.
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushvalue(L, fn);
    for (int i = 0; i < kCount; ++i) lua_pushnumber(L, kNumbers[i]);
    const int first = lua_gettop(L) + 1;
    lua_newuserdata(L, sizeof(void*));
    lua_newuserdata(L, 3 * sizeof(void*));
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, probeUserdataCollector);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    static int somewhere = 0;
    lua_pushlightuserdata(L, &somewhere);
    lua_pushlightuserdata(L, nullptr);
    lua_pushnil(L);
    lua_pushboolean(L, 0);
    lua_pushboolean(L, 1);
    lua_pushnumber(L, -HUGE_VAL);
    lua_pushnumber(L, HUGE_VAL);
    lua_pushnumber(L, std::nan(""));
    lua_pushnumber(L, -std::nan(""));
    lua_newtable(L);
    lua_pushvalue(L, fn);
    lua_pushthread(L);
    lua_newthread(L);
    for (const auto& sample : kStrings) lua_pushlstring(L, sample.text, sample.length);
    called = called && lua_pcall(L, lua_gettop(L) - first + 1 + kCount, 0, 0) == 0;
    lua_settop(L, top);
    return called && probe.calls == 3 ? probe.found : BindStack{};
}

} // namespace

void bind_probe_stack(lua_State* L) {
    // Once per process, and a state registering on another thread meanwhile waits for it.
    static const bool probed = (bind_stack = probeStack(L), true);
    (void)probed;
}

void bind_mark_class(lua_State* L, BindClass& cls) {
    luaL_getmetatable(L, cls.luaType);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<char*>(&bind_class_key));
        lua_pushlightuserdata(L, &cls);
        lua_rawset(L, -3);
        watchState(L);
        static const bool probed = (bind_header = probeHeader(L), true);
        (void)probed;
        bind_probe_stack(L);
        if (!cls.owner) cachedClasses().push_back(&cls);
        cls.metatable = lua_topointer(L, -1);
        cls.passedMetatable = nullptr;
        cls.owner = L;
    }
    lua_pop(L, 1);
}

bool bind_metatable_is(lua_State* L, const BindClass& cls) {
    const void* metatable = lua_topointer(L, -1);
    if (metatable == cls.metatable || (metatable == cls.passedMetatable && cls.owner == L)) return true;
    lua_pushlightuserdata(L, const_cast<char*>(&bind_class_key));
    lua_rawget(L, -2);
    const BindClass* have = static_cast<const BindClass*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    bool isA = false;
    for (; have && !isA; have = have->base) isA = have == &cls;
    if (isA && cls.owner == L) cls.passedMetatable = metatable;
    return isA;
}

bool bind_userdata_passes(lua_State* L, int lo, const BindClass& cls) {
    if (!lua_getmetatable(L, lo)) return false;
    const bool isA = bind_metatable_is(L, cls);
    lua_pop(L, 1);
    return isA;
}

void* bind_receiver_other(lua_State* L, const BindClass& cls, const char* bindingName) {
    if (lua_type(L, 1) == LUA_TUSERDATA && bind_userdata_passes(L, 1, cls)) {
        void* object = *static_cast<void**>(lua_touserdata(L, 1));
        if (!object) bind_receiver_error(L, bindingName);
        return object;
    }
    return bind_receiver_slow(L, cls, bindingName);
}

int bind_count_error(lua_State* L, const char* format, const char* messageName, int argc, int expected) {
    return lua_raise_error(L, format, messageName, argc, expected);
}

int bind_invalid_arguments(lua_State* L, const char* bindingName) {
    return lua_raise_error(L, "invalid arguments in function '%s'", bindingName);
}

int bind_type_error(lua_State* L, const char* rowName, tolua_Error* err) {
    char message[160];
    std::snprintf(message, sizeof message, "#ferror in function '%s'.", rowName);
    return lua_raise_check_error(L, message, err);
}

int bind_receiver_error(lua_State* L, const char* bindingName) {
    return lua_raise_error(L, "invalid 'self' in function '%s'", bindingName);
}

void* bind_receiver_slow(lua_State* L, const BindClass& cls, const char* bindingName) {
    if (lua_istable(L, 1)) {
        // A script object that carries its engine object stands for it.
        lua_pushstring(L, ".c_instance");
        lua_rawget(L, 1);
        if (lua_type(L, -1) == LUA_TUSERDATA)
            lua_replace(L, 1);
        else
            lua_pop(L, 1);
    }
    tolua_Error err;
    if (lua_type(L, 1) == LUA_TUSERDATA && tolua_isusertype(L, 1, cls.luaType, 0, &err)) {
        void* object = *static_cast<void**>(lua_touserdata(L, 1));
        if (object) return object;
    }
    bind_receiver_error(L, bindingName);
    return nullptr;
}
