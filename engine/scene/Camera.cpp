// Camera projection and view math, and a camera's drawing of its scene.
#include "engine/scene/Camera.h"
#include "engine/base/MatrixMath.h"
#include "engine/base/internal/Making.h"
#include "engine/scene/Director.h"
#include "engine/scene/Lights.h"
#include "engine/scene/Scene.h"
#include "engine/render/GLState.h"
#include <cfloat>
#include <cmath>

namespace cc {

namespace {

constexpr double kPi = 3.14159265358979323846;

Mat4 toMat4(const double m[16]) {
    Mat4 r;
    for (int i = 0; i < 16; ++i) r.m[i] = static_cast<float>(m[i]);
    return r;
}

// m * (x, y, z, w) for a column-major m.
void transform(const double m[16], const double v[4], double out[4]) {
    for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

void transform(const Mat4& mat, const double v[4], double out[4]) {
    double m[16];
    for (int i = 0; i < 16; ++i) m[i] = mat.m[i];
    transform(m, v, out);
}

// A zero vector comes back as it is instead of being divided by zero.
Vec3 normalized(const Vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Vec3(v.x / length, v.y / length, v.z / length) : v;
}

// The rotation of a column-major matrix whose columns are the axes.
Quaternion quaternionFromAxes(const Vec3& x, const Vec3& y, const Vec3& z) {
    // For a rotation the trace equals 4*w*w - 1, so a positive one means that w is larger than 0.5
    // in size and can be divided by without losing precision. The other branches start from the
    // largest of x, y and z for the same reason.
    const float trace = x.x + y.y + z.z;
    Quaternion q;
    if (trace > 0) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q = Quaternion((y.z - z.y) * s, (z.x - x.z) * s, (x.y - y.x) * s, 0.25f / s);
    } else if (x.x > y.y && x.x > z.z) {
        // s is four times x here. A half turn about x has the diagonal 1, -1, -1, so s is 2 *
        // sqrt(4) = 4 and the result is (1, 0, 0, 0).
        const float s = 2.0f * std::sqrt(1.0f + x.x - y.y - z.z);
        q = Quaternion(0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s);
    } else if (y.y > z.z) {
        const float s = 2.0f * std::sqrt(1.0f + y.y - x.x - z.z);
        q = Quaternion((y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s, (z.x - x.z) / s);
    } else {
        const float s = 2.0f * std::sqrt(1.0f + z.z - x.x - y.y);
        q = Quaternion((z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s, (x.y - y.x) / s);
    }
    return q;
}

Mat4 rotationMatrix(const Quaternion& q) {
    Mat4 r;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    r.m[0] = 1 - 2 * (y * y + z * z), r.m[1] = 2 * (x * y + z * w), r.m[2] = 2 * (x * z - y * w);
    r.m[4] = 2 * (x * y - z * w), r.m[5] = 1 - 2 * (x * x + z * z), r.m[6] = 2 * (y * z + x * w);
    r.m[8] = 2 * (x * z + y * w), r.m[9] = 2 * (y * z - x * w), r.m[10] = 1 - 2 * (x * x + y * y);
    return r;
}

} // namespace

// ---- Camera ----------------------------------------------------------------

experimental::Viewport Camera::s_defaultViewport;
unsigned long Camera::s_clearedRender = 0;
uint64_t Camera::s_drawsAtClear = 0;
float Camera::s_depthAtClear = 1;

// Keeps the draw count and the clear depth along with the render number, as beginDrawing has to
// know that nothing was drawn since and that the depth is exactly 1.0.
void Camera::windowCleared(unsigned long renderNumber) {
    s_clearedRender = renderNumber;
    s_drawsAtClear = GL::callCounts().draws;
    s_depthAtClear = GL::clearDepth();
}

Camera::Camera() {
    // A new camera clears depth alone, so the colours drawn before it stay. The factory returns an
    // autoreleased brush, hence the retain.
    _brush = CameraBackgroundBrush::createDepthBrush(1.0f);
    _brush->retain();
}

Camera::~Camera() {
    leaveScene();
    if (_brush) _brush->release();
    if (_fbo) _fbo->release();
}

Camera* Camera::create() {
    auto* camera = making::autoreleased(new Camera());
    camera->initDefault();
    return camera;
}

Camera* Camera::createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane) {
    auto* camera = making::autoreleased(new Camera());
    camera->initPerspective(fieldOfView, aspectRatio, nearPlane, farPlane);
    return camera;
}

Camera* Camera::createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane) {
    auto* camera = making::autoreleased(new Camera());
    camera->initOrthographic(zoomX, zoomY, nearPlane, farPlane);
    return camera;
}

Camera* Camera::getDefaultCamera() {
    Scene* scene = Director::getInstance()->getRunningScene();
    return scene ? scene->getDefaultCamera() : nullptr;
}

const experimental::Viewport& Camera::getDefaultViewport() { return s_defaultViewport; }
void Camera::setDefaultViewport(const experimental::Viewport& viewport) { s_defaultViewport = viewport; }

bool Camera::initDefault() {
    Director* director = Director::getInstance();
    const Size size = director->getWinSize();
    if (director->getProjection() == Director::Projection::_2D) {
        initOrthographic(size.width, size.height, -1024, 1024);
        setPosition3D(Vec3(0, 0, 0));
        setRotation3D(Vec3(0, 0, 0));
        setRotationQuat(Quaternion());
    } else {
        const float zeye = director->getZEye();
        // The plane z = 0 is zeye away, so the far plane lies half a window height behind it: with
        // a height of 640, at z = -320. A window without height gets the aspect ratio 1 rather
        // than a division by zero.
        initPerspective(60, size.height > 0 ? size.width / size.height : 1, 10, zeye + size.height / 2.0f);
        setPosition3D(Vec3(size.width / 2, size.height / 2, zeye));
        lookAt(Vec3(size.width / 2, size.height / 2, 0));
    }
    // Set last, because initOrthographic and initPerspective clear the flag. The placement is
    // recorded once the camera is positioned, and drawsAsTheWindow compares against it to notice a
    // later move.
    _directorProjection = true;
    _directorPlacement = worldTransform();
    return true;
}

bool Camera::initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane) {
    _type = Type::PERSPECTIVE;
    _directorProjection = false;
    _fieldOfView = fieldOfView, _aspectRatio = aspectRatio, _nearPlane = nearPlane, _farPlane = farPlane;
    const double f = 1.0 / std::tan(fieldOfView * kPi / 360.0);
    Mat4 p;
    // Starts from zero, since p.m[15] has to be 0 for w to be the distance in front of the camera,
    // which p.m[11] supplies.
    std::memset(p.m, 0, sizeof(p.m));
    p.m[0] = static_cast<float>(f / aspectRatio);
    p.m[5] = static_cast<float>(f);
    // Maps the near plane to -1 and the far plane to 1 after the division by w. With near 1 and
    // far 3 this is -2 and p.m[14] is -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3 gives (6 - 3)
    // / 3 = 1. The two distances have to differ.
    p.m[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
    p.m[11] = -1;
    p.m[14] = 2 * farPlane * nearPlane / (nearPlane - farPlane);
    _projection = p;
    return true;
}

bool Camera::initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane) {
    _type = Type::ORTHOGRAPHIC;
    _directorProjection = false;
    _zoom[0] = zoomX, _zoom[1] = zoomY, _nearPlane = nearPlane, _farPlane = farPlane;
    Mat4 p;
    p.m[0] = 2 / zoomX;
    p.m[5] = 2 / zoomY;
    p.m[10] = -2 / (farPlane - nearPlane);
    // Puts the origin in the lower left corner of the view instead of its centre: with zoomX 800,
    // x = 0 gives -1, 400 gives 0 and 800 gives 1.
    p.m[12] = -1;
    p.m[13] = -1;
    p.m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    _projection = p;
    return true;
}

// Multiplied on the left, so it acts on clip space after the existing projection; repeated calls
// add up until an init call replaces the projection. Clearing the flag makes the default camera
// draw with this matrix instead of the window's.
void Camera::setAdditionalProjection(const Mat4& mat) {
    _projection = mat * _projection;
    _directorProjection = false;
}

// The depth runs from -128 to 127 and so cannot move a camera from one band to the other: with a
// frame buffer the order is 128 to 383, without one 32384 to 32639.
int Camera::getRenderOrder() const { return (_fbo ? 1 : 127) * 256 + _depth; }

// Takes in the camera's position and rotation but not a scale of its own; the parent's whole
// transform applies.
Mat4 Camera::worldTransform() const {
    Mat4 local = rotationMatrix(getRotationQuat());
    local.m[12] = _position.x, local.m[13] = _position.y, local.m[14] = getPositionZ();
    return _parent ? _parent->getNodeToWorldTransform() * local : local;
}

// The camera looks along its negative z axis, so that axis is built pointing from the target to
// the eye. The eye is the position in the parent's space, so the target has to be given in that
// space too, and the position set before this call.
void Camera::lookAt(const Vec3& target, const Vec3& up) {
    const Vec3 eye = getPosition3D();
    const Vec3 zaxis = normalized(eye - target);
    const Vec3 xaxis = normalized(Vec3::cross(normalized(up), zaxis));
    const Vec3 yaxis = normalized(Vec3::cross(zaxis, xaxis));
    setRotationQuat(quaternionFromAxes(xaxis, yaxis, zaxis));
}

// A camera under a parent scaled to nothing has the identity for its view.
Mat4 Camera::getViewMatrix() const {
    Mat4 view;
    matrix::inverse(worldTransform(), &view);
    return view;
}

Mat4 Camera::getViewProjectionMatrix() {
    const Mat4 viewProjection = _projection * getViewMatrix();
    // Compares with the result of the previous call, so isViewProjectionUpdated reports on the
    // latest call of this method and not on moves made after it.
    _viewProjectionUpdated = !(viewProjection == _lastViewProjection);
    _lastViewProjection = viewProjection;
    return viewProjection;
}

float Camera::getDepthInView(const Mat4& transform) const {
    const Mat4 view = getViewMatrix();
    // The z of the transform's origin in view space, negated because the camera looks along
    // negative z: an unturned camera at the origin gives 5 for z = -5, and a negative value for
    // what lies behind it.
    return -(view.m[2] * transform.m[12] + view.m[6] * transform.m[13] + view.m[10] * transform.m[14] + view.m[14]);
}

// Rejects the box as soon as it lies wholly outside one plane. The test is cautious: a box outside
// the volume near an edge, yet not wholly outside any single plane, still counts as visible.
bool Camera::isVisibleInFrustum(const AABB* aabb) const {
    if (!aabb) return false;
    const Mat4 vp = _projection * getViewMatrix();
    auto row = [&vp](int r, int i) { return static_cast<double>(vp.m[i * 4 + r]); };
    // The six planes: w +- x, w +- y, w +- z of clip space, each as (a, b, c, d).
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            const double a = row(3, 0) + sign * row(axis, 0), b = row(3, 1) + sign * row(axis, 1);
            const double c = row(3, 2) + sign * row(axis, 2), d = row(3, 3) + sign * row(axis, 3);
            // The box corner farthest along the plane's normal.
            const double x = a >= 0 ? aabb->_max.x : aabb->_min.x;
            const double y = b >= 0 ? aabb->_max.y : aabb->_min.y;
            const double z = c >= 0 ? aabb->_max.z : aabb->_min.z;
            if (a * x + b * y + c * z + d < 0) return false;
        }
    return true;
}

Vec2 Camera::windowPoint(const Vec3& src, bool fromTop) const {
    const Size size = Director::getInstance()->getWinSize();
    const double in[4] = {src.x, src.y, src.z, 1};
    double clip[4];
    transform(_projection * getViewMatrix(), in, clip);
    // A point in the plane of a perspective camera itself has w = 0; dividing by 1 instead avoids
    // a division by zero.
    const double w = clip[3] != 0 ? clip[3] : 1;
    const double x = (clip[0] / w + 1) * 0.5 * size.width;
    const double y = (clip[1] / w + 1) * 0.5 * size.height;
    return Vec2(static_cast<float>(x), static_cast<float>(fromTop ? size.height - y : y));
}

Vec2 Camera::project(const Vec3& src) const { return windowPoint(src, true); }
Vec2 Camera::projectGL(const Vec3& src) const { return windowPoint(src, false); }

Vec3 Camera::unproject(const Vec3& src) const {
    Vec3 dst;
    unproject(Director::getInstance()->getWinSize(), &src, &dst);
    return dst;
}

void Camera::unproject(const Size& viewport, const Vec3* src, Vec3* dst) const {
    if (!src || !dst || viewport.width == 0 || viewport.height == 0) return;
    // Undoes the mapping of windowPoint: in an 800 by 600 viewport the point (400, 150, 0) becomes
    // (0, 0.5, -1), which is on the near plane.
    const double ndc[4] = {src->x / viewport.width * 2.0 - 1.0, (viewport.height - src->y) / viewport.height * 2.0 - 1.0,
                           src->z * 2.0 - 1.0, 1.0};
    // A float inverse is enough: at the far plane of a lens with far / near of 10^4, set
    // thousands of units from the origin, the point lands back within a seventh of a pixel
    // across and well within a depth-buffer step in depth; less than the float point it hands
    // back carries at the near plane of the same lens (tests/engine/test_camera_unproject.cpp).
    Mat4 inverse;
    matrix::inverse(_projection * getViewMatrix(), &inverse);
    double world[4];
    transform(inverse, ndc, world);
    const double w = world[3] != 0 ? world[3] : 1;
    *dst = Vec3(static_cast<float>(world[0] / w), static_cast<float>(world[1] / w), static_cast<float>(world[2] / w));
}

void Camera::setBackgroundBrush(CameraBackgroundBrush* brush) {
    if (brush == _brush) return;
    if (brush) brush->retain();
    if (_brush) _brush->release();
    _brush = brush;
}

void Camera::clearBackground() {
    if (_brush) _brush->drawBackground(this);
}

void Camera::setFrameBufferObject(experimental::FrameBuffer* fbo) {
    if (fbo == _fbo) return;
    if (fbo) fbo->retain();
    if (_fbo) _fbo->release();
    _fbo = fbo;
}

// ---- Drawing ---------------------------------------------------------------

void Camera::onEnter() {
    Node::onEnter();
    Scene* scene = Node::getScene();  // the tree's root, not the scene given by setScene
    if (scene == _drawingScene) return;
    leaveScene();
    if (scene) {
        scene->addCamera(this);
        _drawingScene = scene;
    }
}

void Camera::onExit() {
    leaveScene();
    Node::onExit();
}

// Can be repeated: the pointer is cleared, so a destructor that runs after onExit finds nothing to
// remove.
void Camera::leaveScene() {
    if (_drawingScene) _drawingScene->removeCamera(this);
    _drawingScene = nullptr;
}

// The match with the recorded placement is exact: a small move makes the camera draw with its own
// projection and view, and moving back to the very same transform restores the window's.
bool Camera::drawsAsTheWindow() const {
    return _directorProjection && _scene && _scene->getDefaultCamera() == this && worldTransform() == _directorPlacement;
}

Mat4 Camera::drawingProjection(const Mat4& windowProjection) const {
    return drawsAsTheWindow() ? windowProjection : _projection * getViewMatrix();
}

Mat4 Camera::projectionInTarget(const Mat4& current) const {
    // current is the renderer's projection when the queue runs. A camera not nested in another,
    // one with a usable frame buffer of its own, or one drawn under the unchanged window
    // projection has nothing to take on.
    if (!_insideAnother || (_fbo && _fbo->isUsable()) || current == _windowProjection) return _drawProjection;
    if (_asTheWindow) return current;
    // The change from the window's projection to the target's, taken on when it is a plain
    // remapping of clip space (it keeps w): a flip or a move. Otherwise the target's
    // projection is unrelated to the window's and the camera's own one stands.
    Mat4 inverse;
    matrix::inverse(_windowProjection, &inverse);
    double change[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            // change is current times the inverse of the window's projection, so it is what was
            // put in front of that projection. A flip in y gives change[5] = -1, ones elsewhere on
            // the diagonal and zeros off it.
            for (int k = 0; k < 4; ++k) sum += static_cast<double>(current.m[k * 4 + row]) * inverse.m[column * 4 + k];
            change[column * 4 + row] = sum;
        }
    const double kTolerance = 1e-4;
    if (std::fabs(change[3]) > kTolerance || std::fabs(change[7]) > kTolerance || std::fabs(change[11]) > kTolerance ||
        std::fabs(change[15] - 1) > kTolerance)
        return _drawProjection;
    return toMat4(change) * _drawProjection;
}

// Walks the scene and queues commands; beginDrawing and endDrawing run later, with the queue. What
// they need is therefore kept in members, and the camera has to stay alive until then, as the
// commands capture this.
void Camera::renderScene(Scene* scene, Renderer* renderer, const Mat4& windowProjection, const Mat4& sceneTransform) {
    if (!scene || !renderer) return;
    // The camera drawing around this one (a transition's or a picture's), put back at the end
    // of the walk and, when the queue runs, at the end of this camera's drawing.
    const Camera* const outer = renderer->setDrawingCamera(this);
    _insideAnother = outer != nullptr && outer != this;
    _lights.clear();
    for (BaseLight* light : scene->getLights())
        if (light->isEnabled() && (light->getCameraMask() & static_cast<unsigned short>(_cameraFlag)))
            _lights.push_back(light);
    _asTheWindow = drawsAsTheWindow();
    _drawProjection = _asTheWindow ? windowProjection : _projection * getViewMatrix();
    _windowProjection = windowProjection;

    // The camera's own queue: its set-up first and its restore last, whatever the orders
    // of what it draws.
    _group.setOwner(this);
    _group.init(0, renderer);
    renderer->addCommand(&_group);
    // From here until popGroup, added commands go to this camera's queue, so the two calls have to
    // stay paired with no return between them.
    renderer->pushGroup(_group.getRenderQueueID());
    _beginCommand.setOwner(this);
    _beginCommand.init(-FLT_MAX);
    // The background's depth clear matters only to what tests depth after it, which says so
    // itself; a sky box is drawn with the depth test.
    _beginCommand.setUsesDepthOrStencil(_brush && _brush->getBrushType() == CameraBackgroundBrush::BrushType::SKYBOX);
    _beginCommand.func = [this, renderer] { beginDrawing(renderer); };
    renderer->addCommand(&_beginCommand);
    scene->visit(NodeVisit::by(renderer, this), sceneTransform);
    _endCommand.setOwner(this);
    _endCommand.init(FLT_MAX);
    _endCommand.setUsesDepthOrStencil(false);
    _endCommand.func = [this, renderer, outer] { endDrawing(renderer, outer); };
    renderer->addCommand(&_endCommand);
    renderer->popGroup();
    renderer->setDrawingCamera(outer);
}

void Camera::beginDrawing(Renderer* renderer) {
    renderer->setDrawingCamera(this);
    _savedProjection = renderer->getProjection();
    _savedView = renderer->getView();
    renderer->setProjection(projectionInTarget(_savedProjection));
    renderer->setView(getViewMatrix());
    if (!GL::hasContext()) return;
    const GL::Viewport& saved = GL::viewport();
    _savedViewport[0] = saved.x, _savedViewport[1] = saved.y, _savedViewport[2] = saved.width,
    _savedViewport[3] = saved.height;
    const bool target = _fbo && _fbo->isUsable();
    if (target) _fbo->applyFBO();
    // The viewport in force is the fallback: a nested camera without a viewport or a usable frame
    // buffer keeps it and does not take the default viewport.
    Rect port(static_cast<float>(_savedViewport[0]), static_cast<float>(_savedViewport[1]),
              static_cast<float>(_savedViewport[2]), static_cast<float>(_savedViewport[3]));
    auto pixels = [](const experimental::Viewport& v) {
        return Rect(v._left * v._scaleX, v._bottom * v._scaleY, v._width * v._scaleX, v._height * v._scaleY);
    };
    if (_viewport.isSet())
        port = pixels(_viewport);
    else if (target)
        port = Rect(0, 0, static_cast<float>(_fbo->getWidth()), static_cast<float>(_fbo->getHeight()));
    else if (s_defaultViewport.isSet() && !_insideAnother)
        port = pixels(s_defaultViewport);
    GL::setViewport(static_cast<int>(std::lround(port.origin.x)), static_cast<int>(std::lround(port.origin.y)),
                    static_cast<int>(std::lround(port.size.width)), static_cast<int>(std::lround(port.size.height)));
    // Only the first camera of the render, on the window, with no draw since the clear.
    _beganOnClearedWindow = s_clearedRender == renderer->getRenderNumber() && !target &&
                            GL::callCounts().draws == s_drawsAtClear && s_depthAtClear == 1.0f;
    // Used up by the first camera to begin, even one drawing into a frame buffer, so a later
    // camera cannot match the same clear. clearBackground has to come after _beganOnClearedWindow
    // is set, since the depth brush reads it.
    s_clearedRender = 0;
    clearBackground();
}

void Camera::endDrawing(Renderer* renderer, const Camera* outer) {
    renderer->setProjection(_savedProjection);
    renderer->setView(_savedView);
    renderer->setDrawingCamera(outer);
    if (!GL::hasContext()) return;
    // Undoes applyFBO under the same test, so the camera has to keep its frame buffer from begin
    // to end. The viewport follows once the earlier target is bound again.
    if (_fbo && _fbo->isUsable()) _fbo->restoreFBO();
    GL::setViewport(_savedViewport[0], _savedViewport[1], _savedViewport[2], _savedViewport[3]);
}

} // namespace cc
