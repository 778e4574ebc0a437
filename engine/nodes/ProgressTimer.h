// Progress timers: part of a sprite shown as a percentage, radial or as a bar.
#pragma once
#include "engine/nodes/Sprite.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include <vector>

namespace cc {

// Shows part of a sprite as a percentage: a sweep around the midpoint (radial) or a
// bar that grows from the midpoint along the axes the change rate enables.
class ProgressTimer : public Node {
public:
    enum class Type { RADIAL = 0, BAR = 1 };
    static ProgressTimer* create(Sprite* sprite);
    ProgressTimer() { _command.setOwner(this); }
    ~ProgressTimer() override;
    bool initWithSprite(Sprite* sprite);

    void setPercentage(float percentage);
    float getPercentage() const { return _percentage; }
    void setSprite(Sprite* sprite);
    Sprite* getSprite() const { return _sprite; }
    void setType(Type type) { _type = type; }
    Type getType() const { return _type; }
    void setReverseDirection(bool reverse) { _reverseDirection = reverse; }
    bool isReverseDirection() const { return _reverseDirection; }
    // Clamped to 0..1 on both axes.
    void setMidpoint(const Vec2& point);
    Vec2 getMidpoint() const { return _midpoint; }
    void setBarChangeRate(const Vec2& rate) { _barChangeRate = rate; }
    Vec2 getBarChangeRate() const { return _barChangeRate; }
    // The part of the sprite's rect a bar shows now, in the sprite's points.
    Rect getBarRect() const;

    // What is shown, in the sprite's rectangle scaled to 0..1: for a radial timer the
    // midpoint and then the outline points clockwise (counter-clockwise when reversed)
    // from straight above it; for a bar the four corners of the bar's rectangle. Empty
    // when nothing shows.
    std::vector<Vec2> getShownPolygon() const;
    // Queues the shown part of the sprite, textured as the sprite is.
    void draw(Renderer* renderer, const Mat4& transform) override;

private:
    std::vector<V3F_C4B_T2F> _drawVerts;
    std::vector<unsigned short> _drawIndices;
    TrianglesCommand _command;
    Sprite* _sprite = nullptr;
    Type _type = Type::RADIAL;
    float _percentage = 0;
    Vec2 _midpoint{0.5f, 0.5f};
    Vec2 _barChangeRate{1, 1};
    bool _reverseDirection = false;
};

} // namespace cc
