// The rows of "cc.DrawPrimitives": each converts its arguments and makes one engine call.
#include "bindings/manual/gl/GlRowSupport.h"
#include "bindings/manual/gl/GlRows.h"
#include "bridge/LuaValueConverters.h"
#include "engine/legacy/DrawPrimitives.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

using namespace glrows;
namespace draw = cc::DrawPrimitives;

namespace {

cc::Vec2 point(lua_State* L, int index) {
    cc::Vec2 p;
    lua_read_Vec2(L, index, &p);
    return p;
}

cc::Color4F color(lua_State* L, int index) {
    cc::Color4F c;
    lua_read_Color4F(L, index, &c);
    return c;
}

// Entries 1..n of the point table at index 1; an entry that is not a table is the row's
// argument error. An empty list reads as none. A count past the table's end is that error at
// once, before anything of the count's size is made.
std::vector<cc::Vec2> pointList(lua_State* L, uint32_t n, const char* errorName, bool* ok) {
    std::vector<cc::Vec2> points;
    *ok = false;
    const size_t given = lua_objlen(L, 1);
    if (n > given) {
        lua_rawgeti(L, 1, static_cast<int>(std::min<size_t>(given + 1, INT32_MAX)));
        tolua_Error err;
        tolua_istable(L, -1, 0, &err);
        raiseArgError(L, errorName, &err);
    }
    try {
        points.resize(n);
    } catch (const std::bad_alloc&) {
        return points;
    }
    for (uint32_t i = 0; i < n; ++i) {
        lua_rawgeti(L, 1, int(i + 1));
        tolua_Error err;
        if (!tolua_istable(L, -1, 0, &err)) {
            std::vector<cc::Vec2>().swap(points);
            raiseArgError(L, errorName, &err);
        }
        lua_read_Vec2(L, -1, &points[i]);
        lua_pop(L, 1);
    }
    *ok = true;
    return points;
}

// The point array at index 1 (a failed read gives an empty array and nothing is drawn).
bool pointArray(lua_State* L, std::vector<cc::Vec2>* out) {
    cc::Vec2* points = nullptr;
    int count = 0;
    if (!lua_read_Vec2_array(L, 1, &points, &count)) return false;
    std::unique_ptr<cc::Vec2[]> owned(points);
    out->assign(points, points + (points ? count : 0));
    return true;
}

#define DP_ROW(name, errorName, shape, ...)                                                                   \
    int dp_##name(lua_State* L) {                                                                             \
        checkArgs(L, shape, errorName);                                                                       \
        __VA_ARGS__                                                                                           \
        return 0;                                                                                             \
    }

DP_ROW(drawPoint, "drawPoint", "t", draw::drawPoint(point(L, 1));)
DP_ROW(drawPoints, "drawPoints", "tn", const uint32_t n = u32(L, 2); if (n == 0) return 0; bool ok;
       auto points = pointList(L, n, "drawPoints", &ok); if (ok) draw::drawPoints(points.data(), n);)
DP_ROW(drawLine, "drawLine", "tt", draw::drawLine(point(L, 1), point(L, 2));)
DP_ROW(drawRect, "drawRect", "tt", draw::drawRect(point(L, 1), point(L, 2));)
DP_ROW(drawSolidRect, "drawSolidRect", "ttt", draw::drawSolidRect(point(L, 1), point(L, 2), color(L, 3));)
DP_ROW(drawPoly, "ccDrawPoly", "tnb", const bool close = lua_toboolean(L, 3) != 0; const uint32_t n = u32(L, 2);
       if (n == 0) return 0; bool ok; auto points = pointList(L, n, "ccDrawPoly", &ok);
       if (ok) draw::drawPoly(points.data(), n, close);)
DP_ROW(drawSolidPoly, "drawSolidPoly", "tnt", const uint32_t n = u32(L, 2); if (n == 0) return 0; bool ok;
       auto points = pointList(L, n, "drawSolidPoly", &ok); if (ok) draw::drawSolidPoly(points.data(), n, color(L, 3));)
DP_ROW(drawCircle, "drawCircle", "tnnnbNN",
       draw::drawCircle(point(L, 1), f32(L, 2), f32(L, 3), u32(L, 4), lua_toboolean(L, 5) != 0,
                        float(tolua_tonumber(L, 6, 1)), float(tolua_tonumber(L, 7, 1)));)
DP_ROW(drawSolidCircle, "drawSolidCircle", "tnnnNN",
       draw::drawSolidCircle(point(L, 1), f32(L, 2), f32(L, 3), u32(L, 4), float(tolua_tonumber(L, 5, 1)),
                             float(tolua_tonumber(L, 6, 1)));)
DP_ROW(drawQuadBezier, "drawQuadBezier", "tttn",
       draw::drawQuadBezier(point(L, 1), point(L, 2), point(L, 3), u32(L, 4));)
DP_ROW(drawCubicBezier, "drawCubicBezier", "ttttn",
       draw::drawCubicBezier(point(L, 1), point(L, 2), point(L, 3), point(L, 4), u32(L, 5));)
DP_ROW(drawCatmullRom, "drawCatmullRom", "tn", std::vector<cc::Vec2> points;
       if (pointArray(L, &points)) draw::drawCatmullRom(points, u32(L, 2));)
DP_ROW(drawCardinalSpline, "drawCardinalSpline", "tnn", std::vector<cc::Vec2> points;
       if (pointArray(L, &points)) draw::drawCardinalSpline(points, f32(L, 2), u32(L, 3));)
DP_ROW(drawColor4B, "drawColor4B", "nnnn",
       draw::setDrawColor4B(toU8(num(L, 1)), toU8(num(L, 2)), toU8(num(L, 3)), toU8(num(L, 4)));)
DP_ROW(drawColor4F, "drawColor4F", "nnnn", draw::setDrawColor4F(f32(L, 1), f32(L, 2), f32(L, 3), f32(L, 4));)
DP_ROW(setPointSize, "setPointSize", "n", draw::setPointSize(f32(L, 1));)

} // namespace

// @lua cc.DrawPrimitives.drawPoint(point: Vec2) -> nothing
// @does Draws a point in the current draw colour and point size.
// @lua cc.DrawPrimitives.drawPoints(points: array of Vec2, count: int) -> nothing
// @does Draws the first count points.
// @lua cc.DrawPrimitives.drawLine(from: Vec2, to: Vec2) -> nothing
// @does Draws a line.
// @lua cc.DrawPrimitives.drawRect(origin: Vec2, destination: Vec2) -> nothing
// @does Draws the outline of the rectangle between two corners.
// @lua cc.DrawPrimitives.drawSolidRect(origin: Vec2, destination: Vec2, color: Color4F) -> nothing
// @does Fills the rectangle between two corners.
// @lua cc.DrawPrimitives.drawPoly(points: array of Vec2, count: int, closed: bool) -> nothing
// @does Draws the outline through the first count points.
// @lua cc.DrawPrimitives.drawSolidPoly(points: array of Vec2, count: int, color: Color4F) -> nothing
// @does Fills the polygon of the first count points.
// @lua cc.DrawPrimitives.drawCircle(center: Vec2, radius: number, angle: number, segments: int, lineToCenter: bool[, scaleX: number[, scaleY: number]]) -> nothing
// @does Draws a circle (an ellipse when scaled) of that many segments.
// @lua cc.DrawPrimitives.drawSolidCircle(center: Vec2, radius: number, angle: number, segments: int[, scaleX: number[, scaleY: number]]) -> nothing
// @does Fills a circle.
// @lua cc.DrawPrimitives.drawQuadBezier(origin: Vec2, control: Vec2, destination: Vec2, segments: int) -> nothing
// @does Draws a quadratic Bézier curve.
// @lua cc.DrawPrimitives.drawCubicBezier(origin: Vec2, control1: Vec2, control2: Vec2, destination: Vec2, segments: int) -> nothing
// @does Draws a cubic Bézier curve.
// @lua cc.DrawPrimitives.drawCatmullRom(points: array of Vec2, segments: int) -> nothing
// @does Draws a Catmull-Rom spline through the points.
// @lua cc.DrawPrimitives.drawCardinalSpline(points: array of Vec2, tension: number, segments: int) -> nothing
// @does Draws a cardinal spline through the points.
// @lua cc.DrawPrimitives.drawColor4B(r: int, g: int, b: int, a: int) -> nothing
// @does Sets the draw colour in 0..255.
// @lua cc.DrawPrimitives.drawColor4F(r: number, g: number, b: number, a: number) -> nothing
// @does Sets the draw colour in 0..1.
// @lua cc.DrawPrimitives.setPointSize(size: number) -> nothing
// @does Sets the size points are drawn at.
void registerDrawPrimitivesRows(lua_State* L) {
#define REG(name) tolua_function(L, #name, dp_##name)
    REG(drawPoint); REG(drawPoints); REG(drawLine); REG(drawRect); REG(drawSolidRect); REG(drawPoly);
    REG(drawSolidPoly); REG(drawCircle); REG(drawSolidCircle); REG(drawQuadBezier); REG(drawCubicBezier);
    REG(drawCatmullRom); REG(drawCardinalSpline); REG(drawColor4B); REG(drawColor4F); REG(setPointSize);
#undef REG
}
