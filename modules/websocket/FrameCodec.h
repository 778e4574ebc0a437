// The client's side of the WebSocket wire: reading the frames a server sends (checked
// as a client must: unmasked, no reserved bits, known opcodes, whole control frames,
// fragments in order, text in UTF-8, a bounded message size) and writing masked frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace cc {
namespace network {
namespace wsframe {

enum Opcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Close codes the reader fails a connection with.
constexpr int kProtocolError = 1002;
constexpr int kInvalidPayload = 1007;
constexpr int kMessageTooBig = 1009;

// Whether `bytes` are well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(const char* bytes, size_t length);
inline bool isUtf8(const std::string& text) { return isUtf8(text.data(), text.size()); }

// A whole message (Text or Binary) or a control frame (Close, Ping, Pong).
struct Received {
    Opcode opcode;
    std::string payload;
};

class Reader {
public:
    // A message (all its fragments) beyond `messageLimit` bytes, or a binary one beyond
    // `binaryLimit`, fails with 1009, refused from the frame headers before its payload is taken in.
    explicit Reader(size_t messageLimit, size_t binaryLimit = SIZE_MAX)
        : _limit(messageLimit), _binaryLimit(binaryLimit) {}

    // Takes in up to `length` bytes and appends what they complete to `out`, stopping once
    // `most` messages or control frames have been appended; returns how many bytes it took.
    // After a failure (see failed()) it takes nothing more. A Close frame's payload has been
    // checked (code and UTF-8 reason).
    size_t read(const unsigned char* bytes, size_t length, std::vector<Received>& out, size_t most = SIZE_MAX);

    // 0 while the stream is sound, else the close code the connection fails with.
    int failed() const { return _failed; }
    // What made the reader fail, for the log.
    const char* failure() const { return _failure; }

private:
    int fail(int code, const char* why);
    int headerDone(std::vector<Received>& out);
    int frameDone(std::vector<Received>& out);

    size_t _limit, _binaryLimit;
    int _failed = 0;
    const char* _failure = "";
    unsigned char _header[14];
    size_t _headerHave = 0;
    bool _inPayload = false;
    bool _fin = false;
    Opcode _opcode = Continuation;
    uint64_t _remaining = 0;
    std::string _control;      // the control frame being read
    std::string _message;      // the message being put together
    Opcode _messageOpcode = Continuation; // Continuation: none under way
};

// One final frame of `opcode` with `payload`, masked with `mask` (four bytes) as a client sends it.
std::string encode(Opcode opcode, const std::string& payload, const unsigned char mask[4]);

} // namespace wsframe
} // namespace network
} // namespace cc
