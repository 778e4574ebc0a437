// Motion streaks: the trail of points and the ribbon drawn through them.
#include "engine/nodes/MotionStreak.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include <algorithm>
#include <cmath>

namespace cc {

// Records the positions a moving node passes through as ageing points and draws a fading ribbon
// through them. The update adds and drops points once a position has been set; draw rebuilds the
// vertices and indices from the surviving points and queues one triangles command. The flat and 3D
// streaks share all of this and differ in ribbonSide, which gives the offset from a point to the
// ribbon's edge. The texture is retained while held and may be null.
StreakNode::~StreakNode() {
    if (_texture) _texture->release();
}

bool StreakNode::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture) {
    if (!init()) return false;
    _fadeTime = fade;
    // A negative segment counts as 0, where any movement at all adds a point.
    _minSeg = minSeg < 0 ? 0 : minSeg;
    _stroke = stroke;
    _points.clear();
    _startingPositionInitialized = false;
    setPosition(Vec2());
    // setPosition has just raised this flag, so it is lowered again here; otherwise update would
    // record the origin as the first point before the owner places the streak.
    _startingPositionInitialized = false;
    setAnchorPoint(Vec2());
    setIgnoreAnchorPointForPosition(true);
    setColor(color);
    setTexture(texture);
    _blendFunc = BlendFunc{0x0302, 0x0303}; // source alpha, one minus source alpha
    return true;
}

bool StreakNode::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path) {
    Texture2D* texture = path.empty() ? nullptr : Director::getInstance()->getTextureCache()->addImage(path);
    return initWithFade(fade, minSeg, stroke, color, texture);
}

void StreakNode::setTexture(Texture2D* texture) {
    if (texture == _texture) return;
    // The new texture is retained before the old one is released, and either may be null.
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

void StreakNode::setPosition(const Vec2& position) {
    _startingPositionInitialized = true;
    Node::setPosition(position);
}

void StreakNode::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

// Points age first, so one added in this call starts at age 0. With a fade time of 0 every earlier
// point is dropped on each call, leaving at most one.
void StreakNode::update(float delta) {
    if (!_startingPositionInitialized) return;
    for (Point& p : _points) p.age += delta;
    // Points are oldest first: drop the faded head of the list.
    size_t faded = 0;
    while (faded < _points.size() && _points[faded].age >= _fadeTime) ++faded;
    _points.erase(_points.begin(), _points.begin() + static_cast<std::ptrdiff_t>(faded));
    const Vec2 head = getPosition();
    if (!_points.empty()) {
        const Vec2 last = _points.back().position;
        const float dx = head.x - last.x, dy = head.y - last.y;
        // Distance is measured from the last recorded point, not the last frame, so slow movement
        // adds up. With a minimum of 3, an offset of (1, 2) is about 2.24 and adds nothing, while
        // (2, 3) is about 3.61 and adds a point. The zero test stops a resting streak from
        // stacking duplicates when the minimum is 0.
        if (std::sqrt(dx * dx + dy * dy) < _minSeg || (dx == 0 && dy == 0)) return;
    }
    _points.push_back(Point{head, 0});
}

const std::vector<V3F_C4B_T2F>& StreakNode::buildRibbon() {
    _ribbon.clear();
    // 16-bit indices: at most 32,768 points make the ribbon.
    const size_t first = _points.size() > 32768 ? _points.size() - 32768 : 0;
    const size_t n = _points.size() - first;
    // A single point has no direction to run along; the empty ribbon makes draw queue nothing.
    if (n < 2) return _ribbon;
    Node* parent = getParent();
    std::vector<Vec2> own(n);
    for (size_t i = 0; i < n; ++i) {
        // Points are stored in the parent's space, but the ribbon is drawn with this node's
        // transform. Going through world space cancels the node's own movement, so old points stay
        // where they were laid.
        const Vec2 world = parent ? parent->convertToWorldSpace(_points[first + i].position) : _points[first + i].position;
        own[i] = convertToNodeSpace(world);
    }
    const Color4B tint = displayedColorOf(this);
    // Colours are multiplied by alpha only for a blend that expects them so (source factor one).
    const bool premultipliedTexture = _blendFunc.src == 1;
    const float half = _stroke * 0.5f;
    for (size_t i = 0; i < n; ++i) {
        // The direction at a point runs from its previous to its next neighbour; the two ends use
        // themselves for the missing one. For (0,0), (10,0), (10,10) the middle direction is
        // (10,10), about (0.71, 0.71) once normalised.
        const Vec2 a = own[i == 0 ? 0 : i - 1], b = own[i + 1 < n ? i + 1 : n - 1];
        float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        // Coinciding neighbours, as when the streak doubles back, leave a zero direction instead
        // of dividing by zero; the flat ribbon then narrows to nothing at that point.
        if (len > 0) {
            dx /= len;
            dy /= len;
        }
        const Vec3 side = ribbonSide(dx, dy, half);
        // A fade time of 2 and an age of 0.5 give 0.75, so an opaque tint gets alpha byte 191.
        // With source factor one, a red of 200 is also scaled to 150.
        const float fade = _fadeTime > 0 ? std::max(0.0f, 1 - _points[first + i].age / _fadeTime) : 1;
        const float alpha = fade * tint.a / 255.0f;
        const float k = premultipliedTexture ? alpha : 1;
        const Color4B c(static_cast<uint8_t>(tint.r * k), static_cast<uint8_t>(tint.g * k),
                        static_cast<uint8_t>(tint.b * k), static_cast<uint8_t>(alpha * 255));
        // Runs from 0 at the oldest point to 1 at the newest, stretching the texture over the
        // whole trail; n is at least 2, so the divisor is never zero.
        const float u = static_cast<float>(i) / static_cast<float>(n - 1);
        V3F_C4B_T2F left, right;
        left.vertices = Vec3(own[i].x + side.x, own[i].y + side.y, side.z);
        right.vertices = Vec3(own[i].x - side.x, own[i].y - side.y, -side.z);
        left.colors = right.colors = c;
        left.texCoords = Tex2F{u, 0};
        right.texCoords = Tex2F{u, 1};
        _ribbon.push_back(left);
        _ribbon.push_back(right);
    }
    _ribbonIndices.clear();
    for (size_t i = 0; i + 1 < n; ++i) {
        // Each point owns two vertices, left then right, so segment 1 yields triangles 2,3,4 and
        // 4,3,5. At the 32,768-point cap the last index is 65,535, the largest that fits.
        const auto k = static_cast<unsigned short>(i * 2);
        _ribbonIndices.insert(_ribbonIndices.end(), {k, static_cast<unsigned short>(k + 1),
                                                     static_cast<unsigned short>(k + 2),
                                                     static_cast<unsigned short>(k + 2),
                                                     static_cast<unsigned short>(k + 1),
                                                     static_cast<unsigned short>(k + 3)});
    }
    return _ribbon;
}

void StreakNode::draw(Renderer* renderer, const Mat4& transform) {
    if (!renderer) return;
    buildRibbon();
    if (_ribbon.empty()) return;
    // These are pointers into the member vectors, which the next buildRibbon call rewrites.
    Triangles tris{_ribbon.data(), _ribbonIndices.data(), static_cast<unsigned int>(_ribbon.size()),
                   static_cast<unsigned int>(_ribbonIndices.size())};
    GLProgramState* state =
        drawStateOf(this, _texture ? GLProgramCache::POSITION_TEXTURE_COLOR : GLProgramCache::POSITION_COLOR);
    _command.init(getGlobalZOrder(), _texture, state, _blendFunc, tris, transform);
    renderer->addCommand(&_command);
}

namespace {

template <class T, class Texture>
T* createStreak(float fade, float minSeg, float stroke, const Color3B& color, Texture texture) {
    auto* streak = new T();
    return making::autoreleasedIf(streak, streak->initWithFade(fade, minSeg, stroke, color, texture));
}

} // namespace

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   Texture2D* texture) {
    return createStreak<MotionStreak>(fade, minSeg, stroke, color, texture);
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   const std::string& path) {
    // Naming the reference type avoids copying the path; deduction would pass a std::string by
    // value.
    return createStreak<MotionStreak, const std::string&>(fade, minSeg, stroke, color, path);
}

MotionStreak3D* MotionStreak3D::create(float fade, float minSeg, float stroke, const Color3B& color,
                                       Texture2D* texture) {
    return createStreak<MotionStreak3D>(fade, minSeg, stroke, color, texture);
}

MotionStreak3D* MotionStreak3D::create(float fade, float minSeg, float stroke, const Color3B& color,
                                       const std::string& path) {
    return createStreak<MotionStreak3D, const std::string&>(fade, minSeg, stroke, color, path);
}

// The direction turned a quarter anticlockwise: (1, 0) with half 2 gives (0, 2, 0).
Vec3 StreakNode::ribbonSide(float dx, float dy, float half) const { return Vec3(-dy * half, dx * half, 0); }

Vec3 MotionStreak3D::ribbonSide(float, float, float half) const {
    return Vec3(_sweepAxis.x * half, _sweepAxis.y * half, _sweepAxis.z * half);
}

void MotionStreak3D::setSweepAxis(const Vec3& axis) {
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // (0, 3, 4) is stored as (0, 0.6, 0.8), so the stroke alone sets the width. A zero axis gives
    // a ribbon without width.
    _sweepAxis = length > 0 ? Vec3(axis.x / length, axis.y / length, axis.z / length) : axis;
}

} // namespace cc
