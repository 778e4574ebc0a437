// CCArray: the old interface's array of engine objects (__Array) with tolua++-style checks.
// Index arguments outside the array raise an error instead of reaching the store.
#include "bindings/manual/deprecated/LegacyRows.h"
#include "engine/legacy/LegacyContainers.h"

using cc::__Array;
using cc::Ref;

namespace {

constexpr const char* kType = "CCArray";

void check_row(lua_State* L, const char* row, const char* args) { legacy_check_row(L, kType, kType, row, args); }

__Array* self_of(lua_State* L, const char* row, const char* args) {
    check_row(L, row, args);
    return static_cast<__Array*>(tolua_tousertype(L, 1, nullptr));
}

template <class T = Ref>
T* object_at(lua_State* L, int lo) {
    return static_cast<T*>(tolua_tousertype(L, lo, nullptr));
}

bool release_at(lua_State* L, int lo) { return tolua_toboolean(L, lo, 1) != 0; }

// The release flag false hands the array's reference on the element it lets go to the script,
// which may then release it: the reference becomes one the script holds (counted and taken
// here, and let go by the array). Returns the flag the array is called with.
bool hand_over(lua_State* L, int flagAt, Ref* element) {
    if (release_at(L, flagAt)) return true;
    if (element) lua_count_script_reference(L, element);
    return element != nullptr;
}

// An index argument that must name an element (or, with `end` true, also the place after the last).
ssize_t index_at(lua_State* L, int lo, const char* row, const __Array* array, bool end = false) {
    const ssize_t index = legacy_index_arg(L, lo);
    const ssize_t limit = array->count() + (end ? 1 : 0);
    if (index < 0 || index >= limit) legacy_index_error(L, row, lua_tonumber(L, lo), array->count());
    return index;
}

int push_array(lua_State* L, __Array* array) {
    lua_push_object(L, kType, array);
    return 1;
}

int push_element(lua_State* L, Ref* object) {
    lua_push_object(L, "cc.Ref", object);
    return 1;
}

int create(lua_State* L) {
    check_row(L, "create", "T");
    return push_array(L, __Array::create());
}
int createWithObject(lua_State* L) {
    check_row(L, "createWithObject", "To");
    return push_array(L, __Array::createWithObject(object_at(L, 2)));
}
int createWithArray(lua_State* L) {
    check_row(L, "createWithArray", "Ta");
    return push_array(L, __Array::createWithArray(object_at<__Array>(L, 2)));
}
int createWithCapacity(lua_State* L) {
    check_row(L, "createWithCapacity", "Tn");
    return push_array(L, __Array::createWithCapacity(legacy_index_arg(L, 2)));
}
int createWithContentsOfFile(lua_State* L) {
    check_row(L, "createWithContentsOfFile", "Ts");
    return push_array(L, __Array::createWithContentsOfFile(tolua_tostring(L, 2, "")));
}

int count(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self_of(L, "count", "R")->count()));
    return 1;
}
int capacity(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self_of(L, "capacity", "R")->capacity()));
    return 1;
}
int indexOfObject(lua_State* L) {
    __Array* self = self_of(L, "indexOfObject", "Ro");
    lua_pushnumber(L, static_cast<lua_Number>(self->getIndexOfObject(object_at(L, 2))));
    return 1;
}
int objectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "objectAtIndex", "Rn");
    return push_element(L, self->getObjectAtIndex(index_at(L, 2, "objectAtIndex", self)));
}
int lastObject(lua_State* L) { return push_element(L, self_of(L, "lastObject", "R")->getLastObject()); }
int randomObject(lua_State* L) { return push_element(L, self_of(L, "randomObject", "R")->getRandomObject()); }
int isEqualToArray(lua_State* L) {
    __Array* self = self_of(L, "isEqualToArray", "Ra");
    lua_pushboolean(L, self->isEqualToArray(object_at<__Array>(L, 2)));
    return 1;
}
int containsObject(lua_State* L) {
    __Array* self = self_of(L, "containsObject", "Ro");
    lua_pushboolean(L, self->containsObject(object_at(L, 2)));
    return 1;
}

int addObject(lua_State* L) {
    self_of(L, "addObject", "Ro")->addObject(object_at(L, 2));
    return 0;
}
int addObjectsFromArray(lua_State* L) {
    self_of(L, "addObjectsFromArray", "Ra")->addObjectsFromArray(object_at<__Array>(L, 2));
    return 0;
}
int insertObject(lua_State* L) {
    __Array* self = self_of(L, "insertObject", "Ron");
    self->insertObject(object_at(L, 2), index_at(L, 3, "insertObject", self, true));
    return 0;
}
int removeLastObject(lua_State* L) {
    __Array* self = self_of(L, "removeLastObject", "Rb");
    self->removeLastObject(hand_over(L, 2, self->getLastObject()));
    return 0;
}
int removeObject(lua_State* L) {
    __Array* self = self_of(L, "removeObject", "Rob");
    Ref* object = object_at(L, 2);
    self->removeObject(object, hand_over(L, 3, self->containsObject(object) ? object : nullptr));
    return 0;
}
int removeObjectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "removeObjectAtIndex", "Rnb");
    const ssize_t index = index_at(L, 2, "removeObjectAtIndex", self);
    self->removeObjectAtIndex(index, hand_over(L, 3, self->getObjectAtIndex(index)));
    return 0;
}
int removeObjectsInArray(lua_State* L) {
    self_of(L, "removeObjectsInArray", "Ra")->removeObjectsInArray(object_at<__Array>(L, 2));
    return 0;
}
int removeAllObjects(lua_State* L) {
    self_of(L, "removeAllObjects", "R")->removeAllObjects();
    return 0;
}
int fastRemoveObject(lua_State* L) {
    self_of(L, "fastRemoveObject", "Ro")->fastRemoveObject(object_at(L, 2));
    return 0;
}
int fastRemoveObjectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "fastRemoveObjectAtIndex", "Rn");
    self->fastRemoveObjectAtIndex(index_at(L, 2, "fastRemoveObjectAtIndex", self));
    return 0;
}
int exchangeObject(lua_State* L) {
    self_of(L, "exchangeObject", "Roo")->exchangeObject(object_at(L, 2), object_at(L, 3));
    return 0;
}
int exchangeObjectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "exchangeObjectAtIndex", "Rnn");
    const ssize_t first = index_at(L, 2, "exchangeObjectAtIndex", self);
    self->exchangeObjectAtIndex(first, index_at(L, 3, "exchangeObjectAtIndex", self));
    return 0;
}
int reverseObjects(lua_State* L) {
    self_of(L, "reverseObjects", "R")->reverseObjects();
    return 0;
}
int reduceMemoryFootprint(lua_State* L) {
    self_of(L, "reduceMemoryFootprint", "R")->reduceMemoryFootprint();
    return 0;
}
int replaceObjectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "replaceObjectAtIndex", "Rnob");
    const ssize_t index = index_at(L, 2, "replaceObjectAtIndex", self);
    Ref* object = object_at(L, 3);
    self->replaceObjectAtIndex(index, object, hand_over(L, 4, object ? self->getObjectAtIndex(index) : nullptr));
    return 0;
}

} // namespace

int register_legacy_CCArray(lua_State* L) {
    tolua_usertype(L, kType);
    // "CCObject" is registered by nothing: the class has no working Lua base.
    tolua_cclass(L, kType, kType, "CCObject", nullptr);
    const luaL_Reg rows[] = {
        {"create", create},
        {"createWithObject", createWithObject},
        {"createWithArray", createWithArray},
        {"createWithCapacity", createWithCapacity},
        {"createWithContentsOfFile", createWithContentsOfFile},
        {"count", count},
        {"capacity", capacity},
        {"indexOfObject", indexOfObject},
        {"objectAtIndex", objectAtIndex},
        {"lastObject", lastObject},
        {"randomObject", randomObject},
        {"isEqualToArray", isEqualToArray},
        {"containsObject", containsObject},
        {"addObject", addObject},
        {"addObjectsFromArray", addObjectsFromArray},
        {"insertObject", insertObject},
        {"removeLastObject", removeLastObject},
        {"removeObject", removeObject},
        {"removeObjectAtIndex", removeObjectAtIndex},
        {"removeObjectsInArray", removeObjectsInArray},
        {"removeAllObjects", removeAllObjects},
        {"fastRemoveObject", fastRemoveObject},
        {"fastRemoveObjectAtIndex", fastRemoveObjectAtIndex},
        {"exchangeObject", exchangeObject},
        {"exchangeObjectAtIndex", exchangeObjectAtIndex},
        {"reverseObjects", reverseObjects},
        {"reduceMemoryFootprint", reduceMemoryFootprint},
        {"replaceObjectAtIndex", replaceObjectAtIndex},
    };
    legacy_class_rows(L, kType, rows);
    return 0;
}
