// The module functions of "cc": the wall clock with its fraction, and inflating through the engine.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "engine/EngineClasses.h"
#include <ctime>

// @lua cc:time() -> number
// @does The wall clock in seconds since 1970, with a fraction (10^-7 s steps).
int lua_cc_time(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, BIND_COUNT_STATIC, "cc:time", argc, 0);
    // The clock as a file time (100 ns ticks since 1601) in two 32-bit halves,
    // combined as the Windows build does so both give the same value.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t ticks = (static_cast<uint64_t>(now.tv_sec) + 11644473600ULL) * 10000000ULL +
                           static_cast<uint64_t>(now.tv_nsec) / 100;
    const double high = static_cast<double>(static_cast<uint32_t>(ticks >> 32)) * 429.4967296;
    const double low = static_cast<double>(static_cast<uint32_t>(ticks)) / 10000000.0;
    lua_pushnumber(L, (high + low) - 11644473600.0);
    return 1;
}

// @lua cc:uncompress(data: string, out: string) -> bool
// @does Whether the bytes inflate as a zlib stream (at most 64 MiB); the inflated bytes are not
//    handed back (a Lua string cannot be filled in place).
int lua_cc_uncompress(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return bind_count_error(L, BIND_COUNT_STATIC, "cc:uncompress", argc, 2);
    std::string source, dest;
    // The second argument is read only when the first converted.
    if (!lua_read_string(L, 2, &source, "cc:uncompress") || !lua_read_string(L, 3, &dest, "cc:uncompress"))
        return bind_invalid_arguments(L, "lua_cc_uncompress");
    tolua_pushboolean(L, cc::ZipUtils::myUncompress(source, dest) ? 1 : 0);
    return 1;
}

void bind_raise_tree_refusal(lua_State* L, const std::function<void()>& add) {
    cc::Node::takeTreeRefusal(); // one left by the engine's own additions
    add();
    const std::string refusal = cc::Node::takeTreeRefusal();
    if (!refusal.empty()) {
        lua_pushstring(L, refusal.c_str());
        lua_error(L);
    }
}

void bind_node_set_parent(lua_State* L, cc::Node* node, cc::Node* parent) {
    // A parent pointer the parent's lists do not back would let the node outlive it (the
    // pointer dangling) or close a loop that walks up the tree follow for ever.
    if (parent != node->getParent()) {
        lua_pushstring(L, "cc.Node:setParent: a node takes a parent through addChild and leaves it through "
                          "removeFromParent");
        lua_error(L);
    }
    node->setParent(parent);
}

std::string bind_node_user_data(cc::Node* node) {
    if (auto* extension = dynamic_cast<cc::ComExtensionData*>(node->getComponent(cc::ComExtensionData::COMPONENT_NAME)))
        return extension->getCustomProperty();
    const char* text = static_cast<const char*>(node->getUserData());
    return text ? std::string(text) : std::string();
}
