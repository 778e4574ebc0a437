// Reading the X clipboard: the selection is converted into a property of a hidden
// window of our own connection, then read whole or, for large texts, in the owner's
// increments; every wait polls the connection against one deadline.
#include "host/X11Clipboard.h"
#include "engine/base/Log.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The range the byte after a lead byte must lie in, and how many continuation bytes
// the lead byte asks for; 0 for a byte that cannot begin a sequence.
int sequenceAfter(unsigned char lead, unsigned char& low, unsigned char& high) {
    low = 0x80;
    high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead == 0xE0) low = 0xA0;            // no overlong three-byte forms
    else if (lead == 0xED) high = 0x9F;      // no surrogates
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead == 0xF0) low = 0x90;            // no overlong four-byte forms
    else if (lead == 0xF4) high = 0x8F;      // nothing above U+10FFFF
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

using Clock = std::chrono::steady_clock;

} // namespace

std::string repairUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n && p[i] != 0) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        unsigned char low = 0, high = 0;
        const int need = sequenceAfter(p[i], low, high);
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < n && p[j] >= low && p[j] <= high) {
            ++j;
            ++got;
            low = 0x80;
            high = 0xBF;
        }
        if (need > 0 && got == need) out.append(bytes, i, j - i);
        else out += kReplacement;
        i = j;
    }
    return out;
}

std::string latin1ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c == 0) break;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct X11ClipboardReader::Connection {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, utf8 = 0, incr = 0, property = 0;

    // Waits for the next event of `type` on the window that passes `match`, until `deadline`.
    template <typename Match>
    bool waitFor(int type, Clock::time_point deadline, XEvent& event, Match match) {
        for (;;) {
            while (XCheckTypedWindowEvent(display, window, type, &event))
                if (match(event)) return true;
            const Clock::time_point now = Clock::now();
            if (now >= deadline) return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
        }
    }

    bool waitForNewValue(Clock::time_point deadline) {
        XEvent event;
        return waitFor(PropertyNotify, deadline, event, [&](const XEvent& e) {
            return e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        });
    }

    // The property's type, format and size without reading it.
    bool inspect(Atom& type, int& format, unsigned long& size) {
        unsigned long items = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                              &items, &size, &data);
        if (data) XFree(data);
        return status == Success;
    }

    // Reads and deletes the property: `size` bytes of 8-bit data.
    bool take(unsigned long size, std::string& out) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, property, 0, static_cast<long>((size + 3) / 4), True,
                                              AnyPropertyType, &type, &format, &items, &after, &data);
        const bool ok = status == Success && format == 8 && after == 0;
        if (ok && data) out.append(reinterpret_cast<const char*>(data), items);
        if (data) XFree(data);
        return ok;
    }

    // The answer to a conversion; false (logged) when it is over the limit or late.
    bool readAnswer(Clock::time_point deadline, Atom& type, std::string& text) {
        int format = 0;
        unsigned long size = 0;
        if (!inspect(type, format, size)) return refused("its answer cannot be read");
        if (type != incr) {
            if (format != 8) return refused("its answer is not 8-bit text");
            if (size > kMaxBytes) return overLimit(size);
            return take(size, text) || refused("its answer cannot be read");
        }
        // Increments: deleting the property asks for the next one; an empty one ends the text.
        XDeleteProperty(display, window, property);
        XFlush(display);
        for (;;) {
            if (!waitForNewValue(deadline)) return late();
            if (!inspect(type, format, size)) return refused("a part of its answer cannot be read");
            if (type == None) continue; // the notice of an earlier value (the increments' announcement)
            if (format != 8) return refused("a part of its answer is not 8-bit text");
            if (size == 0) {
                XDeleteProperty(display, window, property);
                XFlush(display);
                return true;
            }
            if (text.size() + size > kMaxBytes) {
                XDeleteProperty(display, window, property);
                XFlush(display);
                return overLimit(text.size() + size);
            }
            if (!take(size, text)) return refused("a part of its answer cannot be read");
            XFlush(display);
        }
    }

    static bool overLimit(unsigned long size) {
        cc::log("clipboard: the text offered (%lu bytes or more) is over the %zu-byte limit; read as empty", size,
                kMaxBytes);
        return false;
    }
    static bool late() { return refused("it did not hand its text over in time"); }
    static bool refused(const char* why) {
        cc::log("clipboard: the clipboard's owner is not read: %s; read as empty", why);
        return false;
    }
};

X11ClipboardReader::~X11ClipboardReader() {
    if (!_x) return;
    XDestroyWindow(_x->display, _x->window);
    XCloseDisplay(_x->display);
    delete _x;
}

bool X11ClipboardReader::connect() {
    if (_x) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        // Tried again at the next use; said once.
        if (!_openFailureLogged) cc::log("clipboard: the display cannot be opened; the clipboard reads as empty");
        _openFailureLogged = true;
        return false;
    }
    _x = new Connection;
    _x->display = display;
    _x->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, _x->window, PropertyChangeMask);
    _x->clipboard = XInternAtom(display, "CLIPBOARD", False);
    _x->utf8 = XInternAtom(display, "UTF8_STRING", False);
    _x->incr = XInternAtom(display, "INCR", False);
    _x->property = XInternAtom(display, "HOST_CLIPBOARD_TEXT", False);
    return true;
}

unsigned long X11ClipboardReader::owner() {
    return connect() ? XGetSelectionOwner(_x->display, _x->clipboard) : 0;
}

std::string X11ClipboardReader::readText(std::chrono::milliseconds wait) {
    if (!connect()) return {};
    const Clock::time_point deadline = Clock::now() + wait;
    // Answers to an earlier read that gave up are not this read's.
    XSync(_x->display, True);
    for (Atom target : {_x->utf8, static_cast<Atom>(XA_STRING)}) {
        XDeleteProperty(_x->display, _x->window, _x->property);
        XConvertSelection(_x->display, _x->clipboard, target, _x->property, _x->window, CurrentTime);
        XFlush(_x->display);
        XEvent event;
        if (!_x->waitFor(SelectionNotify, deadline, event, [&](const XEvent& e) {
                return e.xselection.selection == _x->clipboard && e.xselection.target == target;
            })) {
            Connection::late();
            return {};
        }
        if (event.xselection.property == None) continue; // not offered in this form
        Atom type = 0;
        std::string text;
        if (!_x->readAnswer(deadline, type, text)) return {};
        // Some owners answer every request with what they hold, whatever it is.
        if (type == _x->utf8) return repairUtf8(text);
        if (type == XA_STRING) return latin1ToUtf8(text);
    }
    return {};
}
