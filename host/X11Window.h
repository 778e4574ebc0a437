// The game window and its screen as the X server sees them, on a connection of our own:
// whether the window can be seen (mapped, not iconified, not wholly covered) and the
// screen's density.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

// A connection to the display named by `display` (DISPLAY when null), open while the object
// lives. An X server resets when its last client leaves and turns away connections made
// while it does: a connection that asks something before the window is open is held until
// the window's own is, so that closing it cannot leave the window without a display.
class X11Connection {
public:
    explicit X11Connection(const char* display = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Pixels per inch of the display: the Xft.dpi resource when it is set to a sane value,
    // else the default screen's pixels over its millimetres. 0 when the connection is not
    // open or neither tells.
    int pixelsPerInch() const;

private:
    void* _display = nullptr;
};

// Keeps the screen saver of `display` (an X Display*) from starting while `suspend` holds,
// through the X screen saver extension; the server lifts it when the connection closes.
// False (with a log line, once) when the server has no such extension.
bool x11SuspendScreenSaver(void* display, bool suspend);

// X11Connection(display).pixelsPerInch() on a connection of its own, closed on return.
int x11ScreenPixelsPerInch(const char* display = nullptr);
// The Xft.dpi value of a resource-manager text ("Xft.dpi:\t144\n..."); 0 when absent or not a
// number between 24 and 1200.
int xftDpiFromResources(const std::string& resources);

// Which of up to eight X connections (X Display*; null ones are skipped) have something for
// their event loops: events Xlib has taken into its queue already (a reply waited for reads
// the events that came before it), or bytes, a hang-up or an error waiting on the socket.
// One poll(2) for all of them, without waiting; nothing is asked of the X server. Bit i is
// connection i's; all bits are set when poll(2) fails, so that the loops look for themselves.
unsigned x11InputWaiting(std::initializer_list<void*> displays);
// Sends what Xlib holds of `display`'s requests (an X Display*; null does nothing).
void x11Flush(void* display);

// The X server going away, or another client destroying the game's window, ends the game in
// order instead of in Xlib's exit() (which runs the exit handlers while the game's threads
// still work). Every connection the host opens is guarded: when it breaks, one log line names
// the display, the frame loop is asked to stop, and Xlib marks the connection dead (its calls
// then return at once) instead of ending the process. Errors the server reports for requests
// are logged (once per kind) and the game goes on; an error about the game's own window, or
// its destruction, ends the game as a lost display does.
namespace x11_loss {
// What ended the window; NotLost while it is there.
enum class Cause { NotLost, DisplayLost, WindowDestroyed };
// The exit status of a game whose window went away: below the statuses of signals.
constexpr int kExitStatus = 1;
// Guards `display` (an X Display*; null does nothing). Installs the process's error handlers
// the first time.
void guardConnection(void* display);
// The game's window on the guarded connection `display`: errors naming `window` or
// `drawable` (its GLX drawable) mean it is gone.
void watchWindow(void* display, unsigned long window, unsigned long drawable);
// Puts the error handler back after a library set another (GLFW resets it to Xlib's default,
// which ends the process, after some of its calls). Cheap: one pointer swap.
void keepErrorHandler();
// Records that the window went away from `display` (an X Display*, or null for DISPLAY's), logs
// it once with the display's name and asks the frame loop to stop. Safe to call more than once
// and from an Xlib handler (it asks the server nothing); the first cause wins.
void noteLost(Cause cause, void* display);
Cause cause();
// For tests: forgets a recorded cause.
void resetForTest();
} // namespace x11_loss

// Watches one X window. Main thread only; poll() drains what the server reported.
class X11WindowWatch {
public:
    X11WindowWatch() = default;
    ~X11WindowWatch();
    X11WindowWatch(const X11WindowWatch&) = delete;
    X11WindowWatch& operator=(const X11WindowWatch&) = delete;

    // Starts watching `window` (an X window id) on the display named by DISPLAY; false when
    // no connection can be had.
    bool watch(unsigned long window);
    // Reads the events that arrived without waiting; true when the window's visibility
    // changed since the last call, with `visible` its new state.
    bool poll(bool& visible);
    bool isVisible() const { return _mapped && !_iconic && !_obscured; }
    // True once the server said the window was destroyed (another client may destroy it).
    bool destroyed() const { return _destroyed; }
    // Its own connection (an X Display*), null before watch().
    void* display() const { return _display; }

private:
    void* _display = nullptr;
    unsigned long _window = 0;
    unsigned long _wmState = 0;
    bool _mapped = true, _iconic = false, _obscured = false, _destroyed = false;
    bool _reported = true; // the last state poll() reported
};

// Shows a rectangle of a GL window's back buffer on the window without a swap, where the
// GL driver offers it (GLX_MESA_copy_sub_buffer): what the window shows outside the rectangle
// stays as it was. Main thread, with the window's context current.
class X11PartialPresent {
public:
    // `display` is the window's X Display*, `drawable` its GLX drawable. False (and nothing
    // to present with) when the driver has no such copy.
    bool open(void* display, unsigned long drawable);
    bool isOpen() const { return _copy != nullptr; }
    // The rectangle in GL's window coordinates (from the bottom-left corner).
    void present(int x, int y, int width, int height) const;

private:
    void* _display = nullptr;
    unsigned long _drawable = 0;
    void (*_copy)(void*, unsigned long, int, int, int, int) = nullptr;
};

// Puts pixels drawn on the CPU straight on a window, for windows whose visual is TrueColor of
// depth 24 in 32-bit pixels with red, green and blue in bits 16, 8 and 0 (0x00RRGGBB, the
// usual layout). Main thread, on the window's own connection (its requests stay in order
// with the GL driver's).
class X11WindowImage {
public:
    X11WindowImage() = default;
    ~X11WindowImage();
    X11WindowImage(const X11WindowImage&) = delete;
    X11WindowImage& operator=(const X11WindowImage&) = delete;

    // `display` is the window's X Display*, `window` its id. False (and nothing to put with)
    // for any other visual.
    bool open(void* display, unsigned long window);
    bool isOpen() const { return _gc != nullptr; }
    // `rows` rows of `width` pixels (0x00RRGGBB) at the window's top-left corner.
    void put(const uint32_t* pixels, int width, int rows);

private:
    void* _display = nullptr;
    unsigned long _window = 0;
    void* _visual = nullptr;
    void* _gc = nullptr;
};
