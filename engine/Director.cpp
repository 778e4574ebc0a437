// The frame loop: each frame runs the scheduler, the window events, the scene
// switch, and drains the autorelease pool.
#include "engine/Director.h"
#include "engine/Event.h"
#include "engine/GLView.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"

namespace cc {

static Director* s_director = nullptr;

Director* Director::getInstance() {
    if (!s_director) s_director = new Director();
    return s_director;
}

void Director::destroyInstance() {
    if (s_director) {
        // Purges while s_director is still set, so scene exit code that calls getInstance()
        // reaches this director and does not create a second one.
        s_director->purge();
        s_director->release();
        s_director = nullptr;
    }
}

Director::Director() : _scheduler(new Scheduler()), _eventDispatcher(new EventDispatcher()) {}

Director::~Director() {
    _eventDispatcher->release();
    _scheduler->release();
}

void Director::setOpenGLView(GLView* view) {
    if (view == _openGLView) return;
    // The new view is retained before the old one is released, and passing null just drops the
    // current view.
    if (view) view->retain();
    if (_openGLView) _openGLView->release();
    _openGLView = view;
}

Size Director::getWinSize() const {
    return _openGLView ? _openGLView->getDesignResolutionSize() : Size();
}

Vec2 Director::convertToGL(const Vec2& point) const {
    Size size = getWinSize();
    float zoom = _openGLView ? _openGLView->getFrameZoomFactor() : 1.0f;
    if (zoom <= 0) zoom = 1.0f;
    // Undoes the window zoom, then flips y. With zoom 2 and a design height of 320, the view point
    // (100, 40) becomes (50, 300).
    return Vec2(point.x / zoom, size.height - point.y / zoom);
}

Vec2 Director::convertToUI(const Vec2& point) const {
    Size size = getWinSize();
    return Vec2(point.x, size.height - point.y);
}

void Director::runWithScene(Scene* scene) {
    if (!scene || _runningScene) return;
    // Only queues the scene; it enters when mainLoop() next reaches setNextScene().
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
        // Swaps the top entry and leaves those below: with A, B on the stack, replacing by C gives
        // A, C, and a later pop returns to A.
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
    if (_runningScene) {
        // The old scene exits completely before the new one enters, so the two are not running at
        // the same time.
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        // A replaced scene is cleaned up; one still on the stack is not.
        if (!_sceneStack.contains(_runningScene)) _runningScene->cleanup();
        _runningScene->release();
    }
    _runningScene = _nextScene;
    _nextScene = nullptr;
    if (_runningScene) {
        // The director holds its own reference to the running scene, so popping or replacing it on
        // the stack cannot free it before its exit calls have run.
        _runningScene->retain();
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

void Director::mainLoop() {
    // A call to end() takes effect here, one frame later. Further frames return here too, with
    // purge() doing nothing, until reopen() clears the flags.
    if (_purgeRequested) {
        purge();
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (_firstFrame) {
        // No earlier timestamp counts on the first frame or after reopen(), so the idle time in
        // between does not reach the scheduler as one huge step.
        _deltaTime = 0;
        _firstFrame = false;
    } else {
        _deltaTime = std::chrono::duration<float>(now - _lastUpdate).count();
        if (_deltaTime < 0) _deltaTime = 0;
    }
    _lastUpdate = now;

    if (_openGLView) _openGLView->pollEvents();
    // Pausing stops scheduled callbacks alone; window events, scene switches and the pool drain go
    // on.
    if (!_paused) _scheduler->update(_deltaTime);
    if (_nextScene) setNextScene();
    ++_totalFrames;
    // Drained last, so objects autoreleased during the frame stay valid until its end.
    AutoreleasePool::getInstance()->clear();
}

void Director::reopen() {
    // purge() has dropped the view and the scenes, so the caller must set both again after
    // reopening.
    _purged = false;
    _purgeRequested = false;
    _firstFrame = true;
}

void Director::purge() {
    if (_purged) return;
    // Set before the exit callbacks run, so a nested purge returns at once.
    _purged = true;
    if (_runningScene) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
        _runningScene = nullptr;
    }
    _nextScene = nullptr;
    _sceneStack.clear();
    _scheduler->unscheduleAll();
    if (_openGLView) {
        _openGLView->end();
        _openGLView->release();
        _openGLView = nullptr;
    }
    AutoreleasePool::getInstance()->clear();
}

} // namespace cc
