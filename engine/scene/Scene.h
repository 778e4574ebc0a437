// Scenes: the root of a node tree that the director runs, with its default camera and the
// worlds it steps each frame.
#pragma once
#include "engine/scene/Node.h"
#include "engine/render/Renderer.h"
#include <vector>

namespace cc {

class Camera;
class BaseLight;
class EventCustom;
class PhysicsWorld;
class Physics3DWorld;
class NavMesh;

class Renderer;

// What a scene owns beside its nodes and steps each frame: its 2d and 3d physics worlds and
// its navigation mesh. Those belong to the folders above this one, whose types implement this
// face; the scene takes them as parts (setPhysicsWorld, setPhysics3DWorld, setNavMesh) and
// never reaches up to their types. A scene made with physics gets its worlds from
// engine/physics3d/ScenePhysics.h.
class ScenePart {
public:
    // What the part is, as the scene's getters hand it out: each feature's type answers
    // for itself and leaves the others null.
    virtual PhysicsWorld* asPhysicsWorld() { return nullptr; }
    virtual Physics3DWorld* asPhysics3DWorld() { return nullptr; }
    virtual NavMesh* asNavMesh() { return nullptr; }
    // The scene takes the part: a shared one takes the scene's reference here.
    virtual void joinScene() {}
    virtual void stepWithScene(float deltaTime) = 0;
    virtual void drawDebugWithScene(Renderer* renderer) {}
    // Whether the part's debug drawing is switched on (the scene then sets up its camera).
    virtual bool isDebugDrawingWithScene() const { return false; }
    // The scene is done with the part: it deletes itself or lets go of the scene's reference.
    virtual void leaveScene() = 0;

protected:
    virtual ~ScenePart() = default;
};

class Scene : public Node {
public:
    static Scene* create();
    static Scene* createWithSize(const Size& size);
    Scene();
    ~Scene() override;
    bool initWithSize(const Size& size);

    Camera* getDefaultCamera() const { return _defaultCamera; }
    // The cameras that draw the scene: the default one, then those of the tree in the
    // order they entered it (cameras and lights register themselves on entering).
    const std::vector<Camera*>& getCameras() const { return _cameras; }
    void addCamera(Camera* camera);
    void removeCamera(Camera* camera);
    // The lights in the scene's tree, in the order they entered it.
    const std::vector<BaseLight*>& getLights() const { return _lights; }
    void addLight(BaseLight* light);
    void removeLight(BaseLight* light);
    // Transition scenes bring another scene in; the director asks through these.
    virtual bool isTransition() const { return false; }
    virtual Scene* getIncomingScene() const { return nullptr; }
    // The parts the folders above give the scene (each feature's type is its own part; null
    // removes it). The scene owns the part until another replaces it or the scene goes, when
    // the part leaves (ScenePart::leaveScene).
    void setPhysicsWorld(ScenePart* world);
    void setPhysics3DWorld(ScenePart* world);
    PhysicsWorld* getPhysicsWorld() const { return _physicsWorld; }
    // The 3d physics world of a scene made with physics, stepped with the 2d one.
    Physics3DWorld* getPhysics3DWorld() const { return _physics3DWorld; }
    void setCameraOrderDirty() { _cameraOrderDirty = true; }
    bool isCameraOrderDirty() const { return _cameraOrderDirty; }
    void onProjectionChanged(EventCustom* event) {}
    // The navigation mesh the scene steps each frame; agents and obstacles whose nodes enter
    // the scene join it. The debug camera is kept for the mesh's (recorded) debug drawing.
    // The scene steps the mesh it is given (a NavMesh, retained) and releases it when it is
    // replaced or the scene goes.
    void setNavMesh(ScenePart* navMesh);
    NavMesh* getNavMesh() const { return _navMesh; }
    void setNavMeshDebugCamera(Camera* camera);
    Camera* getNavMeshDebugCamera() const { return _navMeshDebugCamera; }
    // The camera whose projection times view the 3d physics world's debug drawing is drawn
    // with, once per drawing of the scene after its cameras (retained; null: the default
    // camera, as the window shows it).
    void setPhysics3DDebugCamera(Camera* camera);
    Camera* getPhysics3DDebugCamera() const { return _physics3DDebugCamera; }
    // The director's per-frame step of the scene's physics worlds and navigation mesh.
    void stepPhysicsAndNavigation(float deltaTime);
    float getPhysicsTime() const { return _physicsTime; }
    // The director's drawing of the scene: queues it once per camera, in the cameras'
    // render order (see Camera); `windowProjection` is the director's projection, which
    // the renderer has again after each camera. `sceneTransform` and `sceneFlags` are what
    // each camera visits the scene with.
    void drawWithCameras(Renderer* renderer, const Mat4& windowProjection, const Mat4& sceneTransform = Mat4::IDENTITY);
    // Draws the scene now with its cameras into the target bound, seen from an eye placed
    // by `eyeTransform` (the scene moves by its inverse), with `eyeProjection` instead of
    // the director's projection when given; a null renderer is the director's. The
    // multi-view form draws once per view (null arrays: the identity and the director's).
    // Asked for while the renderer is drawing (inside a draw handler), it logs and draws
    // nothing. Every request is counted.
    void render(Renderer* renderer, const Mat4* eyeTransforms, const Mat4* eyeProjections, unsigned int multiViewCount);
    void render(Renderer* renderer, const Mat4& eyeTransform, const Mat4* eyeProjection = nullptr);
    unsigned int getRenderCount() const { return _renders; }
    static constexpr unsigned int kMaxViews = 16;

protected:
    // Visits the tree, then asks the navigation mesh for its debug drawing. A scene of its
    // own (without a parent) visited during another scene's camera's drawing, as a
    // transition shows its scenes, draws with its own cameras instead.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;

private:
    // The parts in the order they step: 2d physics, 3d physics, navigation.
    enum PartSlot { kPhysics2D, kPhysics3D, kNavigation, kPartSlots };
    void setPart(PartSlot slot, ScenePart* part);
    // Takes a new part into its slot (false: the slot already holds it).
    bool takePart(PartSlot slot, ScenePart* part);
    ScenePart* _parts[kPartSlots] = {};
    // Queues a part's debug drawing once, with the camera's projection.
    void drawPartDebug(PartSlot slot, Camera* camera, Renderer* renderer, const Mat4& windowProjection,
                       const Mat4& sceneTransform);
    struct DebugCommands {
        GroupCommand group;
        CustomCommand begin, end;
        Mat4 projection, saved;
    };
    PerVisitCommands<DebugCommands> _debugCommands[kPartSlots];

    Camera* _defaultCamera = nullptr;
    std::vector<Camera*> _cameras;    // not retained: each leaves on exit
    std::vector<BaseLight*> _lights;  // not retained: each leaves on exit
    PhysicsWorld* _physicsWorld = nullptr;      // its part, as the getter hands it out
    Physics3DWorld* _physics3DWorld = nullptr;  // its part, as the getter hands it out
    NavMesh* _navMesh = nullptr;                // its part, as the getter hands it out
    Camera* _navMeshDebugCamera = nullptr;      // retained
    Camera* _physics3DDebugCamera = nullptr;    // retained
    bool _cameraOrderDirty = false;
    float _physicsTime = 0;
    unsigned int _renders = 0;
};

} // namespace cc
