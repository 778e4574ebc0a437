// A scene made with physics: its 2d and 3d worlds, which the scene steps and lets go of as its parts.
#include "engine/physics/Physics.h"
#include "engine/physics3d/Physics3D.h"
#include "engine/scene/Director.h"

namespace cc {

Scene* Scene::createWithPhysics() {
    auto* scene = new Scene();
    scene->initWithPhysics();
    scene->autorelease();
    return scene;
}

bool Scene::initWithPhysics() {
    if (!_physicsWorld) {
        _physicsWorld = new PhysicsWorld(this);
        setPart(kPhysics2D, _physicsWorld);
    }
    if (!_physics3DWorld) {
        _physics3DWorld = new Physics3DWorld();
        setPart(kPhysics3D, _physics3DWorld);
    }
    return initWithSize(Director::getInstance()->getWinSize());
}

} // namespace cc
