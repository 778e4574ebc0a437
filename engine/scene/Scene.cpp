// Scenes: the default camera, and the worlds a scene steps, draws and lets go of.
#include "engine/scene/Scene.h"
#include "engine/scene/Cameras.h"

namespace cc {

Scene* Scene::create() {
    auto* scene = new Scene();
    scene->init();
    scene->autorelease();
    return scene;
}

// Every scene has a default camera, set up for the window as the director projects it.
// A scene is placed by its lower left corner, so that its space is the window's.
Scene::Scene() {
    _anchorPoint = Vec2(0.5f, 0.5f);
    _ignoreAnchorPointForPosition = true;
    _defaultCamera = new Camera();
    _defaultCamera->initDefault();
    _defaultCamera->setScene(this);
}

Scene* Scene::createWithSize(const Size& size) {
    auto* scene = new Scene();
    scene->initWithSize(size);
    scene->autorelease();
    return scene;
}

Scene::~Scene() {
    if (_defaultCamera) _defaultCamera->release();
    for (int slot = 0; slot < kPartSlots; ++slot) setPart(static_cast<PartSlot>(slot), nullptr);
    if (_navMeshDebugCamera) _navMeshDebugCamera->release();
}

void Scene::setPart(PartSlot slot, ScenePart* part) {
    ScenePart* old = _parts[slot];
    if (old == part) return;
    _parts[slot] = part;
    if (old) old->leaveScene();
}

void Scene::setNavMeshDebugCamera(Camera* camera) {
    if (camera == _navMeshDebugCamera) return;
    if (camera) camera->retain();
    if (_navMeshDebugCamera) _navMeshDebugCamera->release();
    _navMeshDebugCamera = camera;
}

bool Scene::initWithSize(const Size& size) {
    setContentSize(size);
    return true;
}

void Scene::stepPhysicsAndNavigation(float deltaTime) {
    _physicsTime += deltaTime;
    for (ScenePart* part : _parts)
        if (part) part->stepWithScene(deltaTime);
}

void Scene::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    Node::visit(renderer, parentTransform, parentFlags);
    for (ScenePart* part : _parts)
        if (part) part->drawDebugWithScene(renderer);
}

void Scene::render(Renderer*, const Mat4*, const Mat4*, unsigned int) { ++_renders; }

void Scene::render(Renderer*, const Mat4&, const Mat4*) { ++_renders; }

} // namespace cc
