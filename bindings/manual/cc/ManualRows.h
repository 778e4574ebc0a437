// Hand-written pieces of module "cc" that its generated rows and registration call.
#pragma once
#include "bridge/LuaChunkLoader.h"
#include <lua.hpp>
#include <string>
#include <vector>

namespace cc {
class Node;
class Ref;
class FileUtils;
}

// Module functions "time" and "uncompress".
int lua_cc_time(lua_State* L);
int lua_cc_uncompress(lua_State* L);

// The text that cc.Node:getUserData shows: the extension component's custom
// property, else the node's user data as a zero-terminated string, else "".
std::string bind_node_user_data(cc::Node* node);

// cc.Ref:release: raises a Lua error instead of freeing an object that the
// autorelease pool still holds.
void bind_release_from_script(lua_State* L, cc::Ref* object);
// The five hand-written rows of cc.FileUtils (the resource cipher), added to the
// class table after its generated rows.
void register_cc_FileUtils_cipher_rows(lua_State* L);
// The tag that setArray wants as its first argument.
extern const char* const kCipherArrayTag;

// getValueMapFromData reads no further than the string: a length past its end,
// or a negative one, is taken as the string's length.
int bind_length_within(const std::string& bytes, int length);
// listFilesRecursively given no vector (nil) lists into one of its own, which is dropped.
void bind_list_files_recursively(cc::FileUtils* files, const std::string& dir, std::vector<std::string>* out);

// cc.UserDefault:getInstance, the row through which scripts reach the store.
void register_cc_UserDefault_instance_row(lua_State* L);
