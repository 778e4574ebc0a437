// Cameras, their background brushes and lights.
#pragma once
#include "engine/base/Geometry3D.h"
#include "engine/scene/Node.h"
#include "engine/render/Texture2D.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/Renderer.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cc {

class Camera;
class BaseLight;

// Six face images of a sky box (+x, -x, +y, -y, +z, -z), each loaded and checked.
class TextureCube : public Texture2D {
public:
    TextureCube() = default;
    // Null, with a log line, when a face does not load.
    static TextureCube* create(const std::string& positiveX, const std::string& negativeX, const std::string& positiveY,
                               const std::string& negativeY, const std::string& positiveZ, const std::string& negativeZ);
    const std::vector<std::string>& getFacePaths() const { return _faces; }
    // Every face's pixel size (faces of a cube share one).
    const Size& getFaceSize() const { return _faceSize; }
    // Loads the six faces again (after a lost context): false, with a log line, when
    // one no longer loads or the faces differ in size; the faces are then unchanged.
    bool reloadTexture();

private:
    // The pixel size shared by the six faces, or false with a log line.
    static bool loadFaces(const std::vector<std::string>& faces, Size* faceSize);
    std::vector<std::string> _faces;
    Size _faceSize;
};

namespace experimental {
// The part of its target a camera draws into: left, bottom, width and height in pixels of
// the target, each multiplied by its scale. A viewport without area means "not set".
struct Viewport {
    float _scaleX = 1, _scaleY = 1, _left = 0, _bottom = 0, _width = 0, _height = 0;
    Rect toRect() const { return Rect(_left, _bottom, _width, _height); }
    bool isSet() const { return _width * _scaleX > 0 && _height * _scaleY > 0; }
};
} // namespace experimental

// What a camera clears its background with before it draws.
class CameraBackgroundBrush : public Ref {
public:
    enum class BrushType { NONE = 0, DEPTH = 1, COLOR = 2, SKYBOX = 3 };

    static CameraBackgroundBrush* createNoneBrush();
    static class CameraBackgroundDepthBrush* createDepthBrush(float depth = 1.0f);
    static class CameraBackgroundColorBrush* createColorBrush(const Color4F& color, float depth);
    static class CameraBackgroundSkyBoxBrush* createSkyboxBrush(const std::string& positiveX, const std::string& negativeX,
                                                                const std::string& positiveY, const std::string& negativeY,
                                                                const std::string& positiveZ, const std::string& negativeZ);

    virtual BrushType getBrushType() const { return BrushType::NONE; }
    // Clears the part of the bound target inside the current GL viewport as the brush
    // says (the none brush leaves it); every request is counted, with or without GL.
    virtual void drawBackground(Camera* camera) { ++_draws; }
    virtual bool init() { return true; }
    virtual bool isValid() { return true; }
    unsigned int getDrawCount() const { return _draws; }

protected:
    unsigned int _draws = 0;
};

// Fills the depth buffer with its depth (0 the near plane, 1 the far one).
class CameraBackgroundDepthBrush : public CameraBackgroundBrush {
public:
    static CameraBackgroundDepthBrush* create(float depth);
    BrushType getBrushType() const override { return BrushType::DEPTH; }
    void drawBackground(Camera* camera) override;
    void setDepth(float depth) { _depth = depth; }
    float getDepth() const { return _depth; }

protected:
    float _depth = 0;
};

// Fills the colour with its colour and the depth buffer with its depth.
class CameraBackgroundColorBrush : public CameraBackgroundDepthBrush {
public:
    static CameraBackgroundColorBrush* create(const Color4F& color, float depth);
    BrushType getBrushType() const override { return BrushType::COLOR; }
    void drawBackground(Camera* camera) override;
    void setColor(const Color4F& color) { _color = color; }
    const Color4F& getColor() const { return _color; }

protected:
    Color4F _color;
};

// Fills the depth buffer with the far plane, then draws the sky through the drawing hook
// (the 3D objects set it) while the brush is valid.
class CameraBackgroundSkyBoxBrush : public CameraBackgroundBrush {
public:
    // Draws the brush's cube around `camera` into the bound target, inside the current GL
    // viewport; it runs at GL time, before anything the camera sees.
    using DrawHook = std::function<void(CameraBackgroundSkyBoxBrush* brush, Camera* camera)>;
    static void setDrawHook(DrawHook hook);
    static CameraBackgroundSkyBoxBrush* create();
    // Null when a face image does not load.
    static CameraBackgroundSkyBoxBrush* create(const std::string& positiveX, const std::string& negativeX,
                                               const std::string& positiveY, const std::string& negativeY,
                                               const std::string& positiveZ, const std::string& negativeZ);
    ~CameraBackgroundSkyBoxBrush() override;
    BrushType getBrushType() const override { return BrushType::SKYBOX; }
    void drawBackground(Camera* camera) override;
    void setTexture(TextureCube* texture);
    TextureCube* getTexture() const { return _texture; }
    void setActived(bool actived) { _actived = actived; }
    bool isActived() const { return _actived; }
    virtual void setTextureValid(bool valid) { _textureValid = valid; }
    bool isTextureValid() const { return _textureValid; }
    // Usable when switched on and holding a texture that is still valid.
    bool isValid() override { return _actived && _textureValid && _texture; }

protected:
    TextureCube* _texture = nullptr;
    bool _actived = true, _textureValid = true;
};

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
// and while its queue runs, getVisitingCamera gives it and getLights gives the lights it
// sees.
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
    // The camera whose drawing is under way; none outside a frame's drawing.
    static const Camera* getVisitingCamera() { return s_visitingCamera; }
    // Whether a node with this camera mask is drawn by the visiting camera (every node
    // is drawn when no camera visits, as in a visit of a node of its own).
    static bool isShownToVisitingCamera(unsigned short cameraMask) {
        return !s_visitingCamera || (cameraMask & static_cast<unsigned short>(s_visitingCamera->_cameraFlag)) != 0;
    }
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
    void endDrawing(Renderer* renderer);
    void leaveScene();
    Mat4 worldTransform() const;
    Vec2 windowPoint(const Vec3& src, bool fromTop) const;
    // The default camera still placed and projected as the director does it.
    bool drawsAsTheWindow() const;
    // The projection to draw with, given the renderer's at the start of the drawing.
    Mat4 projectionInTarget(const Mat4& current) const;

    static Camera* s_visitingCamera;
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
    Camera* _outerCamera = nullptr;  // the camera drawing when this one began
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
