// The director: scenes, the frame loop and the shared scheduler and dispatcher.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include <chrono>
#include <vector>

namespace cc {

class GLView;
class Scene;
class Scheduler;
class EventDispatcher;
class ActionManager;
class TextureCache;
class Console;
class Node;
class Renderer;

enum class MATRIX_STACK_TYPE { MATRIX_STACK_MODELVIEW, MATRIX_STACK_PROJECTION, MATRIX_STACK_TEXTURE };

class Director : public Ref {
public:
    static Director* getInstance();
    static void destroyInstance();

    void setOpenGLView(GLView* view);
    GLView* getOpenGLView() const { return _openGLView; }
    void setAnimationInterval(float interval) { _animationInterval = interval; }
    float getAnimationInterval() const { return _animationInterval; }
    Scheduler* getScheduler() const { return _scheduler; }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }

    Size getWinSize() const;
    // The part of the design resolution the view shows, by its resolution policy.
    Size getVisibleSize() const;
    // View coordinates (origin top-left) to GL coordinates (origin bottom-left).
    Vec2 convertToGL(const Vec2& point) const;
    Vec2 convertToUI(const Vec2& point) const;

    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    void pushScene(Scene* scene);
    void popScene();
    Scene* getRunningScene() const { return _runningScene; }
    bool isSceneOnStack(Scene* scene) const { return _sceneStack.contains(scene); }

    void pause() { _paused = true; }
    void resume() { _paused = false; }
    bool isPaused() const { return _paused; }

    // Ends at the next frame: the scenes exit, the view closes.
    void end() { _purgeRequested = true; }
    bool isEnding() const { return _purgeRequested; }
    bool hasEnded() const { return _purged; }
    // Makes an ended director usable again (a new application run in the same process).
    void reopen();

    // One frame: scheduler, window events, scene switch, autorelease pool. The time since the
    // last frame, by the director's clock, is handed on at most kMaxFrameTime (or two animation
    // intervals, when those are longer): after a hitch (a stall, a debugger, a dragged window)
    // the game goes on from where it was instead of leaping ahead.
    void mainLoop();
    // This engine build's frame with a given time step (handed on as it is given).
    void mainLoop(float dt);
    static constexpr float kMaxFrameTime = 0.25f;
    // The clock mainLoop() reads (the steady clock unless replaced; tests step their own).
    using Clock = std::chrono::steady_clock::time_point (*)();
    void setClock(Clock clock) { _clock = clock ? clock : &std::chrono::steady_clock::now; }
    float getDeltaTime() const { return _deltaTime; }
    unsigned int getTotalFrames() const { return _totalFrames; }
    // The sum of the intervals of the frames run so far (the time shaders bind as TIME).
    double getRunningTime() const { return _runningTime; }

    enum class Projection { _2D, _3D, CUSTOM, DEFAULT = _3D };

    // Further state the script bindings reach; setters store, getters return.
    bool init() { return true; }
    bool isValid() const { return !_purged; }
    void setEventDispatcher(EventDispatcher* dispatcher);
    void setScheduler(Scheduler* scheduler);
    void setActionManager(ActionManager* manager);
    ActionManager* getActionManager() const { return _actionManager; }
    TextureCache* getTextureCache();
    Console* getConsole() const { return _console; }
    void setNotificationNode(Node* node);
    Node* getNotificationNode() const { return _notificationNode; }
    void setContentScaleFactor(float factor);
    float getContentScaleFactor() const { return _contentScaleFactor; }
    Size getWinSizeInPixels() const;
    Vec2 getVisibleOrigin() const;
    float getFrameRate() const { return _deltaTime > 0 ? 1.0f / _deltaTime : 0.0f; }
    float getSecondsPerFrame() const { return _deltaTime; }
    float getZEye() const;
    bool isSendCleanupToScene() const { return _sendCleanupToScene; }
    void setNextDeltaTimeZero(bool zero) { _nextDeltaTimeZero = zero; }
    bool isNextDeltaTimeZero() const { return _nextDeltaTimeZero; }
    void setDisplayStats(bool on) { _displayStats = on; }
    bool isDisplayStats() const { return _displayStats; }
    void setClearColor(const Color4F& color) { _clearColor = color; }
    const Color4F& getClearColor() const { return _clearColor; }
    // Blending of the drawn frame: off, every command overwrites what lies below it.
    void setAlphaBlending(bool on);
    bool isAlphaBlending() const { return _alphaBlending; }
    // Depth testing (and writing) for the 2D drawing as well as the 3D.
    void setDepthTest(bool on);
    bool isDepthTest() const { return _depthTest; }
    void setProjection(Projection projection) { _projection = projection; }
    Projection getProjection() const { return _projection; }
    // Sets the GL viewport to the part of the frame the design resolution fills.
    void setViewport();
    // Blending on, depth test off, and the projection loaded again at the next frame.
    void setGLDefaultValues();
    // The director's own defaults: 60 frames a second, the 3D projection, no stats.
    void setDefaultValues();
    // A stopped director's frames run nothing but the window's events: no scheduler, no
    // drawing, no frame count; starting again runs the next frame with a zero step.
    void startAnimation();
    void stopAnimation() { _animating = false; }
    bool isAnimating() const { return _animating; }
    // Visits the running scene, which queues render commands, and runs the queue. The frame
    // is opened (cleared) after the visit, where its commands tell whether it may use depth
    // or stencil: such a frame is drawn into the engine's depth target and copied onto the
    // window, any other straight onto the window (which has neither).
    void drawScene();
    // Whether the frame under way (or the last one drawn) went through the depth target.
    bool isFrameInDepthTarget() const { return _frameInTarget; }
    Renderer* getRenderer();
    unsigned int getDrawnScenes() const { return _drawnScenes; }
    // Whether the frame's drawing is under way (a render outside it draws what a script queued).
    bool isDrawingFrame() const { return _drawingFrame; }
    // What the last drawn frame cost: draw calls and vertices the renderer sent, and the
    // seconds its visit, sort, batching and drawing took (0 before the first frame).
    size_t getDrawCalls() const { return _lastDrawCalls; }
    size_t getDrawnVertices() const { return _lastDrawnVertices; }
    float getFrameDrawTime() const { return _lastDrawTime; }
    // Drops what the caches hold that nothing else uses: sprite frames (and the other caches
    // that registered a purge), then textures.
    void purgeCachedData();
    // Caches above this folder that purgeCachedData empties of unused entries; run in the
    // order added, before the texture cache.
    static void addCachePurge(void (*purge)());
    // Asks for a restart: the application's frame loop, before its next frame, lets every
    // scene go (exit and cleanup), stops whatever was scheduled and listened for, drops the
    // cached data and launches again (the entry scripts run anew).
    void restart() { _restartRequested = true; }
    bool isRestartRequested() const { return _restartRequested; }
    // The director's part of a restart: scenes, schedules, actions, listeners and caches go.
    void resetForRestart();
    void popToRootScene() { popToSceneStackLevel(1); }
    void popToSceneStackLevel(int level);
    // This engine build's build signature.
    int getSignCode() const { return 0x20170912; }

    // Matrix stacks: model-view, projection and texture; the projection stack is one per view.
    void resetMatrixStack();
    void pushMatrix(MATRIX_STACK_TYPE type);
    void popMatrix(MATRIX_STACK_TYPE type);
    void loadIdentityMatrix(MATRIX_STACK_TYPE type);
    void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    void multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    const Mat4& getMatrix(MATRIX_STACK_TYPE type) const;
    // How many matrices the stack holds (1 when nothing is pushed).
    size_t getMatrixStackDepth(MATRIX_STACK_TYPE type) const;
    void initProjectionMatrixStack(size_t stackCount);
    void pushProjectionMatrix(size_t index);
    void popProjectionMatrix(size_t index);
    void loadProjectionIdentityMatrix(size_t index);
    void loadProjectionMatrix(const Mat4& mat, size_t index);
    void multiplyProjectionMatrix(const Mat4& mat, size_t index);

private:
    Director();
    ~Director() override;
    void setNextScene();
    // The running scene exits and is cleaned up; the stack and the next scene are let go.
    void dropScenes();
    void purge();
    // With a context, loads the projection of the kind set (2D or 3D) over the window's
    // size, as a window's reshape does, when the size or the kind changed since.
    void updateProjection();

    GLView* _openGLView = nullptr;
    Scheduler* _scheduler;
    EventDispatcher* _eventDispatcher;
    float _animationInterval = 1.0f / 60;
    Vector<Scene*> _sceneStack;
    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr;
    bool _paused = false;
    bool _purgeRequested = false;
    bool _purged = false;
    float _deltaTime = 0;
    unsigned int _totalFrames = 0;
    double _runningTime = 0;
    bool _firstFrame = true;
    ActionManager* _actionManager = nullptr;
    Console* _console = nullptr;
    Node* _notificationNode = nullptr;
    float _contentScaleFactor = 1.0f;
    bool _sendCleanupToScene = false;
    bool _nextDeltaTimeZero = false;
    bool _displayStats = false;
    bool _drawingFrame = false;
    bool _alphaBlending = true;
    bool _depthTest = false;
    bool _animating = true;
    bool _restartRequested = false;
    unsigned int _drawnScenes = 0;
    size_t _lastDrawCalls = 0, _lastDrawnVertices = 0;
    float _lastDrawTime = 0;
    // Queues the display-stats corner: draw calls, vertices and milliseconds of the last frame.
    void drawStats(Renderer* renderer);
    // Chooses where the frame is drawn, binds it and clears it (once a frame); called again
    // with the frame open, moves it into the depth target when what is queued now needs it.
    void openFrame(Renderer* renderer);
    bool _frameOpen = false, _frameInTarget = false;
    unsigned int _windowFramebuffer = 0;  // the framebuffer that stands for the window
    struct StatsPanel;
    StatsPanel* _statsPanel = nullptr;
    Color4F _clearColor{0, 0, 0, 1};  // the frame is cleared to it
    Projection _projection = Projection::DEFAULT;
    Projection _loadedProjection = Projection::CUSTOM;  // CUSTOM: none loaded yet
    Size _projectionSize;
    std::vector<Mat4> _modelViewStack{Mat4()}, _textureStack{Mat4()};
    std::vector<std::vector<Mat4>> _projectionStacks{std::vector<Mat4>{Mat4()}};
    std::vector<Mat4>& stackOf(MATRIX_STACK_TYPE type);
    std::chrono::steady_clock::time_point _lastUpdate;
    Clock _clock = &std::chrono::steady_clock::now;
};

} // namespace cc
