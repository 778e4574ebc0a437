// A scene made with physics: its 2d and 3d worlds, which the scene steps and lets go of as its parts.
#include "engine/physics3d/ScenePhysics.h"
#include "engine/physics/Physics.h"
#include "engine/physics3d/Physics3D.h"
#include "engine/scene/Director.h"

namespace cc {

Scene* createSceneWithPhysics() {
    auto* scene = new Scene();
    initSceneWithPhysics(scene);
    scene->autorelease();
    return scene;
}

bool initSceneWithPhysics(Scene* scene) {
    // The scene owns the 2d world it is given; it retains the 3d one.
    if (!scene->getPhysicsWorld()) scene->setPhysicsWorld(new PhysicsWorld(scene));
    if (!scene->getPhysics3DWorld()) {
        auto* world = new Physics3DWorld();
        scene->setPhysics3DWorld(world);
        world->release();
    }
    return scene->initWithSize(Director::getInstance()->getWinSize());
}

} // namespace cc
