// cc.Console: commands added by scripts (addCommand), a raw send to a client's socket and
// a blocking wait.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaValueConverters.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/base/Console.h"
#include <sys/socket.h>
#include <chrono>
#include <thread>

namespace {

// The console runs a script's command on the main thread with the client's socket
// descriptor and the command's argument text.
void runScriptCommand(int handler, int fd, const std::string& args) {
    LuaEngine* engine = LuaEngine::existingInstance();
    LuaStack* stack = engine ? engine->stack() : nullptr;
    if (!stack || !stack->state()) return;
    lua_State* L = stack->state();
    lua_pushnumber(L, fd);
    lua_pushlstring(L, args.data(), args.size());
    stack->callHandler(handler, 2);
}

// @lua cc.Console:addCommand(command: table, handler: function) -> self
// @does Adds a command {name = , help = } to the debug console (it listens only once
//    listenOnTCP is called); typing the name runs the function.
// @calls handler(fd, args) on the main thread with the client's socket descriptor (for
//    cc.Console:send) and the text after the command's name; its return value is ignored.
int console_addCommand(lua_State* L) {
    auto* self = bind_self<cc::Console>(L, bind_class_cc_Console, "lua_cc_Console_addCommand");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d", "cc.Console:addCommand", argc, 2);
    cc::ValueMap command;
    if (lua_read_ValueMap(L, 2, &command, "cc.Console:addCommand")) {
        const int handler = lua_ref_function(L, 3);
        // The handler lives as long as the console's handlers; one the manager cannot
        // keep is let go at once and no command is added.
        if (ScriptHandlerMgr::getInstance()->registerCustomHandler(self, handler) == ScriptHandlerMgr::kNoCustomKind) {
            if (handler) lua_remove_function_ref(L, handler);
        } else {
            cc::Console::Command entry;
            entry.name = command["name"].asString();
            entry.help = command["help"].asString();
            entry.callback = [handler](cc::Console::Connection& client, const std::string& args) {
                runScriptCommand(handler, client.getFd(), args);
            };
            self->addCommand(entry);
        }
    }
    lua_settop(L, 1);
    return 1;
}

// @lua cc.Console:send(fd: int, text: string) -> nothing
// @does Writes text to a console client's socket, as a command's answer.
int console_send(lua_State* L) {
    bind_self<cc::Console>(L, bind_class_cc_Console, "lua_cc_Console_send");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d", "cc.Console:send", argc, 2);
    int fd = 0;
    std::string text;
    if (lua_read_int32(L, 2, &fd, "cc.Console:send") && lua_read_string(L, 3, &text, "cc.Console:send")) {
        // A peer that went away must not end the process with SIGPIPE.
        (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    return 0;
}

// @lua cc.Console:wait(seconds: int) -> nothing
// @does Blocks the calling script for whole seconds.
int console_wait(lua_State* L) {
    bind_self<cc::Console>(L, bind_class_cc_Console, "lua_cc_Console_wait");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d", "cc.Console:wait", argc, 1);
    int seconds = 0;
    if (lua_read_int32(L, 2, &seconds, "cc.Console:wait") && seconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds) * 1000));
    return 0;
}

const ManualRow kConsoleRows[] = {
    {"addCommand", console_addCommand},
    {"send", console_send},
    {"wait", console_wait},
};

} // namespace

void extend_cc_Console(lua_State* L) { extend_class(L, "cc.Console", kConsoleRows); }
