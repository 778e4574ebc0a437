// The hand-written rows of "cc.CSLoader": createNode with a loading callback, and createTimeline.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/studio/lua_studio_bindings.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/studio/Studio.h"
#include <tolua++.h>

namespace {

// The loading callback's body: each object the loader reports goes to the handler.
void invokeLuaNodeLoadedCallback(int handler, cc::Ref* object) {
    if (!object) return;
    LuaEngine* engine = LuaEngine::existingInstance();
    LuaStack* stack = engine ? engine->stack() : nullptr;
    if (!stack || !stack->state()) return;
    stack->pushRefObject(object, "cc.Ref");
    stack->callHandler(handler, 1);
}

// @lua static cc.CSLoader:createNode(file: string[, handler: function]) -> cc.Node or nil
// @does The node tree of a studio scene file (docs/formats/studio-scene.md); nil when it
//    cannot be read.
// @calls handler(node) for each node the loader makes, once the node and its children are
//    made (children before their parent); its return value is ignored.
int csloader_createNode(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    std::string file;
    if ((argc != 1 && argc != 2) || !lua_read_string(L, 2, &file, "cc.CSLoader:createNode"))
        return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d", "cc.CSLoader:createNode", argc, 1);
    cc::Node* node = nullptr;
    if (argc == 2) {
        const int handler = lua_ref_function(L, 3);
        node = cc::CSLoader::createNode(file, [handler](cc::Ref* object) { invokeLuaNodeLoadedCallback(handler, object); });
        // The handler lives and dies with the node's handlers; without a node nothing
        // would ever release it, so it goes at once.
        if (node)
            ScriptHandlerMgr::getInstance()->registerCustomHandler(node, handler);
        else if (handler)
            lua_remove_function_ref(L, handler);
    } else {
        node = cc::CSLoader::createNode(file);
    }
    lua_push_object<cc::Node>(L, "cc.Node", node);
    return 1;
}

// @lua static cc.CSLoader:createTimeline(file: string) -> ccs.ActionTimeline or nil
// @does The timeline of a studio scene file, to run on the node createNode made (node:runAction).
int csloader_createTimeline(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ", "cc.CSLoader:createTimeline", argc, 1);
    std::string file;
    if (!lua_read_string(L, 2, &file, "cc.CSLoader:createTimeline")) return 0;
    lua_push_object<cc::studio::ActionTimeline>(L, "ccs.ActionTimeline", cc::CSLoader::createTimeline(file));
    return 1;
}

} // namespace

int extend_csloader_bindings(lua_State* L) {
    static const ManualRow rows[] = {{"createTimeline", csloader_createTimeline}, {"createNode", csloader_createNode}};
    extend_class(L, "cc.CSLoader", rows);
    return 0;
}
