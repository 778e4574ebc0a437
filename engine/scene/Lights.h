// Lights: ambient, directional, point and spot, over their base BaseLight.
#pragma once
#include "engine/scene/Node.h"

namespace cc {

class Scene;

enum class LightType { DIRECTIONAL = 0, POINT = 1, SPOT = 2, AMBIENT = 3 };
enum class LightFlag {
    LIGHT0 = 1, LIGHT1 = 1 << 1, LIGHT2 = 1 << 2, LIGHT3 = 1 << 3, LIGHT4 = 1 << 4, LIGHT5 = 1 << 5,
    LIGHT6 = 1 << 6, LIGHT7 = 1 << 7, LIGHT8 = 1 << 8, LIGHT9 = 1 << 9, LIGHT10 = 1 << 10, LIGHT11 = 1 << 11,
    LIGHT12 = 1 << 12
};

// A light: a node with a colour (the node's), an intensity, a switch and a flag.
class BaseLight : public Node {
public:
    ~BaseLight() override;
    // A light in a running scene is one of the scene's lights (Scene::getLights).
    void onEnter() override;
    void onExit() override;
    virtual LightType getLightType() const = 0;
    float getIntensity() const { return _intensity; }
    void setIntensity(float intensity) { _intensity = intensity; }
    LightFlag getLightFlag() const { return _lightFlag; }
    void setLightFlag(LightFlag flag) { _lightFlag = flag; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }

protected:
    friend class Scene;
    // A direction in the light's space turned into the world's by its parents' transforms.
    Vec3 directionInWorld(const Vec3& direction) const;
    float _intensity = 1;
    Scene* _litScene = nullptr;  // the scene this light is registered with
    LightFlag _lightFlag = LightFlag::LIGHT0;
    bool _enabled = true;
};

class AmbientLight : public BaseLight {
public:
    static AmbientLight* create(const Color3B& color);
    LightType getLightType() const override { return LightType::AMBIENT; }
};

// A light along a direction; the world direction follows the parents' transforms.
class DirectionLight : public BaseLight {
public:
    static DirectionLight* create(const Vec3& direction, const Color3B& color);
    LightType getLightType() const override { return LightType::DIRECTIONAL; }
    void setDirection(const Vec3& direction) { _direction = direction; }
    Vec3 getDirection() const { return _direction; }
    Vec3 getDirectionInWorld() const { return directionInWorld(_direction); }

protected:
    Vec3 _direction{0, 0, -1};
};

class PointLight : public BaseLight {
public:
    static PointLight* create(const Vec3& position, const Color3B& color, float range);
    LightType getLightType() const override { return LightType::POINT; }
    float getRange() const { return _range; }
    void setRange(float range) { _range = range; }

protected:
    float _range = 0;
};

// A cone of light: direction, range, and inner and outer angles (radians) with their cosines.
class SpotLight : public BaseLight {
public:
    static SpotLight* create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range);
    LightType getLightType() const override { return LightType::SPOT; }
    void setDirection(const Vec3& direction) { _direction = direction; }
    Vec3 getDirection() const { return _direction; }
    Vec3 getDirectionInWorld() const { return directionInWorld(_direction); }
    void setInnerAngle(float angle);
    float getInnerAngle() const { return _innerAngle; }
    float getCosInnerAngle() const { return _cosInnerAngle; }
    void setOuterAngle(float angle);
    float getOuterAngle() const { return _outerAngle; }
    float getCosOuterAngle() const { return _cosOuterAngle; }
    float getRange() const { return _range; }
    void setRange(float range) { _range = range; }

protected:
    Vec3 _direction{0, 0, -1};
    float _innerAngle = 0, _cosInnerAngle = 1, _outerAngle = 0, _cosOuterAngle = 1, _range = 0;
};

} // namespace cc
