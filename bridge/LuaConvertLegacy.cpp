// Converters of the legacy containers __Array and __Dictionary and their boxed scalars.
#include "bridge/LuaValueConverters.h"
#include "bridge/internal/ConvertUtil.h"

using namespace bridge_detail;

namespace {

// Containers nest at most this deep. A container that holds itself stops at the
// first element past the bound: the push ends there (each container on the way
// keeps what it held before that element), as the readers give up at once, so
// that a container holding itself twice costs the bound, not two to its power.
constexpr int kMaxNesting = 100;
constexpr int kSlotsPerLevel = 4;

// Pushed: a value is on the stack. Skipped: nothing pushed, go on. Truncated: a
// container is on the stack, but it ended early and so must everything around it.
// TooDeep: nothing pushed, and the push ends.
enum class Push { Pushed, Skipped, Truncated, TooDeep };

Push pushObject(lua_State* L, cc::Ref* object, int depth);

// Stores the element pushed above its key; false when the push must end here.
bool storeElement(lua_State* L, Push result) {
    if (result == Push::Pushed || result == Push::Truncated)
        lua_rawset(L, -3);
    else
        lua_pop(L, 1); // the key
    return result == Push::Pushed || result == Push::Skipped;
}

// Both push a table (Pushed or Truncated).
Push pushArray(lua_State* L, cc::__Array* array, int depth) {
    lua_newtable(L);
    if (!array) return Push::Pushed;
    if (!lua_checkstack(L, kSlotsPerLevel)) return Push::Truncated;
    int index = 1;
    for (cc::Ref* object : array->data()) {
        if (!object) break;
        lua_pushinteger(L, index);
        const Push result = pushObject(L, object, depth + 1);
        if (!storeElement(L, result)) return Push::Truncated;
        if (result == Push::Pushed) ++index;
    }
    return Push::Pushed;
}

Push pushDictionary(lua_State* L, cc::__Dictionary* dictionary, int depth) {
    lua_newtable(L);
    if (!dictionary) return Push::Pushed;
    if (!lua_checkstack(L, kSlotsPerLevel)) return Push::Truncated;
    for (const std::string& key : dictionary->allKeys()) {
        cc::Ref* object = dictionary->objectForKey(key);
        if (!object) continue;
        lua_pushlstring(L, key.data(), key.size());
        if (!storeElement(L, pushObject(L, object, depth + 1))) return Push::Truncated;
    }
    return Push::Pushed;
}

// Pushes one element. Registered classes go through the reference maps, which
// take no reference: the object's lifetime stays with the engine.
Push pushObject(lua_State* L, cc::Ref* object, int depth) {
    if (bridge_detail::push_registered_object(L, object)) return Push::Pushed;
    if (auto* text = dynamic_cast<cc::__String*>(object)) {
        lua_pushlstring(L, text->str().data(), text->str().size());
    } else if (auto* d = dynamic_cast<cc::__Double*>(object)) {
        lua_pushnumber(L, d->getValue());
    } else if (auto* f = dynamic_cast<cc::__Float*>(object)) {
        lua_pushnumber(L, f->getValue());
    } else if (auto* i = dynamic_cast<cc::__Integer*>(object)) {
        lua_pushnumber(L, i->getValue());
    } else if (auto* b = dynamic_cast<cc::__Bool*>(object)) {
        lua_pushboolean(L, b->getValue());
    } else if (auto* dictionary = dynamic_cast<cc::__Dictionary*>(object)) {
        return depth >= kMaxNesting ? Push::TooDeep : pushDictionary(L, dictionary, depth);
    } else if (auto* array = dynamic_cast<cc::__Array*>(object)) {
        return depth >= kMaxNesting ? Push::TooDeep : pushArray(L, array, depth);
    } else {
        return Push::Skipped;
    }
    return Push::Pushed;
}

enum class Read { Stored, Skipped, TooDeep };

Read readArray(lua_State* L, int lo, cc::__Array** out, int depth);
Read readDictionary(lua_State* L, int lo, cc::__Dictionary** out, int depth);

// One element of a table as an engine object; `*out` stays null when it has none.
Read readElement(lua_State* L, int lo, cc::Ref** out, int depth) {
    *out = nullptr;
    switch (lua_type(L, lo)) {
    case LUA_TUSERDATA: {
        tolua_Error err;
        if (tolua_isusertype(L, lo, "cc.Ref", 0, &err)) *out = static_cast<cc::Ref*>(tolua_tousertype(L, lo, nullptr));
        break;
    }
    case LUA_TTABLE: {
        if (depth >= kMaxNesting || !lua_checkstack(L, kSlotsPerLevel)) return Read::TooDeep;
        lua_pushinteger(L, 1);
        lua_gettable(L, lo);
        const bool isArray = !lua_isnil(L, -1);
        lua_pop(L, 1);
        Read result;
        if (isArray) {
            cc::__Array* nested = nullptr;
            result = readArray(L, lo, &nested, depth + 1);
            *out = nested;
        } else {
            cc::__Dictionary* nested = nullptr;
            result = readDictionary(L, lo, &nested, depth + 1);
            *out = nested;
        }
        if (result == Read::TooDeep) return result;
        break;
    }
    case LUA_TSTRING: {
        size_t len = 0;
        const char* text = lua_tolstring(L, lo, &len);
        *out = cc::__String::create(std::string(text, len));
        break;
    }
    case LUA_TBOOLEAN:
        *out = cc::__Bool::create(lua_toboolean(L, lo) != 0);
        break;
    case LUA_TNUMBER:
        *out = cc::__Double::create(lua_tonumber(L, lo));
        break;
    default:
        break;
    }
    return *out ? Read::Stored : Read::Skipped;
}

Read readArray(lua_State* L, int lo, cc::__Array** out, int depth) {
    const size_t n = lua_objlen(L, lo);
    if (n == 0) return Read::Skipped;
    cc::__Array* array = cc::__Array::createWithCapacity(static_cast<ssize_t>(n));
    for (size_t i = 1; i <= n; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        cc::Ref* element = nullptr;
        Read result = readElement(L, lua_gettop(L), &element, depth);
        lua_pop(L, 1);
        if (result == Read::TooDeep) return result;
        if (element) array->addObject(element);
    }
    *out = array;
    return Read::Stored;
}

Read readDictionary(lua_State* L, int lo, cc::__Dictionary** out, int depth) {
    cc::__Dictionary* dictionary = nullptr;
    lua_pushnil(L);
    while (lua_next(L, lo) != 0) {
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            if (!dictionary) dictionary = cc::__Dictionary::create();
            lua_pushvalue(L, -2); // the key stays a number for lua_next
            size_t len = 0;
            const char* key = lua_tolstring(L, -1, &len);
            cc::Ref* element = nullptr;
            Read result = readElement(L, lua_gettop(L) - 1, &element, depth);
            if (result == Read::TooDeep) {
                lua_pop(L, 3);
                return result;
            }
            if (element) dictionary->setObject(element, std::string(key, len));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    *out = dictionary;
    return dictionary ? Read::Stored : Read::Skipped;
}

} // namespace

void lua_push_RefArray(lua_State* L, cc::__Array* array) {
    if (L) pushArray(L, array, 0);
}

void lua_push_RefDictionary(lua_State* L, cc::__Dictionary* dictionary) {
    if (L) pushDictionary(L, dictionary, 0);
}

bool lua_read_RefArray(lua_State* L, int lo, cc::__Array** outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    cc::__Array* array = nullptr;
    Read result = readArray(L, lo, &array, 0);
    if (result == Read::TooDeep) return false;
    if (array) *outValue = array;
    return true;
}

bool lua_read_RefDictionary(lua_State* L, int lo, cc::__Dictionary** outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    cc::__Dictionary* dictionary = nullptr;
    if (readDictionary(L, lo, &dictionary, 0) == Read::TooDeep) return false;
    *outValue = dictionary;
    return true;
}

bool lua_read_args_to_RefArray(lua_State* L, int argc, cc::__Array** outValue) {
    if (!L || !outValue || argc <= 0) return false;
    cc::__Array* array = cc::__Array::create();
    *outValue = array;
    for (int i = 2; i <= argc + 1 && i <= lua_gettop(L); ++i) {
        switch (lua_type(L, i)) {
        case LUA_TNUMBER:
            array->addObject(cc::__Integer::create(toInt32(lua_tonumber(L, i))));
            break;
        case LUA_TSTRING: {
            size_t len = 0;
            const char* text = lua_tolstring(L, i, &len);
            array->addObject(cc::__String::create(std::string(text, len)));
            break;
        }
        case LUA_TUSERDATA:
        case LUA_TLIGHTUSERDATA: {
            tolua_Error err;
            if (!tolua_isusertype(L, i, "cc.Ref", 0, &err)) return false;
            if (auto* object = static_cast<cc::Ref*>(tolua_tousertype(L, i, nullptr))) array->addObject(object);
            break;
        }
        default:
            break;
        }
    }
    return true;
}
