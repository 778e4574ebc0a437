// Hand-written rows of "cc" for tile layers and maps, the orbit camera, the view's touches,
// the application's platform checks and file bytes.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/cc/TileMapRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"
#include "engine/scene/Application.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/GLView.h"
#include "engine/tilemaps/TileMaps.h"
#include "engine/scene/Touch.h"
#include <limits>
#include <new>
#include <vector>

namespace {

// @lua cc.TMXLayer:getTileGIDAt(tile: Vec2[, flags: int]) -> gid: number, flags: number
// @does The tile number at a tile coordinate ({x = column, y = row}, row 0 at the top), 0 for
//    none; with the flags argument the second result holds the tile's flip flags (else 0).
int tmx_layer_getTileGIDAt(lua_State* L) {
    return bind_tile_gid_at<cc::TMXLayer>(L, bind_class_cc_TMXLayer, "lua_cc_TMXLayer_getTileGIDAt",
                                          "cc.TMXLayer:getTileGIDAt");
}

// layer:setTiles(array): the layer's tiles from the array's numbers, row by row from the
// top; values past the layer are left out and cells past the array get no tile.
// @lua cc.TMXLayer:setTiles(gids: array of number) -> self
// @does Replaces every tile of the layer from an array of tile numbers, row by row from the top.
int tmx_layer_setTiles(lua_State* L) {
    auto* self = bind_self<cc::TMXLayer>(L, bind_class_cc_TMXLayer, "lua_cc_TMXLayer_setTiles");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, BIND_COUNT_METHOD, "cc.TMXLayer:setTiles", argc, 1);
    const size_t count = lua_objlen(L, 2);
    if (count == 0) return lua_raise_error(L, "Table's len equal 0");
    std::vector<uint32_t> tiles;
    try {
        if (count > std::numeric_limits<size_t>::max() / sizeof(uint32_t)) throw std::bad_alloc();
        tiles.resize(count);
    } catch (const std::exception&) {
        return lua_raise_error(L, "Allocate uint32_t array in the lua_cc_TMXLayer_setTiles failed!");
    }
    for (size_t i = 0; i < count; ++i)
        tiles[i] = static_cast<uint32_t>(static_cast<int64_t>(tolua_tofieldnumber(L, 2, static_cast<int>(i + 1), 0)));
    self->setTiles(tiles);
    lua_settop(L, 1);
    return 1;
}

// @lua cc.TMXTiledMap:getPropertiesForGID(gid: int) -> table or nil
// @does The properties the map's tile set gives that tile number.
int tmx_map_getPropertiesForGID(lua_State* L) {
    auto* self = bind_self<cc::TMXTiledMap>(L, bind_class_cc_TMXTiledMap, "lua_cc_TMXTiledMap_getPropertiesForGID");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, BIND_COUNT_METHOD, "cc.TMXTiledMap:getPropertiesForGID", argc, 1);
    int gid = 0;
    if (!lua_read_int32(L, 2, &gid, "cc.TMXTiledMap:getPropertiesForGID")) return 0;
    lua_push_Value(L, self->getPropertiesForGID(gid));
    return 1;
}

// @lua cc.OrbitCamera:sphericalRadius(radius: number, zenith: number, azimuth: number) -> radius: number, zenith: number, azimuth: number
// @does The camera's current position around its target in spherical coordinates (the
//    arguments are only placeholders).
int orbit_sphericalRadius(lua_State* L) {
    auto* self = bind_self<cc::OrbitCamera>(L, bind_class_cc_OrbitCamera, "lua_cc_OrbitCamera_sphericalRadius");
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return bind_count_error(L, BIND_COUNT_METHOD, "cc.OrbitCamera:sphericalRadius", argc, 3);
    float radius = static_cast<float>(tolua_tonumber(L, 2, 0));
    float zenith = static_cast<float>(tolua_tonumber(L, 3, 0));
    float azimuth = static_cast<float>(tolua_tonumber(L, 4, 0));
    self->sphericalRadius(&radius, &zenith, &azimuth);
    lua_pushnumber(L, radius);
    lua_pushnumber(L, zenith);
    lua_pushnumber(L, azimuth);
    return 3;
}

// @lua cc.GLView:getAllTouches() -> array of cc.Touch
// @does The touches (pointer presses) that are down now.
int glview_getAllTouches(lua_State* L) {
    auto* self = bind_self<cc::GLView>(L, bind_class_cc_GLView, "lua_cc_GLView_getAllTouches");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, BIND_COUNT_METHOD, "cc.GLView:getAllTouches", argc, 0);
    lua_newtable(L);
    int index = 1;
    for (cc::Touch* touch : self->getAllTouches()) {
        if (!touch) continue;
        lua_pushnumber(L, index++);
        lua_push_object(L, "cc.Touch", touch);
        lua_rawset(L, -3);
    }
    return 1;
}

// No device this host runs on is a 64-bit iOS device.
int application_false(lua_State* L, const char* bindingName, const char* messageName) {
    bind_self<cc::Application>(L, bind_class_cc_Application, bindingName);
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, BIND_COUNT_METHOD, messageName, argc, 0);
    lua_pushboolean(L, 0);
    return 1;
}
// @lua cc.Application:isIOS64bit() -> bool
// @does Always false: this host runs on no iOS device.
int application_isIOS64bit(lua_State* L) {
    return application_false(L, "lua_cc_Application_isIOS64bit", "cc.Application:isIOS64bit");
}
// @lua cc.Application:is64BitIOSDevice() -> bool
// @does Always false: this host runs on no iOS device.
int application_is64BitIOSDevice(lua_State* L) {
    return application_false(L, "lua_cc_Application_is64BitIOSDevice", "cc.Application:is64BitIOSDevice");
}

// @lua cc.FileUtils:getDataFromFile(file: string) -> string
// @does The bytes of a file found through the search paths, as a Lua string ("" when it cannot be read).
int files_getDataFromFile(lua_State* L) {
    auto* self = bind_self<cc::FileUtils>(L, bind_class_cc_FileUtils, "lua_cc_FileUtils_getDataFromFile");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, BIND_COUNT_METHOD, "cc.FileUtils:getDataFromFile", argc, 1);
    std::string name;
    if (!lua_read_string(L, 2, &name, "cc.FileUtils:getDataFromFile"))
        return bind_invalid_arguments(L, "lua_cc_FileUtils_getDataFromFile");
    const cc::Data data = self->getDataFromFile(name);
    lua_pushlstring(L, reinterpret_cast<const char*>(data.getBytes()), data.isNull() ? 0 : static_cast<size_t>(data.getSize()));
    return 1;
}

const ManualRow kTMXLayerRows[] = {{"getTileGIDAt", tmx_layer_getTileGIDAt}, {"setTiles", tmx_layer_setTiles}};
const ManualRow kTMXTiledMapRows[] = {{"getPropertiesForGID", tmx_map_getPropertiesForGID}};
const ManualRow kOrbitCameraRows[] = {{"sphericalRadius", orbit_sphericalRadius}};
const ManualRow kGLViewRows[] = {{"getAllTouches", glview_getAllTouches}};
const ManualRow kApplicationRows[] = {{"isIOS64bit", application_isIOS64bit},
                                      {"is64BitIOSDevice", application_is64BitIOSDevice}};
const ManualRow kFileUtilsRows[] = {{"getDataFromFile", files_getDataFromFile}};

} // namespace

void extend_cc_TMXLayer(lua_State* L) { extend_class(L, "cc.TMXLayer", kTMXLayerRows); }
void extend_cc_TMXTiledMap(lua_State* L) { extend_class(L, "cc.TMXTiledMap", kTMXTiledMapRows); }
void extend_cc_OrbitCamera(lua_State* L) { extend_class(L, "cc.OrbitCamera", kOrbitCameraRows); }
void extend_cc_GLView(lua_State* L) { extend_class(L, "cc.GLView", kGLViewRows); }
void extend_cc_Application(lua_State* L) { extend_class(L, "cc.Application", kApplicationRows); }
void extend_cc_FileUtils(lua_State* L) { extend_class(L, "cc.FileUtils", kFileUtilsRows); }
