// Hand-written sprite rows: cc.Sprite create/initWithPolygon/setPolygonInfo, the batch
// node's descendant list, cc.AutoPolygon:generatePolygon, the collectors of cc.PolygonInfo
// and cc.AutoPolygon with the polygon info's variables, and the script callback behind cc.Sprite:setOnInitFilePreCb.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaValueConverters.h"
#include "engine/nodes/Sprites.h"

namespace {

// The handler of the callback installed last; an earlier one is let go when replaced.
int s_initFileHandler = 0;

void releaseInitFileHandler() {
    if (s_initFileHandler == 0) return;
    if (LuaEngine* engine = LuaEngine::existingInstance()) engine->releaseHandler(s_initFileHandler);
    s_initFileHandler = 0;
}

// Reads a polygon info argument; nil and other values are refused.
cc::PolygonInfo* readPolygonInfo(lua_State* L, int index) {
    cc::PolygonInfo* info = nullptr;
    if (!lua_read_object<cc::PolygonInfo>(L, index, "cc.PolygonInfo", &info)) return nullptr;
    return info;
}

// @lua static cc.Sprite:create([file: string[, rect: Rect]]) -> cc.Sprite
// @lua static cc.Sprite:create(polygon: cc.PolygonInfo) -> cc.Sprite
// @does A sprite showing an image file (found through the search paths), a rectangle of it
//    in pixels, or a polygon; without arguments an empty sprite. nil when the image cannot be read.
int spriteCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    cc::Sprite* sprite = nullptr;
    bool read = false;
    if (argc == 0) {
        sprite = cc::Sprite::create();
        read = true;
    } else if (argc == 1) {
        std::string file;
        if (lua_read_string(L, 2, &file)) {
            sprite = cc::Sprite::create(file);
            read = true;
        } else if (cc::PolygonInfo* info = readPolygonInfo(L, 2)) {
            sprite = cc::Sprite::create(*info);
            read = true;
        }
    } else if (argc == 2) {
        std::string file;
        cc::Rect rect;
        if (lua_read_string(L, 2, &file) && lua_read_Rect(L, 3, &rect)) {
            sprite = cc::Sprite::create(file, rect);
            read = true;
        }
    }
    if (!read) return bind_count_error(L, BIND_COUNT_STATIC_OVERLOADS, "cc.Sprite:create", argc, 2);
    lua_push_object<cc::Sprite>(L, "cc.Sprite", sprite);
    return 1;
}

// initWithPolygon and setPolygonInfo: one polygon info argument.
// @lua cc.Sprite:initWithPolygon(polygon: cc.PolygonInfo) -> bool
// @does Sets the sprite up anew from a polygon; false when it cannot.
// @lua cc.Sprite:setPolygonInfo(polygon: cc.PolygonInfo) -> self
// @does Draws the sprite as the given polygon of its texture.
template <bool Init>
int withPolygon(lua_State* L) {
    const char* binding = Init ? "lua_cc_Sprite_initWithPolygon" : "lua_cc_Sprite_setPolygonInfo";
    auto* self = bind_self<cc::Sprite>(L, bind_class_cc_Sprite, binding);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return bind_count_error(L, BIND_COUNT_METHOD, Init ? "cc.Sprite:initWithPolygon" : "cc.Sprite:setPolygonInfo",
                                argc, 1);
    cc::PolygonInfo* info = readPolygonInfo(L, 2);
    if (!info) return bind_invalid_arguments(L, binding);
    if constexpr (Init) {
        lua_pushboolean(L, self->initWithPolygon(*info) ? 1 : 0);
    } else {
        self->setPolygonInfo(*info);
        lua_settop(L, 1);
    }
    return 1;
}

const ManualRow kSpriteRows[] = {
    {"create", spriteCreate},
    {"initWithPolygon", withPolygon<true>},
    {"setPolygonInfo", withPolygon<false>},
};

// @lua cc.SpriteBatchNode:getDescendants() -> array of cc.Sprite
// @does Every sprite the batch draws, in drawing order.
int getDescendants(lua_State* L) {
    auto* self = bind_self<cc::SpriteBatchNode>(L, bind_class_cc_SpriteBatchNode, "lua_cc_SpriteBatchNode_getDescendants");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, BIND_COUNT_METHOD, "cc.SpriteBatchNode:getDescendants", argc, 0);
    const std::vector<cc::Sprite*> descendants = self->getDescendants();
    lua_newtable(L);
    int n = 0;
    for (cc::Sprite* sprite : descendants) {
        if (!sprite) continue;
        lua_pushinteger(L, ++n);
        lua_push_ref_object(L, sprite->_ID, &sprite->_luaID, sprite, "cc.Sprite");
        lua_rawset(L, -3);
    }
    return 1;
}

const ManualRow kBatchRows[] = {
    {"getDescendants", getDescendants},
};

cc::PolygonInfo* polygonReceiver(lua_State* L) {
    return static_cast<cc::PolygonInfo*>(tolua_tousertype(L, 1, nullptr));
}

int getRect(lua_State* L) {
    cc::PolygonInfo* info = polygonReceiver(L);
    if (!info) return 0;
    lua_push_Rect(L, info->rect);
    return 1;
}

int setRect(lua_State* L) {
    cc::PolygonInfo* info = polygonReceiver(L);
    cc::Rect rect;
    if (info && lua_gettop(L) == 2 && lua_read_Rect(L, 2, &rect)) info->rect = rect;
    return 0;
}

int getFilename(lua_State* L) {
    cc::PolygonInfo* info = polygonReceiver(L);
    if (!info) return 0;
    bind_push_string(L, info->getFilename());
    return 1;
}

int setFilename(lua_State* L) {
    cc::PolygonInfo* info = polygonReceiver(L);
    std::string name;
    if (info && lua_gettop(L) == 2 && lua_read_string(L, 2, &name)) info->setFilename(name);
    return 0;
}

// cc.AutoPolygon:generatePolygon(fileName[, rect[, epsilon[, threshold]]]): a new polygon
// info that Lua owns.
// @lua static cc.AutoPolygon:generatePolygon(file: string[, rect: Rect[, epsilon: number[, threshold: number]]]) -> cc.PolygonInfo
// @does Traces the opaque outline of an image (or of a rectangle of it) into a polygon that
//    sprites can draw; epsilon (2) is how far the outline may stray, threshold (0.05) the
//    alpha below which a pixel counts as transparent.
int generatePolygon(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 1 || argc > 4)
        return bind_count_error(L, BIND_COUNT_STATIC, "cc.AutoPolygon:generatePolygon", argc, 1);
    std::string file;
    cc::Rect rect;
    double epsilon = 2.0, threshold = 0.05;
    bool ok = lua_read_string(L, 2, &file, "cc.AutoPolygon:generatePolygon");
    if (ok && argc >= 2) ok = lua_read_Rect(L, 3, &rect, "cc.AutoPolygon:generatePolygon");
    if (ok && argc >= 3) ok = lua_read_number(L, 4, &epsilon, "cc.AutoPolygon:generatePolygon");
    if (ok && argc >= 4) ok = lua_read_number(L, 5, &threshold, "cc.AutoPolygon:generatePolygon");
    if (!ok) return bind_invalid_arguments(L, "lua_cc_AutoPolygon_generatePolygon");
    auto* info = new cc::PolygonInfo(cc::AutoPolygon::generatePolygon(file, rect, static_cast<float>(epsilon),
                                                                      static_cast<float>(threshold)));
    tolua_pushusertype(L, info, "cc.PolygonInfo");
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

const ManualRow kAutoPolygonRows[] = {
    {"generatePolygon", generatePolygon},
};

} // namespace

std::function<bool(const std::string&, int)> bind_sprite_init_file_callback(lua_State* L, int index) {
    releaseInitFileHandler();
    const int handler = lua_ref_function(L, index);
    s_initFileHandler = handler;
    return [handler](const std::string& path, int value) {
        LuaEngine* engine = LuaEngine::existingInstance();
        LuaStack* stack = engine ? engine->stack() : nullptr;
        if (!stack || handler == 0) return false;
        stack->pushCString(path.c_str());
        stack->pushInteger(value);
        // callHandler leaves the stack as it found it: the binding that made the
        // sprite is still running below the call.
        return stack->callHandler(handler, 2) != 0;
    };
}

void extend_cc_Sprite(lua_State* L) { extend_class(L, "cc.Sprite", kSpriteRows); }
void extend_cc_SpriteBatchNode(lua_State* L) { extend_class(L, "cc.SpriteBatchNode", kBatchRows); }
void extend_cc_AutoPolygon(lua_State* L) {
    bind_set_collector(L, "cc.AutoPolygon", bind_collect<cc::AutoPolygon>);
    extend_class(L, "cc.AutoPolygon", kAutoPolygonRows);
}

// @class cc.PolygonInfo A sprite's polygon: its triangles, the image rectangle it covers (`rect`) and its file (`filename`).
void extend_cc_PolygonInfo(lua_State* L) {
    bind_set_collector(L, "cc.PolygonInfo", bind_collect<cc::PolygonInfo>);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_beginmodule(L, "PolygonInfo");
    tolua_variable(L, "rect", getRect, setRect);
    tolua_variable(L, "filename", getFilename, setFilename);
    tolua_endmodule(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
}
