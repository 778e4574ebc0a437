// CCString: the old interface's reference-counted text (__String) with tolua++-style checks.
#include "bindings/manual/deprecated/LegacyRows.h"
#include "engine/legacy/LegacyContainers.h"
#include <algorithm>

using cc::__String;

namespace {

constexpr const char* kType = "CCString";
constexpr const char* kConstType = "const CCString";

// The receiver of an instance row without arguments: checked, then taken (nil refused).
const __String* receiver(lua_State* L, const char* row, const char* args = "R", const char* type = kConstType) {
    legacy_check_row(L, kType, type, row, args);
    return static_cast<const __String*>(tolua_tousertype(L, 1, nullptr));
}

int push_number(lua_State* L, lua_Number value) {
    lua_pushnumber(L, value);
    return 1;
}

// @lua CCString:intValue() -> number
// @does The text read as an integer (0 when it is none).
int intValue(lua_State* L) { return push_number(L, receiver(L, "intValue")->intValue()); }
// @lua CCString:uintValue() -> number
// @does The text read as an unsigned integer.
int uintValue(lua_State* L) { return push_number(L, receiver(L, "uintValue")->uintValue()); }
// @lua CCString:floatValue() -> number
// @does The text read as a number (single precision).
int floatValue(lua_State* L) { return push_number(L, receiver(L, "floatValue")->floatValue()); }
// @lua CCString:doubleValue() -> number
// @does The text read as a number.
int doubleValue(lua_State* L) { return push_number(L, receiver(L, "doubleValue")->doubleValue()); }
// @lua CCString:length() -> number
// @does The text's length in bytes.
int length(lua_State* L) { return push_number(L, receiver(L, "length")->length()); }
// @lua CCString:boolValue() -> bool
// @does false for an empty text, "0" or "false"; true otherwise.
int boolValue(lua_State* L) {
    lua_pushboolean(L, receiver(L, "boolValue")->boolValue());
    return 1;
}
// @lua CCString:getCString() -> string
// @does The text as a Lua string.
int getCString(lua_State* L) {
    tolua_pushstring(L, receiver(L, "getCString")->getCString());
    return 1;
}

// @lua CCString:compare(text: string) -> number
// @does Compares with a text as strcmp does: below 0, 0 or above 0.
int compare(lua_State* L) {
    return push_number(L, receiver(L, "compare", "Rs")->compare(tolua_tostring(L, 2, nullptr)));
}

// @lua CCString:isEqual(other: CCString) -> bool
// @does Whether the other object is a CCString with the same text.
int isEqual(lua_State* L) {
    const __String* self = receiver(L, "isEqual", "RO", kType);
    lua_pushboolean(L, self->isEqual(static_cast<const cc::Ref*>(tolua_tousertype(L, 2, nullptr))));
    return 1;
}

int push_string(lua_State* L, __String* object) {
    lua_push_object(L, kType, object);
    return 1;
}

// @lua static CCString:create(text: string) -> CCString
// @does A reference-counted text (the old interface's CCString).
int create(lua_State* L) {
    legacy_check_row(L, kType, kType, "create", "Ts");
    return push_string(L, __String::create(tolua_tostring(L, 2, "")));
}

// @lua static CCString:createWithData(bytes: string, length: number) -> CCString
// @does A text of the first length bytes of a string.
int createWithData(lua_State* L) {
    legacy_check_row(L, kType, kType, "createWithData", "Tsn");
    size_t available = 0;
    const char* bytes = lua_tolstring(L, 2, &available);
    // A length past the string's end reads only the string; a negative one reads nothing.
    const ssize_t asked = legacy_index_arg(L, 3);
    const size_t taken = asked <= 0 ? 0 : std::min(available, static_cast<size_t>(asked));
    return push_string(L, __String::createWithData(reinterpret_cast<const unsigned char*>(bytes), taken));
}

// @lua static CCString:createWithContentsOfFile(file: string) -> CCString
// @does A text holding a file's contents.
int createWithContentsOfFile(lua_State* L) {
    legacy_check_row(L, kType, kType, "createWithContentsOfFile", "Ts");
    return push_string(L, __String::createWithContentsOfFile(tolua_tostring(L, 2, "")));
}

} // namespace

// @class CCString The old interface's reference-counted text.
int register_legacy_CCString(lua_State* L) {
    tolua_usertype(L, kType);
    tolua_cclass(L, kType, kType, "cc.Ref", nullptr);
    const luaL_Reg rows[] = {
        {"intValue", intValue}, {"uintValue", uintValue}, {"floatValue", floatValue},
        {"doubleValue", doubleValue}, {"boolValue", boolValue}, {"getCString", getCString},
        {"length", length}, {"compare", compare}, {"isEqual", isEqual},
        {"create", create}, {"createWithData", createWithData}, {"createWithContentsOfFile", createWithContentsOfFile},
    };
    legacy_class_rows(L, kType, rows);
    return 0;
}
