// Pointer and keys pressed through XTEST, as another X client (a person's devices) would.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Pointer and keys through XTEST, on a connection of its own.
class FakeDevices {
public:
    FakeDevices() : _display(XOpenDisplay(nullptr)) {}
    ~FakeDevices() {
        if (_display) XCloseDisplay(_display);
    }
    bool ok() const {
        int event = 0, error = 0, major = 0, minor = 0;
        return _display && XTestQueryExtension(_display, &event, &error, &major, &minor);
    }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(_display, -1, x, y, CurrentTime);
        XSync(_display, False);
    }
    void click(int x, int y) {
        moveTo(x, y);
        XTestFakeButtonEvent(_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(_display, 1, False, CurrentTime);
        XSync(_display, False);
    }
    void button(int x, int y, bool down) {
        moveTo(x, y);
        XTestFakeButtonEvent(_display, 1, down ? True : False, CurrentTime);
        XSync(_display, False);
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(_display, keycodeFor(sym), down ? True : False, CurrentTime);
        XSync(_display, False);
    }
    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }

private:
    // A keysym the keyboard map lacks ("é" on a US map) is put on a spare key first.
    KeyCode keycodeFor(KeySym sym) {
        KeyCode code = XKeysymToKeycode(_display, sym);
        if (code) return code;
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(_display, &minCode, &maxCode);
        KeySym* map = XGetKeyboardMapping(_display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        for (int c = maxCode; c >= minCode && !code; --c) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                if (map[(c - minCode) * perCode + i] != NoSymbol) empty = false;
            if (empty) code = static_cast<KeyCode>(c);
        }
        XFree(map);
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(_display, code, 2, both, 1);
        XSync(_display, False);
        return code;
    }
    Display* _display;
};
