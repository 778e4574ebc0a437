// Headless view: window state, the design-resolution fit, drawing state, touches and the window-event queue.
#include "engine/scene/GLView.h"
#include "engine/scene/Director.h"
#include "engine/scene/Events.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/IMEDispatcher.h"
#include "engine/scene/Node.h"
#include "engine/scene/Touch.h"
#include "engine/scene/Scene.h"
#include "engine/render/GLState.h"
#include "engine/render/OffscreenContext.h"
#include "engine/base/Log.h"
#include <GL/glew.h>
#include <algorithm>
#include <cmath>

namespace cc {

// Runs a view without a real window: it fits a design size into the frame, drives GL viewport and
// scissor from design points, and turns injected input into dispatched events. Setting a frame or
// design size recomputes the scales and _viewPortRect, which drawing uses to go from points to
// frame units and input uses to go back. The inject methods just queue; pollEvents empties the
// queues and calls the handlers, window events first. An offscreen context is optional, and
// without a current context the drawing state is still recorded.
static GLContextAttrs s_attrs;

void GLView::setGLContextAttrs(GLContextAttrs& attrs) { s_attrs = attrs; }
GLContextAttrs GLView::getGLContextAttrs() { return s_attrs; }

GLView::GLView() = default;

GLView::~GLView() {
    // The map holds the reference each Touch got from new, so touches still down when the view
    // goes away are released here.
    for (auto& entry : _touches) entry.second->release();
}

// The fence belongs to the offscreen context, so it is dropped before that context is reset. The
// view object itself lives on.
void GLView::end() {
    _shouldClose = true;
    dropFrameFence();
    _offscreen.reset();
}

void GLView::dropFrameFence() {
    // glDeleteSync is a function pointer loaded by GLEW and is null where sync objects are not
    // supported. The handle is cleared in every case, so a later swap cannot wait on an old one.
    if (_frameFence && _offscreen && glDeleteSync) glDeleteSync(static_cast<GLsync>(_frameFence));
    _frameFence = nullptr;
}

// An offscreen context has no swap to pace it: flushed frames would pile up in a software
// rasteriser (memory and frame times growing with the queue). So at most one frame is in
// flight: each swap waits for the frame before it to be done, then fences its own.
void GLView::swapBuffers() {
    // Counted before the early return, so swaps add up without an offscreen context too.
    ++_swaps;
    if (!_offscreen) return;
    // Fencing needs all three functions; if one is missing, the frame is flushed without any wait.
    if (!glFenceSync || !glClientWaitSync || !glDeleteSync) {
        glFlush();
        return;
    }
    if (_frameFence) {
        GLsync previous = static_cast<GLsync>(_frameFence);
        constexpr GLuint64 kWaitStepNs = 1000000000ull;  // in steps, so a lost context cannot hang us
        // 30 steps of one second: a frame that does not finish holds the swap for about 30
        // seconds, then drawing goes on.
        for (int step = 0; step < 30; ++step) {
            const GLenum state = glClientWaitSync(previous, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitStepNs);
            // A timeout is the one result worth another step. Both a finished fence and a failed
            // wait leave the loop.
            if (state != GL_TIMEOUT_EXPIRED) break;
        }
        glDeleteSync(previous);
    }
    _frameFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the commands and the new fence on their way, so that the fence can be reached before
    // the next swap waits for it.
    glFlush();
}

// Can be called again: an existing offscreen context counts as success. It refuses while another
// GL context is current, and returns false if the creation fails.
bool GLView::openOffscreenContext() {
    if (_offscreen) return true;
    if (GL::hasContext()) {
        cc::log("view: another GL context is current; no offscreen context is made");
        return false;
    }
    const int width = static_cast<int>(std::lround(_frameSize.width));
    const int height = static_cast<int>(std::lround(_frameSize.height));
    _offscreen = OffscreenContext::create(width, height);
    return _offscreen != nullptr;
}

unsigned int GLView::getOffscreenFramebuffer() const { return _offscreen ? _offscreen->getFramebuffer() : 0; }

Size GLView::getFramebufferSize() const {
    // The offscreen buffer reports its real size; otherwise the size is worked out from the frame
    // and the framebuffer scale, rounded to whole pixels.
    if (_offscreen) return Size(static_cast<float>(_offscreen->getWidth()), static_cast<float>(_offscreen->getHeight()));
    const float scale = getFramebufferScale();
    return Size(std::round(_frameSize.width * scale), std::round(_frameSize.height * scale));
}

void GLView::setFrameSize(float width, float height) {
    _frameSize = Size(width, height);
    if (_offscreen)
        _offscreen->resize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    // With no design size chosen yet, the first frame size is taken, which gives a scale of 1.
    // Later frame changes keep that design and change the scale.
    if (_designSize.width == 0 && _designSize.height == 0) _designSize = _frameSize;
    updateDesignResolutionSize();
}

void GLView::setDesignResolutionSize(float width, float height, int policy) {
    // Written as a negated test so that NaN is turned away along with zero and negative sizes.
    if (!(width > 0) || !(height > 0)) return; // no size to fit
    _designSize = Size(width, height);
    // The policy arrives as a plain int; a value outside the known range becomes UNKNOWN and is
    // not cast blindly.
    _policy = policy >= 0 && policy < static_cast<int>(ResolutionPolicy::UNKNOWN) ? static_cast<ResolutionPolicy>(policy)
                                                                                 : ResolutionPolicy::UNKNOWN;
    updateDesignResolutionSize();
}

void GLView::updateDesignResolutionSize() {
    // A zero size would lead to a zero scale or a division by zero, so the previous fit stays in
    // place.
    if (_frameSize.width <= 0 || _frameSize.height <= 0 || _designSize.width <= 0 || _designSize.height <= 0) return;
    if (_policy == ResolutionPolicy::UNKNOWN) {
        // The design fills the frame: points scale to it as they are drawn.
        _scaleX = _frameSize.width / _designSize.width;
        _scaleY = _frameSize.height / _designSize.height;
        _viewPortRect = Rect(0, 0, _frameSize.width, _frameSize.height);
        return;
    }
    _scaleX = _frameSize.width / _designSize.width;
    _scaleY = _frameSize.height / _designSize.height;
    switch (_policy) {
    // The larger scale covers the frame and lets the design overflow. A 480x480 design in a
    // 960x640 frame has scales 2 and 1.33; taking 2 makes it 960x960, with 160 cut off at top and
    // bottom.
    case ResolutionPolicy::NO_BORDER: _scaleX = _scaleY = std::max(_scaleX, _scaleY); break;
    // The smaller scale keeps the whole design visible and leaves bars. The same 480x480 design at
    // 1.33 becomes 640x640, with 160 free on each side.
    case ResolutionPolicy::SHOW_ALL: _scaleX = _scaleY = std::min(_scaleX, _scaleY); break;
    case ResolutionPolicy::FIXED_HEIGHT:
        _scaleX = _scaleY;
        // The design width follows the frame: design height 320 in a 1280x640 frame gives scale 2
        // and width 640. This overwrites the requested width, but a later refit starts from the
        // height, which is unchanged. Rounding up avoids an uncovered strip.
        _designSize.width = std::ceil(_frameSize.width / _scaleX);
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        _scaleY = _scaleX;
        _designSize.height = std::ceil(_frameSize.height / _scaleY);
        break;
    default: break;
    }
    const float width = _designSize.width * _scaleX;
    const float height = _designSize.height * _scaleY;
    // Centres the scaled design. The origin is negative when the design is larger than the frame,
    // as with NO_BORDER.
    _viewPortRect = Rect((_frameSize.width - width) / 2, (_frameSize.height - height) / 2, width, height);
}

Size GLView::getVisibleSize() const {
    // With NO_BORDER part of the design lies outside the frame, so the visible part is the frame
    // in design points: 960x640 at scale 2 gives 480x320.
    if (_policy == ResolutionPolicy::NO_BORDER) return Size(_frameSize.width / _scaleX, _frameSize.height / _scaleY);
    return _designSize;
}

Vec2 GLView::getVisibleOrigin() const {
    // Half of what is cut off on each axis: for a 480x480 design showing 480x320 the origin is (0,
    // 80). The other policies start at (0, 0).
    if (_policy == ResolutionPolicy::NO_BORDER)
        return Vec2((_designSize.width - _frameSize.width / _scaleX) / 2,
                    (_designSize.height - _frameSize.height / _scaleY) / 2);
    return Vec2();
}

Rect GLView::getVisibleRect() const {
    const Vec2 origin = getVisibleOrigin();
    const Size size = getVisibleSize();
    return Rect(origin.x, origin.y, size.width, size.height);
}

bool GLView::setContentScaleFactor(float scaleFactor) {
    // The scales are divisors in the input and scissor conversions, so zero, negative and NaN
    // values are refused. The next refit overwrites the value set here.
    if (!(scaleFactor > 0)) return false;
    _scaleX = _scaleY = scaleFactor;
    return true;
}

namespace {
// A rectangle of frame points in the drawn frame's whole pixels.
void framePixels(const Rect& r, float scale, int out[4]) {
    // Position and size are rounded separately, so the far edge can differ by a pixel from its own
    // rounding: x 10.4 with width 10.4 gives 10 and 10, although the edge at 20.8 would round to
    // 21.
    out[0] = static_cast<int>(std::lround(r.origin.x * scale));
    out[1] = static_cast<int>(std::lround(r.origin.y * scale));
    out[2] = static_cast<int>(std::lround(r.size.width * scale));
    out[3] = static_cast<int>(std::lround(r.size.height * scale));
}
} // namespace

void GLView::setViewPortInPoints(float x, float y, float w, float h) {
    // Kept in frame units, before the framebuffer scale, and stored even when there is no context
    // to apply it to.
    _lastViewPort = Rect(x * _scaleX + _viewPortRect.origin.x, y * _scaleY + _viewPortRect.origin.y, w * _scaleX,
                         h * _scaleY);
    if (!GL::hasContext()) return;
    int px[4];
    framePixels(_lastViewPort, getFramebufferScale(), px);
    GL::setViewport(px[0], px[1], px[2], px[3]);
}

void GLView::setScissorInPoints(float x, float y, float w, float h) {
    _scissorRect = Rect(x * _scaleX + _viewPortRect.origin.x, y * _scaleY + _viewPortRect.origin.y, w * _scaleX,
                        h * _scaleY);
    if (!GL::hasContext()) return;
    int px[4];
    framePixels(_scissorRect, getFramebufferScale(), px);
    // Keeps the current on/off state, since this call changes just the box. Negative sizes are
    // raised to 0 because GL rejects them.
    GL::setScissor(GL::Scissor{GL::scissor().test, px[0], px[1], std::max(px[2], 0), std::max(px[3], 0)});
}

void GLView::setScissorEnabled(bool enabled) {
    _scissorEnabled = enabled;
    if (!GL::hasContext()) return;
    // Starts from the current scissor, so its box survives the switch.
    GL::Scissor scissor = GL::scissor();
    scissor.test = enabled;
    GL::setScissor(scissor);
}

bool GLView::isScissorEnabled() const {
    // With a context the GL state is the one to believe, as other code may have changed it; the
    // member answers when there is none.
    if (GL::hasContext()) return GL::scissor().test;
    return _scissorEnabled;
}

// Undoes the conversion of setScissorInPoints. It uses the present scales, so after a refit the
// same stored box gives different points.
Rect GLView::getScissorRect() const {
    return Rect((_scissorRect.origin.x - _viewPortRect.origin.x) / _scaleX,
                (_scissorRect.origin.y - _viewPortRect.origin.y) / _scaleY, _scissorRect.size.width / _scaleX,
                _scissorRect.size.height / _scaleY);
}

void GLView::renderScene(Scene* scene, Renderer* renderer) {
    if (!scene) return;
    // A null renderer means the Director's own one.
    scene->render(renderer ? renderer : Director::getInstance()->getRenderer(), Mat4::IDENTITY);
}

void GLView::injectTouchEvent(TouchPhase phase, const std::vector<TouchPoint>& points) {
    PendingInput input{PendingInput::Kind::Touch};
    input.phase = phase;
    input.points = points;
    queueInput(std::move(input));
}

void GLView::queueInput(PendingInput&& input) {
    // The lock covers just the append, so input can be queued from another thread while pollEvents
    // works on the batch it has taken.
    std::lock_guard<std::mutex> lock(_eventMutex);
    _pendingInput.push_back(std::move(input));
}

void GLView::injectMouseEvent(const MouseInput& mouse) {
    PendingInput input{PendingInput::Kind::Mouse};
    input.mouse = mouse;
    queueInput(std::move(input));
}

void GLView::injectKeyEvent(int keyCode, bool pressed) {
    PendingInput input{PendingInput::Kind::Key};
    input.keyCode = keyCode;
    input.pressed = pressed;
    queueInput(std::move(input));
}

void GLView::injectIMEText(const std::string& text) {
    PendingInput input{PendingInput::Kind::ImeText};
    input.text = text;
    queueInput(std::move(input));
}

void GLView::injectIMEDeleteBackward() { queueInput(PendingInput{PendingInput::Kind::ImeDelete}); }

void GLView::injectIMEEditingKey(int key) {
    // Drops keys outside Left to Escape here, because pollEvents later casts the number back to
    // IMEEditingKey without a check.
    if (key < static_cast<int>(IMEEditingKey::Left) || key > static_cast<int>(IMEEditingKey::Escape)) return;
    PendingInput input{PendingInput::Kind::ImeKey};
    input.keyCode = key;
    queueInput(std::move(input));
}

void GLView::handleMouse(const MouseInput& input) {
    static const EventMouse::MouseEventType kTypes[] = {
        EventMouse::MouseEventType::MOUSE_DOWN, EventMouse::MouseEventType::MOUSE_UP,
        EventMouse::MouseEventType::MOUSE_MOVE, EventMouse::MouseEventType::MOUSE_SCROLL};
    // The table is indexed by the input kind, so its order must match MouseInput::Kind: down, up,
    // move, scroll.
    EventMouse event(kTypes[static_cast<int>(input.kind)]);
    // Frame position to design points, the reverse of the viewport conversion. With origin x 160
    // and scale 1.33, a cursor at x 480 becomes 240.
    const Vec2 cursor((input.x - _viewPortRect.origin.x) / _scaleX, (input.y - _viewPortRect.origin.y) / _scaleY);
    event.setCursorPosition(_cursor.x, _cursor.y); // the previous position, so the event has a delta
    event.setCursorPosition(cursor.x, cursor.y);
    _cursor = cursor;
    event.setMouseButton(input.button);
    if (input.kind == MouseInput::Kind::Scroll) event.setScrollData(input.scrollX, input.scrollY);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void GLView::handleKey(int keyCode, bool pressed) {
    // Any int is accepted; the enum has int as its underlying type, so an unlisted number passes
    // through unchanged.
    EventKeyboard event(static_cast<EventKeyboard::KeyCode>(keyCode), pressed);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

// Turns one batch of points into a single EventTouch. _touches maps each point id to its Touch
// from Began until Ended or Cancelled, and points that do not fit that order are left out.
void GLView::handleTouches(TouchPhase phase, const std::vector<TouchPoint>& points) {
    std::vector<Touch*> touches;
    for (const TouchPoint& p : points) {
        auto it = _touches.find(p.id);
        if (phase == TouchPhase::Began) {
            if (it != _touches.end()) continue; // already down
            // The map owns this first reference; it is given back when the touch ends or in the
            // destructor.
            it = _touches.emplace(p.id, new Touch()).first;
        } else if (it == _touches.end()) {
            continue; // never began
        }
        const float x = (p.x - _viewPortRect.origin.x) / _scaleX;
        const float y = (p.y - _viewPortRect.origin.y) / _scaleY;
        it->second->setTouchInfo(static_cast<int>(p.id), x, y, p.force, p.maxForce);
        it->second->retain(); // kept for the dispatch even when the touch ends
        touches.push_back(it->second);
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
            // Removed before the dispatch, so getAllTouches called from a listener no longer lists
            // an ended touch, and the same id can begin anew.
            it->second->release();
            _touches.erase(it);
        }
    }
    if (touches.empty()) return;
    EventTouch event;
    // A cast by number, so TouchPhase and EventTouch::EventCode must keep the same order.
    event.setEventCode(static_cast<EventTouch::EventCode>(phase));
    event.setTouches(touches);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    // Balances the retain made for each entry of the list; a touch that ended may be destroyed
    // here.
    for (Touch* t : touches) t->release();
}

// The pointers come without a reference: retain a touch to keep it beyond its end.
std::vector<Touch*> GLView::getAllTouches() const {
    std::vector<Touch*> all;
    for (const auto& entry : _touches) all.push_back(entry.second);
    return all;
}

void GLView::injectWindowEvent(const WindowEvent& event) {
    std::lock_guard<std::mutex> lock(_eventMutex);
    _pending.push_back(event);
}

void GLView::pollEvents() {
    std::vector<WindowEvent> events;
    std::vector<PendingInput> input;
    {
        std::lock_guard<std::mutex> lock(_eventMutex);
        // Both queues are taken in one go and the lock is let go before any handler runs. A
        // handler may therefore inject more events without deadlock; those wait for the next poll.
        events.swap(_pending);
        input.swap(_pendingInput);
    }
    for (const WindowEvent& e : events) {
        // A handler takes over completely, closing included: once one is set, it has to call end()
        // itself if the view should close.
        if (_handler)
            _handler(e);
        else if (e.kind == WindowEvent::Kind::Close)
            end();
    }
    // Runs after the window events, so positions are converted with a fit that a resize in the
    // same poll has already updated.
    for (const PendingInput& i : input) {
        switch (i.kind) {
        case PendingInput::Kind::Touch: handleTouches(i.phase, i.points); break;
        case PendingInput::Kind::Mouse: handleMouse(i.mouse); break;
        case PendingInput::Kind::Key: handleKey(i.keyCode, i.pressed); break;
        case PendingInput::Kind::ImeText: IMEDispatcher::sharedDispatcher()->dispatchInsertText(i.text); break;
        case PendingInput::Kind::ImeDelete: IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward(); break;
        case PendingInput::Kind::ImeKey:
            IMEDispatcher::sharedDispatcher()->dispatchEditingKey(static_cast<IMEEditingKey>(i.keyCode));
            break;
        }
    }
}

GLViewImpl* GLViewImpl::create(const std::string& viewName) {
    return createWithRect(viewName, Rect(0, 0, 960, 640));
}

GLViewImpl* GLViewImpl::createWithFullScreen(const std::string& viewName) {
    // Headless: the "screen" is the default frame.
    return createWithRect(viewName, Rect(0, 0, 960, 640));
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor,
                                       bool resizable) {
    auto* view = new GLViewImpl();
    view->_viewName = viewName;
    view->_zoom = frameZoomFactor;
    view->_resizable = resizable;
    // Also sets up the first design size and the scales, so the view is usable before
    // setDesignResolutionSize is called.
    view->setFrameSize(rect.size.width, rect.size.height);
    view->autorelease();
    return view;
}

void GLView::setIMEKeyboardState(bool open) {
    const bool changed = _imeOpen != open;
    _imeOpen = open;
    IMEDispatcher* ime = IMEDispatcher::sharedDispatcher();
    // Closing is reported on every call, even if the keyboard was already closed, while opening is
    // reported just on a change. _imeOpen is updated first, so code called from here sees the new
    // state.
    if (!open)
        ime->keyboardClosed();
    else if (changed)
        ime->keyboardOpened();
}

} // namespace cc
