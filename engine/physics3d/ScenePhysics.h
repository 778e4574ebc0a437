// A scene made with physics: the physics folders give it their 2d and 3d worlds as parts,
// which the scene steps each frame and lets go of when it goes.
#pragma once

namespace cc {

class Scene;

// Gives the scene the physics worlds it lacks (a 2d and a 3d one), then sizes it to the
// window as Scene::initWithSize does.
bool initSceneWithPhysics(Scene* scene);
// A new scene with both worlds (autoreleased).
Scene* createSceneWithPhysics();

} // namespace cc
