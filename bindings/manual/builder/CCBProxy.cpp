// CCBProxy, its Lua class and the hand-written rows of the builder classes.
#include "bindings/manual/builder/CCBProxy.h"
#include "bindings_builder.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRaise.h"
#include "bridge/LuaMethodLookup.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/extension/Control.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/ParallaxNode.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/text/Label.h"
#include "engine/legacy/LegacyContainers.h"
#include "engine/menus/Menus.h"
#include "engine/particles/Particles.h"
#include "engine/ui/UIScale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include <lua.hpp>
#include <tolua++.h>
#include <climits>
#include <cmath>
#include <typeinfo>

using cc::Node;
using cc::ccb::CCBAnimationManager;
using cc::ccb::CCBReader;

namespace {

// Handler ids live in the script engine's state; without an engine nothing holds them.
void releaseHandler(int handler) {
    if (handler == 0) return;
    if (LuaEngine* engine = LuaEngine::existingInstance()) engine->releaseHandler(handler);
}

int cloneHandler(int handler) {
    LuaEngine* engine = LuaEngine::existingInstance();
    return engine ? engine->cloneHandler(handler) : -1;
}

} // namespace

CCBProxy* CCBProxy::create() {
    auto* proxy = new CCBProxy();
    if (!proxy->init()) {
        delete proxy;
        return nullptr;
    }
    proxy->autorelease();
    return proxy;
}

CCBProxy::~CCBProxy() { ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this); }

CCBReader* CCBProxy::createCCBReader() {
    auto* reader = new CCBReader(cc::ccb::NodeLoaderLibrary::getInstance(), nullptr, nullptr, nullptr);
    reader->autorelease();
    return reader;
}

Node* CCBProxy::readCCBFromFile(const char* file, CCBReader* reader, bool setOwner) {
    if (!reader || !file || !*file) return nullptr;
    return setOwner ? reader->readNodeGraphFromFile(file, this) : reader->readNodeGraphFromFile(file);
}

const char* CCBProxy::getNodeTypeName(Node* node) {
    if (!node) return nullptr;
    // First match wins: derived classes stand before their bases.
    if (dynamic_cast<cc::Label*>(node)) return "cc.Label";
    if (dynamic_cast<cc::Sprite*>(node)) return "cc.Sprite";
    if (dynamic_cast<cc::ControlButton*>(node)) return "cc.ControlButton";
    if (dynamic_cast<cc::LayerGradient*>(node)) return "cc.LayerGradient";
    if (dynamic_cast<cc::LayerColor*>(node)) return "cc.LayerColor";
    if (dynamic_cast<cc::ui::Scale9Sprite*>(node)) return "ccui.Scale9Sprite";
    if (dynamic_cast<cc::Menu*>(node)) return "cc.Menu";
    if (dynamic_cast<cc::MenuItemAtlasFont*>(node)) return "cc.MenuItemAtlasFont";
    if (dynamic_cast<cc::MenuItemFont*>(node)) return "cc.MenuItemFont";
    if (dynamic_cast<cc::MenuItemLabel*>(node)) return "cc.MenuItemLabel";
    if (dynamic_cast<cc::MenuItemImage*>(node)) return "cc.MenuItemImage";
    if (dynamic_cast<cc::MenuItemToggle*>(node)) return "cc.MenuItemToggle";
    if (dynamic_cast<cc::MenuItemSprite*>(node)) return "cc.MenuItemSprite";
    if (dynamic_cast<cc::MenuItem*>(node)) return "cc.MenuItem";
    if (dynamic_cast<cc::Layer*>(node)) return "cc.Layer";
    if (dynamic_cast<cc::__String*>(node)) return "cc.String";
    if (dynamic_cast<cc::ParticleSystemQuad*>(node)) return "cc.ParticleSystemQuad";
    return "No Support";
}

void CCBProxy::setCallback(Node* node, int handler, int controlEvents) {
    bool recorded = false;
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    if (dynamic_cast<cc::MenuItem*>(node)) {
        handlers->registerScriptHandler(node, handler, ScriptHandlerKind::MenuItemTapHandler);
        recorded = true;
    } else if (dynamic_cast<cc::Control*>(node)) {
        // Each kind holds a reference of its own: replacing or releasing one kind's
        // handler later must not take the function from the other kinds.
        for (int i = 0; i <= 8; ++i) {
            if (!(controlEvents & (1 << i))) continue;
            const int own = recorded && handler != 0 ? cloneHandler(handler) : handler;
            if (own <= 0 && handler != 0) continue;
            handlers->registerScriptHandler(node, own, ScriptHandlerKind::ControlEventHandler0 + i);
            recorded = true;
        }
    }
    if (!recorded) releaseHandler(handler);
}

// ---- rows ----

namespace {

const char kProxyType[] = "cc.CCBProxy";

// The object at the index when it is nil or of the type (or derived); a value of
// another class is taken as nil.
template <class T>
T* objectOrNull(lua_State* L, int index, const char* type) {
    tolua_Error err;
    if (!tolua_isusertype(L, index, type, 0, &err)) return nullptr;
    return static_cast<T*>(tolua_tousertype(L, index, nullptr));
}

CCBProxy* proxySelf(lua_State* L, const char* row) {
    auto* proxy = objectOrNull<CCBProxy>(L, 1, kProxyType);
    if (!proxy) bind_receiver_error(L, row);
    return proxy;
}

void pushNode(lua_State* L, Node* node) { lua_push_object<Node>(L, "cc.Node", node); }

// @lua static cc.CCBProxy:create() -> cc.CCBProxy
// @does A proxy that reads builder documents and wires their callbacks to Lua functions.
int proxy_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return lua_raise_error(L, "%s function of CCBProxy has wrong number of arguments: %d, was expecting %d\n",
                               "cc.CCBProxy:create", argc, 0);
    CCBProxy* proxy = CCBProxy::create();
    if (proxy)
        lua_push_ref_object(L, proxy->_ID, &proxy->_luaID, proxy, kProxyType);
    else
        lua_pushnil(L);
    return 1;
}

// @lua static cc.CCBProxy:createCCBReader() -> cc.CCBReader
// @does A reader of builder documents (docs/formats/builder.md) with the standard node loaders.
int proxy_createCCBReader(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return lua_raise_error(L, "%s function of CCBProxy  has wrong number of arguments: %d, was expecting %d\n",
                               "cc.CCBProxy:createCCBReader", argc, 0);
    CCBReader* reader = CCBProxy::createCCBReader();
    lua_push_ref_object(L, reader->_ID, &reader->_luaID, reader, "cc.CCBReader");
    return 1;
}

// @lua cc.CCBProxy:readCCBFromFile(file: string, reader: cc.CCBReader[, setOwner: bool]) -> cc.Node or nil
// @does The node tree of a builder document, with the proxy as its owner unless setOwner is false.
int proxy_readCCBFromFile(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3)
        return lua_raise_error(L, "%s function of CCBProxy  has wrong number of arguments: %d, was expecting %d\n",
                               "cc.CCBReader:readCCBFromFile", argc, 2);
    CCBProxy* proxy = proxySelf(L, "cc.CCBProxy:readCCBFromFile");
    const char* file = tolua_tostring(L, 2, nullptr);
    auto* reader = objectOrNull<CCBReader>(L, 3, "cc.CCBReader");
    const bool setOwner = tolua_toboolean(L, 4, 1) != 0;
    pushNode(L, proxy->readCCBFromFile(file, reader, setOwner));
    return 1;
}

// @lua static cc.CCBProxy:getNodeTypeName(node: cc.Node) -> string
// @does The Lua class to cast a document's node to ("cc.Sprite", "cc.Menu" ...), or "No Support".
int proxy_getNodeTypeName(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return lua_raise_error(L, " %s has wrong number of arguments: %d, was expecting %d\n", "cc.CCBProxy:getNodeTypeName",
                               argc, 1);
    const char* name = CCBProxy::getNodeTypeName(objectOrNull<Node>(L, 2, "cc.Node"));
    if (name)
        lua_pushstring(L, name);
    else
        lua_pushnil(L);
    return 1;
}

// Truncated toward zero; what no int holds (and NaN) selects no event.
int controlEventsArgument(lua_State* L, int index) {
    const double events = tolua_tonumber(L, index, 1);
    if (!(events > static_cast<double>(INT_MIN) - 1 && events < static_cast<double>(INT_MAX) + 1)) return 0;
    return static_cast<int>(events);
}

// @lua static cc.CCBProxy:setCallback(node: cc.Node, handler: function[, events: int]) -> nothing
// @does Wires a menu item's activation, or a control's events of a mask (1 by default), to a
//    function; other nodes are left alone.
// @calls a menu item's: handler(tag, item); a control's: handler(control, events) with the mask
//    of the events that happened. Return values are ignored.
int proxy_setCallback(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3)
        return lua_raise_error(L, " %s has wrong number of arguments: %d, was expecting %d\n", "cc.CCBProxy:setCallback",
                               argc, 2);
    Node* node = objectOrNull<Node>(L, 2, "cc.Node");
    const int events = controlEventsArgument(L, 4);
    // Only a node that can hold the handler gets a reference to the function.
    if (!dynamic_cast<cc::MenuItem*>(node) && !dynamic_cast<cc::Control*>(node)) return 0;
    CCBProxy::setCallback(node, lua_ref_function(L, 3), events);
    return 0;
}

// @lua cc.CCBReader:load(file: string[, owner: cc.Ref[, size: Size]]) -> cc.Node or nil
// @does The node tree of a builder document, its outlets and callbacks bound to owner, sized
//    for size (the window's by default).
int reader_load(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 1 || argc > 3)
        return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d\n", "cc.CCBReader:load", argc, 1);
    auto* reader = bind_self<CCBReader>(L, bind_class_cc_CCBReader, "cc.CCBReader:load");
    std::string file;
    if (!lua_read_string(L, 2, &file, "cc.CCBReader:load")) return 0;
    if (argc == 1) {
        pushNode(L, reader->readNodeGraphFromFile(file.c_str()));
        return 1;
    }
    auto* owner = objectOrNull<cc::Ref>(L, 3, "cc.Ref");
    if (argc == 2) {
        pushNode(L, reader->readNodeGraphFromFile(file.c_str(), owner));
        return 1;
    }
    cc::Size size;
    if (!lua_read_Size(L, 4, &size, "cc.CCBReader:load")) return 0;
    pushNode(L, reader->readNodeGraphFromFile(file.c_str(), owner, size));
    return 1;
}

// @lua cc.CCBAnimationManager:setCallFuncForLuaCallbackNamed(action: cc.CallFunc, name: string) -> nothing
// @does The action a timeline's callback keyframe of that name runs.
int manager_setCallFuncForLuaCallbackNamed(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d\n",
                               "cc.CCBAnimationManager:setCallFuncForLuaCallbackNamed", argc, 1);
    auto* manager = bind_self<CCBAnimationManager>(L, bind_class_cc_CCBAnimationManager,
                                                   "cc.CCBAnimationManager:setCallFuncForLuaCallbackNamed");
    auto* action = objectOrNull<cc::CallFunc>(L, 2, "cc.CallFunc");
    const char* name = lua_type(L, 3) == LUA_TSTRING || lua_type(L, 3) == LUA_TNUMBER ? lua_tostring(L, 3) : "";
    manager->setCallFunc(action, name);
    return 0;
}

// Stores the row into the class table registered under the type, when there is one.
void addRow(lua_State* L, const char* type, const char* name, lua_CFunction row) {
    lua_pushstring(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_pushcfunction(L, row);
        lua_rawset(L, -3);
        lua_lookup_class_changed(L, -1);
    }
    lua_pop(L, 1);
}

} // namespace

// @class cc.CCBProxy Reads builder documents for Lua and wires their callbacks to functions.
int register_builder_CCBProxy(lua_State* L) {
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_usertype(L, kProxyType);
    tolua_cclass(L, "CCBProxy", kProxyType, "cc.Layer", nullptr);
    tolua_beginmodule(L, "CCBProxy");
    tolua_function(L, "create", proxy_create);
    tolua_function(L, "createCCBReader", proxy_createCCBReader);
    tolua_function(L, "readCCBFromFile", proxy_readCCBFromFile);
    tolua_function(L, "getNodeTypeName", proxy_getNodeTypeName);
    tolua_function(L, "setCallback", proxy_setCallback);
    tolua_endmodule(L);
    tolua_endmodule(L);
    lua_type_by_rtti_name[typeid(CCBProxy).name()] = kProxyType;
    return 1;
}

int extend_builder_bindings(lua_State* L) {
    register_builder_CCBProxy(L);
    addRow(L, "cc.CCBReader", "load", reader_load);
    addRow(L, "cc.CCBAnimationManager", "setCallFuncForLuaCallbackNamed", manager_setCallFuncForLuaCallbackNamed);
    return 0;
}
