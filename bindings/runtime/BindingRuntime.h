// What every generated binding row shares: the receiver test, the three count errors and the pushes of new objects.
#pragma once
#include "bridge/LuaValueConverters.h"
#include "bridge/internal/ConvertUtil.h"
#include "engine/base/Ref.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <type_traits>

// One per registered class, linked to its Lua base. The registration marks the
// class's metatable with it, so that the receiver test of a row is a pointer
// walk instead of tolua++'s string lookups in the registry.
struct BindClass {
    const char* luaType;
    const BindClass* base;
    // The class's own metatable in the state that registered it last, so that an
    // object of exactly this class passes with one pointer comparison. Cleared
    // when that state closes, so a dead state's address never matches.
    const void* metatable = nullptr;
    lua_State* owner = nullptr;
    // The metatable of a derived class (or a peer-aware one) that passed last in
    // `owner`, so that a base row called on the same kind of object again skips the walk.
    mutable const void* passedMetatable = nullptr;
};

// The three count-error texts: methods and constructors, static rows with one
// signature, static rows with overloads.
#define BIND_COUNT_METHOD "%s has wrong number of arguments: %d, was expecting %d \n"
#define BIND_COUNT_STATIC "%s has wrong number of arguments: %d, was expecting %d\n "
#define BIND_COUNT_STATIC_OVERLOADS "%s has wrong number of arguments: %d, was expecting %d"

// Key of the mark in a class metatable; its address is the key, never its value.
extern const char bind_class_key;

// Marks the metatable registered under cls.luaType.
void bind_mark_class(lua_State* L, BindClass& cls);

// Raise a Lua error with exactly the row's text; they do not return.
int bind_count_error(lua_State* L, const char* format, const char* messageName, int argc, int expected);
int bind_invalid_arguments(lua_State* L, const char* bindingName);
int bind_receiver_error(lua_State* L, const char* bindingName);
// A hand-written row's failed type check: "#ferror in function '<row>'." with tolua's record.
int bind_type_error(lua_State* L, const char* rowName, tolua_Error* err);

// The receiver for classes whose metatable carries no mark (a table with
// ".c_instance", a class registered by hand): tolua++'s own test.
void* bind_receiver_slow(lua_State* L, const BindClass& cls, const char* bindingName);

// Whether the metatable on top of the stack is that of cls or of a class derived
// from it: the class's own metatable, the one that passed last, or a walk up the
// marks' chain. A metatable without a mark (a class registered by hand, a table
// a script made) gives false, and the caller asks tolua++.
bool bind_metatable_is(lua_State* L, const BindClass& cls);

// Whether the value at lo is a userdata whose metatable passes bind_metatable_is
// (the test through LuaJIT's public API: the metatable pushed, compared, popped).
bool bind_userdata_passes(lua_State* L, int lo, const BindClass& cls);

// Where the library keeps a full userdata's metatable: a word in the header before
// its block (the offset back from the block) and the bits of it that hold the
// reference. The first registration finds them on a userdata given two metatables
// in turn and then none; when no candidate reads all three, the mask stays 0 and
// no metatable is ever read this way. Every candidate lies inside the header.
struct BindHeader {
    ptrdiff_t offset = 8;
    uintptr_t mask = 0;
};
extern BindHeader bind_header;

// Whether the full userdata whose block this is has the metatable of cls (or the
// derived one that passed last in this state): a load and two comparisons, no call
// into the library. False sends the caller to the public-API test, which decides.
__attribute__((always_inline)) inline bool bind_block_is(lua_State* L, const BindClass& cls, const void* block) {
    uintptr_t word;
    std::memcpy(&word, static_cast<const char*>(block) - bind_header.offset, sizeof word);
    const void* metatable = reinterpret_cast<const void*>(word & bind_header.mask);
    return metatable && (metatable == cls.metatable || (metatable == cls.passedMetatable && cls.owner == L));
}

// Where the library keeps a running C function's stack slots, and how a slot holds a
// full userdata, so that the hot path of a row reads its receiver, its numbers and its
// argument count without a call into the library. The library's headers do not say;
// the first registration finds it (bind_probe_stack): the frame's first slot and the
// slot past its last are two pointers among the first words of the state, and a slot
// is 8 bytes, a number being its double and every other value a NaN pattern whose high
// bits give its type (a full userdata's low bits the address of its header, a fixed
// distance before its block). Each part is taken only when every probe reads it; when
// one does not, `slots` or `userdata` stays false and the rows use the public API.
struct BindStack {
    bool slots = false;    // base and top read from the state
    bool userdata = false; // a full userdata told and its block found from its slot
    ptrdiff_t base = 0, top = 0;
    unsigned tagShift = 0;
    uint64_t userdataTag = 0, payloadMask = 0;
    ptrdiff_t blockOffset = 0;
    // A string's slot: its type in the high bits, the address of the library's string
    // object in the low ones; the characters a fixed distance after it and the length a
    // 32-bit word inside it. Each probe sample must read so, or `strings` stays false.
    bool strings = false;
    unsigned stringShift = 0;
    uint64_t stringTag = 0, stringMask = 0;
    ptrdiff_t stringData = 0, stringLength = 0;
};
extern BindStack bind_stack;

// Finds the layout on this state (once per process; later calls do nothing).
void bind_probe_stack(lua_State* L);

// The running C function's first slot and the slot past its last.
__attribute__((always_inline)) inline const uint64_t* bind_frame(lua_State* L, const uint64_t** top) {
    const char* state = reinterpret_cast<const char*>(L);
    const uint64_t* base;
    std::memcpy(&base, state + bind_stack.base, sizeof base);
    std::memcpy(top, state + bind_stack.top, sizeof *top);
    return base;
}

// The slot of index lo (> 0) of the running C function, or null past its top.
__attribute__((always_inline)) inline const uint64_t* bind_slot(lua_State* L, int lo) {
    const uint64_t* top;
    const uint64_t* slot = bind_frame(L, &top) + (lo - 1);
    return slot < top ? slot : nullptr;
}

// The number of values on the running C function's stack (lua_gettop).
__attribute__((always_inline)) inline int bind_gettop(lua_State* L) {
    if (!bind_stack.slots) return lua_gettop(L);
    const uint64_t* top;
    const uint64_t* base = bind_frame(L, &top);
    return static_cast<int>(top - base);
}

// A row's return of its receiver: the value at index 1 as its one result. Within the
// frame it is copied over the last argument (a stack slot takes a value as it lies, as
// lua_replace writes it); a row called with the receiver alone pushes a copy.
__attribute__((always_inline)) inline int bind_return_receiver(lua_State* L) {
    if (bind_stack.slots) {
        const uint64_t* top;
        const uint64_t* base = bind_frame(L, &top);
        if (top - base >= 2) {
            std::memcpy(const_cast<uint64_t*>(top - 1), base, sizeof *base);
            return 1;
        }
    }
    lua_pushvalue(L, 1);
    return 1;
}

// The block of the full userdata at index lo (> 0), or null for every other value.
__attribute__((always_inline)) inline void* bind_full_userdata(lua_State* L, int lo) {
    if (bind_stack.userdata && lo > 0) {
        const uint64_t* slot = bind_slot(L, lo);
        if (!slot || (*slot >> bind_stack.tagShift) != bind_stack.userdataTag) return nullptr;
        return reinterpret_cast<void*>(static_cast<uintptr_t>((*slot & bind_stack.payloadMask) + bind_stack.blockOffset));
    }
    return lua_type(L, lo) == LUA_TUSERDATA ? lua_touserdata(L, lo) : nullptr;
}

// The characters and length of the Lua string at index lo (> 0), read from its slot;
// false for every other value (numbers, nil, an absent index), which the caller hands
// to the library: a number's conversion and the refusals stay the library's.
__attribute__((always_inline)) inline bool bind_string_at(lua_State* L, int lo, const char** text, size_t* length) {
    if (!bind_stack.strings || lo <= 0) return false;
    const uint64_t* slot = bind_slot(L, lo);
    if (!slot || (*slot >> bind_stack.stringShift) != bind_stack.stringTag) return false;
    const char* object = reinterpret_cast<const char*>(static_cast<uintptr_t>(*slot & bind_stack.stringMask));
    uint32_t size;
    std::memcpy(&size, object + bind_stack.stringLength, sizeof size);
    *text = object + bind_stack.stringData;
    *length = size;
    return true;
}

// The receiver when the header test did not pass: the public-API test, then tolua++'s
// own (tables with ".c_instance", classes without a mark), then the receiver error.
void* bind_receiver_other(lua_State* L, const BindClass& cls, const char* bindingName);

// The object at index 1 when it is an object of cls or of a class derived from
// it whose native object still lives; otherwise the receiver error. Only the common
// case is in line: everything the header test does not pass goes out of line.
__attribute__((always_inline)) inline void* bind_receiver(lua_State* L, const BindClass& cls, const char* bindingName) {
    // Only a full userdata has the header; a light one is a bare pointer.
    void* block = bind_full_userdata(L, 1);
    if (__builtin_expect(block && bind_block_is(L, cls, block), 1)) {
        void* object = *static_cast<void**>(block);
        if (__builtin_expect(object != nullptr, 1)) return object;
        bind_receiver_error(L, bindingName);
    }
    return bind_receiver_other(L, cls, bindingName);
}

template <class T>
__attribute__((always_inline)) inline T* bind_self(lua_State* L, const BindClass& cls, const char* bindingName) {
    return static_cast<T*>(bind_receiver(L, cls, bindingName));
}

// Modules whose rows do not test the receiver's class still refuse a value
// without a live native object instead of calling through a null pointer.
template <class T>
T* bind_self_unchecked(lua_State* L, const BindClass& cls, const char* bindingName) {
    void* object = tolua_tousertype(L, 1, nullptr);
    if (!object) bind_receiver_error(L, bindingName);
    return static_cast<T*>(object);
}

// The common case of the number, integer and bool converters without the call: a Lua
// number (or numeric string) or a boolean is taken as is; the rest goes to the converter.
//
// lua_tonumber gives 0 for what is no number (and for an index past the top), so a
// value other than 0 (NaN and the infinities too) is a number or a numeric string, and
// a 0 is one when the value's type is number; the converter decides the rest (the
// string "0", refusals). Its results are the same: it reads numbers with lua_tonumber.
__attribute__((always_inline)) inline bool bind_number_at(lua_State* L, int lo, double* value) {
    if (bind_stack.slots && lo > 0) {
        // A slot that is no NaN pattern is a number, read as it lies; the rest (NaN
        // itself, every other type, an absent index) goes to the library.
        const uint64_t* slot = bind_slot(L, lo);
        if (slot && (*slot & ~(uint64_t(1) << 63)) <= 0x7ff0000000000000u) {
            std::memcpy(value, slot, sizeof *value);
            return true;
        }
    }
    *value = lua_tonumber(L, lo);
    return *value != 0 || lua_type(L, lo) == LUA_TNUMBER;
}

__attribute__((always_inline)) inline bool bind_read_number(lua_State* L, int lo, double* out, const char* messageName) {
    double value;
    if (bind_number_at(L, lo, &value)) {
        *out = value;
        return true;
    }
    return lua_read_number(L, lo, out, messageName);
}

// The integer converters' common case, each cut by its converter's rule (ConvertUtil.h).
#define BIND_READ_INTEGER(name, Out, convert, converter)                                    \
    inline bool name(lua_State* L, int lo, Out* out, const char* messageName) {            \
        double value;                                                                      \
        if (bind_number_at(L, lo, &value)) {                                               \
            *out = static_cast<Out>(bridge_detail::convert(value));                        \
            return true;                                                                   \
        }                                                                                  \
        return converter(L, lo, out, messageName);                                         \
    }
BIND_READ_INTEGER(bind_read_int, int, toInt32, lua_read_int32)
BIND_READ_INTEGER(bind_read_uint32, unsigned int, toUInt32, lua_read_uint32)
BIND_READ_INTEGER(bind_read_size_t, size_t, toUInt32, lua_read_size_t)
BIND_READ_INTEGER(bind_read_uint16, uint16_t, toUInt16, lua_read_uint16)
BIND_READ_INTEGER(bind_read_ubyte, uint16_t, toByte, lua_read_ubyte)
BIND_READ_INTEGER(bind_read_ssize, ssize_t, toInt32, lua_read_ssize)
BIND_READ_INTEGER(bind_read_long, long, toInt32, lua_read_long)
#undef BIND_READ_INTEGER

// The string converter's common case: a Lua string's exact bytes from its slot; nil,
// numbers, absent arguments and refusals go to the converter, which decides as before.
__attribute__((always_inline)) inline bool bind_read_string(lua_State* L, int lo, std::string* out, const char* messageName) {
    const char* text;
    size_t length;
    if (bind_string_at(L, lo, &text, &length)) {
        out->assign(text, length);
        return true;
    }
    return lua_read_string(L, lo, out, messageName);
}

inline bool bind_read_bool(lua_State* L, int lo, bool* out, const char* messageName) {
    if (lua_type(L, lo) == LUA_TBOOLEAN) {
        *out = lua_toboolean(L, lo) != 0;
        return true;
    }
    return lua_read_bool(L, lo, out, messageName);
}

// An object argument of a class this unit registers: a userdata whose metatable
// is marked as cls or a class derived from it gives its object at once (a removed
// object's null too, as the converter gives); nil, tables standing for objects,
// classes without a mark and every refusal go to the converter, which decides.
// Like the converter, it reads the pointer of any userdata whose class passes.
template <class T>
__attribute__((always_inline)) inline bool bind_read_object(lua_State* L, int lo, const BindClass& cls, T** out,
                                                            const char* messageName) {
    if (void* block = bind_full_userdata(L, lo)) {
        if (bind_block_is(L, cls, block) || bind_userdata_passes(L, lo, cls)) {
            *out = static_cast<T*>(*static_cast<void**>(block));
            return true;
        }
    }
    return lua_read_object<T>(L, lo, cls.luaType, out, messageName);
}

// An int argument as the engine parameter wants it: an int, or an engine
// enumeration that the scripts pass as its number. It never becomes a float,
// so a description that says int where the engine wants a number fails to compile.
struct BindInt {
    int value;
    template <class T, std::enable_if_t<std::is_enum_v<T> || std::is_integral_v<T>, int> = 0>
    operator T() const { return static_cast<T>(value); }
};
inline BindInt bind_int(int value) { return BindInt{value}; }

// String results keep their exact length; a null character pointer gives nil.
inline void bind_push_string(lua_State* L, const std::string& value) { lua_pushlstring(L, value.data(), value.size()); }
inline void bind_push_string(lua_State* L, const char* value) {
    if (value)
        tolua_pushstring(L, value);
    else
        lua_pushnil(L);
}

// A new object that belongs to its Lua value: a plain userdata registered for
// collection, whose collection runs the class's collector.
template <class T>
void bind_push_owned(lua_State* L, T* object, const char* luaType) {
    if (tolua_has_class(L, luaType)) {
        tolua_pushusertype(L, static_cast<void*>(object), luaType);
        tolua_register_gc(L, lua_gettop(L));
    } else {
        // Debian's tolua++ would index a missing metatable; nothing would own the object.
        delete object;
        lua_pushnil(L);
    }
}

// The constructor row's push: an engine object is autoreleased and left to the
// engine's counting; any other object belongs to its Lua value.
template <class T>
void bind_push_new(lua_State* L, T* object, const char* luaType) {
    if constexpr (std::is_base_of_v<cc::Ref, T>) {
        object->autorelease();
        lua_push_ref_object(L, object->_ID, &object->_luaID, object, luaType);
    } else {
        bind_push_owned(L, object, luaType);
    }
}

// The handler kind: a script function kept under a new handler id; a value that is
// no function gives 0 (no handler), which the engine takes as none.
inline bool bind_read_handler(lua_State* L, int lo, int* out, const char*) {
    *out = lua_ref_function(L, lo);
    return true;
}

// Units under `receiver tolua` test the receiver as tolua++ does: a value of another
// class raises "#ferror in function '<binding>'." with tolua++'s record, and one whose
// object is gone "invalid 'cobj' in function '<binding>'".
template <class T>
T* bind_self_tolua(lua_State* L, const char* luaType, const char* bindingName) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, luaType, 0, &err)) bind_type_error(L, bindingName, &err);
    void* object = tolua_tousertype(L, 1, nullptr);
    if (!object) lua_raise_error(L, "invalid 'cobj' in function '%s'", bindingName);
    return static_cast<T*>(object);
}
// Their static rows test the class table at index 1 likewise.
inline void bind_class_table_tolua(lua_State* L, const char* luaType, const char* bindingName) {
    tolua_Error err;
    if (!tolua_isusertable(L, 1, luaType, 0, &err)) bind_type_error(L, bindingName, &err);
}

// The checks-first template's test of a handler argument: present and a function. nil
// fails the one check that fills the error record, so the error names the argument.
inline bool bind_is_function(lua_State* L, int lo, tolua_Error* err) {
    return lua_check_function_arg(L, lo, "LUA_FUNCTION", 0, err) != 0;
}
// Its string argument: the exact bytes (nil and an absent argument give the empty string).
inline std::string bind_to_string(lua_State* L, int lo) {
    size_t length = 0;
    const char* text;
    if (bind_string_at(L, lo, &text, &length)) return std::string(text, length);
    text = lua_tolstring(L, lo, &length);
    return text ? std::string(text, length) : std::string();
}

// A collector that deletes the object a Lua value owns (bind_push_new of a class not
// derived from Ref): objects made with `new` must not go to tolua++'s default
// collector, which frees them with free(), running no destructor.
template <class T>
int bind_delete_collector(lua_State* L) {
    delete static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}

// Installs that collector in the metatable of the Lua type `luaType`.
template <class T>
void bind_set_delete_collector(lua_State* L, const char* luaType) {
    luaL_getmetatable(L, luaType);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, ".collector");
        lua_pushcfunction(L, &bind_delete_collector<T>);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}
