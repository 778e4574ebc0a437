/*
 * Turns the byte stream from a WebSocket server into whole messages and control frames, and builds
 * the masked frames a client sends. Reader::read collects a header, headerDone checks its length
 * and prepares a buffer, and frameDone delivers what the payload completes. This state stays in
 * the Reader between calls, so input may be split at any byte. Message fragments and control
 * payloads have separate buffers, which lets a ping arrive in the middle of a message. Every
 * violation goes through fail, which stops further reading.
 */
#include "modules/websocket/FrameCodec.h"
#include <algorithm>
#include <cstring>

namespace cc {
namespace network {
namespace wsframe {

// Strict check: overlong forms, surrogates and values above U+10FFFF are refused along with broken
// sequences. Empty input is valid.
bool isUtf8(const char* bytes, size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        // Only the second byte ever has a narrower range. After E0 it starts at A0, so the
        // overlong E0 80 80 fails; after ED it ends at 9F, which shuts out surrogates such as ED
        // A0 80.
        unsigned low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c == 0xE0) extra = 2, low = 0xA0;
        else if (c == 0xED) extra = 2, high = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) extra = 2;
        else if (c == 0xF0) extra = 3, low = 0x90;
        else if (c == 0xF4) extra = 3, high = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) extra = 3;
        else return false;
        if (i + extra >= n) return false; // cut short
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k <= extra; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += extra + 1;
    }
    return true;
}

// code must not be zero, since read tests _failed to know when to stop. Swapping with empty
// strings lets go of the buffered memory, which clear() need not do.
int Reader::fail(int code, const char* why) {
    _failed = code;
    _failure = why;
    std::string().swap(_message);
    std::string().swap(_control);
    return code;
}

namespace {

// Relies on the control opcodes having the highest values, with Close the lowest of them.
bool isControl(Opcode op) { return op >= Close; }

// Close codes a peer may send (1000-1003, 1007-1014, 3000-4999).
bool isSendableCloseCode(unsigned code) {
    if (code >= 3000 && code <= 4999) return true;
    if (code < 1000 || code > 1014) return false;
    return code != 1004 && code != 1005 && code != 1006;
}

} // namespace

// The header is whole: check it and get ready for the payload.
int Reader::headerDone(std::vector<Received>& out) {
    const unsigned n = _header[1] & 0x7F;
    uint64_t length = n;
    // Longer lengths are big-endian: header bytes 01 00 after a 126 mean 256.
    if (n == 126) length = (uint64_t(_header[2]) << 8) | _header[3];
    else if (n == 127) {
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | _header[i];
        if (length >> 63) return fail(kProtocolError, "a frame length with its top bit set");
    }
    _remaining = length;
    if (isControl(_opcode)) {
        if (length > 125) return fail(kProtocolError, "a control frame longer than 125 bytes");
        _control.clear();
    } else {
        if (_opcode == Continuation) {
            // A _messageOpcode of Continuation stands for "no message under way"; frameDone
            // restores it after each complete message.
            if (_messageOpcode == Continuation) return fail(kProtocolError, "a continuation frame with no message under way");
        } else {
            if (_messageOpcode != Continuation) return fail(kProtocolError, "a new message before the last one ended");
            // Later fragments carry only Continuation, so the type of the message has to be kept
            // from its first frame.
            _messageOpcode = _opcode;
            _message.clear();
        }
        const size_t limit = _messageOpcode == Binary ? std::min(_limit, _binaryLimit) : _limit;
        // Compares with the room left, so no sum can overflow: with a limit of 100 and 80 bytes
        // held, a frame of 30 exceeds the remaining 20. The declared length decides, before any of
        // that payload is stored.
        if (length > limit - std::min(limit, _message.size()))
            return fail(kMessageTooBig, _messageOpcode == Binary && limit < _limit ? "a binary message beyond its size limit"
                                                                                   : "a message beyond the size limit");
    }
    _inPayload = true;
    // An empty payload is finished here, because read would otherwise wait for a further byte
    // before completing the frame.
    if (_remaining == 0) return frameDone(out);
    return 0;
}

// The payload is whole: hand over what it completes.
int Reader::frameDone(std::vector<Received>& out) {
    _inPayload = false;
    _headerHave = 0;
    if (isControl(_opcode)) {
        if (_opcode == Close) {
            // A close payload is either empty or starts with a two-byte code, such as 03 E8 for
            // 1000.
            if (_control.size() == 1) return fail(kProtocolError, "a close frame of one byte");
            if (_control.size() >= 2) {
                unsigned code = (unsigned(static_cast<unsigned char>(_control[0])) << 8) |
                                static_cast<unsigned char>(_control[1]);
                if (!isSendableCloseCode(code)) return fail(kProtocolError, "a close code a peer may not send");
                if (!isUtf8(_control.data() + 2, _control.size() - 2))
                    return fail(kInvalidPayload, "a close reason that is not UTF-8");
            }
        }
        out.push_back(Received{_opcode, std::move(_control)});
        // A moved-from string has an unspecified value, so it is cleared before being used again.
        _control.clear();
        return 0;
    }
    if (!_fin) return 0;
    // Checked on the joined message, not per frame, because a character may be split between two
    // fragments.
    if (_messageOpcode == Text && !isUtf8(_message)) return fail(kInvalidPayload, "a text message that is not UTF-8");
    out.push_back(Received{_messageOpcode, std::move(_message)});
    _message.clear();
    _messageOpcode = Continuation;
    return 0;
}

// Appends to out and returns how many bytes were used. That can be less than length, after a
// failure or once most entries have been added, and the caller must then offer the rest again.
size_t Reader::read(const unsigned char* bytes, size_t length, std::vector<Received>& out, size_t most) {
    size_t at = 0;
    const size_t had = out.size();
    while (!_failed && at < length && out.size() - had < most) {
        if (!_inPayload) {
            _header[_headerHave++] = bytes[at++];
            if (_headerHave == 2) {
                const unsigned char b0 = _header[0], b1 = _header[1];
                _fin = (b0 & 0x80) != 0;
                _opcode = static_cast<Opcode>(b0 & 0x0F);
                int bad = 0;
                if (b0 & 0x70) bad = fail(kProtocolError, "reserved bits set in a frame");
                else if ((_opcode > Binary && !isControl(_opcode)) || _opcode > Pong)
                    bad = fail(kProtocolError, "an unknown frame opcode");
                else if (b1 & 0x80) bad = fail(kProtocolError, "a masked frame from the server");
                else if (isControl(_opcode) && !_fin) bad = fail(kProtocolError, "a fragmented control frame");
                if (bad) return at;
            }
            if (_headerHave < 2) continue;
            const unsigned n = _header[1] & 0x7F;
            // Counts the whole header: 2 bytes plus 0, 2 or 8 of extended length. No mask key is
            // included, as masked frames were refused above.
            const size_t need = n == 126 ? 4 : n == 127 ? 10 : 2;
            if (_headerHave < need) continue;
            // The result can be ignored, since a failure sets _failed and the loop condition sees
            // it.
            headerDone(out);
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(_remaining, length - at));
        (isControl(_opcode) ? _control : _message).append(reinterpret_cast<const char*>(bytes + at), take);
        at += take;
        _remaining -= take;
        if (_remaining == 0) frameDone(out);
    }
    return at;
}

// Builds one unfragmented frame with the final and mask bits set, using the shortest length form:
// 300 bytes are announced as 126, 01, 2C.
std::string encode(Opcode opcode, const std::string& payload, const unsigned char mask[4]) {
    std::string frame;
    const size_t n = payload.size();
    // 14 is the largest overhead: 2 basic bytes, 8 of length and 4 of mask.
    frame.reserve(n + 14);
    frame.push_back(static_cast<char>(0x80 | opcode));
    if (n < 126) {
        frame.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(n >> 8));
        frame.push_back(static_cast<char>(n & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((uint64_t(n) >> shift) & 0xFF));
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    const size_t start = frame.size();
    frame.append(payload);
    // The mask index counts from the first payload byte, so the header stays unmasked.
    for (size_t i = 0; i < n; ++i) frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i & 3]);
    return frame;
}

} // namespace wsframe
} // namespace network
} // namespace cc
