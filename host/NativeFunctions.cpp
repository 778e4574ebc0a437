// The native Lua globals: logging, frame rate, paths, processes, device
// identity, clipboard, recording, system commands and the window.
#include "host/NativeFunctions.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/base/Log.h"
#include "bridge/LuaRaise.h"
#include "host/Recorder.h"
#include "platform/System.h"
#include <cmath>
#include <cstdlib>
#include <lua.hpp>
#include <string>

namespace native {

namespace {

// Texts longer than this are refused: the window system's own limit for these arguments.
constexpr size_t kMaxPathText = 511;

cc::GLView* gameWindow() { return cc::Director::getInstance()->getOpenGLView(); }

// The text form of an argument (strings and numbers); false for anything else.
bool textArg(lua_State* L, int index, std::string& out) {
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return false;
    size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    out.assign(s, len);
    return true;
}

} // namespace

// @lua btprint(...) -> nothing
// @does Writes its string and number arguments, separated by tabs, to the log as one line
//    "[qv] -> ..." (other values print as nothing).
int btprint(lua_State* L) {
    int n = lua_gettop(L);
    if (n == 0) return 0;
    std::string line;
    for (int i = 1; i <= n; ++i) {
        if (i > 1) line += '\t';
        std::string text;
        if (textArg(L, i, text)) line += text;
    }
    cc::log("[qv] -> %s", line.c_str());
    return 0;
}

// @lua is64Bits() -> bool
// @does Always false, as the game's 32-bit desktop host answers.
int is64Bits(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}

// @lua Director_setAnimationInterval(fps: number) -> nothing
// @does Sets the frame rate to fps frames a second (25 or more; lower rates are ignored).
int Director_setAnimationInterval(lua_State* L) {
    if (lua_gettop(L) >= 1) {
        lua_Number fps = lua_tonumber(L, 1);
        // An infinite rate would make the interval 0 and the frame loop spin.
        if (fps >= 25 && std::isfinite(fps)) cc::Director::getInstance()->setAnimationInterval(static_cast<float>(1.0 / fps));
    }
    return 0;
}

// @lua isAbout() -> bool
// @does Always true: the player has an About dialog.
int isAbout(lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}

// @lua openAlbum(handler: function) -> nothing
// @does Asks the user for a file with the file dialog, before the row returns.
// @calls handler(path) with the chosen file's path ("" when the dialog was cancelled or cannot
//    be shown); its return value is ignored.
int openAlbum(lua_State* L) {
    std::string path = platform::openFileDialog("请选择一个文件");
    if (lua_type(L, 1) == LUA_TFUNCTION) {
        lua_pushvalue(L, 1);
        lua_pushlstring(L, path.data(), path.size());
        lua_call(L, 1, 0);
    }
    return 0;
}

// @lua getLaunchPath() -> string
// @does The executable's folder with a trailing "/".
int getLaunchPath(lua_State* L) {
    std::string dir = platform::executableDirectory();
    if (!dir.empty()) dir += '/';
    if (dir.size() > kMaxPathText) dir.clear();
    lua_pushlstring(L, dir.data(), dir.size());
    return 1;
}

// @lua execExternalApp(program: string[, commandLine: string]) -> bool
// @does Starts a program (a path; no shell, no PATH search) with the command line split into
//    its whole argument vector (its first word is the child's argv[0]); true when it started.
int execExternalApp(lua_State* L) {
    std::string program, commandLine;
    if (!textArg(L, 1, program) || program.empty()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    bool hasCommandLine = lua_gettop(L) >= 2 && textArg(L, 2, commandLine);
    if (program.size() > kMaxPathText || commandLine.size() > kMaxPathText)
        return lua_raise_error(L, "execExternalApp: a text argument is longer than %d characters", static_cast<int>(kMaxPathText));
    // The command line is the child's whole argument vector: its first word is the
    // child's argv[0], whatever it says. Without one (or with no words) the child
    // sees the program's path there.
    std::vector<std::string> argv;
    if (hasCommandLine) argv = platform::splitCommandLine(commandLine);
    if (argv.empty()) argv.push_back(program);
    lua_pushboolean(L, platform::spawnProgram(program, argv) ? 1 : 0);
    return 1;
}

// @lua getDeviceId() -> string
// @does The machine's id (the product UUID, else one derived from /etc/machine-id).
int getDeviceId(lua_State* L) {
    std::string id = platform::machineUuid();
    lua_pushlstring(L, id.data(), id.size());
    return 1;
}

// @lua getCountryCode() -> string
// @does The two letters of the country in the user's locale ("US"), "" when there is none.
int getCountryCode(lua_State* L) {
    std::string code = platform::localeCountryCode();
    lua_pushlstring(L, code.data(), code.size());
    return 1;
}

// @lua getProcessCount(name: string) -> number
// @does How many running processes have that executable file name.
int getProcessCount(lua_State* L) {
    std::string name;
    int count = textArg(L, 1, name) ? platform::countProcessesNamed(name) : 0;
    lua_pushinteger(L, count);
    return 1;
}

// @lua copyToClipboard(text: string) -> nothing
// @does Puts the text on the desktop's clipboard, for other programs to paste (a text over the
//    clipboard's limit is refused with one log line and the clipboard keeps what it had).
//    Headless, the text stays inside the host: getClipboardData answers it, no other program
//    sees it.
int copyToClipboard(lua_State* L) {
    std::string text;
    if (textArg(L, 1, text) && gameWindow()) gameWindow()->setClipboardText(text);
    return 0;
}

// @lua getClipboardData() -> string
// @does The clipboard's text ("" when it holds none); headless, what copyToClipboard last put
//    there.
int getClipboardData(lua_State* L) {
    std::string text = gameWindow() ? gameWindow()->getClipboardText() : std::string();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// @lua startRecord(device: int, file: string) -> bool
// @does Records the capture device at that index of getAllDevices into an MP3 file; false when
//    the device, the encoder or the file cannot be opened.
int startRecord(lua_State* L) {
    std::string path;
    bool ok = false;
    if (textArg(L, 2, path) && !path.empty()) {
        lua_Number index = lua_tonumber(L, 1);
        bool inRange = index > -2147483649.0 && index < 2147483648.0;
        ok = inRange && recorder::Recorder::instance().startRecording(static_cast<int>(index), path);
    }
    lua_pushboolean(L, ok ? 1 : 0);
    return 1;
}

// @lua getAllDevices() -> string
// @does The names of the capture devices that take 44.1 kHz 16-bit stereo, joined by "||||||";
//    "" when the machine has none (startRecord then answers false).
int getAllDevices(lua_State* L) {
    std::string names = recorder::Recorder::instance().listRecordingDevices();
    lua_pushlstring(L, names.data(), names.size());
    return 1;
}

// @lua runSysCmd(command: string) -> nothing
// @does Runs a command through /bin/sh and waits for it.
int runSysCmd(lua_State* L) {
    std::string command;
    if (textArg(L, 1, command)) {
        int status = std::system(command.c_str());
        (void)status;
    }
    return 0;
}

// @lua runSysCmdNoBlock(command: string) -> nothing
// @does Runs a command through /bin/sh without waiting.
int runSysCmdNoBlock(lua_State* L) {
    std::string command;
    if (textArg(L, 1, command)) platform::runShellCommandDetached(command);
    return 0;
}

// @lua getExePath() -> string
// @does The executable's folder, without a trailing "/".
int getExePath(lua_State* L) {
    std::string dir = platform::executableDirectory();
    lua_pushlstring(L, dir.data(), dir.size());
    return 1;
}

// @lua flashWindow(on: bool) -> nothing
// @does Asks the desktop to draw attention to the window (or stops asking).
int flashWindow(lua_State* L) {
    if (cc::GLView* view = gameWindow()) view->flashWindow(lua_toboolean(L, 1) != 0);
    return 0;
}

// @lua showWindow(command: int) -> nothing
// @does 0 hides the window, any other number shows it.
int showWindow(lua_State* L) {
    lua_Number command = lua_tonumber(L, 1);
    if (cc::GLView* view = gameWindow())
        view->setShowCommand(command > -2147483649.0 && command < 2147483648.0 ? static_cast<int>(command) : 0);
    return 0;
}

namespace {
// A real division by zero: the processor's fault reaches the crash handler.
__attribute__((noinline, no_sanitize("undefined"))) int divideByZero(volatile int numerator, volatile int divisor) {
    return numerator / divisor;
}
} // namespace

// @lua makeClangCrash() -> nothing
// @does Crashes the process on purpose (a division by zero), to try the crash handler.
int makeClangCrash(lua_State* L) {
    volatile int zero = 0;
    lua_pushinteger(L, divideByZero(1, zero));
    return 1;
}

} // namespace native

void register_native_functions_early(lua_State* L) {
    lua_register(L, "btprint", native::btprint);
    lua_register(L, "is64Bits", native::is64Bits);
    lua_register(L, "Director_setAnimationInterval", native::Director_setAnimationInterval);
    lua_register(L, "isAbout", native::isAbout);
}

// ---- Functions that reach the Lua bridge or the launch settings ----

#include "bridge/LuaRefSeams.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaStack.h"
#include "host/LaunchSettings.h"
#include <memory>

namespace native {

namespace {
// A script function kept for the recorder's completion. The reference is given
// back when the completion is dropped, whether it ran or was replaced, and only
// while the state it belongs to is still the script engine's.
struct CompletionHandler {
    LuaStack* stack;
    int handler;
    bool stateAlive() const {
        LuaEngine* engine = LuaEngine::existingInstance();
        return engine && engine->stack() == stack;
    }
    ~CompletionHandler() {
        if (handler != 0 && stateAlive()) stack->releaseHandler(handler);
    }
};
} // namespace

// @lua stopRecord([handler: function]) -> bool
// @does Stops the recording; always true. With nothing recording it returns at once and the
//    handler waits for the next recording that ends (a later stopRecord replaces it).
// @calls handler() with no arguments, on the main thread, once the MP3 file is complete; its
//    return value is ignored.
int stopRecord(lua_State* L) {
    auto completion = std::make_shared<CompletionHandler>();
    completion->stack = LuaStack::fromState(L);
    completion->handler = lua_ref_function(L, 1); // 0 when the argument is not a function
    bool ok = recorder::Recorder::instance().stopRecording([completion] {
        if (completion->handler == 0 || !completion->stateAlive()) return;
        completion->stack->callHandler(completion->handler, 0);
        completion->stack->resetStack();
    });
    lua_pushboolean(L, ok ? 1 : 0);
    return 1;
}

} // namespace native

void register_native_functions_late(lua_State* L) {
    lua_register(L, "openAlbum", native::openAlbum);
    for (const char* name : {"isIgnoreUserDefault", "isIgnoreNetConfig", "getAccount", "getPassword",
                             "getAccountSocketAddrPool", "getHttpNetConfigAddress", "getSubRoomJsonStrLua"})
        register_launch_settings_global(L, name);
    const luaL_Reg rest[] = {
        {"getLaunchPath", native::getLaunchPath},       {"execExternalApp", native::execExternalApp},
        {"getDeviceId", native::getDeviceId},           {"getCountryCode", native::getCountryCode},
        {"getProcessCount", native::getProcessCount},   {"copyToClipboard", native::copyToClipboard},
        {"getClipboardData", native::getClipboardData}, {"startRecord", native::startRecord},
        {"stopRecord", native::stopRecord},             {"getAllDevices", native::getAllDevices},
        {"runSysCmd", native::runSysCmd},               {"runSysCmdNoBlock", native::runSysCmdNoBlock},
        {"getExePath", native::getExePath},             {"flashWindow", native::flashWindow},
        {"showWindow", native::showWindow},             {"makeClangCrash", native::makeClangCrash},
    };
    for (const luaL_Reg& r : rest) lua_register(L, r.name, r.func);
}
