// Reading the X clipboard: the selection is converted into a property of a hidden
// window of our own connection, then read whole or, for large texts, in the owner's
// increments; every wait polls the connection against one deadline.
#include "host/X11Clipboard.h"
#include "engine/base/Log.h"
#include "host/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <memory>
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

// What the reader's and the owner's connections both hold: a display connection of their
// own, a 1 x 1 window that hears property changes, and the atoms of text transfers.
struct SelectionWindow {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, utf8 = 0, incr = 0;
};

// Opens the display and makes the window; false without a display (said once, with
// `consequence`, while `failureLogged` stays set).
bool openSelectionWindow(SelectionWindow& x, bool& failureLogged, const char* consequence) {
    Display* display = XOpenDisplay(nullptr);
    x11_loss::guardConnection(display);
    if (!display) {
        if (!failureLogged) cc::log("clipboard: the display cannot be opened; %s", consequence);
        failureLogged = true;
        return false;
    }
    x.display = display;
    x.window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, x.window, PropertyChangeMask);
    x.clipboard = XInternAtom(display, "CLIPBOARD", False);
    x.utf8 = XInternAtom(display, "UTF8_STRING", False);
    x.incr = XInternAtom(display, "INCR", False);
    return true;
}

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

struct X11ClipboardReader::Connection : SelectionWindow {
    Atom property = 0;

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
    // Tried again at the next use.
    auto x = std::make_unique<Connection>();
    if (!openSelectionWindow(*x, _openFailureLogged, "the clipboard reads as empty")) return false;
    x->property = XInternAtom(x->display, "HOST_CLIPBOARD_TEXT", False);
    _x = x.release();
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

// ---------------------------------------------------------------------------------------
// Offering our text.

namespace {

// Errors on the owner's connection (a requestor's window gone in the middle of a transfer)
// are expected and must not end the process, as Xlib's default handler would: while the
// owner calls Xlib, errors of its connection are noted here and all others go to the handler
// that was there before. The scope syncs before it ends, so every error our requests cause
// arrives inside it.
Display* s_ownerDisplay = nullptr;
XErrorHandler s_previousHandler = nullptr;
std::vector<XID> s_failedResources;

int ownerErrors(Display* display, XErrorEvent* error) {
    if (display == s_ownerDisplay) {
        if (s_failedResources.size() < 64) s_failedResources.push_back(error->resourceid);
        return 0;
    }
    return s_previousHandler ? s_previousHandler(display, error) : 0;
}

class OwnerErrorScope {
public:
    explicit OwnerErrorScope(Display* display) : _display(display) {
        s_ownerDisplay = display;
        s_previousHandler = XSetErrorHandler(ownerErrors);
    }
    ~OwnerErrorScope() {
        XSync(_display, False);
        XSetErrorHandler(s_previousHandler);
        s_ownerDisplay = nullptr;
        s_previousHandler = nullptr;
    }
    OwnerErrorScope(const OwnerErrorScope&) = delete;
    OwnerErrorScope& operator=(const OwnerErrorScope&) = delete;

private:
    Display* _display;
};

// Valid UTF-8 as ISO 8859-1: characters past U+00FF become '?'.
std::string utf8ToLatin1(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0xE0) {
            const unsigned value = ((c & 0x1Fu) << 6) | (i + 1 < utf8.size() ? (p[i + 1] & 0x3Fu) : 0u);
            out += value < 0x100 ? static_cast<char>(value) : '?';
            i += 2;
        } else {
            out += '?';
            i += c < 0xF0 ? 3 : 4;
        }
    }
    return out;
}

} // namespace

struct X11ClipboardOwner::Connection : SelectionWindow {
    Atom targets = 0, timestamp = 0, stamp = 0;
    bool owning = false;
    Time since = CurrentTime; // when we took the clipboard
    size_t part = 0;
    // The offered text as ISO 8859-1, made at the first request for it (offer() drops it).
    std::shared_ptr<const std::string> latin1;
    // This serve()'s requests answered and bytes sent; whether a refusal was said since the
    // transfers last made room.
    size_t answered = 0, sent = 0;
    bool refusalSaid = false;

    // An increment transfer: the requestor deletes the property to ask for the next part.
    struct Transfer {
        Window requestor;
        Atom property, type;
        std::shared_ptr<const std::string> data;
        size_t sent = 0;
        Clock::time_point lastMove;
    };
    std::vector<Transfer> transfers;

    // A server time for taking the selection: the time of a property change of our own.
    Time serverTime() {
        XChangeProperty(display, window, stamp, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        XFlush(display);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
        XEvent event;
        for (;;) {
            while (XCheckTypedWindowEvent(display, window, PropertyNotify, &event))
                if (event.xproperty.atom == stamp) return event.xproperty.time;
            const Clock::time_point now = Clock::now();
            if (now >= deadline) return CurrentTime;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
        }
    }

    bool requestorInUse(Window requestor) const {
        for (const Transfer& t : transfers)
            if (t.requestor == requestor) return true;
        return false;
    }

    // The bytes the transfers hold, each text once.
    size_t heldBytes() const {
        size_t held = 0;
        for (size_t i = 0; i < transfers.size(); ++i) {
            bool seen = false;
            for (size_t j = 0; j < i && !seen; ++j) seen = transfers[j].data == transfers[i].data;
            if (!seen) held += transfers[i].data->size();
        }
        return held;
    }

    // Whether one more transfer of `data` stays within the limits.
    bool roomFor(const std::shared_ptr<const std::string>& data) const {
        if (transfers.size() >= kMaxTransfers) return false;
        for (const Transfer& t : transfers)
            if (t.data == data) return true;
        return heldBytes() + data->size() <= kMaxHeldBytes;
    }

    void dropTransfer(size_t index) {
        const Window requestor = transfers[index].requestor;
        transfers.erase(transfers.begin() + static_cast<long>(index));
        refusalSaid = false;
        if (!requestorInUse(requestor)) XSelectInput(display, requestor, NoEventMask);
    }

    // Puts `data` in the requestor's property: whole, or announced for increments. False when
    // the transfers under way leave no room for another.
    bool put(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> data) {
        if (data->size() <= part) {
            XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
            sent += data->size();
            return true;
        }
        if (!roomFor(data)) {
            if (!refusalSaid)
                cc::log("clipboard: %zu pastes of our text are under way; another is refused until they end",
                        transfers.size());
            refusalSaid = true;
            return false;
        }
        if (!requestorInUse(requestor)) XSelectInput(display, requestor, PropertyChangeMask | StructureNotifyMask);
        const long size = static_cast<long>(data->size()); // a lower bound, as the convention has it
        XChangeProperty(display, requestor, property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        transfers.push_back(Transfer{requestor, property, type, std::move(data), 0, Clock::now()});
        return true;
    }

    const std::shared_ptr<const std::string>& latin1Of(const std::shared_ptr<const std::string>& text) {
        if (!latin1) latin1 = std::make_shared<const std::string>(utf8ToLatin1(*text));
        return latin1;
    }

    void answer(const XSelectionRequestEvent& request, const std::shared_ptr<const std::string>& text) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        // Old clients name no property: the target's name is used.
        const Atom property = request.property == None ? request.target : request.property;
        const bool ours = owning && request.selection == clipboard &&
                          (request.time == CurrentTime || since == CurrentTime || request.time >= since);
        if (ours) {
            if (request.target == targets) {
                const Atom offered[] = {targets, timestamp, utf8, XA_STRING};
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 4);
                reply.xselection.property = property;
            } else if (request.target == timestamp) {
                const long time = static_cast<long>(since);
                XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&time), 1);
                reply.xselection.property = property;
            } else if (request.target == utf8) {
                if (put(request.requestor, property, utf8, text)) reply.xselection.property = property;
            } else if (request.target == XA_STRING) {
                if (put(request.requestor, property, XA_STRING, latin1Of(text))) reply.xselection.property = property;
            }
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    }

    // The requestor took a part (deleted the property): the next one, or the empty end.
    void advance(const XPropertyEvent& event) {
        if (event.state != PropertyDelete) return;
        for (size_t i = 0; i < transfers.size(); ++i) {
            Transfer& t = transfers[i];
            if (t.requestor != event.window || t.property != event.atom) continue;
            const size_t n = std::min(part, t.data->size() - t.sent);
            XChangeProperty(display, t.requestor, t.property, t.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(t.data->data() + t.sent), static_cast<int>(n));
            t.sent += n;
            sent += n;
            t.lastMove = Clock::now();
            if (n == 0) dropTransfer(i); // the empty part that ends it is written
            return;
        }
    }
};

X11ClipboardOwner::~X11ClipboardOwner() {
    if (!_x) return;
    {
        OwnerErrorScope scope(_x->display);
        for (const auto& t : _x->transfers) XSelectInput(_x->display, t.requestor, NoEventMask);
        XDestroyWindow(_x->display, _x->window);
    }
    XCloseDisplay(_x->display);
    delete _x;
}

bool X11ClipboardOwner::connect() {
    if (_x) return true;
    auto x = std::make_unique<Connection>();
    if (!openSelectionWindow(*x, _openFailureLogged, "nothing is copied")) return false;
    _x = x.release();
    Display* display = _x->display;
    _x->targets = XInternAtom(display, "TARGETS", False);
    _x->timestamp = XInternAtom(display, "TIMESTAMP", False);
    _x->stamp = XInternAtom(display, "HOST_CLIPBOARD_STAMP", False);
    // One part is one request: well below the server's largest (big requests included).
    long words = XExtendedMaxRequestSize(display);
    if (words <= 0) words = XMaxRequestSize(display);
    const size_t requestBytes = static_cast<size_t>(words) * 4;
    _x->part = std::min<size_t>(size_t(1) << 20, requestBytes > 8192 ? requestBytes - 4096 : 4096);
    return true;
}

bool X11ClipboardOwner::offer(std::string utf8) {
    if (utf8.size() > kMaxBytes) {
        cc::log("clipboard: a text of %zu bytes is over the %zu-byte limit; nothing is copied", utf8.size(), kMaxBytes);
        return false;
    }
    if (!connect()) return false;
    OwnerErrorScope scope(_x->display);
    const Time time = _x->serverTime();
    // Transfers of the text offered before go on with it (each holds its own).
    _text = std::make_shared<const std::string>(std::move(utf8));
    _x->latin1.reset();
    XSetSelectionOwner(_x->display, _x->clipboard, _x->window, time);
    _x->owning = XGetSelectionOwner(_x->display, _x->clipboard) == _x->window;
    _x->since = time;
    if (!_x->owning) cc::log("clipboard: the X server did not give us the clipboard; nothing is copied");
    return _x->owning;
}

bool X11ClipboardOwner::owns() {
    if (!_x) return false;
    serve(std::chrono::milliseconds(0));
    return _x->owning;
}

unsigned long X11ClipboardOwner::window() const { return _x ? _x->window : 0; }

void* X11ClipboardOwner::display() const { return _x ? _x->display : nullptr; }

size_t X11ClipboardOwner::transfersUnderWay() const { return _x ? _x->transfers.size() : 0; }

size_t X11ClipboardOwner::heldBytes() const { return _x ? _x->heldBytes() : 0; }

size_t X11ClipboardOwner::partBytes() const { return _x ? _x->part : 0; }

void X11ClipboardOwner::handle(void* raw) {
    XEvent& event = *static_cast<XEvent*>(raw);
    switch (event.type) {
    case SelectionClear:
        if (event.xselectionclear.window == _x->window && event.xselectionclear.selection == _x->clipboard)
            _x->owning = false;
        break;
    case SelectionRequest:
        ++_x->answered;
        if (event.xselectionrequest.owner == _x->window) _x->answer(event.xselectionrequest, _text);
        break;
    case PropertyNotify:
        if (event.xproperty.window != _x->window) _x->advance(event.xproperty);
        break;
    case DestroyNotify:
        // A requestor's window gone: its transfers end (the next serve() says so).
        if (s_failedResources.size() < 64) s_failedResources.push_back(event.xdestroywindow.window);
        break;
    default: break;
    }
}

void X11ClipboardOwner::serve(std::chrono::milliseconds budget) {
    if (!_x) return;
    // Nothing asked and nothing under way (most frames): no round trip to the X server.
    if (_x->transfers.empty() && XPending(_x->display) == 0) return;
    OwnerErrorScope scope(_x->display);
    s_failedResources.clear();
    const Clock::time_point deadline = Clock::now() + budget;
    _x->answered = _x->sent = 0;
    // What one serve may do; the events past it wait in the queue for the next.
    auto spent = [&] { return _x->answered >= kRequestsPerServe || _x->sent >= kBytesPerServe; };
    for (;;) {
        while (!spent() && XPending(_x->display)) {
            XEvent event;
            XNextEvent(_x->display, &event);
            handle(&event);
        }
        // Requestors that went away, or that stopped taking parts, end their transfers.
        XSync(_x->display, False);
        const Clock::time_point now = Clock::now();
        for (size_t i = _x->transfers.size(); i-- > 0;) {
            const auto& t = _x->transfers[i];
            const bool failed = std::find(s_failedResources.begin(), s_failedResources.end(), t.requestor) !=
                                s_failedResources.end();
            if (failed || now - t.lastMove > kStalledTransfer) {
                cc::log("clipboard: a paste of our text was dropped after %zu of %zu bytes (%s)", t.sent,
                        t.data->size(), failed ? "its window is gone" : "it stopped taking parts");
                _x->dropTransfer(i);
            }
        }
        s_failedResources.clear();
        if (_x->transfers.empty() || now >= deadline || spent()) break;
        if (XPending(_x->display)) continue;
        pollfd fd{ConnectionNumber(_x->display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    }
}
