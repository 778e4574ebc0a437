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

} // namespace network_bindings
