/*
 * Creates the four kinds of light and keeps each one registered with the scene it runs in.
 * Entering puts a light on the scene's list, and leaving or destruction takes it off; _litScene
 * remembers which scene that was. The create functions hand out autoreleased lights, so a caller
 * that keeps one must retain it.
 */
#include "engine/scene/Lights.h"
#include "engine/base/internal/Making.h"
#include "engine/base/Geometry3D.h"
#include "engine/scene/Scene.h"
#include <cmath>

namespace cc {

BaseLight::~BaseLight() {
    if (_litScene) _litScene->removeLight(this);
}

void BaseLight::onEnter() {
    Node::onEnter();
    // Null when the root of the tree is not a Scene; the light then belongs to no list.
    Scene* scene = getScene();
    // Entering again under the same scene must not list the light twice.
    if (scene == _litScene) return;
    if (_litScene) _litScene->removeLight(this);
    _litScene = scene;
    if (scene) scene->addLight(this);
}

void BaseLight::onExit() {
    if (_litScene) _litScene->removeLight(this);
    _litScene = nullptr;
    Node::onExit();
}

Vec3 BaseLight::directionInWorld(const Vec3& direction) const {
    // Starts from the parent, so the light's own rotation does not turn its direction.
    return _parent ? vec3::transformVector(_parent->getNodeToWorldTransform(), direction) : direction;
}

AmbientLight* AmbientLight::create(const Color3B& color) {
    auto* light = making::autoreleased(new AmbientLight());
    light->setColor(color);
    return light;
}

DirectionLight* DirectionLight::create(const Vec3& direction, const Color3B& color) {
    auto* light = making::autoreleased(new DirectionLight());
    light->setDirection(direction);
    light->setColor(color);
    return light;
}

PointLight* PointLight::create(const Vec3& position, const Color3B& color, float range) {
    auto* light = making::autoreleased(new PointLight());
    light->setPosition3D(position);
    light->setColor(color);
    light->setRange(range);
    return light;
}

SpotLight* SpotLight::create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range) {
    auto* light = making::autoreleased(new SpotLight());
    light->setDirection(direction);
    light->setPosition3D(position);
    light->setColor(color);
    light->setInnerAngle(innerAngle);
    light->setOuterAngle(outerAngle);
    light->setRange(range);
    return light;
}

void SpotLight::setInnerAngle(float angle) {
    _innerAngle = angle;
    // Kept in step with the angle here: 0 gives 1, the field's default, and about 1.047 radians
    // gives 0.5.
    _cosInnerAngle = std::cos(angle);
}

void SpotLight::setOuterAngle(float angle) {
    _outerAngle = angle;
    _cosOuterAngle = std::cos(angle);
}

} // namespace cc
