// The error paths and the slow receiver test of the generated binding rows.
#include "bindings/runtime/BindingRuntime.h"
#include <cstdio>
#include <cstring>

#include <vector>

const char bind_class_key = 0;
BindHeader bind_header;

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

} // namespace

void bind_mark_class(lua_State* L, BindClass& cls) {
    luaL_getmetatable(L, cls.luaType);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<char*>(&bind_class_key));
        lua_pushlightuserdata(L, &cls);
        lua_rawset(L, -3);
        watchState(L);
        static const bool probed = (bind_header = probeHeader(L), true);
        (void)probed;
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
    return luaL_error(L, format, messageName, argc, expected);
}

int bind_invalid_arguments(lua_State* L, const char* bindingName) {
    // Raised from the row's own C frame, so the message carries no position prefix.
    return luaL_error(L, "invalid arguments in function '%s'", bindingName);
}

int bind_type_error(lua_State* L, const char* rowName, tolua_Error* err) {
    char message[160];
    std::snprintf(message, sizeof message, "#ferror in function '%s'.", rowName);
    tolua_error(L, message, err);
    return 0;
}

int bind_receiver_error(lua_State* L, const char* bindingName) {
    return luaL_error(L, "invalid 'self' in function '%s'", bindingName);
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
