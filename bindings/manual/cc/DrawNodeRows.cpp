// Hand-written drawing rows: the cc.DrawNode rows that take Lua arrays of points, and the
// setBlendFunc of the classes that draw with a blend function, which also takes the two
// factors as plain numbers and hands every other call to the generated row.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaValueConverters.h"
#include "engine/EngineClasses.h"
#include "engine/base/Log.h"
#include "engine/nodes/MotionStreak.h"
#include <memory>

namespace {

constexpr const char* kCountSpaced = "%s has wrong number of arguments: %d, was expecting %d \n";

cc::DrawNode* drawReceiver(lua_State* L, const char* row) {
    return bind_self<cc::DrawNode>(L, bind_class_cc_DrawNode, row);
}

// The first `count` points of the array at index 2; null (nothing drawn) when the array is
// shorter, holds something other than points, or the count is out of range. The count is
// checked against the array before anything is allocated, so a count of -1 or 1e12 costs
// nothing but a log line.
std::unique_ptr<cc::Vec2[]> readCountedPoints(lua_State* L, const char* row, double count) {
    const size_t have = lua_istable(L, 2) ? lua_objlen(L, 2) : 0;
    if (!(count >= 1) || count > static_cast<double>(have)) {
        cc::log("%s: a count of %g does not fit the %d points given; nothing drawn", row, count,
                static_cast<int>(have));
        return nullptr;
    }
    const auto n = static_cast<unsigned int>(count);
    std::unique_ptr<cc::Vec2[]> points(new cc::Vec2[n]);
    for (unsigned int i = 0; i < n; ++i) {
        lua_pushnumber(L, i + 1);
        lua_gettable(L, 2);
        const bool ok = lua_istable(L, -1) && lua_read_Vec2(L, lua_gettop(L), &points[i], row);
        lua_pop(L, 1);
        if (!ok) return nullptr;
    }
    return points;
}

// The count argument (index 3) of the counted rows, read without a type check; a count
// that truncates to zero raises the row's count error.
double readCount(lua_State* L, const char* row, const char* format, int expected) {
    const double count = lua_tonumber(L, 3);
    if (count > -1 && count < 1) lua_raise_error(L, format, row, lua_gettop(L) - 1, expected);
    return count;
}

// The part the counted rows share: the receiver, the count check (argc from `least` to
// `most`), the count and the points. Null when the row stops without drawing.
struct Counted {
    cc::DrawNode* node = nullptr;
    std::unique_ptr<cc::Vec2[]> points;
    unsigned int count = 0;
};

Counted readCounted(lua_State* L, const char* row, const char* binding, const char* format, int least, int most) {
    Counted c;
    c.node = drawReceiver(L, binding);
    const int argc = lua_gettop(L) - 1;
    if (argc < least || argc > most) lua_raise_error(L, format, row, argc, least);
    const double count = readCount(L, row, format, least);
    c.points = readCountedPoints(L, row, count);
    if (c.points) c.count = static_cast<unsigned int>(count);
    return c;
}

// @lua cc.DrawNode:drawPolygon(points: array of Vec2, count: int, fill: Color4F, borderWidth: number, border: Color4F) -> nothing
// @does Adds a filled polygon of the first count points with a border.
int drawPolygon(lua_State* L) {
    const char* row = "cc.DrawNode:drawPolygon";
    Counted c = readCounted(L, row, "lua_cc_DrawNode_drawPolygon", MANUAL_COUNT_PLAIN, 5, 5);
    cc::Color4F fill, border;
    if (!c.points || !lua_read_Color4F(L, 4, &fill, row)) return 0;
    const float width = static_cast<float>(tolua_tonumber(L, 5, 0));
    if (!lua_read_Color4F(L, 6, &border, row)) return 0;
    c.node->drawPolygon(c.points.get(), static_cast<int>(c.count), fill, width, border);
    return 0;
}

// @lua cc.DrawNode:drawSolidPoly(points: array of Vec2, count: int, color: Color4F) -> nothing
// @does Adds a filled polygon of the first count points.
int drawSolidPoly(lua_State* L) {
    const char* row = "cc.DrawNode:drawSolidPoly";
    Counted c = readCounted(L, row, "lua_cc_DrawNode_drawSolidPoly", kCountSpaced, 3, 3);
    cc::Color4F color;
    if (!c.points || !lua_read_Color4F(L, 4, &color, row)) return 0;
    c.node->drawSolidPoly(c.points.get(), c.count, color);
    return 0;
}

// @lua cc.DrawNode:drawPoly(points: array of Vec2, count: int, closed: bool, color: Color4F) -> nothing
// @does Adds the outline through the first count points, closed back to the first when asked.
int drawPoly(lua_State* L) {
    const char* row = "cc.DrawNode:drawPoly";
    Counted c = readCounted(L, row, "lua_cc_DrawNode_drawPoly", kCountSpaced, 4, 4);
    bool closed = false;
    cc::Color4F color;
    if (!c.points || !lua_read_bool(L, 4, &closed, row) || !lua_read_Color4F(L, 5, &color, row)) return 0;
    c.node->drawPoly(c.points.get(), c.count, closed, color);
    return 0;
}

// @lua cc.DrawNode:drawPoints(points: array of Vec2, count: int[, size: number], color: Color4F) -> nothing
// @does Adds the first count points as dots of the given size in points.
int drawPoints(lua_State* L) {
    const char* row = "cc.DrawNode:drawPoints";
    Counted c = readCounted(L, row, "lua_cc_DrawNode_drawPoints", kCountSpaced, 3, 4);
    const int argc = lua_gettop(L) - 1;
    cc::Color4F color;
    if (!c.points || !lua_read_Color4F(L, argc + 1, &color, row)) return 0;
    if (argc == 3)
        c.node->drawPoints(c.points.get(), c.count, color);
    else
        c.node->drawPoints(c.points.get(), c.count, static_cast<float>(tolua_tonumber(L, 4, 0)), color);
    return 0;
}

// The whole point list at index 2 as a point array; null for an empty or unreadable list.
cc::PointArray* readPointArray(lua_State* L, const char* row) {
    cc::Vec2* points = nullptr;
    int count = 0;
    if (!lua_read_Vec2_array(L, 2, &points, &count, row) || !points || count <= 0) {
        delete[] points;
        if (lua_istable(L, 2) && lua_objlen(L, 2) == 0) cc::log("%s: no points given; nothing drawn", row);
        return nullptr;
    }
    cc::PointArray* array = cc::PointArray::create(count);
    for (int i = 0; i < count; ++i) array->addControlPoint(points[i]);
    delete[] points;
    return array;
}

// @lua cc.DrawNode:drawCardinalSpline(points: array of Vec2, tension: number, segments: int, color: Color4F) -> nothing
// @does Adds a cardinal spline through the points, drawn as that many straight segments.
int drawCardinalSpline(lua_State* L) {
    const char* row = "cc.DrawNode:drawCardinalSpline";
    cc::DrawNode* node = drawReceiver(L, "lua_cc_DrawNode_drawCardinalSpline");
    const int argc = lua_gettop(L) - 1;
    if (argc != 4) return lua_raise_error(L, kCountSpaced, row, argc, 4);
    cc::PointArray* array = readPointArray(L, row);
    if (!array) return 0;
    double tension = 0;
    unsigned int segments = 0;
    cc::Color4F color;
    if (!lua_read_number(L, 3, &tension, row) || !lua_read_uint32(L, 4, &segments, row) ||
        !lua_read_Color4F(L, 5, &color, row))
        return 0;
    node->drawCardinalSpline(array, static_cast<float>(tension), segments, color);
    return 0;
}

// @lua cc.DrawNode:drawCatmullRom(points: array of Vec2, segments: int, color: Color4F) -> nothing
// @does Adds a Catmull-Rom spline through the points, drawn as that many straight segments.
int drawCatmullRom(lua_State* L) {
    const char* row = "cc.DrawNode:drawCatmullRom";
    cc::DrawNode* node = drawReceiver(L, "lua_cc_DrawNode_drawCatmullRom");
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return lua_raise_error(L, kCountSpaced, row, argc, 3);
    cc::PointArray* array = readPointArray(L, row);
    if (!array) return 0;
    unsigned int segments = 0;
    cc::Color4F color;
    if (!lua_read_uint32(L, 3, &segments, row) || !lua_read_Color4F(L, 4, &color, row)) return 0;
    node->drawCatmullRom(array, segments, color);
    return 0;
}

// setBlendFunc(src, dst) of class T, whose generated row `Generated` takes every other call.
template <class T, const BindClass& Class, lua_CFunction Generated>
// @lua cc.DrawNode:setBlendFunc(blend: BlendFunc) -> self
// @lua cc.DrawNode:setBlendFunc(src: int, dst: int) -> nothing
// @does Sets how the node's pixels mix with what is below: a {src, dst} table or two GL blend factors.
// @lua cc.Sprite:setBlendFunc(blend: BlendFunc) -> self
// @lua cc.Sprite:setBlendFunc(src: int, dst: int) -> nothing
// @does Sets how the sprite's pixels mix with what is below: a {src, dst} table or two GL blend factors.
// @lua cc.LayerColor:setBlendFunc(blend: BlendFunc) -> self
// @lua cc.LayerColor:setBlendFunc(src: int, dst: int) -> nothing
// @does Sets how the layer's colour mixes with what is below: a {src, dst} table or two GL blend factors.
// @lua cc.ParticleSystem:setBlendFunc(blend: BlendFunc) -> self
// @lua cc.ParticleSystem:setBlendFunc(src: int, dst: int) -> nothing
// @does Sets how the particles mix with what is below: a {src, dst} table or two GL blend factors.
// @lua cc.SpriteBatchNode:setBlendFunc(blend: BlendFunc) -> self
// @lua cc.SpriteBatchNode:setBlendFunc(src: int, dst: int) -> nothing
// @does Sets how the batch's sprites mix with what is below: a {src, dst} table or two GL blend factors.
// @lua cc.MotionStreak:setBlendFunc(blend: BlendFunc) -> self
// @lua cc.MotionStreak:setBlendFunc(src: int, dst: int) -> nothing
// @does Sets how the streak mixes with what is below: a {src, dst} table or two GL blend factors.
// @lua cc.AtlasNode:setBlendFunc(blend: BlendFunc) -> self
// @lua cc.AtlasNode:setBlendFunc(src: int, dst: int) -> nothing
// @does Sets how the atlas's quads mix with what is below: a {src, dst} table or two GL blend factors.
// @lua cc.ParticleBatchNode:setBlendFunc(blend: BlendFunc) -> self
// @lua cc.ParticleBatchNode:setBlendFunc(src: int, dst: int) -> nothing
// @does Sets how the batch's particles mix with what is below: a {src, dst} table or two GL blend factors.
int setBlendFunc(lua_State* L) {
    if (lua_gettop(L) - 1 != 2) return Generated(L);
    T* self = bind_self<T>(L, Class, "setBlendFunc");
    int src = 0, dst = 0;
    if (!lua_read_int32(L, 2, &src, "setBlendFunc") || !lua_read_int32(L, 3, &dst, "setBlendFunc")) return 0;
    self->setBlendFunc(cc::BlendFunc{static_cast<unsigned int>(src), static_cast<unsigned int>(dst)});
    return 0;
}

const ManualRow kDrawNodeRows[] = {
    {"drawPolygon", drawPolygon},
    {"drawSolidPoly", drawSolidPoly},
    {"drawPoly", drawPoly},
    {"drawCardinalSpline", drawCardinalSpline},
    {"drawCatmullRom", drawCatmullRom},
    {"drawPoints", drawPoints},
    {"setBlendFunc", setBlendFunc<cc::DrawNode, bind_class_cc_DrawNode, lua_cc_DrawNode_setBlendFunc>},
};

template <class T, const BindClass& Class, lua_CFunction Generated>
void extendBlend(lua_State* L, const char* luaType) {
    const ManualRow rows[] = {{"setBlendFunc", setBlendFunc<T, Class, Generated>}};
    extend_class(L, luaType, rows);
}

} // namespace

void extend_cc_DrawNode(lua_State* L) { extend_class(L, "cc.DrawNode", kDrawNodeRows); }

// The two-number setBlendFunc of the classes that draw with a blend function.
void extend_cc_blend_rows(lua_State* L) {
    extendBlend<cc::Sprite, bind_class_cc_Sprite, lua_cc_Sprite_setBlendFunc>(L, "cc.Sprite");
    extendBlend<cc::LayerColor, bind_class_cc_LayerColor, lua_cc_LayerColor_setBlendFunc>(L, "cc.LayerColor");
    extendBlend<cc::ParticleSystem, bind_class_cc_ParticleSystem, lua_cc_ParticleSystem_setBlendFunc>(
        L, "cc.ParticleSystem");
    extendBlend<cc::SpriteBatchNode, bind_class_cc_SpriteBatchNode, lua_cc_SpriteBatchNode_setBlendFunc>(
        L, "cc.SpriteBatchNode");
    extendBlend<cc::MotionStreak, bind_class_cc_MotionStreak, lua_cc_MotionStreak_setBlendFunc>(L, "cc.MotionStreak");
    extendBlend<cc::AtlasNode, bind_class_cc_AtlasNode, lua_cc_AtlasNode_setBlendFunc>(L, "cc.AtlasNode");
    extendBlend<cc::ParticleBatchNode, bind_class_cc_ParticleBatchNode, lua_cc_ParticleBatchNode_setBlendFunc>(
        L, "cc.ParticleBatchNode");
}
