// The hand-written row of "ccexp.TMXLayer": getTileGIDAt, as the layer of "cc" has it.
#include "bindings/manual/experimental/ManualRows.h"
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/cc/TileMapRows.h"
#include "bindings_experimental.h"

namespace {

// @lua ccexp.TMXLayer:getTileGIDAt(tile: Vec2[, flags: int]) -> gid: number, flags: number
// @does The tile number at a tile coordinate (row 0 at the top), 0 for none; with the flags
//    argument the second result holds the tile's flip flags (else 0).
int getTileGIDAt(lua_State* L) {
    return bind_tile_gid_at<cc::experimental::TMXLayer>(L, bind_class_ccexp_TMXLayer,
                                                        "lua_cc_experimental_TMXLayer_getTileGIDAt",
                                                        "ccexp.TMXLayer:getTileGIDAt");
}

const ManualRow kTMXLayerRows[] = {{"getTileGIDAt", getTileGIDAt}};

} // namespace

void extend_experimental_TMXLayer(lua_State* L) { extend_class(L, "ccexp.TMXLayer", kTMXLayerRows); }

int extend_experimental_bindings(lua_State* L) {
    if (L) extend_experimental_TMXLayer(L);
    return 0;
}
