// The director: scenes, the frame loop and the shared scheduler and dispatcher.
#pragma once
#include "engine/Ref.h"
#include "engine/Types.h"
#include "engine/Vector.h"
#include <chrono>

namespace cc {

class GLView;
class Scene;
class Scheduler;
class EventDispatcher;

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
    Size getVisibleSize() const { return getWinSize(); }
    // View coordinates (origin top-left) to GL coordinates (origin bottom-left).
    Vec2 convertToGL(const Vec2& point) const;
    Vec2 convertToUI(const Vec2& point) const;

    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    void pushScene(Scene* scene);
    void popScene();
    Scene* getRunningScene() const { return _runningScene; }

    void pause() { _paused = true; }
    void resume() { _paused = false; }
    bool isPaused() const { return _paused; }

    // Ends at the next frame: the scenes exit, the view closes.
    void end() { _purgeRequested = true; }
    bool isEnding() const { return _purgeRequested; }
    bool hasEnded() const { return _purged; }
    // Makes an ended director usable again (a new application run in the same process).
    void reopen();

    // One frame: scheduler, window events, scene switch, autorelease pool.
    void mainLoop();
    float getDeltaTime() const { return _deltaTime; }
    unsigned int getTotalFrames() const { return _totalFrames; }

private:
    Director();
    ~Director() override;
    void setNextScene();
    void purge();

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
    bool _firstFrame = true;
    std::chrono::steady_clock::time_point _lastUpdate;
};

} // namespace cc
