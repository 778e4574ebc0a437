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

// @lua static CCArray:create() -> CCArray
// @does An empty array of engine objects (the old interface's CCArray).
int create(lua_State* L) {
    check_row(L, "create", "T");
    return push_array(L, __Array::create());
}
// @lua static CCArray:createWithObject(object: cc.Ref) -> CCArray
// @does An array holding one object.
int createWithObject(lua_State* L) {
    check_row(L, "createWithObject", "To");
    return push_array(L, __Array::createWithObject(object_at(L, 2)));
}
// @lua static CCArray:createWithArray(other: CCArray) -> CCArray
// @does A copy of another array.
int createWithArray(lua_State* L) {
    check_row(L, "createWithArray", "Ta");
    return push_array(L, __Array::createWithArray(object_at<__Array>(L, 2)));
}
// @lua static CCArray:createWithCapacity(capacity: number) -> CCArray
// @does An empty array with room for that many objects.
int createWithCapacity(lua_State* L) {
    check_row(L, "createWithCapacity", "Tn");
    return push_array(L, __Array::createWithCapacity(legacy_index_arg(L, 2)));
}
// @lua static CCArray:createWithContentsOfFile(file: string) -> CCArray
// @does An array of the values of a property-list file.
int createWithContentsOfFile(lua_State* L) {
    check_row(L, "createWithContentsOfFile", "Ts");
    return push_array(L, __Array::createWithContentsOfFile(tolua_tostring(L, 2, "")));
}

// @lua CCArray:count() -> number
// @does How many objects the array holds.
int count(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self_of(L, "count", "R")->count()));
    return 1;
}
// @lua CCArray:capacity() -> number
// @does How many objects it has room for.
int capacity(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self_of(L, "capacity", "R")->capacity()));
    return 1;
}
// @lua CCArray:indexOfObject(object: cc.Ref) -> number
// @does The object's index from 0, or -1 when absent.
int indexOfObject(lua_State* L) {
    __Array* self = self_of(L, "indexOfObject", "Ro");
    lua_pushnumber(L, static_cast<lua_Number>(self->getIndexOfObject(object_at(L, 2))));
    return 1;
}
// @lua CCArray:objectAtIndex(index: number) -> cc.Ref
// @does The object at an index from 0 (an error outside the array).
int objectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "objectAtIndex", "Rn");
    return push_element(L, self->getObjectAtIndex(index_at(L, 2, "objectAtIndex", self)));
}
// @lua CCArray:lastObject() -> cc.Ref
// @does The last object, nil when empty.
int lastObject(lua_State* L) { return push_element(L, self_of(L, "lastObject", "R")->getLastObject()); }
// @lua CCArray:randomObject() -> cc.Ref
// @does An object chosen at random, nil when empty.
int randomObject(lua_State* L) { return push_element(L, self_of(L, "randomObject", "R")->getRandomObject()); }
// @lua CCArray:isEqualToArray(other: CCArray) -> bool
// @does Whether both hold the same objects in the same order.
int isEqualToArray(lua_State* L) {
    __Array* self = self_of(L, "isEqualToArray", "Ra");
    lua_pushboolean(L, self->isEqualToArray(object_at<__Array>(L, 2)));
    return 1;
}
// @lua CCArray:containsObject(object: cc.Ref) -> bool
// @does Whether the object is in the array.
int containsObject(lua_State* L) {
    __Array* self = self_of(L, "containsObject", "Ro");
    lua_pushboolean(L, self->containsObject(object_at(L, 2)));
    return 1;
}

// @lua CCArray:addObject(object: cc.Ref) -> nothing
// @does Appends an object (the array keeps it alive).
int addObject(lua_State* L) {
    self_of(L, "addObject", "Ro")->addObject(object_at(L, 2));
    return 0;
}
// @lua CCArray:addObjectsFromArray(other: CCArray) -> nothing
// @does Appends the objects of another array.
int addObjectsFromArray(lua_State* L) {
    self_of(L, "addObjectsFromArray", "Ra")->addObjectsFromArray(object_at<__Array>(L, 2));
    return 0;
}
// @lua CCArray:insertObject(object: cc.Ref, index: number) -> nothing
// @does Inserts an object before an index from 0 (the count appends).
int insertObject(lua_State* L) {
    __Array* self = self_of(L, "insertObject", "Ron");
    self->insertObject(object_at(L, 2), index_at(L, 3, "insertObject", self, true));
    return 0;
}
// @lua CCArray:removeLastObject([release: bool]) -> nothing
// @does Removes the last object, letting it go unless release is false.
int removeLastObject(lua_State* L) {
    __Array* self = self_of(L, "removeLastObject", "Rb");
    self->removeLastObject(hand_over(L, 2, self->getLastObject()));
    return 0;
}
// @lua CCArray:removeObject(object: cc.Ref[, release: bool]) -> nothing
// @does Removes an object, letting it go unless release is false.
int removeObject(lua_State* L) {
    __Array* self = self_of(L, "removeObject", "Rob");
    Ref* object = object_at(L, 2);
    self->removeObject(object, hand_over(L, 3, self->containsObject(object) ? object : nullptr));
    return 0;
}
// @lua CCArray:removeObjectAtIndex(index: number[, release: bool]) -> nothing
// @does Removes the object at an index from 0.
int removeObjectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "removeObjectAtIndex", "Rnb");
    const ssize_t index = index_at(L, 2, "removeObjectAtIndex", self);
    self->removeObjectAtIndex(index, hand_over(L, 3, self->getObjectAtIndex(index)));
    return 0;
}
// @lua CCArray:removeObjectsInArray(other: CCArray) -> nothing
// @does Removes every object the other array holds.
int removeObjectsInArray(lua_State* L) {
    self_of(L, "removeObjectsInArray", "Ra")->removeObjectsInArray(object_at<__Array>(L, 2));
    return 0;
}
// @lua CCArray:removeAllObjects() -> nothing
// @does Empties the array.
int removeAllObjects(lua_State* L) {
    self_of(L, "removeAllObjects", "R")->removeAllObjects();
    return 0;
}
// @lua CCArray:fastRemoveObject(object: cc.Ref) -> nothing
// @does Removes an object by moving the last one into its place.
int fastRemoveObject(lua_State* L) {
    self_of(L, "fastRemoveObject", "Ro")->fastRemoveObject(object_at(L, 2));
    return 0;
}
// @lua CCArray:fastRemoveObjectAtIndex(index: number) -> nothing
// @does Removes the object at an index by moving the last one into its place.
int fastRemoveObjectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "fastRemoveObjectAtIndex", "Rn");
    self->fastRemoveObjectAtIndex(index_at(L, 2, "fastRemoveObjectAtIndex", self));
    return 0;
}
// @lua CCArray:exchangeObject(a: cc.Ref, b: cc.Ref) -> nothing
// @does Swaps two objects' places.
int exchangeObject(lua_State* L) {
    self_of(L, "exchangeObject", "Roo")->exchangeObject(object_at(L, 2), object_at(L, 3));
    return 0;
}
// @lua CCArray:exchangeObjectAtIndex(i: number, j: number) -> nothing
// @does Swaps the objects at two indices from 0.
int exchangeObjectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "exchangeObjectAtIndex", "Rnn");
    const ssize_t first = index_at(L, 2, "exchangeObjectAtIndex", self);
    self->exchangeObjectAtIndex(first, index_at(L, 3, "exchangeObjectAtIndex", self));
    return 0;
}
// @lua CCArray:reverseObjects() -> nothing
// @does Reverses the order.
int reverseObjects(lua_State* L) {
    self_of(L, "reverseObjects", "R")->reverseObjects();
    return 0;
}
// @lua CCArray:reduceMemoryFootprint() -> nothing
// @does Gives back room the array does not use.
int reduceMemoryFootprint(lua_State* L) {
    self_of(L, "reduceMemoryFootprint", "R")->reduceMemoryFootprint();
    return 0;
}
// @lua CCArray:replaceObjectAtIndex(index: number, object: cc.Ref[, release: bool]) -> nothing
// @does Puts an object in place of the one at an index from 0.
int replaceObjectAtIndex(lua_State* L) {
    __Array* self = self_of(L, "replaceObjectAtIndex", "Rnob");
    const ssize_t index = index_at(L, 2, "replaceObjectAtIndex", self);
    Ref* object = object_at(L, 3);
    self->replaceObjectAtIndex(index, object, hand_over(L, 4, object ? self->getObjectAtIndex(index) : nullptr));
    return 0;
}

} // namespace

// @class CCArray The old interface's array of engine objects, indexed from 0.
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
