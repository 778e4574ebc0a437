// The game window and its screen as the X server sees them, on a connection of our own:
// whether the window can be seen (mapped, not iconified, not wholly covered) and the
// screen's density.
#pragma once
#include <string>

// Pixels per inch of the display named by `display` (DISPLAY when null): the Xft.dpi
// resource when it is set to a sane value, else the default screen's pixels over its
// millimetres. 0 when no display can be opened or neither tells.
int x11ScreenPixelsPerInch(const char* display = nullptr);
// The Xft.dpi value of a resource-manager text ("Xft.dpi:\t144\n..."); 0 when absent or not a
// number between 24 and 1200.
int xftDpiFromResources(const std::string& resources);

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

private:
    void* _display = nullptr;
    unsigned long _window = 0;
    unsigned long _wmState = 0;
    bool _mapped = true, _iconic = false, _obscured = false;
    bool _reported = true; // the last state poll() reported
};
