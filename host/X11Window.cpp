// The window's visibility and the screen's density from the X server.
#include "host/X11Window.h"
#include "engine/base/Log.h"
#include "engine/scene/Application.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <GL/glx.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Wraps the Xlib and GLX calls the host makes around its window: following whether it can be seen,
// reading the screen's density, polling several connections at once and drawing without a full
// swap. Connections opened here go to x11_loss::guardConnection right after XOpenDisplay, so a
// break reaches noteLost, which records the first cause and asks the frame loop to stop.
// X11WindowWatch needs watch() before poll(), and both drawing classes need a successful open()
// before they draw. Those two borrow the display they are given, while X11Connection and
// X11WindowWatch close their own.
constexpr int kMinDpi = 24, kMaxDpi = 1200;
constexpr long kIconicState = 3; // WM_STATE's state field, as window managers set it
} // namespace

bool x11SuspendScreenSaver(void* display, bool suspend) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy) return false;
    // The version test compares major first: 1.0 is turned away by its minor number, while 1.1 and
    // 2.0 pass.
    int event = 0, error = 0, major = 0, minor = 0;
    // Suspending came with version 1.1 of the extension.
    if (!XScreenSaverQueryExtension(dpy, &event, &error) || !XScreenSaverQueryVersion(dpy, &major, &minor) ||
        (major < 1 || (major == 1 && minor < 1))) {
        static bool told = false;
        if (!told) cc::log("window: the X server cannot hold its screen saver off; the screen may blank");
        told = true;
        return false;
    }
    XScreenSaverSuspend(dpy, suspend ? True : False);
    // The suspend call only queues a request in Xlib's buffer; without the flush it could sit
    // there until something else sends it.
    XFlush(dpy);
    return true;
}

// The first line that starts with the key decides, even when its value is unusable. For
// "Xft.dpi:\t144" strtod skips the tab and 144 is returned; a value of 1500 is over kMaxDpi and
// gives 0.
int xftDpiFromResources(const std::string& resources) {
    size_t start = 0;
    while (start < resources.size()) {
        size_t end = resources.find('\n', start);
        if (end == std::string::npos) end = resources.size();
        std::string line = resources.substr(start, end - start);
        start = end + 1;
        const char* key = "Xft.dpi:";
        if (line.compare(0, std::strlen(key), key) != 0) continue;
        const char* value = line.c_str() + std::strlen(key);
        char* after = nullptr;
        const double dpi = std::strtod(value, &after);
        // strtod leaves `after` at `value` when it finds no number. It also accepts "inf" and
        // "nan", which must not reach lround, whose result for them is unspecified.
        if (after == value || !std::isfinite(dpi)) return 0;
        const int rounded = static_cast<int>(std::lround(dpi));
        return rounded >= kMinDpi && rounded <= kMaxDpi ? rounded : 0;
    }
    return 0;
}

unsigned x11InputWaiting(std::initializer_list<void*> displays) {
    constexpr size_t kMost = 8;
    pollfd fds[kMost];
    // Maps a pollfd back to its connection's bit, since null and already waiting displays take no
    // pollfd. With {A, null, C} and events queued for A, C lands in fds[0] with slots[0] = 4; if
    // its socket is ready the result is 1 | 4 = 5.
    unsigned slots[kMost];
    unsigned waiting = 0, index = 0;
    nfds_t count = 0;
    for (void* display : displays) {
        if (index == kMost) break;
        // The index moves on before the null test, so a null display still uses up its bit and the
        // later ones keep their positions.
        const unsigned bit = 1u << index++;
        auto* dpy = static_cast<Display*>(display);
        if (!dpy) continue;
        // Xlib's own count: no read, no request.
        if (XEventsQueued(dpy, QueuedAlready) > 0) {
            waiting |= bit;
            continue;
        }
        fds[count] = pollfd{ConnectionNumber(dpy), POLLIN, 0};
        slots[count++] = bit;
    }
    if (count == 0) return waiting;
    // Three displays give (1 << 3) - 1 = 7. The cap at kMost keeps the mask to the connections the
    // loop could have looked at.
    if (poll(fds, count, 0) < 0) return (1u << std::min<size_t>(displays.size(), kMost)) - 1;
    for (nfds_t i = 0; i < count; ++i)
        if (fds[i].revents != 0) waiting |= slots[i];
    return waiting;
}

void x11Flush(void* display) {
    if (display) XFlush(static_cast<Display*>(display));
}

namespace x11_loss {
namespace {

std::atomic<int> s_cause{static_cast<int>(Cause::NotLost)};
Display* s_windowDisplay = nullptr;
unsigned long s_window = 0, s_drawable = 0;
constexpr size_t kErrorKindsLogged = 16;
// The resource id is not part of a kind, so the same refused request on many different resources
// is logged once.
struct ErrorKind {
    int error, major, minor;
};
ErrorKind s_loggedKinds[kErrorKindsLogged];
size_t s_loggedCount = 0;
bool s_moreKindsTold = false;

// Runs first when a connection breaks; Xlib has marked it dead. Nothing here may ask the
// server anything.
int onConnectionBroken(Display* display) {
    noteLost(Cause::DisplayLost, display);
    return 0;
}

// Replaces Xlib's exit(): returning leaves the connection dead, its calls returning at once,
// and the frame loop ends the game.
void onConnectionBrokenExit(Display*, void*) {}

int onRequestError(Display* display, XErrorEvent* error) {
    // Zero is left out because a watched id may itself be 0, and an error that carries no resource
    // would then look like one about the window.
    const bool aboutWindow = display == s_windowDisplay && error->resourceid != 0 &&
                             (error->resourceid == s_window || error->resourceid == s_drawable);
    // Other errors about the window, such as BadMatch, do not mean it is gone; they fall through
    // to the logging below.
    if (aboutWindow && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        noteLost(Cause::WindowDestroyed, display);
        return 0;
    }
    const ErrorKind kind{error->error_code, error->request_code, error->minor_code};
    for (size_t i = 0; i < s_loggedCount; ++i)
        if (s_loggedKinds[i].error == kind.error && s_loggedKinds[i].major == kind.major &&
            s_loggedKinds[i].minor == kind.minor)
            return 0;
    // Once the 16 slots are full, the next new kind produces the one closing line and later new
    // kinds are silent.
    if (s_loggedCount < kErrorKindsLogged) {
        s_loggedKinds[s_loggedCount++] = kind;
        cc::log("window: the X server refused a request (error %d, request %d.%d, resource 0x%lx); the game goes on",
                kind.error, kind.major, kind.minor, error->resourceid);
    } else if (!s_moreKindsTold) {
        s_moreKindsTold = true;
        cc::log("window: the X server refused more kinds of requests; they are no longer logged");
    }
    return 0;
}

} // namespace

void guardConnection(void* display) {
    auto* dpy = static_cast<Display*>(display);
    // The callers in this file pass on what XOpenDisplay returned, so a failed open arrives here
    // as null.
    if (!dpy) return;
    // These two handlers are process-wide, and the static makes the first call with a display
    // install them. Later calls do not set them again; putting the error handler back is
    // keepErrorHandler's work.
    static const bool handlers = [] {
        XSetIOErrorHandler(onConnectionBroken);
        XSetErrorHandler(onRequestError);
        return true;
    }();
    (void)handlers;
    // Unlike the handlers above, this one belongs to a single connection, so it is set on every
    // call.
    XSetIOErrorExitHandler(dpy, onConnectionBrokenExit, nullptr);
}

void watchWindow(void* display, unsigned long window, unsigned long drawable) {
    s_windowDisplay = static_cast<Display*>(display);
    s_window = window;
    s_drawable = drawable;
}

void keepErrorHandler() {
    // Does nothing until watchWindow has recorded a display.
    if (s_windowDisplay) XSetErrorHandler(onRequestError);
}

void noteLost(Cause cause, void* connection) {
    int expected = static_cast<int>(Cause::NotLost);
    // The exchange succeeds only while the cause is still NotLost. If the connection breaks after
    // WindowDestroyed was recorded, the second call returns here, with no second log line or stop
    // request.
    if (!s_cause.compare_exchange_strong(expected, static_cast<int>(cause))) return;
    // The name Xlib keeps: reading it asks the server nothing.
    const char* name = connection ? DisplayString(static_cast<Display*>(connection)) : std::getenv("DISPLAY");
    const char* display = name && *name ? name : "(unnamed)";
    if (cause == Cause::DisplayLost)
        cc::log("window: the connection to the X display %s was lost; the game ends", display);
    else
        cc::log("window: the game's window on the X display %s was destroyed by another program; the game ends",
                display);
    cc::Application::requestStop();
}

Cause cause() { return static_cast<Cause>(s_cause.load()); }

void resetForTest() {
    // The handlers and the remembered error kinds stay, so a kind logged before the reset is still
    // silent after it.
    s_cause.store(static_cast<int>(Cause::NotLost));
    s_windowDisplay = nullptr;
    s_window = s_drawable = 0;
}

} // namespace x11_loss

X11Connection::X11Connection(const char* display) : _display(XOpenDisplay(display)) {
    x11_loss::guardConnection(_display);
}

X11Connection::~X11Connection() {
    if (_display) XCloseDisplay(static_cast<Display*>(_display));
}

int X11Connection::pixelsPerInch() const {
    auto* display = static_cast<Display*>(_display);
    if (!display) return 0;
    int dpi = 0;
    // Xlib fetched this string when the connection opened and keeps ownership of it: it is not
    // freed here, and later changes to the resources do not show on this connection.
    if (const char* resources = XResourceManagerString(display)) dpi = xftDpiFromResources(resources);
    if (dpi == 0) {
        const int screen = DefaultScreen(display);
        const int pixels = DisplayWidth(display, screen), millimetres = DisplayWidthMM(display, screen);
        if (pixels > 0 && millimetres > 0) {
            // 25.4 millimetres make an inch: 1920 pixels over 508 mm give 1920 * 25.4 / 508 = 96.
            // The test above keeps a screen that reports no size from dividing by zero.
            const int measured = static_cast<int>(std::lround(pixels * 25.4 / millimetres));
            if (measured >= kMinDpi && measured <= kMaxDpi) dpi = measured;
        }
    }
    return dpi;
}

int x11ScreenPixelsPerInch(const char* display) { return X11Connection(display).pixelsPerInch(); }

X11WindowWatch::~X11WindowWatch() {
    if (_display) XCloseDisplay(static_cast<Display*>(_display));
}

bool X11WindowWatch::watch(unsigned long window) {
    // A second call reuses the open connection and only changes which window is watched.
    if (!_display) {
        _display = XOpenDisplay(nullptr);
        x11_loss::guardConnection(_display);
    }
    auto* display = static_cast<Display*>(_display);
    if (!display || !window) return false;
    _window = window;
    _wmState = XInternAtom(display, "WM_STATE", False);
    // Every client may select these on any window; the window's owner keeps its own.
    XSelectInput(display, window, StructureNotifyMask | VisibilityChangeMask | PropertyChangeMask);
    XWindowAttributes attributes;
    // Read after the events are selected, so a map or unmap in between still arrives as an event;
    // the other order could miss it. If the call fails, _mapped keeps its value.
    if (XGetWindowAttributes(display, window, &attributes)) _mapped = attributes.map_state != IsUnmapped;
    // Counts the present state as already reported, so poll() stays quiet until it differs.
    _reported = isVisible();
    XFlush(display);
    return true;
}

// Drains the whole queue and then compares once: a window hidden and shown again within one batch
// reports no change. `visible` is written only when the result is true.
bool X11WindowWatch::poll(bool& visible) {
    auto* display = static_cast<Display*>(_display);
    if (!display || !_window) return false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify: _mapped = true; break;
        case DestroyNotify:
            // Sets only the flag behind destroyed(); isVisible() does not take it into account.
            if (event.xdestroywindow.window == _window) _destroyed = true;
            break;
        case UnmapNotify: _mapped = false; break;
        // A partly covered window still counts as visible.
        case VisibilityNotify: _obscured = event.xvisibility.state == VisibilityFullyObscured; break;
        case PropertyNotify:
            if (event.xproperty.atom == _wmState) {
                // A window manager iconifies by setting WM_STATE's first field to IconicState.
                Atom type = None;
                int format = 0;
                unsigned long count = 0, left = 0;
                unsigned char* data = nullptr;
                // Cleared first, so a property that was deleted or cannot be read means not
                // iconified.
                _iconic = false;
                if (XGetWindowProperty(display, _window, _wmState, 0, 2, False, AnyPropertyType, &type, &format, &count,
                                       &left, &data) == Success &&
                    data && format == 32 && count >= 1)
                    _iconic = reinterpret_cast<long*>(data)[0] == kIconicState;
                // Xlib allocated the data, so it is freed even when its format or count was not
                // usable.
                if (data) XFree(data);
            }
            break;
        default: break;
        }
    }
    if (isVisible() == _reported) return false;
    _reported = visible = isVisible();
    return true;
}

bool X11PartialPresent::open(void* display, unsigned long drawable) {
    // Cleared first, so a failed reopening leaves isOpen() false instead of keeping the earlier
    // copy function.
    _copy = nullptr;
    auto* dpy = static_cast<Display*>(display);
    if (!dpy || !drawable) return false;
    const char* extensions = glXQueryExtensionsString(dpy, DefaultScreen(dpy));
    if (!extensions) return false;
    // A whole word of the list, not a prefix of a longer name.
    const std::string list = std::string(" ") + extensions + " ";
    if (list.find(" GLX_MESA_copy_sub_buffer ") == std::string::npos) return false;
    // The extension list has to be checked before this, because the lookup may return a non-null
    // pointer even for a function the driver does not support.
    auto copy = glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA"));
    if (!copy) return false;
    _display = display;
    _drawable = drawable;
    _copy = reinterpret_cast<void (*)(void*, unsigned long, int, int, int, int)>(copy);
    return true;
}

void X11PartialPresent::present(int x, int y, int width, int height) const {
    if (_copy && width > 0 && height > 0) _copy(_display, _drawable, x, y, width, height);
}

X11WindowImage::~X11WindowImage() {
    // The graphics context is freed on the borrowed display, so that connection must still be open
    // when this object is destroyed.
    if (_gc) XFreeGC(static_cast<Display*>(_display), static_cast<GC>(_gc));
}

bool X11WindowImage::open(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    // An object opens once: a further call returns false and leaves the existing window and
    // context in use.
    if (_gc || !dpy || !window) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes) || !attributes.visual) return false;
    const Visual* visual = attributes.visual;
    if (attributes.depth != 24 || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF)
        return false;
    // Depth 24 must travel as 32-bit pixels.
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count);
    // Stays false when the list is null or has no entry for depth 24, so open() then refuses the
    // window.
    bool thirtyTwo = false;
    for (int i = 0; formats && i < count; ++i)
        if (formats[i].depth == 24) thirtyTwo = formats[i].bits_per_pixel == 32;
    if (formats) XFree(formats);
    if (!thirtyTwo) return false;
    // Created only after every check has passed, since a non-null _gc is what isOpen() and put()
    // go by.
    _gc = XCreateGC(dpy, window, 0, nullptr);
    if (!_gc) return false;
    _display = display;
    _window = window;
    _visual = attributes.visual;
    return true;
}

void X11WindowImage::put(const uint32_t* pixels, int width, int rows) {
    auto* dpy = static_cast<Display*>(_display);
    if (!_gc || !pixels || width <= 0 || rows <= 0) return;
    // The image borrows the pixels; in this host's byte order (Xlib swaps for the server).
    XImage* image = XCreateImage(dpy, static_cast<Visual*>(_visual), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)), static_cast<unsigned>(width),
                                 static_cast<unsigned>(rows), 32, width * 4);
    if (!image) return;
    // On a little-endian host the lowest byte is stored first, so the first byte of this 1 reads
    // as 1; on a big-endian host it reads as 0.
    const uint32_t probe = 1;
    image->byte_order = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst;
    // Xlib has taken the pixels by the time this returns, so the caller may reuse its buffer after
    // put().
    XPutImage(dpy, _window, static_cast<GC>(_gc), image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(rows));
    image->data = nullptr; // not Xlib's to free
    XDestroyImage(image);
    XFlush(dpy);
}
