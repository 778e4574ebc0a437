// LuaSocket's Lua-coded modules, embedded at build time (LuaSocketScripts.cpp is
// generated into the build folder from the installed scripts).
#pragma once
#include <cstddef>

struct LuaSocketScript {
    const char* name;      // the module name, as for require
    const char* chunkName; // "@" + the installed file's path
    const char* text;
    size_t length;
};

// In preload order, ending with an entry whose name is null.
extern const LuaSocketScript kLuaSocketScripts[];
