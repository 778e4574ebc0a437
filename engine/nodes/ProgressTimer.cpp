// Progress timers: what they show of their sprite, and its drawing.
#include "engine/nodes/NodeDrawing.h"
#include "engine/nodes/ProgressTimer.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Texture2D.h"
#include <algorithm>
#include <cmath>

namespace cc {

namespace {

// Turns a percentage into the visible part of a sprite and queues it as triangles. draw() asks
// getShownPolygon() for an outline in a square of 0..1: for a bar it comes from getBarRect(), for
// a radial timer from angles measured around the midpoint. Each point is then scaled to the
// content size and mapped to the texture by blending the sprite's corner coordinates. The sprite
// itself is not visited; its texture, colour, opacity and blend function are read at each draw.
constexpr float kTwoPi = 6.28318530718f;

// The angle of `p` seen from `m`, from straight up, growing clockwise (or counter-clockwise).
float angleFrom(const Vec2& m, const Vec2& p, bool counterClockwise) {
    // Passing x before y to atan2 measures from straight up instead of from the right. From (0.5,
    // 0.5) the point (1, 0.5) is a quarter turn clockwise, but three quarters when the direction
    // is reversed.
    const float dx = counterClockwise ? m.x - p.x : p.x - m.x;
    float a = std::atan2(dx, p.y - m.y);
    // atan2 answers from minus pi to pi; the left half is moved up a full turn so that angles can
    // be sorted and compared with the sweep.
    if (a < 0) a += kTwoPi;
    return a;
}

// Where the ray from `m` at `angle` (from up, clockwise or not) leaves the unit square.
Vec2 exitPoint(const Vec2& m, float angle, bool counterClockwise) {
    const float dx = (counterClockwise ? -1.0f : 1.0f) * std::sin(angle), dy = std::cos(angle);
    float t = 1e30f;
    // The nearest wall along the ray wins. A direction component near zero skips its pair of
    // walls, which avoids a huge or undefined quotient: at angle 0 from the centre only the top
    // wall counts, t is 0.5 and the ray leaves at (0.5, 1).
    if (dx > 1e-6f) t = std::min(t, (1 - m.x) / dx);
    if (dx < -1e-6f) t = std::min(t, -m.x / dx);
    if (dy > 1e-6f) t = std::min(t, (1 - m.y) / dy);
    if (dy < -1e-6f) t = std::min(t, -m.y / dy);
    if (t > 1e29f) t = 0;
    return Vec2(std::min(1.0f, std::max(0.0f, m.x + dx * t)), std::min(1.0f, std::max(0.0f, m.y + dy * t)));
}

} // namespace

std::vector<Vec2> ProgressTimer::getShownPolygon() const {
    std::vector<Vec2> shown;
    if (!_sprite || _percentage <= 0) return shown;
    if (_type == Type::BAR) {
        const Size size = getContentSize();
        // The size is a divisor below, so an empty sprite shows nothing.
        if (size.width <= 0 || size.height <= 0) return shown;
        const Rect r = getBarRect();
        const float x0 = r.origin.x / size.width, y0 = r.origin.y / size.height;
        const float x1 = (r.origin.x + r.size.width) / size.width, y1 = (r.origin.y + r.size.height) / size.height;
        if (x1 <= x0 || y1 <= y0) return shown;
        return {Vec2(x0, y0), Vec2(x1, y0), Vec2(x1, y1), Vec2(x0, y1)};
    }
    const Vec2 m = _midpoint;
    const bool ccw = _reverseDirection;
    const float sweep = kTwoPi * std::min(100.0f, _percentage) / 100.0f;
    struct Corner {
        float angle;
        Vec2 point;
    };
    std::vector<Corner> corners;
    for (const Vec2& c : {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)}) {
        // A corner that coincides with the midpoint has no direction from it.
        if (c.x == m.x && c.y == m.y) continue;
        corners.push_back({angleFrom(m, c, ccw), c});
    }
    // The order of the corners depends on the midpoint and the direction, and the fan in draw()
    // needs neighbouring points in sequence.
    std::sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return a.angle < b.angle; });
    shown.push_back(m);
    shown.push_back(exitPoint(m, 0, ccw));
    // Only corners strictly inside the sweep belong to the outline. At 25 percent from the centre
    // the sweep passes just (1, 1), giving (0.5, 0.5), (0.5, 1), (1, 1), (1, 0.5).
    for (const Corner& c : corners)
        if (c.angle > 0 && c.angle < sweep) shown.push_back(c.point);
    shown.push_back(exitPoint(m, sweep, ccw));
    return shown;
}

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform) {
    if (!renderer || !_sprite) return;
    const std::vector<Vec2> shown = getShownPolygon();
    if (shown.size() < 3) return;
    Texture2D* texture = _sprite->getTexture();
    const Size size = getContentSize();

    // The texture coordinates of the sprite's four corners, as the sprite maps them.
    Tex2F bl{0, 1}, br{1, 1}, tl{0, 0}, tr{1, 0};
    if (texture && texture->getPixelsWide() > 0 && texture->getPixelsHigh() > 0)
        spriteCornerTexCoords(_sprite, bl, br, tl, tr);
    // Blends along the bottom and top edges by x, then between them by y, so flips and turned
    // frames need no case of their own. With the default corners (0.5, 0.25) maps to u 0.5, v
    // 0.75.
    auto uvAt = [&](const Vec2& n) {
        const float bu = bl.u + (br.u - bl.u) * n.x, bv = bl.v + (br.v - bl.v) * n.x;
        const float tu = tl.u + (tr.u - tl.u) * n.x, tv = tl.v + (tr.v - tl.v) * n.x;
        return Tex2F{bu + (tu - bu) * n.y, bv + (tv - bv) * n.y};
    };

    // The sprite's colour and opacity, with the timer's own cascading over them.
    const Color3B sc = _sprite->getColor();
    const Color4B own = displayedColorOf(this);
    Color4B color(static_cast<uint8_t>(sc.r * own.r / 255), static_cast<uint8_t>(sc.g * own.g / 255),
                  static_cast<uint8_t>(sc.b * own.b / 255),
                  static_cast<uint8_t>(_sprite->getOpacity() * own.a / 255));
    if (!texture || texture->hasPremultipliedAlpha()) color = premultiplied(color);

    // Clearing keeps the capacity, so later draws can refill the buffers without allocating.
    _drawVerts.clear();
    _drawIndices.clear();
    for (const Vec2& n : shown) {
        V3F_C4B_T2F v;
        v.vertices = Vec3(n.x * size.width, n.y * size.height, 0);
        v.colors = color;
        v.texCoords = uvAt(n);
        _drawVerts.push_back(v);
    }
    // A fan from the first point: the midpoint of a radial timer, a corner of a bar.
    for (size_t i = 1; i + 1 < _drawVerts.size(); ++i) {
        // Five points give the triangles 0-1-2, 0-2-3 and 0-3-4.
        _drawIndices.push_back(0);
        _drawIndices.push_back(static_cast<unsigned short>(i));
        _drawIndices.push_back(static_cast<unsigned short>(i + 1));
    }
    Triangles tris{_drawVerts.data(), _drawIndices.data(), static_cast<unsigned int>(_drawVerts.size()),
                   static_cast<unsigned int>(_drawIndices.size())};
    GLProgramState* state = drawStateOf(
        this, texture ? GLProgramCache::POSITION_TEXTURE_COLOR : GLProgramCache::POSITION_COLOR);
    _command.init(getGlobalZOrder(), texture, state, _sprite->getBlendFunc(), tris, transform);
    renderer->addCommand(&_command);
}

ProgressTimer* ProgressTimer::create(Sprite* sprite) {
    auto* timer = new ProgressTimer();
    timer->initWithSprite(sprite);
    timer->autorelease();
    return timer;
}

ProgressTimer::~ProgressTimer() {
    if (_sprite) _sprite->release();
}

bool ProgressTimer::initWithSprite(Sprite* sprite) {
    _percentage = 0;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _type = Type::RADIAL;
    _reverseDirection = false;
    _midpoint = Vec2(0.5f, 0.5f);
    _barChangeRate = Vec2(1, 1);
    setSprite(sprite);
    return true;
}

void ProgressTimer::setPercentage(float percentage) { _percentage = std::max(0.0f, std::min(100.0f, percentage)); }

void ProgressTimer::setSprite(Sprite* sprite) {
    // The content size is taken over only when the sprite changes; setting the same one again
    // leaves it as it is.
    if (sprite == _sprite) return;
    replaceRetained(_sprite, sprite);
    setContentSize(sprite ? sprite->getContentSize() : Size());
}

void ProgressTimer::setMidpoint(const Vec2& point) {
    _midpoint = Vec2(std::max(0.0f, std::min(1.0f, point.x)), std::max(0.0f, std::min(1.0f, point.y)));
}

Rect ProgressTimer::getBarRect() const {
    const Size size = getContentSize();
    const float share = _percentage / 100;
    // Along an axis the change rate enables, the shown part grows out of the midpoint.
    auto axis = [share](float rate, float mid, float length, float* origin, float* extent) {
        // A rate of 0 keeps the axis at full length and a rate of 1 follows the percentage. At 40
        // percent a rate of 0.5 shows 1 - 0.5 * 0.6 = 0.7 of the length.
        const float part = 1 - std::min(1.0f, std::max(0.0f, rate)) * (1 - share);
        *extent = length * part;
        *origin = (length - *extent) * mid;
    };
    Rect r;
    axis(_barChangeRate.x, _midpoint.x, size.width, &r.origin.x, &r.size.width);
    axis(_barChangeRate.y, _midpoint.y, size.height, &r.origin.y, &r.size.height);
    return r;
}

} // namespace cc
