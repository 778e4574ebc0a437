// Scenes: the default camera, and the worlds a scene steps, draws and lets go of.
#include "engine/scene/Scene.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Lights.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include <algorithm>
#include <cfloat>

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
    useVisitHooks(kAroundHook);
    // Placed by its bottom-left corner, as the frame is.
    _anchorPoint = Vec2(0.5f, 0.5f);
    _ignoreAnchorPointForPosition = true;
    _defaultCamera = new Camera();
    _defaultCamera->initDefault();
    _defaultCamera->setScene(this);
    _cameras.push_back(_defaultCamera);
}

Scene* Scene::createWithSize(const Size& size) {
    auto* scene = new Scene();
    scene->initWithSize(size);
    scene->autorelease();
    return scene;
}

Scene::~Scene() {
    // Cameras and lights that outlive the scene forget it (they left on exit otherwise).
    for (Camera* camera : _cameras) camera->_drawingScene = nullptr;
    for (BaseLight* light : _lights) light->_litScene = nullptr;
    if (_defaultCamera) _defaultCamera->release();
    for (int slot = 0; slot < kPartSlots; ++slot) setPart(static_cast<PartSlot>(slot), nullptr);
    if (_navMeshDebugCamera) _navMeshDebugCamera->release();
    if (_physics3DDebugCamera) _physics3DDebugCamera->release();
}

void Scene::setPart(PartSlot slot, ScenePart* part) {
    ScenePart* old = _parts[slot];
    if (old == part) return;
    _parts[slot] = part;
    if (old) old->leaveScene();
}

bool Scene::takePart(PartSlot slot, ScenePart* part) {
    if (part == _parts[slot]) return false;
    if (part) part->joinScene();
    setPart(slot, part);
    return true;
}

void Scene::setPhysicsWorld(ScenePart* world) {
    if (takePart(kPhysics2D, world)) _physicsWorld = world ? world->asPhysicsWorld() : nullptr;
}

void Scene::setPhysics3DWorld(ScenePart* world) {
    if (takePart(kPhysics3D, world)) _physics3DWorld = world ? world->asPhysics3DWorld() : nullptr;
}

void Scene::setNavMesh(ScenePart* navMesh) {
    if (takePart(kNavigation, navMesh)) _navMesh = navMesh ? navMesh->asNavMesh() : nullptr;
}

void Scene::setNavMeshDebugCamera(Camera* camera) {
    if (camera == _navMeshDebugCamera) return;
    if (camera) camera->retain();
    if (_navMeshDebugCamera) _navMeshDebugCamera->release();
    _navMeshDebugCamera = camera;
}

void Scene::setPhysics3DDebugCamera(Camera* camera) { replaceRetained(_physics3DDebugCamera, camera); }

bool Scene::initWithSize(const Size& size) {
    setContentSize(size);
    return true;
}

void Scene::stepPhysicsAndNavigation(float deltaTime) {
    _physicsTime += deltaTime;
    for (ScenePart* part : _parts)
        if (part) part->stepWithScene(deltaTime);
}

void Scene::visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) {
    const Camera* outer = visiting.camera;
    Renderer* renderer = visiting.renderer;
    if (outer && !getParent() && std::find(_cameras.begin(), _cameras.end(), outer) == _cameras.end()) {
        // Shown inside another scene's drawing: this scene's cameras draw it into whatever
        // that drawing targets, starting from the window projection the outer camera had.
        if (renderer) drawWithCameras(renderer, outer->_windowProjection, parentTransform);
        return;
    }
    visitContent(visiting, transform);
    // The 3d physics world draws once per drawing of the scene, with its own camera, and so
    // does the navigation mesh once it is given a camera (drawWithCameras); the others with
    // each camera that visits.
    for (int slot = 0; slot < kPartSlots; ++slot)
        if (_parts[slot] && slot != kPhysics3D && !(slot == kNavigation && _navMeshDebugCamera))
            _parts[slot]->drawDebugWithScene(renderer);
}

void Scene::drawPartDebug(PartSlot slot, Camera* camera, Renderer* renderer, const Mat4& windowProjection,
                          const Mat4& sceneTransform) {
    ScenePart* part = _parts[slot];
    if (!part || !camera || !part->isDebugDrawingWithScene()) return;
    DebugCommands& c = _debugCommands[slot].next(renderer);
    // The lines are in the scene's space, which the scene transform moves as it moves the nodes.
    c.projection = camera->drawingProjection(windowProjection) * sceneTransform;
    // A queue of its own, so that the projection is set before and put back after the
    // lines whatever their order.
    c.group.setOwner(this);
    c.group.init(0, renderer);
    renderer->addCommand(&c.group);
    renderer->pushGroup(c.group.getRenderQueueID());
    c.begin.setOwner(this);
    c.begin.init(-FLT_MAX);
    c.begin.setUsesDepthOrStencil(false);  // the projection only, as c.end
    c.begin.func = [&c, renderer] {
        c.saved = renderer->getProjection();
        renderer->setProjection(c.projection);
    };
    renderer->addCommand(&c.begin);
    part->drawDebugWithScene(renderer);
    c.end.setOwner(this);
    c.end.init(FLT_MAX);
    c.end.setUsesDepthOrStencil(false);
    c.end.func = [&c, renderer] { renderer->setProjection(c.saved); };
    renderer->addCommand(&c.end);
    renderer->popGroup();
}

void Scene::addCamera(Camera* camera) {
    if (camera && std::find(_cameras.begin(), _cameras.end(), camera) == _cameras.end()) {
        _cameras.push_back(camera);
        _cameraOrderDirty = true;
    }
}

void Scene::removeCamera(Camera* camera) {
    if (camera == _defaultCamera) return;
    _cameras.erase(std::remove(_cameras.begin(), _cameras.end(), camera), _cameras.end());
}

void Scene::addLight(BaseLight* light) {
    if (light && std::find(_lights.begin(), _lights.end(), light) == _lights.end()) _lights.push_back(light);
}

void Scene::removeLight(BaseLight* light) { _lights.erase(std::remove(_lights.begin(), _lights.end(), light), _lights.end()); }

void Scene::drawWithCameras(Renderer* renderer, const Mat4& windowProjection, const Mat4& sceneTransform) {
    if (!renderer) return;
    // Each camera in render order; cameras of the same order keep the order they came in.
    std::vector<Camera*> cameras(_cameras);
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->getRenderOrder() < b->getRenderOrder(); });
    _cameraOrderDirty = false;
    // A camera that a node's visit removes stays alive until its drawing is queued.
    for (Camera* camera : cameras) camera->retain();
    for (Camera* camera : cameras)
        if (camera == _defaultCamera || std::find(_cameras.begin(), _cameras.end(), camera) != _cameras.end())
            camera->renderScene(this, renderer, windowProjection, sceneTransform);
    for (Camera* camera : cameras) camera->release();
    drawPartDebug(kPhysics3D, _physics3DDebugCamera ? _physics3DDebugCamera : _defaultCamera, renderer,
                  windowProjection, sceneTransform);
    drawPartDebug(kNavigation, _navMeshDebugCamera, renderer, windowProjection, sceneTransform);
}

void Scene::render(Renderer* renderer, const Mat4* eyeTransforms, const Mat4* eyeProjections,
                   unsigned int multiViewCount) {
    if (multiViewCount > kMaxViews) multiViewCount = kMaxViews;
    for (unsigned int view = 0; view < multiViewCount; ++view)
        render(renderer, eyeTransforms ? eyeTransforms[view] : Mat4::IDENTITY,
               eyeProjections ? &eyeProjections[view] : nullptr);
}

void Scene::render(Renderer* renderer, const Mat4& eyeTransform, const Mat4* eyeProjection) {
    ++_renders;
    Director* director = Director::getInstance();
    if (!renderer) renderer = director->getRenderer();
    if (renderer->isRendering()) {
        cc::log("Scene: render asked for while the frame is being drawn; nothing is drawn");
        return;
    }
    const Mat4 projection = eyeProjection ? *eyeProjection : director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    Mat4 eyeToScene;
    if (!matrix::inverse(eyeTransform, &eyeToScene)) eyeToScene = Mat4();
    const Mat4 saved = renderer->getProjection();
    renderer->setProjection(projection);
    drawWithCameras(renderer, projection, eyeToScene);
    renderer->render();
    renderer->setProjection(saved);
}

} // namespace cc
