// The X clipboard's text as other programs offer it: read with a bounded wait (an
// owner that never answers cannot hold the main thread) and turned into valid UTF-8.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The text as valid UTF-8, up to its first NUL (where a C string of it ends): each
// ill-formed part (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate, a value above U+10FFFF) becomes one U+FFFD, as much of it as could begin
// a well-formed sequence at a time.
std::string repairUtf8(const std::string& bytes);
// ISO 8859-1 text (X's STRING type) as UTF-8, up to its first NUL.
std::string latin1ToUtf8(const std::string& bytes);

// A connection of its own to the display, with a hidden window that receives the
// clipboard owner's answers. Main thread only.
class X11ClipboardReader {
public:
    // Larger texts are refused whole.
    static constexpr size_t kMaxBytes = 8u << 20;

    X11ClipboardReader() = default;
    ~X11ClipboardReader();
    X11ClipboardReader(const X11ClipboardReader&) = delete;
    X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

    // The window that owns the clipboard now; 0 when nothing owns it or there is no display.
    unsigned long owner();
    // The owner's text as UTF-8: asked for as UTF-8 text, then as ISO 8859-1 text (an
    // answer of another type is not text). Empty when nothing offers text; also, with one
    // log line, when the owner has not answered within `wait` (the whole transfer
    // counts), when its answer is not 8-bit data, or when the text is over kMaxBytes.
    std::string readText(std::chrono::milliseconds wait);

private:
    struct Connection;
    bool connect();
    Connection* _x = nullptr;
    bool _openFailureLogged = false;
};

// The clipboard as we offer a text to other programs: a connection of its own to the
// display, with a hidden window that owns the selection and answers requests for the
// text (as UTF-8, as ISO 8859-1 or the list of forms). A text larger than one X request
// goes in increments, each sent when the requestor has taken the last (X's INCR
// transfers). Main thread only; serve() answers what has come in. A text is converted to
// ISO 8859-1 once per copy, however many ask for it; the transfers under way and the work of
// one serve() are bounded, so requestors that ask and never read cost neither memory nor frames.
class X11ClipboardOwner {
public:
    // Larger texts are not offered.
    static constexpr size_t kMaxBytes = 64u << 20;
    // An increment transfer whose requestor takes nothing for this long is dropped.
    static constexpr std::chrono::milliseconds kStalledTransfer{10000};
    // Increment transfers under way at once, and the bytes of the texts they hold together
    // (each text counted once); a request past either is refused (answered with no property).
    static constexpr size_t kMaxTransfers = 32;
    static constexpr size_t kMaxHeldBytes = size_t(192) << 20;
    // One serve() answers at most this many requests and sends at most this many bytes; the
    // rest waits for the next.
    static constexpr size_t kRequestsPerServe = 16;
    static constexpr size_t kBytesPerServe = size_t(4) << 20;

    X11ClipboardOwner() = default;
    ~X11ClipboardOwner();
    X11ClipboardOwner(const X11ClipboardOwner&) = delete;
    X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

    // Takes the clipboard with `utf8` (valid UTF-8, at most kMaxBytes). False (logged) when
    // there is no display or the server does not give us the selection.
    bool offer(std::string utf8);
    // Whether the clipboard is still ours (another program has not taken it since).
    bool owns();
    // The text we offer (meaningful while owns()).
    const std::string& text() const { return *_text; }
    // Our window, which owns the clipboard while owns(); 0 before the first offer.
    unsigned long window() const;
    // Its own X connection (an X Display*), null before the first offer.
    void* display() const;
    // Answers the requests that have come in and moves increment transfers on; waits up to
    // `budget` for a requestor to take its part while a transfer is under way.
    void serve(std::chrono::milliseconds budget = std::chrono::milliseconds(8));
    // Increment transfers under way, and the bytes of the texts they hold, each text once (for tests).
    size_t transfersUnderWay() const;
    size_t heldBytes() const;
    // The largest part sent at once (one X request's worth, kept below the server's limit).
    size_t partBytes() const;

private:
    struct Connection;
    bool connect();
    void handle(void* event);
    Connection* _x = nullptr;
    bool _openFailureLogged = false;
    std::shared_ptr<const std::string> _text = std::make_shared<const std::string>();
};
