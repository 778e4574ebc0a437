// How the network classes call their Lua handlers, on the main thread.
#pragma once
#include <cstddef>

struct lua_State;

namespace network_bindings {

// Pushes one array of byte values (0 to 255), element 1 the first byte.
void pushByteArray(lua_State* L, const char* bytes, size_t length);

// Calls `handler` through the script engine's common event: one argument, the empty string.
void callNamedHandler(int handler);
// Calls `handler` with the bytes as one string of exactly that length; then the collector
// takes a step in proportion to the string.
void callWithString(int handler, const char* bytes, size_t length);
// Calls `handler` with one array of byte values (0 to 255), element 1 the first byte; then
// the collector takes a step in proportion to the array.
void callWithByteArray(int handler, const char* bytes, size_t length);

// The array of a binary message that comes in pieces, made a piece at a time so that no frame
// makes a whole large message's array: begun by the first piece, handed to the handler by the
// last, after which the collector steps in proportion to the array. One per socket (the pieces of one
// message never interleave with another message's).
class ByteArrayInPieces {
public:
    ByteArrayInPieces() = default;
    ~ByteArrayInPieces();
    ByteArrayInPieces(const ByteArrayInPieces&) = delete;
    ByteArrayInPieces& operator=(const ByteArrayInPieces&) = delete;
    // Bytes [offset, offset + count) of a message of `length` bytes. A message whose first piece
    // finds no handler (or no Lua engine) is not made; the last piece calls `handler`.
    void add(int handler, const char* bytes, size_t length, size_t offset, size_t count);

private:
    void drop();
    lua_State* _state = nullptr; // the state the unfinished array lives in
    int _array = -2;             // its registry reference (LUA_NOREF without one)
    size_t _filled = 0;
    long _made = 0; // the kilobytes the array took when it was made
};

// Byte values put into arrays for handlers since the process started: what handing binary
// messages over has cost the main thread.
size_t byteArrayEntriesMade();

} // namespace network_bindings
