// LuaStack: state set-up, print, pushes, protected calls and handler calls.
#include "bridge/LuaStack.h"
#include "bridge/LuaCoreRegistrars.h"
#include "bridge/LuaErrorReport.h"
#include "bridge/LuaRefSeams.h"

#include "engine/base/Log.h"
#include "platform/ProcessEnd.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Registry key under which the set-up stack records itself for the require loader.
const char kStackRegistryKey = 0;

// Leaves the arguments joined as Lua's print would on top of the stack; raises
// when tostring returns a non-string. Only Lua values are live here, so the
// error can unwind freely.
void join_print_arguments(lua_State* L) {
    const int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    const int tostringIndex = n + 1;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&b, '\t');
        lua_pushvalue(L, tostringIndex);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_tostring(L, -1)) luaL_error(L, "'tostring' must return a string to 'print'");
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
}

// @lua print(...) -> nothing
// @does Discards its text (as the game's production host does); use release_print to see it.
int lua_print(lua_State* L) {
    // Scripts log through release_print; plain print is silenced on purpose.
    join_print_arguments(L);
    return 0;
}

// @lua release_print(...) -> nothing
// @does Writes its arguments (through tostring, separated by tabs) to the log as "[LUA-print] ...".
int lua_release_print(lua_State* L) {
    join_print_arguments(L);
    cc::log("[LUA-print] %s", lua_tostring(L, -1));
    return 0;
}

// os.exit([code [, close]]), in place of LuaJIT's: ends the process with `code` (true or none
// 0, false 1, a number as an integer; a true `close` closes the Lua state first), after the
// host's threads are stopped and joined and standard output is flushed (platform/ProcessEnd.h).
int lua_os_exit(lua_State* L) {
    int status = EXIT_SUCCESS;
    if (lua_isboolean(L, 1))
        status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    else
        status = static_cast<int>(luaL_optinteger(L, 1, EXIT_SUCCESS));
    if (lua_toboolean(L, 2)) {
        // The end's steps still let go of script functions (ending the audio drops the finish
        // callbacks of sounds still playing): the stack forgets the state before it goes, and
        // what asks the stack then finds no state.
        if (LuaStack* stack = LuaStack::fromState(L); stack && stack->state() == L) stack->bindState(nullptr);
        lua_close(L);
    }
    platform::endProcess(status);
}

const luaL_Reg kPrintFunctions[] = {
    {"print", lua_print},
    {"release_print", lua_release_print},
    {nullptr, nullptr},
};

} // namespace

LuaStack* LuaStack::createFresh() {
    LuaStack* stack = new LuaStack();
    stack->setupState();
    stack->autorelease();
    return stack;
}

LuaStack* LuaStack::adoptState(lua_State* L) {
    LuaStack* stack = new LuaStack();
    stack->bindState(L);
    stack->autorelease();
    return stack;
}

LuaStack::~LuaStack() {
    clearScriptCipher();
    if (_state) {
        lua_close(_state);
        _state = nullptr;
    }
}

const char* LuaStack::configuredScriptKey() { return HOST_SCRIPT_KEY; }

bool LuaStack::bindState(lua_State* L) {
    _state = L;
    return true;
}

LuaStack* LuaStack::fromState(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kStackRegistryKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    LuaStack* stack = static_cast<LuaStack*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return stack;
}

bool LuaStack::setupState() {
    _state = luaL_newstate();
    lua_State* L = _state;
    luaL_openlibs(L);
    lua_open_ref_maps(L);

    luaL_register(L, "_G", kPrintFunctions);
    lua_pop(L, 1);
    // os.exit ends the process in the host's order (platform/ProcessEnd.h), not straight away.
    lua_getglobal(L, "os");
    lua_pushcfunction(L, lua_os_exit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);

    lua_pushlightuserdata(L, const_cast<char*>(&kStackRegistryKey));
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_type_by_rtti_name.clear();

    // The order matters: extenders add rows to tables earlier registrars made,
    // and a later row replaces an earlier one of the same name.
    register_cc_bindings(L);
    register_gl_bindings(L);
    extend_cc_bindings(L);
    register_utils_bindings(L);
    register_math_bindings(L);
    register_experimental_bindings(L);
    extend_experimental_bindings(L);
    extend_gl_GLNode(L);
    register_physics_bindings(L);
    extend_physics_bindings(L);
    register_deprecated_bindings(L);
    extend_deprecated_bindings(L);
    register_script_handler_mgr_bindings(L);

    insertPackageLoader(lua_require_loader);
    return true;
}

void LuaStack::appendPackagePath(const char* directory) {
    if (!_state || !directory) return;
    lua_getglobal(_state, "package");
    if (lua_istable(_state, -1)) {
        lua_getfield(_state, -1, "path");
        const char* old = lua_tostring(_state, -1);
        lua_pushfstring(_state, "%s;%s/?.lua", old ? old : "", directory);
        lua_setfield(_state, -3, "path");
        lua_pop(_state, 1);
    }
    lua_pop(_state, 1);
}

void LuaStack::insertPackageLoader(lua_CFunction loader) {
    if (!_state || !loader) return;
    lua_getglobal(_state, "package");
    if (!lua_istable(_state, -1)) {
        lua_pop(_state, 1);
        return;
    }
    lua_getfield(_state, -1, "loaders");
    if (!lua_istable(_state, -1)) {
        lua_pop(_state, 2);
        return;
    }
    const int n = static_cast<int>(lua_objlen(_state, -1));
    for (int k = n; k >= 2; --k) {
        lua_rawgeti(_state, -1, k);
        lua_rawseti(_state, -2, k + 1);
    }
    lua_pushcfunction(_state, loader);
    lua_rawseti(_state, -2, 2);
    lua_setfield(_state, -2, "loaders");
    lua_pop(_state, 1);
}

int LuaStack::reloadModule(const char* name) {
    if (!name || !*name) return 1;
    lua_getglobal(_state, "package");
    if (lua_istable(_state, -1)) {
        lua_getfield(_state, -1, "loaded");
        if (lua_istable(_state, -1)) {
            lua_getfield(_state, -1, name);
            const bool loaded = !lua_isnil(_state, -1);
            lua_pop(_state, 1);
            if (loaded) {
                lua_pushnil(_state);
                lua_setfield(_state, -2, name);
            }
        }
        lua_pop(_state, 1);
    }
    lua_pop(_state, 1);
    // The name travels as an argument, never as code: a name from a development
    // tool or a file cannot run anything but require. The chunk keeps the name
    // "require '<name>'" so error texts read as before.
    const std::string chunkName = std::string("require '") + name + "'";
    static const char kRequire[] = "require(...)";
    if (luaL_loadbuffer(_state, kRequire, sizeof kRequire - 1, chunkName.c_str()) != 0) {
        lua_pop(_state, 1);
        return 0;
    }
    lua_pushstring(_state, name);
    return callTopFunction(1);
}

void LuaStack::releaseObjectRefs(cc::Ref* object) {
    if (_state && object) lua_remove_ref_object(_state, object->_luaID);
}

void LuaStack::releaseHandler(int handler) {
    if (_state) lua_remove_function_ref(_state, handler);
}

int LuaStack::cloneHandler(int handler) {
    if (!_state || !pushHandlerFunction(handler)) return -1;
    return lua_ref_function(_state, lua_gettop(_state));
}

int LuaStack::callGlobalFunction(const char* name) {
    if (!_state) return 0;
    lua_getglobal(_state, name);
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return 0;
    }
    return callTopFunction(0);
}

void LuaStack::resetStack() {
    if (_state) lua_settop(_state, 0);
}

void LuaStack::pushInteger(int value) { lua_pushinteger(_state, value); }
void LuaStack::pushFloatNumber(float value) { lua_pushnumber(_state, static_cast<double>(value)); }
void LuaStack::pushLongNumber(long value) { lua_pushnumber(_state, static_cast<double>(value)); }
void LuaStack::pushBool(bool value) { lua_pushboolean(_state, value ? 1 : 0); }
void LuaStack::pushSizedString(const char* bytes, size_t length) { lua_pushlstring(_state, bytes ? bytes : "", bytes ? length : 0); }

void LuaStack::pushCString(const char* text) {
    if (text)
        lua_pushstring(_state, text);
    else
        lua_pushnil(_state);
}

void LuaStack::pushNilValue() { lua_pushnil(_state); }

void LuaStack::pushRefObject(cc::Ref* object, const char* typeName) {
    lua_push_ref_object(_state, object->_ID, &object->_luaID, object, typeName);
}

bool LuaStack::pushHandlerFunction(int handler) {
    if (!_state) return false;
    lua_push_function_by_ref(_state, handler);
    if (lua_isfunction(_state, -1)) return true;
    lua_pop(_state, 1);
    return false;
}

namespace {

// Registry key of the failure text keep_failure_then_handle leaves for runScriptFile.
const char kRunFailureKey = 0;

// Message handler of an entry script's call: keeps the error's text with the traceback where it
// was raised (the frames are still there) under kRunFailureKey, then hands the error to the
// handler in upvalue 1: the script's __G__TRACKBACK__ hears the error value as before; the
// reporting handler's text is the one just taken.
int keep_failure_then_handle(lua_State* L) {
    const int message = lua_gettop(L);
    lua_error_traceback(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kRunFailureKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    if (lua_tocfunction(L, lua_upvalueindex(1)) == lua_error_traceback) return 1;
    lua_settop(L, message);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, message, 1);
    return 1;
}

} // namespace

void LuaStack::takeRunFailure(bool reported) {
    lua_pushlightuserdata(_state, const_cast<char*>(&kRunFailureKey));
    lua_rawget(_state, LUA_REGISTRYINDEX);
    if (lua_isstring(_state, -1)) {
        size_t length = 0;
        const char* text = lua_tolstring(_state, -1, &length);
        _lastRunFailure.assign(text, length);
        _lastRunFailureReported = reported;
    }
    lua_pop(_state, 1);
    lua_pushlightuserdata(_state, const_cast<char*>(&kRunFailureKey));
    lua_pushnil(_state);
    lua_rawset(_state, LUA_REGISTRYINDEX);
}

int LuaStack::insertMessageHandler(int funcIndex, bool keepFailure) {
    const int abs = funcIndex < 0 ? lua_gettop(_state) + funcIndex + 1 : funcIndex;
    lua_getglobal(_state, "__G__TRACKBACK__");
    if (!lua_isfunction(_state, -1)) {
        // Without the script's handler an error is still reported, never dropped.
        lua_pop(_state, 1);
        push_lua_error_traceback(_state);
    }
    if (keepFailure) lua_pushcclosure(_state, keep_failure_then_handle, 1);
    lua_insert(_state, abs);
    return abs;
}

int LuaStack::protectedCall(int numArgs, int numResults, int handlerIndex) {
    // The reporting handler reports what fails under it, also behind the entry call's keeper.
    bool reports = lua_tocfunction(_state, handlerIndex) == lua_error_traceback;
    if (lua_tocfunction(_state, handlerIndex) == keep_failure_then_handle) {
        lua_getupvalue(_state, handlerIndex, 1);
        reports = lua_tocfunction(_state, -1) == lua_error_traceback;
        lua_pop(_state, 1);
    }
    ++_callDepth;
    const int status = lua_pcall(_state, numArgs, numResults, handlerIndex);
    --_callDepth;
    if (status != 0 && reports) report_lua_call_error(_state);
    return status;
}

int LuaStack::callTopFunction(int numArgs) {
    if (!_state) return 0;
    const int funcIndex = -(numArgs + 1);
    if (!lua_isfunction(_state, funcIndex)) {
        lua_pop(_state, numArgs + 1);
        return 0;
    }
    const bool keepFailure = _keepRunFailure;
    _keepRunFailure = false;  // only the entry call itself, not the calls it makes
    const int handlerIndex = insertMessageHandler(funcIndex, keepFailure);
    if (protectedCall(numArgs, 1, handlerIndex) != 0) {
        lua_pop(_state, handlerIndex ? 2 : 1);
        return 0;
    }
    int result = 0;
    if (lua_isnumber(_state, -1))
        result = static_cast<int>(lua_tointeger(_state, -1));
    else if (lua_isboolean(_state, -1))
        result = lua_toboolean(_state, -1);
    lua_pop(_state, handlerIndex ? 2 : 1);
    return result;
}

int LuaStack::callHandler(int handler, int numArgs) {
    // After os.exit closed the state, the calls the end's steps still make do nothing.
    if (!_state) return 0;
    // Only the arguments go: values below them may belong to a C function that
    // is running (an engine event raised from inside a binding).
    const int base = lua_gettop(_state) - (numArgs > 0 ? numArgs : 0);
    int result = 0;
    if (pushHandlerFunction(handler)) {
        if (numArgs > 0) lua_insert(_state, -(numArgs + 1));
        result = callTopFunction(numArgs);
    }
    lua_settop(_state, base > 0 ? base : 0);
    return result;
}

int LuaStack::callFunctionWithResults(int handler, int numArgs, int numResults, const ResultReader& callback) {
    if (!_state) return 0;
    if (!pushHandlerFunction(handler)) {
        // Nothing was called; the arguments would otherwise pile up on every event.
        if (numArgs > 0) lua_pop(_state, numArgs);
        return 1;
    }
    if (numArgs > 0) lua_insert(_state, -(numArgs + 1));
    const int funcIndex = -(numArgs + 1);
    if (!lua_isfunction(_state, funcIndex)) {
        lua_pop(_state, numArgs + 1);
        return 0;
    }
    const int handlerIndex = insertMessageHandler(funcIndex);
    const int results = numResults > 0 ? numResults : 0;
    if (protectedCall(numArgs, results, handlerIndex) != 0) {
        lua_pop(_state, handlerIndex ? 2 : 1);
        return 0;
    }
    if (results > 0) {
        if (callback)
            callback(_state, results);
        else
            lua_pop(_state, results);
    }
    if (handlerIndex) lua_remove(_state, handlerIndex);
    return 1;
}

bool LuaStack::raiseAssert(const char* message) {
    if (_callDepth == 0) return false;
    luaL_error(_state, "ASSERT FAILED ON LUA EXECUTE: %s", message ? message : "unknown");
    return true;
}

void LuaStack::setScriptCipher(const unsigned char* key, int keyLength, const unsigned char* sign, int signLength) {
    clearScriptCipher();
    if (!key || !sign || keyLength <= 0 || signLength <= 0) return;
    _key = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(keyLength)));
    _sign = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(signLength)));
    if (!_key || !_sign) {
        clearScriptCipher();
        return;
    }
    std::memcpy(_key, key, static_cast<size_t>(keyLength));
    std::memcpy(_sign, sign, static_cast<size_t>(signLength));
    _keyLength = keyLength;
    _signLength = signLength;
    _cipherOn = true;
}

void LuaStack::clearScriptCipher() {
    std::free(_key);
    std::free(_sign);
    _key = nullptr;
    _sign = nullptr;
    _keyLength = 0;
    _signLength = 0;
    _cipherOn = false;
}
