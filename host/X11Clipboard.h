// The X clipboard's text as other programs offer it: read with a bounded wait (an
// owner that never answers cannot hold the main thread) and turned into valid UTF-8.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>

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
