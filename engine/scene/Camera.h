// A camera: the point of view a scene is drawn from, its viewport and its flag.
#pragma once
#include "engine/base/Geometry3D.h"
#include "engine/scene/CameraBackgroundBrush.h"
#include "engine/scene/Node.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/Renderer.h"
#include <cstdint>
#include <vector>

namespace cc {

class BaseLight;

namespace experimental {
// The part of its target a camera draws into: left, bottom, width and height in pixels of
// the target, each multiplied by its scale. A viewport without area means "not set".
struct Viewport {
    float _scaleX = 1, _scaleY = 1, _left = 0, _bottom = 0, _width = 0, _height = 0;
    Rect toRect() const { return Rect(_left, _bottom, _width, _height); }
    bool isSet() const { return _width * _scaleX > 0 && _height * _scaleY > 0; }
};
} // namespace experimental

enum class CameraFlag : unsigned short {
    DEFAULT = 1, USER1 = 1 << 1, USER2 = 1 << 2, USER3 = 1 << 3, USER4 = 1 << 4,
    USER5 = 1 << 5, USER6 = 1 << 6, USER7 = 1 << 7, USER8 = 1 << 8
};

// A perspective or orthographic camera: its view is the inverse of its world
// transform (position and the rotation lookAt gives), its projection the one it was
// made with (times an additional projection when one is set).
//
// Drawing: a scene draws once per camera (its default camera and every camera in its
// tree), in render order. For each, in a render queue of its own, the camera binds its
// frame buffer (if any), sets its viewport (its own; else the whole frame buffer; else the
// default viewport; else the window's), clears with its brush, and draws the nodes whose
// camera mask holds its flag with its projection times its view. While a camera visits
// and while its queue runs, it is the renderer's drawing camera (Renderer::getDrawingCamera)
// and getLights gives the lights it sees.
//
// A scene drawn inside another camera's drawing (a transition showing it, directly, in a
// picture or through a grid) draws with its own cameras all the same. A camera without a
// frame buffer then draws into the target bound at that moment: without a viewport of its
// own it keeps the target's, and it takes on the change the drawing around it made to the
// window's projection (the default camera draws with the renderer's projection of the
// moment; another camera follows a flip or a move of the window's clip space).
class Camera : public Node {
public:
    enum class Type { PERSPECTIVE = 1, ORTHOGRAPHIC = 2 };

    static Camera* create();
    static Camera* createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    static Camera* createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);
    // The running scene's default camera (null without a running scene).
    static Camera* getDefaultCamera();
    static const experimental::Viewport& getDefaultViewport();
    static void setDefaultViewport(const experimental::Viewport& viewport);
    // The director cleared the whole window (depth to 1.0) for the render of that number:
    // the first camera drawn on the window in it, with nothing drawn before, finds its depth
    // clear done (on a viewport smaller than the window that clear would be a pass over
    // every pixel with software GL).
    static void windowCleared(unsigned long renderNumber);
    // Whether this camera's drawing under way began on a window cleared as above.
    bool beganOnClearedWindow() const { return _beganOnClearedWindow; }

    Camera();
    ~Camera() override;

    // The director's projection for the window: perspective for 3D, orthographic for 2D.
    bool initDefault();
    bool initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    bool initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    Type getType() const { return _type; }
    CameraFlag getCameraFlag() const { return _cameraFlag; }
    void setCameraFlag(CameraFlag flag) { _cameraFlag = flag; }
    int8_t getDepth() const { return _depth; }
    void setDepth(int8_t depth) { _depth = depth; }
    // Cameras draw in this order: by frame buffer, then by depth.
    int getRenderOrder() const;
    float getNearPlane() const { return _nearPlane; }
    float getFarPlane() const { return _farPlane; }

    // Turns the camera at its position toward `target`, `up` giving the roll.
    virtual void lookAt(const Vec3& target, const Vec3& up = Vec3(0, 1, 0));
    Mat4 getProjectionMatrix() const { return _projection; }
    Mat4 getViewMatrix() const;
    Mat4 getViewProjectionMatrix();
    bool isViewProjectionUpdated() const { return _viewProjectionUpdated; }
    void setAdditionalProjection(const Mat4& mat);
    // The distance in front of the camera of a transform's origin.
    float getDepthInView(const Mat4& transform) const;
    // Whether any part of the box is inside the view volume (false for no box).
    bool isVisibleInFrustum(const AABB* aabb) const;

    // World to window: project in window coordinates from the top, projectGL from the bottom.
    Vec2 project(const Vec3& src) const;
    Vec2 projectGL(const Vec3& src) const;
    // Window (from the top, z the depth 0..1 from the near to the far plane) to world.
    Vec3 unproject(const Vec3& src) const;
    void unproject(const Size& viewport, const Vec3* src, Vec3* dst) const;

    void setBackgroundBrush(CameraBackgroundBrush* brush);
    CameraBackgroundBrush* getBackgroundBrush() const { return _brush; }
    bool isBrushValid() { return _brush && _brush->isValid(); }
    void clearBackground();
    void setScene(Scene* scene) { _scene = scene; }
    Scene* getScene() const { return _scene; }
    void setViewport(const experimental::Viewport& viewport) { _viewport = viewport; }
    const experimental::Viewport& getViewport() const { return _viewport; }
    void setFrameBufferObject(experimental::FrameBuffer* fbo);
    experimental::FrameBuffer* getFrameBufferObject() const { return _fbo; }

    // A script's own drawing with this camera's target (engine/scene/CameraTarget.cpp):
    // applyFrameBufferObject binds its frame buffer (without one the binding stays), keeping
    // what was bound; applyViewport sets its viewport (else the whole frame buffer, else
    // the default viewport, else the window's), keeping the one in force. The restore
    // calls put back what the apply calls kept. apply and restore do both. Each call is
    // counted, with or without a GL context.
    void apply();
    void restore();
    void applyViewport();
    void restoreViewport();
    void applyFrameBufferObject();
    void restoreFrameBufferObject();
    unsigned int getViewportApplyCount() const { return _viewportApplies; }

    // The lights this camera sees during its drawing: the scene's enabled lights whose
    // camera mask holds the camera's flag, in the order they entered the scene.
    const std::vector<BaseLight*>& getLights() const { return _lights; }
    // Visits `scene` as this camera and queues the drawing (see the class comment);
    // `windowProjection` is the director's, which the default camera draws with while it
    // stays where the director placed it. Scene::drawWithCameras calls it.
    void renderScene(Scene* scene, Renderer* renderer, const Mat4& windowProjection,
                     const Mat4& sceneTransform = Mat4::IDENTITY);
    // The projection times view this camera draws with.
    Mat4 drawingProjection(const Mat4& windowProjection) const;

    void onEnter() override;
    void onExit() override;

private:
    friend class Scene;
    void beginDrawing(Renderer* renderer);
    // `outer` is the camera that was drawing when this one's drawing was queued.
    void endDrawing(Renderer* renderer, const Camera* outer);
    void leaveScene();
    Mat4 worldTransform() const;
    Vec2 windowPoint(const Vec3& src, bool fromTop) const;
    // The default camera still placed and projected as the director does it.
    bool drawsAsTheWindow() const;
    // The projection to draw with, given the renderer's at the start of the drawing.
    Mat4 projectionInTarget(const Mat4& current) const;

    static experimental::Viewport s_defaultViewport;
    static unsigned long s_clearedRender;
    static uint64_t s_drawsAtClear;
    static float s_depthAtClear;  // the depth that clear wrote
    bool _beganOnClearedWindow = false;
    Mat4 _projection, _lastViewProjection;
    bool _viewProjectionUpdated = false;
    Type _type = Type::PERSPECTIVE;
    // Set by initDefault while the camera keeps the director's placement and projection.
    bool _directorProjection = false;
    Mat4 _directorPlacement;
    Scene* _drawingScene = nullptr;  // the scene this camera is registered with
    std::vector<BaseLight*> _lights;
    GroupCommand _group;
    CustomCommand _beginCommand, _endCommand;
    Mat4 _drawProjection, _savedProjection, _savedView, _windowProjection;
    bool _asTheWindow = false;     // draws with the window's projection (see drawsAsTheWindow)
    bool _insideAnother = false;   // queued inside another camera's drawing
    int _savedViewport[4] = {0, 0, 0, 0};
    CameraFlag _cameraFlag = CameraFlag::DEFAULT;
    int8_t _depth = -1;
    float _fieldOfView = 0, _aspectRatio = 0, _zoom[2] = {0, 0}, _nearPlane = 0, _farPlane = 0;
    Scene* _scene = nullptr;
    CameraBackgroundBrush* _brush = nullptr;
    experimental::FrameBuffer* _fbo = nullptr;
    experimental::Viewport _viewport;
    unsigned int _viewportApplies = 0, _viewportRestores = 0, _fboApplies = 0, _fboRestores = 0;
    int _appliedViewport[4] = {0, 0, 0, 0};  // the viewport applyViewport replaced
    int _appliedFramebuffer = 0;             // the binding applyFrameBufferObject replaced
    bool _viewportKept = false, _framebufferKept = false;
};

} // namespace cc
