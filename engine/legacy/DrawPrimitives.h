// Immediate drawing of points, lines and shapes with the current draw colour and point
// size. Drawing is recorded: each call leaves one request (shape name and point count; for
// circles and curves the segments drawn, at most kMaxCurveSegments whatever was asked).
#pragma once
#include "engine/base/Types.h"
#include <cstdint>
#include <string>
#include <vector>

namespace cc {
namespace DrawPrimitives {

struct Request {
    std::string shape;
    size_t points = 0;
    Color4F color;
};

void drawPoint(const Vec2& point);
void drawPoints(const Vec2* points, unsigned int count);
void drawLine(const Vec2& origin, const Vec2& destination);
void drawRect(const Vec2& origin, const Vec2& destination);
void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
void drawPoly(const Vec2* points, unsigned int count, bool closePolygon);
void drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color);
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX = 1, float scaleY = 1);
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX = 1,
                     float scaleY = 1);
void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments);
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments);
void drawCatmullRom(const std::vector<Vec2>& points, unsigned int segments);
void drawCardinalSpline(const std::vector<Vec2>& points, float tension, unsigned int segments);
void setDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void setDrawColor4F(float r, float g, float b, float a);
void setPointSize(float size);

Color4F getDrawColor();
float getPointSize();
// The requests since the last take (at most the latest 4096).
std::vector<Request> takeRequests();

} // namespace DrawPrimitives
} // namespace cc
