// The frame loop: each frame runs the scheduler, the window events, the scene
// switch, and drains the autorelease pool.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/GLView.h"
#include "engine/scene/Node.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/FrameDepthTarget.h"
#include "engine/render/GLState.h"
#include "engine/render/ImmediateDraw.h"
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Console.h"
#include "engine/files/UserDefault.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Scene.h"
#include <GL/glew.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>
#include <cmath>

namespace cc {

static Director* s_director = nullptr;

// The frame statistics drawn in the bottom-left corner: their quads and the command that draws them.
struct Director::StatsPanel {
    std::vector<V3F_C4B_T2F_Quad> quads;
    QuadCommand command;
};

Director* Director::getInstance() {
    if (!s_director) s_director = new Director();
    return s_director;
}

void Director::destroyInstance() {
    if (s_director) {
        s_director->purge();
        s_director->release();
        s_director = nullptr;
        Node::directorServicesChanged();
    }
}

// The action manager steps before every other per-frame callback.
static const int kActionManagerPriority = INT_MIN;

Director::Director() : _scheduler(Scheduler::getMain()), _eventDispatcher(new EventDispatcher()) {
    _scheduler->retain();
    _actionManager = new ActionManager();
    _scheduler->scheduleUpdate(_actionManager, kActionManagerPriority, false);
    _console = new Console(); // listens only when asked to
    // What is drawn at once (a texture's drawAtPoint in a GL node's handler) takes the
    // model-view of the stack and the projection the renderer draws with at that point (a
    // camera's or a render texture's while they draw; the stack's otherwise).
    ImmediateDraw::setMatrixSource([](Mat4& projection, Mat4& modelView) {
        if (!s_director) return;
        Renderer* renderer = s_director->getRenderer();
        projection = renderer->isRendering() ? renderer->getProjection()
                                             : s_director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        modelView = s_director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    });
    // The values shaders bind by name: a draw's own matrices, else those of the stacks (and
    // the renderer's while it draws), and the frames' time.
    GLProgramState::setAutoBindingSource([](AutoBindingValues& values) {
        if (!s_director) return;
        Renderer* renderer = s_director->getRenderer();
        const bool drawing = renderer->isRendering();
        values.viewProjection =
            drawing ? renderer->getProjection() : s_director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        values.view = drawing ? renderer->getView() : Mat4();
        values.model = s_director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        values.time = static_cast<float>(s_director->_runningTime);
    });
}

Director::~Director() {
    delete _statsPanel;
    if (_actionManager) {
        _scheduler->unscheduleUpdate(_actionManager);
        _actionManager->release();
    }
    TextureCache::destroyShared();
    Texture2D::setContentScale(1.0f);
    if (_console) {
        _console->stop();
        _console->release();
    }
    if (_notificationNode) _notificationNode->release();
    _eventDispatcher->release();
    if (Scheduler::getMain() == _scheduler) Scheduler::setMain(nullptr);
    _scheduler->release();
}

void Director::setOpenGLView(GLView* view) {
    if (view == _openGLView) return;
    if (view) view->retain();
    if (_openGLView) _openGLView->release();
    _openGLView = view;
}

Size Director::getWinSize() const {
    return _openGLView ? _openGLView->getDesignResolutionSize() : Size();
}

Size Director::getVisibleSize() const { return _openGLView ? _openGLView->getVisibleSize() : Size(); }

Vec2 Director::getVisibleOrigin() const { return _openGLView ? _openGLView->getVisibleOrigin() : Vec2(); }

void Director::setAlphaBlending(bool on) {
    _alphaBlending = on;
    getRenderer()->setAlphaBlending(on);
}

void Director::setDepthTest(bool on) {
    _depthTest = on;
    getRenderer()->setDepthTestFor2D(on);
}

void Director::setViewport() {
    if (!_openGLView) return;
    const Size size = getWinSize();
    _openGLView->setViewPortInPoints(0, 0, size.width, size.height);
}

void Director::setGLDefaultValues() {
    setAlphaBlending(true);
    setDepthTest(false);
    _loadedProjection = Projection::CUSTOM;  // loaded again over whatever the stack holds
    updateProjection();
}

void Director::setDefaultValues() {
    setAnimationInterval(1.0f / 60);
    setDisplayStats(false);
    setProjection(Projection::DEFAULT);
    _loadedProjection = Projection::CUSTOM;
}

void Director::startAnimation() {
    if (_animating) return;
    _animating = true;
    // The time stopped does not count as one long frame.
    _nextDeltaTimeZero = true;
}

namespace {
std::vector<void (*)()>& cachePurges() {
    static std::vector<void (*)()> purges;
    return purges;
}
} // namespace

void Director::addCachePurge(void (*purge)()) {
    auto& purges = cachePurges();
    if (purge && std::find(purges.begin(), purges.end(), purge) == purges.end()) purges.push_back(purge);
}

void Director::purgeCachedData() {
    for (auto purge : cachePurges()) purge();
    TextureCache::getShared()->removeUnusedTextures();
}

void Director::dropScenes() {
    if (_runningScene) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
        _runningScene = nullptr;
    }
    _nextScene = nullptr;
    _sceneStack.clear();
}

void Director::resetForRestart() {
    _restartRequested = false;
    dropScenes();
    setNotificationNode(nullptr);
    if (_actionManager) _actionManager->removeAllActions();
    _scheduler->unscheduleAll();
    if (_actionManager) _scheduler->scheduleUpdate(_actionManager, kActionManagerPriority, false);
    _eventDispatcher->removeAllEventListeners();
    AutoreleasePool::getInstance()->clear();
    purgeCachedData();
    resetMatrixStack();
    setGLDefaultValues();
    _paused = false;
    _animating = true;
    _firstFrame = true;
    _nextDeltaTimeZero = true;
}

// View points are design points already (the view takes the window's zoom off its input),
// so the two conversions only flip the y axis, and each undoes the other.
Vec2 Director::convertToGL(const Vec2& point) const {
    Size size = getWinSize();
    return Vec2(point.x, size.height - point.y);
}

Vec2 Director::convertToUI(const Vec2& point) const {
    Size size = getWinSize();
    return Vec2(point.x, size.height - point.y);
}

void Director::runWithScene(Scene* scene) {
    if (!scene || _runningScene) return;
    pushScene(scene);
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    if (!_runningScene && _sceneStack.empty()) {
        runWithScene(scene);
        return;
    }
    if (scene == _nextScene) return;
    ssize_t index = _sceneStack.size();
    if (index == 0) {
        _sceneStack.pushBack(scene);
    } else {
        _sceneStack.replace(index - 1, scene);
    }
    _nextScene = scene;
}

void Director::pushScene(Scene* scene) {
    if (!scene) return;
    _sceneStack.pushBack(scene);
    _nextScene = scene;
}

void Director::popScene() {
    if (_sceneStack.empty()) return;
    _sceneStack.popBack();
    if (_sceneStack.empty())
        end();
    else
        _nextScene = _sceneStack.back();
}

void Director::setNextScene() {
    // A transition takes over the running scene's exit and enters its incoming scene
    // itself: the director neither exits the scene a transition replaces nor enters the
    // scene a transition hands over.
    Scene* runningTransition = _runningScene && _runningScene->isTransition() ? _runningScene : nullptr;
    const bool newIsTransition = _nextScene && _nextScene->isTransition();
    const bool handedOver = runningTransition && runningTransition->getIncomingScene() == _nextScene;
    if (_runningScene) {
        if (!newIsTransition || runningTransition) {
            _runningScene->onExitTransitionDidStart();
            _runningScene->onExit();
            // A replaced scene is cleaned up; one still on the stack is not.
            if (!_sceneStack.contains(_runningScene)) _runningScene->cleanup();
        }
        _runningScene->release();
    }
    _runningScene = _nextScene;
    _nextScene = nullptr;
    if (_runningScene) {
        _runningScene->retain();
        if (!handedOver) {
            _runningScene->onEnter();
            _runningScene->onEnterTransitionDidFinish();
        }
    }
}

void Director::mainLoop() {
    if (_purgeRequested) {
        purge();
        return;
    }
    auto now = _clock();
    float dt = 0;
    if (_firstFrame) {
        _firstFrame = false;
    } else {
        dt = std::chrono::duration<float>(now - _lastUpdate).count();
        if (!(dt > 0)) dt = 0;
        dt = std::min(dt, std::max(kMaxFrameTime, 2 * getAnimationInterval()));
    }
    mainLoop(dt);
}

void Director::mainLoop(float dt) {
    if (_purgeRequested) {
        purge();
        return;
    }
    if (!_animating) {
        // Stopped: the window is still heard (a close ends the loop), nothing else runs.
        if (_openGLView) _openGLView->pollEvents();
        AutoreleasePool::getInstance()->clear();
        UserDefault::writeChangedValues();
        return;
    }
    _lastUpdate = _clock();
    _firstFrame = false;
    _deltaTime = _nextDeltaTimeZero ? 0 : (dt < 0 ? 0 : dt);
    _nextDeltaTimeZero = false;
    _runningTime += _deltaTime;

    if (_openGLView) _openGLView->pollEvents();
    if (!_paused) _scheduler->update(_deltaTime);
    if (!_paused && _runningScene) _runningScene->stepPhysicsAndNavigation(_deltaTime);
    if (_nextScene) setNextScene();
    drawScene();
    ++_totalFrames;
    AutoreleasePool::getInstance()->clear();
    UserDefault::writeChangedValues();
}

Renderer* Director::getRenderer() {
    static Renderer renderer;
    return &renderer;
}

void Director::updateProjection() {
    if (_projection == Projection::CUSTOM) _loadedProjection = Projection::CUSTOM;  // a later switch loads again
    if (!GL::hasContext() || _projection == Projection::CUSTOM) return;
    const Size size = getWinSize();
    if (size.width <= 0 || size.height <= 0) return;
    if (_loadedProjection == _projection && _projectionSize == size) return;
    _loadedProjection = _projection;
    _projectionSize = size;
    const float w = size.width, h = size.height;
    Mat4 projection;
    if (_projection == Projection::_2D) {
        // Points map to the view one to one, depth from -1024 to 1024.
        projection.m[0] = 2 / w;
        projection.m[5] = 2 / h;
        projection.m[10] = -1.0f / 1024;
        projection.m[12] = -1;
        projection.m[13] = -1;
    } else {
        // A 60 degree perspective from getZEye() above the centre: the plane z = 0
        // still maps one point to one unit of the view.
        const float zEye = getZEye(), zNear = 10, zFar = zEye + h / 2;
        const float f = 1 / std::tan(3.14159265358979323846f / 6);
        Mat4 perspective;
        perspective.m[0] = f * h / w;
        perspective.m[5] = f;
        perspective.m[10] = (zFar + zNear) / (zNear - zFar);
        perspective.m[11] = -1;
        perspective.m[14] = 2 * zFar * zNear / (zNear - zFar);
        perspective.m[15] = 0;
        Mat4 eye;
        eye.m[12] = -w / 2;
        eye.m[13] = -h / 2;
        eye.m[14] = -zEye;
        projection = perspective * eye;
    }
    stackOf(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION).back() = projection;
}

void Director::drawScene() {
    ++_drawnScenes;
    const auto start = std::chrono::steady_clock::now();
    Renderer* renderer = getRenderer();
    if (GL::hasContext() && _openGLView) {
        // The design resolution fills the view's viewport rectangle of the frame.
        const Rect& port = _openGLView->getViewPortRect();
        const float scale = _openGLView->getFramebufferScale();
        GL::setViewport(static_cast<int>(std::lround(port.origin.x * scale)),
                        static_cast<int>(std::lround(port.origin.y * scale)),
                        static_cast<int>(std::lround(port.size.width * scale)),
                        static_cast<int>(std::lround(port.size.height * scale)));
    }
    // The window is what is bound between frames (the depth target never stays bound).
    const unsigned int bound = GL::boundFramebuffer();
    if (!bound || bound != FrameDepthTarget::framebuffer()) _windowFramebuffer = bound;
    _frameOpen = _frameInTarget = false;
    updateProjection();
    renderer->setProjection(getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
    if (_runningScene) {
        // A render asked for during the visit (a render texture begun twice) opens the frame first.
        renderer->setRenderStart([this, renderer] { openFrame(renderer); });
        _runningScene->drawWithCameras(renderer, getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
        if (_notificationNode) _notificationNode->visit(renderer, Mat4::IDENTITY);
        if (_displayStats) drawStats(renderer);
        renderer->setRenderStart(nullptr);
        openFrame(renderer);
        _drawingFrame = true;
        renderer->render();
        _drawingFrame = false;
        _lastDrawCalls = renderer->getDrawnBatches();
        _lastDrawnVertices = renderer->getDrawnVertices();
        _lastDrawTime = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    } else {
        openFrame(renderer);
    }
    if (_frameInTarget) FrameDepthTarget::present(_windowFramebuffer);
    if (_openGLView) _openGLView->swapBuffers();
}

void Director::openFrame(Renderer* renderer) {
    // What may use depth or stencil: a command queued for the render (see
    // Renderer::depthOrStencilQueued), or 2D drawing under the depth test.
    bool needs = false;
    if (GL::hasContext() && _openGLView && (renderer->depthOrStencilQueued() || renderer->isDepthTestFor2D())) {
        const GLContextAttrs attrs = GLView::getGLContextAttrs();
        needs = attrs.depthBits > 0 || attrs.stencilBits > 0;
    }
    auto bindTarget = [this] {
        const GLContextAttrs attrs = GLView::getGLContextAttrs();
        const Size size = _openGLView->getFramebufferSize();
        return FrameDepthTarget::bind(static_cast<int>(size.width), static_cast<int>(size.height), attrs.depthBits,
                                      attrs.stencilBits);
    };
    if (_frameOpen) {
        // Opened on the window by a render during the visit; the rest needs depth or stencil.
        if (needs && !_frameInTarget && bindTarget()) {
            FrameDepthTarget::takeOver(_windowFramebuffer);
            GL::clearTarget(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL::ClearValues{});
            _frameInTarget = true;
        }
        return;
    }
    _frameOpen = true;
    _frameInTarget = needs && bindTarget();
    GL::clearFrame(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    Camera::windowCleared(renderer->getRenderNumber() + 1); // the render about to begin
}

namespace {
// A 3 x 5 dot font for the digits, '.' and '/', one row of three bits per line, top first.
const uint8_t kDigitRows[12][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 0, 0, 0, 2}, {1, 1, 2, 4, 4},
};
} // namespace

void Director::drawStats(Renderer* renderer) {
    if (!GL::hasContext()) return;
    if (!_statsPanel) _statsPanel = new StatsPanel();
    char lines[3][32];
    std::snprintf(lines[0], sizeof lines[0], "%zu", _lastDrawCalls);
    std::snprintf(lines[1], sizeof lines[1], "%zu", _lastDrawnVertices);
    std::snprintf(lines[2], sizeof lines[2], "%.3f", _lastDrawTime * 1000.0f);
    auto& quads = _statsPanel->quads;
    quads.clear();
    const float dot = 2.0f, gap = 1.0f;
    const Color4B ink(255, 255, 255, 255);
    for (int line = 0; line < 3; ++line) {
        // Bottom-left corner: the last line lowest.
        const float baseY = 4 + (2 - line) * (5 * dot + 4);
        float x = 4;
        for (const char* c = lines[line]; *c; ++c) {
            const int glyph = *c >= '0' && *c <= '9' ? *c - '0' : (*c == '.' ? 10 : 11);
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col) {
                    if (!(kDigitRows[glyph][row] & (4 >> col))) continue;
                    const float x0 = x + col * dot, y0 = baseY + (4 - row) * dot;
                    V3F_C4B_T2F_Quad q;
                    q.bl.vertices = Vec3(x0, y0, 0);
                    q.tl.vertices = Vec3(x0, y0 + dot, 0);
                    q.br.vertices = Vec3(x0 + dot, y0, 0);
                    q.tr.vertices = Vec3(x0 + dot, y0 + dot, 0);
                    q.bl.colors = q.tl.colors = q.br.colors = q.tr.colors = ink;
                    quads.push_back(q);
                }
            x += 3 * dot + gap;
        }
    }
    // Over everything of the frame (a capture, queued at the very top, still sees it), with
    // the figures of the frame before; its own draw call counts in this frame's figures.
    _statsPanel->command.init(std::nextafter(std::numeric_limits<float>::max(), 0.0f), nullptr, nullptr, BlendFunc(),
                              quads.data(), quads.size(), Mat4::IDENTITY);
    renderer->addCommand(&_statsPanel->command);
}

void Director::reopen() {
    // The purge unscheduled everything, the action manager's frame too.
    if (_actionManager) _scheduler->scheduleUpdate(_actionManager, kActionManagerPriority, false);
    _purged = false;
    _purgeRequested = false;
    _firstFrame = true;
}

void Director::purge() {
    if (_purged) return;
    _purged = true;
    dropScenes();
    _scheduler->unscheduleAll();
    if (_openGLView) {
        _openGLView->end();
        _openGLView->release();
        _openGLView = nullptr;
    }
    AutoreleasePool::getInstance()->clear();
}

void Director::setEventDispatcher(EventDispatcher* dispatcher) {
    if (!dispatcher) return;
    replaceRetained(_eventDispatcher, dispatcher);
    Node::directorServicesChanged();
}

void Director::setScheduler(Scheduler* scheduler) {
    if (!scheduler) return;
    replaceRetained(_scheduler, scheduler);
    Scheduler::setMain(scheduler);
    Node::directorServicesChanged();
}

void Director::setActionManager(ActionManager* manager) {
    // The frame steps the manager in use; null keeps the current one.
    if (!manager || manager == _actionManager) return;
    _scheduler->unscheduleUpdate(_actionManager);
    replaceRetained(_actionManager, manager);
    _scheduler->scheduleUpdate(_actionManager, kActionManagerPriority, false);
    Node::directorServicesChanged();
}
void Director::setNotificationNode(Node* node) { replaceRetained(_notificationNode, node); }

TextureCache* Director::getTextureCache() {
    return TextureCache::getShared();
}

void Director::setContentScaleFactor(float factor) {
    if (!(factor > 0)) return;
    _contentScaleFactor = factor;
    Texture2D::setContentScale(factor);
}

Size Director::getWinSizeInPixels() const {
    Size size = getWinSize();
    return Size(size.width * _contentScaleFactor, size.height * _contentScaleFactor);
}

float Director::getZEye() const { return getWinSize().height / 1.154700538379252f; }

void Director::popToSceneStackLevel(int level) {
    if (level <= 0) {
        end();
        return;
    }
    while (_sceneStack.size() > level) _sceneStack.popBack();
    if (!_sceneStack.empty()) _nextScene = _sceneStack.back();
}

std::vector<Mat4>& Director::stackOf(MATRIX_STACK_TYPE type) {
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return _projectionStacks[0];
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return _textureStack;
    default:
        return _modelViewStack;
    }
}

void Director::resetMatrixStack() {
    _modelViewStack.assign(1, Mat4());
    _textureStack.assign(1, Mat4());
    _projectionStacks.assign(1, std::vector<Mat4>{Mat4()});
}

void Director::pushMatrix(MATRIX_STACK_TYPE type) {
    auto& stack = stackOf(type);
    stack.push_back(stack.back());
}

void Director::popMatrix(MATRIX_STACK_TYPE type) {
    // The bottom matrix stays: popping an empty stack is a no-op, not a crash.
    auto& stack = stackOf(type);
    if (stack.size() > 1) stack.pop_back();
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type) { stackOf(type).back() = Mat4(); }
void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat) { stackOf(type).back() = mat; }
void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat) { stackOf(type).back() = stackOf(type).back() * mat; }

const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const {
    return const_cast<Director*>(this)->stackOf(type).back();
}

size_t Director::getMatrixStackDepth(MATRIX_STACK_TYPE type) const {
    return const_cast<Director*>(this)->stackOf(type).size();
}

void Director::initProjectionMatrixStack(size_t stackCount) {
    _projectionStacks.assign(stackCount ? stackCount : 1, std::vector<Mat4>{Mat4()});
}

// An index past the stacks reaches nothing rather than memory beyond them.
void Director::pushProjectionMatrix(size_t index) {
    if (index < _projectionStacks.size()) _projectionStacks[index].push_back(_projectionStacks[index].back());
}

void Director::popProjectionMatrix(size_t index) {
    if (index < _projectionStacks.size() && _projectionStacks[index].size() > 1) _projectionStacks[index].pop_back();
}

void Director::loadProjectionIdentityMatrix(size_t index) {
    if (index < _projectionStacks.size()) _projectionStacks[index].back() = Mat4();
}

void Director::loadProjectionMatrix(const Mat4& mat, size_t index) {
    if (index < _projectionStacks.size()) _projectionStacks[index].back() = mat;
}

void Director::multiplyProjectionMatrix(const Mat4& mat, size_t index) {
    if (index < _projectionStacks.size()) _projectionStacks[index].back() = _projectionStacks[index].back() * mat;
}

} // namespace cc
