// cc.Texture2D:setTexParameters (four numbers into the engine's record) and
// cc.TextureCache:addImageAsync (a Lua function called once the texture is ready).
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"

namespace {

// @lua cc.Texture2D:setTexParameters(minFilter: int, magFilter: int, wrapS: int, wrapT: int) -> nothing
// @does Sets the texture's filters and wrap modes as GL numbers (gl.LINEAR, gl.REPEAT ...).
int setTexParameters(lua_State* L) {
    auto* self = bind_self<cc::Texture2D>(L, bind_class_cc_Texture2D, "lua_cc_Texture2D_setTexParameters");
    const int argc = lua_gettop(L) - 1;
    if (argc != 4)
        return lua_raise_error(L, "'setTexParameters' function of Texture2D wrong number of arguments: %d, was expecting %d\n",
                               argc, 4);
    cc::TexParams params;
    params.minFilter = static_cast<unsigned int>(tolua_tonumber(L, 2, 0));
    params.magFilter = static_cast<unsigned int>(tolua_tonumber(L, 3, 0));
    params.wrapS = static_cast<unsigned int>(tolua_tonumber(L, 4, 0));
    params.wrapT = static_cast<unsigned int>(tolua_tonumber(L, 5, 0));
    self->setTexParameters(params);
    return 0;
}

const ManualRow kTextureRows[] = {
    {"setTexParameters", setTexParameters},
};

// @lua cc.TextureCache:addImageAsync(file: string, handler: function) -> nothing
// @does Loads an image into the texture cache on a worker thread.
// @calls handler(texture) once, on the main thread at a frame, with the cc.Texture2D (nil when
//    the image could not be read); its return value is ignored.
int addImageAsync(lua_State* L) {
    auto* self = bind_self<cc::TextureCache>(L, bind_class_cc_TextureCache, "lua_cc_TextureCache_addImageAsync");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return lua_raise_error(L, "%s function of TextureCache has wrong number of arguments: %d, was expecting %d\n",
                               "cc.TextureCache:addImageAsync", argc, 2);
    const std::string path = tolua_tostring(L, 2, "");
    const int handler = lua_ref_function(L, 3);
    // One call per load; the handler is let go right after it.
    self->addImageAsync(path, [handler](cc::Texture2D* texture) {
        LuaEngine* engine = LuaEngine::existingInstance();
        if (!engine || handler == 0) return;
        LuaStack* stack = engine->stack();
        if (!stack) return;
        lua_State* S = stack->state();
        if (texture)
            lua_push_ref_object(S, texture->_ID, &texture->_luaID, texture, "cc.Texture2D");
        else
            lua_pushnil(S);
        stack->callHandler(handler, 1);
        stack->resetStack();
        engine->releaseHandler(handler);
    });
    return 0;
}

const ManualRow kCacheRows[] = {
    {"addImageAsync", addImageAsync},
};

} // namespace

void extend_cc_Texture2D(lua_State* L) { extend_class(L, "cc.Texture2D", kTextureRows); }
void extend_cc_TextureCache(lua_State* L) { extend_class(L, "cc.TextureCache", kCacheRows); }
