// Motion streaks: a fading ribbon trailed behind a node, flat or in 3D.
#pragma once
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include <string>
#include <vector>

namespace cc {

class Texture2D;

// A fading ribbon behind the node: each frame the node's position becomes a new point
// when it moved at least the minimum segment length since the last one; points older
// than the fade time are dropped. The shared part of the flat and the 3D streak.
class StreakNode : public Node {
public:
    // One point of the ribbon and its age in seconds.
    struct Point {
        Vec2 position;
        float age;
    };

    ~StreakNode() override;
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path);

    void tintWithColor(const Color3B& color) { setColor(color); }
    void reset() { _points.clear(); }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    float getStroke() const { return _stroke; }
    void setStroke(float stroke) { _stroke = stroke; }
    bool isStartingPositionInitialized() const { return _startingPositionInitialized; }
    void setStartingPositionInitialized(bool initialized) { _startingPositionInitialized = initialized; }
    float getFadeTime() const { return _fadeTime; }
    float getMinSegment() const { return _minSeg; }

    // The streak follows its own position, in its parent's space.
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override { setPosition(Vec2(x, y)); }
    void onEnter() override;
    void update(float delta) override;
    const std::vector<Point>& getPoints() const { return _points; }

    // The ribbon through the points, `stroke` wide, in the streak's own space: two
    // vertices a point, fading with age (opaque when new, clear at the fade time).
    const std::vector<V3F_C4B_T2F>& buildRibbon();
    void draw(Renderer* renderer, const Mat4& transform) override;

protected:
    StreakNode() { _command.setOwner(this); }
    // Half the ribbon's width at a point, from the point toward its left edge, given the
    // unit direction (dx, dy) the ribbon runs along there: across that direction in the
    // streak's plane.
    virtual Vec3 ribbonSide(float dx, float dy, float half) const;

private:
    std::vector<V3F_C4B_T2F> _ribbon;
    std::vector<unsigned short> _ribbonIndices;
    TrianglesCommand _command;
    std::vector<Point> _points;
    Texture2D* _texture = nullptr; // retained
    BlendFunc _blendFunc;
    float _fadeTime = 0, _minSeg = 0, _stroke = 0;
    bool _startingPositionInitialized = false;
};

class MotionStreak : public StreakNode {
public:
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color,
                                const std::string& path);
    MotionStreak() = default;
    bool isFastMode() const { return _fastMode; }
    void setFastMode(bool fast) { _fastMode = fast; }

private:
    bool _fastMode = true;
};

class MotionStreak3D : public StreakNode {
public:
    static MotionStreak3D* create(float fade, float minSeg, float stroke, const Color3B& color,
                                  Texture2D* texture);
    static MotionStreak3D* create(float fade, float minSeg, float stroke, const Color3B& color,
                                  const std::string& path);
    MotionStreak3D() = default;
    const Vec3& getSweepAxis() const { return _sweepAxis; }
    // Stores the unit vector along `axis` (a zero vector is kept as given).
    void setSweepAxis(const Vec3& axis);

protected:
    // Along the sweep axis (in the streak's own space), whichever way the ribbon runs.
    Vec3 ribbonSide(float dx, float dy, float half) const override;

private:
    Vec3 _sweepAxis = Vec3(0, 1, 0);
};

} // namespace cc
