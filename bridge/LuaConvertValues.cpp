// Converters of the engine's Value, ValueMap, ValueMapIntKey and ValueVector, and of standard containers.
#include "bridge/LuaValueConverters.h"
#include "bridge/internal/ConvertUtil.h"
#include <cctype>
#include <utility>

using namespace bridge_detail;

namespace {

// Nesting bound of tables read into values and of values pushed as tables. A
// table that contains itself reaches it and makes the whole read fail, rather
// than recursing without end.
constexpr int kMaxNesting = 100;
// Slots one nesting level needs: table copy, key, value, probe.
constexpr int kSlotsPerLevel = 4;

// Outcome of reading one element. Stored means the output was written; NoForm means a nil,
// function, userdata or thread, which containers skip; TooDeep aborts the whole read, so each
// caller up the chain must pass it on rather than skip the element.
enum class Element { Stored, NoForm, TooDeep };

// Declared ahead because the readers are mutually recursive: readElement calls readTable, which
// calls readVectorInto or readMapInto, and these call readElement again for what the table holds.
bool readVectorInto(lua_State* L, int lo, cc::ValueVector* out, int depth);
bool readMapInto(lua_State* L, int lo, cc::ValueMap* out, int depth);
Element readElement(lua_State* L, int lo, cc::Value* out, int depth);

// Table rule: a table whose t[1] is not nil is an array, any other a map.
Element readTable(lua_State* L, int lo, cc::Value* out, int depth) {
    // Depths 0 to 99 are read and a table met at depth 100 is refused. A Lua stack that cannot
    // grow gives the same result, so nothing is pushed without room for it.
    if (depth >= kMaxNesting || !lua_checkstack(L, kSlotsPerLevel)) return Element::TooDeep;
    lua_pushinteger(L, 1);
    lua_gettable(L, lo);
    // Only t[1] decides. {10, x = 5} is read as an array and x is dropped, while {} and {[2] = 5}
    // become maps, the latter with the key "2".
    const bool isArray = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (isArray) {
        // Filled locally and moved on success, so `out` keeps its old value when something deeper
        // fails.
        cc::ValueVector vector;
        if (!readVectorInto(L, lo, &vector, depth + 1)) return Element::TooDeep;
        *out = cc::Value(std::move(vector));
    } else {
        cc::ValueMap map;
        if (!readMapInto(L, lo, &map, depth + 1)) return Element::TooDeep;
        *out = cc::Value(std::move(map));
    }
    return Element::Stored;
}

// Element rule, for the value at the absolute index `lo`.
Element readElement(lua_State* L, int lo, cc::Value* out, int depth) {
    // The switch uses the real type, not lua_isnumber or lua_isstring, which accept each other's
    // values: the string "12" stays text and the number 12 stays a number.
    switch (lua_type(L, lo)) {
    case LUA_TTABLE:
        return readTable(L, lo, out, depth);
    case LUA_TSTRING: {
        size_t len = 0;
        // The length is taken from Lua, so a text with zero bytes inside is kept whole.
        const char* text = lua_tolstring(L, lo, &len);
        *out = cc::Value(std::string(text, len));
        return Element::Stored;
    }
    case LUA_TBOOLEAN:
        *out = cc::Value(lua_toboolean(L, lo) != 0);
        return Element::Stored;
    // Whole numbers also become doubles, since nothing here tells 3 from 3.0.
    case LUA_TNUMBER:
        *out = cc::Value(static_cast<double>(lua_tonumber(L, lo)));
        return Element::Stored;
    default:
        return Element::NoForm;
    }
}

// Appends to `out` and returns false only for TooDeep. Elements appended before the failure stay
// there, so the caller has to discard them.
bool readVectorInto(lua_State* L, int lo, cc::ValueVector* out, int depth) {
    const size_t n = lua_objlen(L, lo);
    for (size_t i = 1; i <= n; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        if (!lua_isnil(L, -1)) {
            cc::Value value;
            // The fetched element is on top, and lua_gettop gives its absolute index, which stays
            // right while nested reads push more. The depth is passed on unchanged because
            // readTable adds the 1.
            Element result = readElement(L, lua_gettop(L), &value, depth);
            if (result == Element::TooDeep) {
                lua_pop(L, 1);
                return false;
            }
            // An element without a form leaves no gap: {1, print, 3} gives a vector of two, and 3
            // moves to the second place.
            if (result == Element::Stored) out->push_back(std::move(value));
        }
        lua_pop(L, 1);
    }
    return true;
}

// Visits the entries of the table at `lo` whose keys are strings or numbers;
// a number key is turned into its text on a copy, so the traversal goes on.
// `visit(key, keyLength, valueIndex)` returns false to stop the traversal.
template <class Visit>
bool forEachTextKey(lua_State* L, int lo, Visit visit) {
    // lua_next starts from a nil key, then replaces the key on top with the next key and its
    // value, or pops it and returns 0 at the end.
    lua_pushnil(L);
    while (lua_next(L, lo) != 0) {
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            lua_pushvalue(L, -2);
            size_t len = 0;
            const char* key = lua_tolstring(L, -1, &len);
            // With the copied key on top, the value lies one slot below it. The copy is popped
            // only after the visit, because `key` points into that string.
            const bool goOn = visit(key, len, lua_gettop(L) - 1);
            lua_pop(L, 1);
            if (!goOn) {
                // Stopping early removes value and key. The normal path below pops just the value,
                // as lua_next needs the key to go on.
                lua_pop(L, 2);
                return false;
            }
        }
        lua_pop(L, 1);
    }
    return true;
}

// The keys 1 and "1" both become "1", so the one visited later wins, and Lua does not define that
// order. On false, `out` keeps the entries read so far.
bool readMapInto(lua_State* L, int lo, cc::ValueMap* out, int depth) {
    return forEachTextKey(L, lo, [&](const char* key, size_t len, int valueIndex) {
        cc::Value value;
        Element result = readElement(L, valueIndex, &value, depth);
        if (result == Element::Stored) (*out)[std::string(key, len)] = std::move(value);
        return result != Element::TooDeep;
    });
}

// The key an integer-keyed map takes from a text, as atoi reads it: leading
// blanks, an optional sign and the leading digits; texts outside the 32-bit
// range follow the integer rule of the converters (INT32_MIN).
int parseIntKey(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    // At most one sign is consumed, so "+-5" stops at the second sign and gives 0, as does a text
    // without leading digits.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        value = value * 10 + (*text++ - '0');
        // Checking after each digit keeps the next multiplication by 10 far inside 64 bits.
        // 2147483648 itself must pass, because with a minus sign it is the valid INT32_MIN.
        if (value > 2147483648LL) return INT32_MIN;
    }
    if (negative) value = -value;
    // Catches the one value the loop lets through without a minus: "2147483648" gives INT32_MIN.
    // "12abc" gives 12 and "1.5" gives 1.
    if (value > INT32_MAX) return INT32_MIN;
    return static_cast<int>(value);
}


// Tells whether pushValue would give something other than nil for a value of the listed types. The
// container pushers ask first, so that they can leave the entry out instead of storing nil.
bool hasLuaForm(const cc::Value& value, int depth) {
    switch (value.getType()) {
    case cc::Value::Type::NONE:
        return false;
    case cc::Value::Type::VECTOR:
    case cc::Value::Type::MAP:
    case cc::Value::Type::INT_KEY_MAP:
        return depth < kMaxNesting;
    default:
        return true;
    }
}

// Declared ahead because the container pushers and pushValue call each other.
void pushValue(lua_State* L, const cc::Value& value, int depth);

// Leaves exactly one table on the stack. If the stack cannot grow for the elements, that table
// stays empty, so callers can still count on one value.
void pushVector(lua_State* L, const cc::ValueVector& vector, int depth) {
    lua_createtable(L, static_cast<int>(vector.size()), 0);
    if (!lua_checkstack(L, kSlotsPerLevel)) return;
    int index = 1;
    for (const auto& element : vector) {
        if (!hasLuaForm(element, depth + 1)) continue;
        // The index advances only for pushed elements, so a vector of 1, NONE, 3 becomes {1, 3}
        // and the length operator stays reliable.
        lua_pushinteger(L, index++);
        pushValue(L, element, depth + 1);
        lua_rawset(L, -3);
    }
}

void pushMap(lua_State* L, const cc::ValueMap& map, int depth) {
    lua_createtable(L, 0, static_cast<int>(map.size()));
    if (!lua_checkstack(L, kSlotsPerLevel)) return;
    for (const auto& entry : map) {
        if (!hasLuaForm(entry.second, depth + 1)) continue;
        lua_pushstring(L, entry.first.c_str());
        pushValue(L, entry.second, depth + 1);
        lua_rawset(L, -3);
    }
}

void pushIntKeyMap(lua_State* L, const cc::ValueMapIntKey& map, int depth) {
    lua_createtable(L, 0, static_cast<int>(map.size()));
    if (!lua_checkstack(L, kSlotsPerLevel)) return;
    for (const auto& entry : map) {
        if (!hasLuaForm(entry.second, depth + 1)) continue;
        // Integer keys go out as text: the entry 5 is found as t["5"], not t[5].
        // lua_read_ValueMapIntKey turns such texts back into integers.
        lua_pushstring(L, std::to_string(entry.first).c_str());
        pushValue(L, entry.second, depth + 1);
        lua_rawset(L, -3);
    }
}

void pushValue(lua_State* L, const cc::Value& value, int depth) {
    // Elements were checked by their container; this covers a direct call from lua_push_Value, so
    // one value is pushed in every case.
    if (!hasLuaForm(value, depth)) {
        lua_pushnil(L);
        return;
    }
    switch (value.getType()) {
    case cc::Value::Type::INTEGER:
        lua_pushinteger(L, value.asInt());
        break;
    case cc::Value::Type::BYTE:
    case cc::Value::Type::UNSIGNED:
        // Pushed as a floating number so that unsigned values above 2147483647 stay positive even
        // where lua_Integer has 32 bits.
        lua_pushnumber(L, value.asUnsignedInt());
        break;
    case cc::Value::Type::FLOAT:
        lua_pushnumber(L, value.asFloat());
        break;
    case cc::Value::Type::DOUBLE:
        lua_pushnumber(L, value.asDouble());
        break;
    case cc::Value::Type::BOOLEAN:
        lua_pushboolean(L, value.asBool());
        break;
    case cc::Value::Type::STRING:
        lua_pushstring(L, value.asString().c_str());
        break;
    case cc::Value::Type::VECTOR:
        pushVector(L, value.asValueVector(), depth);
        break;
    case cc::Value::Type::MAP:
        pushMap(L, value.asValueMap(), depth);
        break;
    case cc::Value::Type::INT_KEY_MAP:
        pushIntKeyMap(L, value.asIntKeyMap(), depth);
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

} // namespace

// Returns false only for a null argument or too deep nesting. A value without a form counts as
// success and leaves `ret` as it was.
bool lua_read_Value(lua_State* L, int lo, cc::Value* ret, const char*) {
    if (!L || !ret) return false;
    if (!hasValueAt(L, lo)) return true; // like nil: no form, output unchanged
    // The reads below push onto the stack, which would shift what a negative index refers to.
    lo = absIndex(L, lo);
    cc::Value value;
    Element result = readElement(L, lo, &value, 0);
    if (result == Element::TooDeep) return false;
    if (result == Element::Stored) *ret = std::move(value);
    return true;
}

bool lua_read_ValueMap(lua_State* L, int lo, cc::ValueMap* ret, const char*) {
    if (!tableAt(L, &lo, ret)) return false;
    // An empty map can be filled directly, since clearing it is enough to undo a failed read.
    if (ret->empty()) {
        if (readMapInto(L, lo, ret, 0)) return true;
        ret->clear();
        return false;
    }
    // Entries merge into what the map holds, only once the whole table has been read.
    cc::ValueMap read;
    if (!readMapInto(L, lo, &read, 0)) return false;
    for (auto& entry : read) (*ret)[entry.first] = std::move(entry.second);
    return true;
}

bool lua_read_ValueMapIntKey(lua_State* L, int lo, cc::ValueMapIntKey* ret, const char*) {
    if (!tableAt(L, &lo, ret)) return false;
    cc::ValueMapIntKey read;
    bool complete = forEachTextKey(L, lo, [&](const char* key, size_t, int valueIndex) {
        cc::Value value;
        Element result = readElement(L, valueIndex, &value, 0);
        // Different keys can meet in one entry: 5, "5" and "5x" all become 5, and the last one
        // visited stays. Nested tables still turn into ValueVector or ValueMap, because readTable
        // makes no integer-keyed map.
        if (result == Element::Stored) read[parseIntKey(key)] = std::move(value);
        return result != Element::TooDeep;
    });
    if (!complete) return false;
    for (auto& entry : read) (*ret)[entry.first] = std::move(entry.second);
    return true;
}

bool lua_read_ValueVector(lua_State* L, int lo, cc::ValueVector* ret, const char*) {
    if (!tableAt(L, &lo, ret)) return false;
    // New elements go behind the existing ones. The old size marks where to cut if the read fails,
    // so the caller gets the vector back unchanged.
    const size_t before = ret->size();
    if (readVectorInto(L, lo, ret, 0)) return true;
    ret->erase(ret->begin() + static_cast<ptrdiff_t>(before), ret->end());
    return false;
}

bool lua_read_args_to_ValueVector(lua_State* L, int argc, cc::ValueVector* ret) {
    if (!L || !ret || argc <= 0) return false;
    cc::ValueVector read;
    // Slot 1 is left out: with argc 3 the slots 2, 3 and 4 are read, or fewer if the stack ends
    // earlier. Arguments without a form are skipped, so later ones move up.
    for (int i = 2; i <= argc + 1 && i <= lua_gettop(L); ++i) {
        cc::Value value;
        Element result = readElement(L, i, &value, 0);
        if (result == Element::TooDeep) return false;
        if (result == Element::Stored) read.push_back(std::move(value));
    }
    for (auto& value : read) ret->push_back(std::move(value));
    return true;
}

void lua_push_Value(lua_State* L, const cc::Value& value) {
    if (L) pushValue(L, value, 0);
}

void lua_push_ValueMap(lua_State* L, const cc::ValueMap& map) {
    if (L) pushMap(L, map, 0);
}

void lua_push_ValueMapIntKey(lua_State* L, const cc::ValueMapIntKey& map) {
    if (L) pushIntKeyMap(L, map, 0);
}

void lua_push_ValueVector(lua_State* L, const cc::ValueVector& vector) {
    if (L) pushVector(L, vector, 0);
}

namespace {

// Array traversal of the standard vector readers: elements accepted by
// `accept` are converted by `convert` and appended.
template <class T, class Accept, class Convert>
bool readArray(lua_State* L, int lo, std::vector<T>* ret, Accept accept, Convert convert) {
    // Appends to what `ret` already holds. Elements that `accept` turns down are skipped without
    // failing, so true does not mean that every element was converted.
    if (!tableAt(L, &lo, ret)) return false;
    const size_t n = lua_objlen(L, lo);
    for (size_t i = 1; i <= n; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        // lua_tolstring may turn a number into a string in place, but it works on the fetched
        // stack slot, so the table keeps its number.
        if (accept(L, -1)) ret->push_back(convert(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

template <class T>
void pushNumberArray(lua_State* L, const std::vector<T>& values) {
    if (!L) return;
    lua_createtable(L, static_cast<int>(values.size()), 0);
    int index = 1;
    for (const T& value : values) {
        lua_pushinteger(L, index++);
        lua_pushnumber(L, static_cast<lua_Number>(value));
        lua_rawset(L, -3);
    }
}

// lua_isnumber also accepts strings that read as numbers, so {"12", 3} gives 12 and 3.
int isNumber(lua_State* L, int lo) { return lua_isnumber(L, lo); }

} // namespace

bool lua_read_string_vector(lua_State* L, int lo, std::vector<std::string>* ret, const char*) {
    // lua_isstring is also true for numbers, so {1, "a"} gives "1" and "a"; booleans and tables
    // are skipped.
    return readArray(L, lo, ret, lua_isstring, [](lua_State* L, int lo) {
        size_t len = 0;
        const char* text = lua_tolstring(L, lo, &len);
        return std::string(text, len);
    });
}

bool lua_read_float_vector(lua_State* L, int lo, std::vector<float>* ret, const char*) {
    return readArray(L, lo, ret, isNumber, [](lua_State* L, int lo) { return static_cast<float>(lua_tonumber(L, lo)); });
}

bool lua_read_int_vector(lua_State* L, int lo, std::vector<int>* ret, const char*) {
    return readArray(L, lo, ret, isNumber, [](lua_State* L, int lo) { return static_cast<int>(toInt32(lua_tonumber(L, lo))); });
}

bool lua_read_ushort_vector(lua_State* L, int lo, std::vector<unsigned short>* ret, const char*) {
    return readArray(L, lo, ret, isNumber, [](lua_State* L, int lo) {
        // Only the low 16 bits are kept: 65537 becomes 1 and -1 becomes 65535.
        return static_cast<unsigned short>(toInt32(lua_tonumber(L, lo)) & 0xffff);
    });
}

void lua_push_string_vector(lua_State* L, const std::vector<std::string>& values) {
    if (!L) return;
    lua_createtable(L, static_cast<int>(values.size()), 0);
    int index = 1;
    for (const auto& value : values) {
        lua_pushinteger(L, index++);
        lua_pushstring(L, value.c_str());
        lua_rawset(L, -3);
    }
}

void lua_push_float_vector(lua_State* L, const std::vector<float>& values) { pushNumberArray(L, values); }
void lua_push_int_vector(lua_State* L, const std::vector<int>& values) { pushNumberArray(L, values); }
void lua_push_ushort_vector(lua_State* L, const std::vector<unsigned short>& values) { pushNumberArray(L, values); }

bool lua_read_string_map(lua_State* L, int lo, std::map<std::string, std::string>* ret, const char*) {
    if (!tableAt(L, &lo, ret)) return false;
    // The visitor never stops the traversal, so the result needs no check. Values that are neither
    // strings nor numbers are skipped, and existing keys are overwritten.
    forEachTextKey(L, lo, [&](const char* key, size_t keyLen, int valueIndex) {
        if (lua_isstring(L, valueIndex)) {
            size_t len = 0;
            const char* text = lua_tolstring(L, valueIndex, &len); // the value slot is a copy
            (*ret)[std::string(key, keyLen)] = std::string(text, len);
        }
        return true;
    });
    return true;
}

void lua_push_string_map(lua_State* L, const std::map<std::string, std::string>& values) {
    if (!L) return;
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& entry : values) {
        lua_pushstring(L, entry.first.c_str());
        lua_pushstring(L, entry.second.c_str());
        lua_rawset(L, -3);
    }
}
