// Hand-written pieces of module "cc" that its generated rows and registration call.
#pragma once
#include "bindings/manual/cc/ComponentLua.h"
#include "bridge/ScriptScramble.h"
#include <lua.hpp>
#include <tolua++.h>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace cc {
class Node;
class Ref;
class FileUtils;
}

// A hand-written row: a (name, function) pair set raw into a class table.
struct ManualRow {
    const char* name;
    lua_CFunction function;
};

// Sets `rows` into the class table the registry holds under `luaType`; a class
// whose generated registrar did not run has no table and is skipped.
template <size_t N>
void extend_class(lua_State* L, const char* luaType, const ManualRow (&rows)[N]) {
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        for (const ManualRow& row : rows) {
            lua_pushstring(L, row.name);
            lua_pushcclosure(L, row.function, 0);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

// Objects Lua owns were made with new: their collectors delete them.
template <class T>
int bind_collect(lua_State* L) {
    delete static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}

// Sets the ".collector" row of the class table the registry holds under `luaType` (a
// class without a table is skipped): tolua++ calls it for userdata registered with
// tolua_register_gc when Lua collects them.
inline void bind_set_collector(lua_State* L, const char* luaType, lua_CFunction collector) {
    lua_getfield(L, LUA_REGISTRYINDEX, luaType);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, ".collector");
        lua_pushcfunction(L, collector);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// Count-error texts of the hand-written rows (the generated blank form is BIND_COUNT_METHOD).
#define MANUAL_COUNT_PLAIN "%s has wrong number of arguments: %d, was expecting %d\n"

// A new object the engine hands to its caller (newImage), put in the autorelease pool so
// that the Lua value gets it on the terms of every created object: alive through the
// frame, longer when the script retains it; never leaked.
template <class T>
T* bind_autoreleased(T* object) {
    if (object) object->autorelease();
    return object;
}

// Hand-written rows added to the generated classes of "cc", one extender per class,
// run by extend_cc_bindings after the generated registration.
int extend_cc_bindings(lua_State* L);
void extend_cc_Node(lua_State* L);
void extend_cc_Scheduler(lua_State* L);
void extend_cc_Texture2D(lua_State* L);
void extend_cc_TextureCache(lua_State* L);
void extend_cc_GLProgram(lua_State* L);
void extend_cc_GLProgramState(lua_State* L);
void extend_cc_RenderTexture(lua_State* L);
// create, registerScriptHandler and clone of the input listeners; create of the acceleration
// and custom listeners.
void extend_cc_EventListenerKeyboard(lua_State* L);
void extend_cc_EventListenerMouse(lua_State* L);
void extend_cc_EventListenerTouchOneByOne(lua_State* L);
void extend_cc_EventListenerTouchAllAtOnce(lua_State* L);
void extend_cc_EventListenerAcceleration(lua_State* L);
void extend_cc_EventListenerCustom(lua_State* L);
void extend_cc_Sprite(lua_State* L);
void extend_cc_SpriteBatchNode(lua_State* L);
void extend_cc_AutoPolygon(lua_State* L);
void extend_cc_PolygonInfo(lua_State* L);
// cc.Properties:createNonRefCounted, whose objects Lua owns, and their collector.
void extend_cc_Properties(lua_State* L);

// cc.Sprite:setOnInitFilePreCb: references the value at `index` as a handler (0 when
// it is no function) and makes the engine callback that calls it with the path and the
// value and answers whether the handler returned true or a non-zero number. The
// handler of the callback installed before is released.
std::function<bool(const std::string&, int)> bind_sprite_init_file_callback(lua_State* L, int index);
void extend_cc_Camera(lua_State* L);
// The layer's input rows (touch, keypad, accelerometer) and cc.LayerMultiplex:create.
void extend_cc_Layer(lua_State* L);
void extend_cc_LayerMultiplex(lua_State* L);
// The draw node's point-array rows, and the two-number setBlendFunc of the classes that
// draw with a blend function.
void extend_cc_DrawNode(lua_State* L);
void extend_cc_blend_rows(lua_State* L);
// create of the menu and its items, the menu's variable-count alignments, and the item's
// tap handler.
void extend_cc_Menu(lua_State* L);
void extend_cc_MenuItem(lua_State* L);
void extend_cc_MenuItemImage(lua_State* L);
void extend_cc_MenuItemSprite(lua_State* L);
void extend_cc_MenuItemToggle(lua_State* L);
void extend_cc_MenuItemLabel(lua_State* L);
void extend_cc_MenuItemFont(lua_State* L);
void extend_cc_Label(lua_State* L);

// Module functions "time" and "uncompress".
int lua_cc_time(lua_State* L);
int lua_cc_uncompress(lua_State* L);

// A row that adds a node to a tree or links one to a node (a stencil, a grid target): runs
// `add` and raises, as the row's Lua error, the refusal of a child that would make the tree
// deeper than the engine allows or of a link that would lead back to its own node.
void bind_raise_tree_refusal(lua_State* L, const std::function<void()>& add);

// cc.Node:setParent: the parent it has (its displayed colour and opacity taken again), or
// none for a node without one; a node joins and leaves parents through addChild and
// removeFromParent, and any other parent raises a Lua error.
void bind_node_set_parent(lua_State* L, cc::Node* node, cc::Node* parent);

// The text that cc.Node:getUserData shows: the extension component's custom
// property, else the node's user data as a zero-terminated string, else "".
std::string bind_node_user_data(cc::Node* node);

// cc.Ref:retain and cc.Ref:release: a script's retains are counted per object, and a release
// past them raises a Lua error and changes nothing, as does one that would free an object the
// autorelease pool still holds.
void bind_retain_from_script(lua_State* L, cc::Ref* object);
void bind_release_from_script(lua_State* L, cc::Ref* object);
// The five hand-written rows of cc.FileUtils (the resource cipher), added to the
// class table after its generated rows.
void register_cc_FileUtils_cipher_rows(lua_State* L);
// The tag that setArray wants as its first argument.
extern const char* const kCipherArrayTag;

// getValueMapFromData reads no further than the string: a length past its end,
// or a negative one, is taken as the string's length.
int bind_length_within(const std::string& bytes, int length);
// listFilesRecursively given no vector (nil) lists into one of its own, which is dropped.
void bind_list_files_recursively(cc::FileUtils* files, const std::string& dir, std::vector<std::string>* out);

// cc.UserDefault:getInstance, the row through which scripts reach the store.
void register_cc_UserDefault_instance_row(lua_State* L);

// The hand-written action rows (create of CallFunc, Sequence, Spawn, the Bezier and
// spline actions; reverse of ActionCamera and GridAction), added to their class tables.
int extend_cc_actions(lua_State* L);
// Tile layers and maps, the orbit camera, the view's touches, platform checks, file bytes.
void extend_cc_TMXLayer(lua_State* L);
void extend_cc_TMXTiledMap(lua_State* L);
void extend_cc_OrbitCamera(lua_State* L);
void extend_cc_GLView(lua_State* L);
void extend_cc_Application(lua_State* L);
void extend_cc_FileUtils(lua_State* L);
// addCommand, send and wait of the debug console.
void extend_cc_Console(lua_State* L);
