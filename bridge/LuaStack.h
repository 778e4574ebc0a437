// LuaStack: owner of the single Lua state and the one gate through which native code runs Lua.
#pragma once
#include "engine/base/Ref.h"

#include <lua.hpp>
#include <cstddef>
#include <functional>
#include <string>

#include "bridge/LuaTaggedValue.h"

namespace cc {
class __Array;
}

class LuaStack : public cc::Ref {
public:
    // Reads the results of a call: the last result is at -1; pops exactly `count` values.
    using ResultReader = std::function<void(lua_State* L, int count)>;

    // A new, fully set-up stack (autoreleased).
    static LuaStack* createFresh();
    // Takes over an existing state without any set-up (autoreleased); the stack closes it.
    static LuaStack* adoptState(lua_State* L);

    ~LuaStack() override;

    virtual void appendPackagePath(const char* directory);
    virtual void insertPackageLoader(lua_CFunction loader);
    virtual int reloadModule(const char* name);
    virtual void releaseObjectRefs(cc::Ref* object);
    virtual void releaseHandler(int handler);
    virtual int cloneHandler(int handler);
    virtual int runString(const char* text);
    virtual int runScriptFile(const char* filename);
    virtual int callGlobalFunction(const char* name);
    virtual void resetStack();
    virtual void pushInteger(int value);
    virtual void pushFloatNumber(float value);
    virtual void pushLongNumber(long value);
    virtual void pushBool(bool value);
    virtual void pushSizedString(const char* bytes, size_t length);
    virtual void pushCString(const char* text);
    virtual void pushNilValue();
    virtual void pushRefObject(cc::Ref* object, const char* typeName);
    virtual void pushTaggedValue(const LuaTaggedValue& value);
    virtual void pushTaggedValueMap(const LuaTaggedValueMap& map);
    virtual void pushTaggedValueList(const LuaTaggedValueList& list);
    virtual bool pushHandlerFunction(int handler);
    virtual int callFunctionWithResults(int handler, int numArgs, int numResults, const ResultReader& callback);
    virtual int callTopFunction(int numArgs);
    virtual int callHandler(int handler, int numArgs);
    virtual int callHandlerIntoArray(int handler, int numArgs, int numResults, cc::__Array* array);
    virtual bool raiseAssert(const char* message);
    virtual void setScriptCipher(const unsigned char* key, int keyLength, const unsigned char* sign, int signLength);
    virtual void clearScriptCipher();

    // Opens the libraries, the reference maps, the replaced print, the core
    // registrars in their fixed order and the require loader.
    bool setupState();
    bool bindState(lua_State* L);
    // Null once os.exit(code, true) has closed the state: every call then does nothing.
    lua_State* state() const { return _state; }
    int callDepth() const { return _callDepth; }

    // Why the last runScriptFile did not run its file to its end: the error's text (Lua's message
    // with the traceback where it was raised, the compile error, or that the file could not be
    // read); empty when the file ran to its end. Kept also when the script's __G__TRACKBACK__
    // heard the error, which then wrote no report (lastRunFailureReported is false).
    const std::string& lastRunFailure() const { return _lastRunFailure; }
    bool lastRunFailureReported() const { return _lastRunFailureReported; }
    bool cipherOn() const { return _cipherOn; }

    // Script chunk pipeline: descramble, decipher when the chunk starts with
    // the sign, skip a UTF-8 mark, compile. Returns the luaL_loadbuffer status
    // with the chunk (or the error message) pushed on L.
    int loadScriptChunk(lua_State* L, const char* data, size_t size, const char* chunkName);
    // Lua C function shape: the archive path at the top; pushes true/false.
    int preloadZipChunks(lua_State* L);
    bool preloadZipChunksFromFile(const char* path);

    // The script key this build was configured with (CMake cache variable HOST_SCRIPT_KEY).
    static const char* configuredScriptKey();

    // The stack whose set-up prepared L (the require loader deciphers with its key).
    static LuaStack* fromState(lua_State* L);

protected:
    LuaStack() = default;
    LuaStack(const LuaStack&) = delete;
    LuaStack& operator=(const LuaStack&) = delete;

private:
    // Inserts the message handler below the function at `funcIndex`: the script's
    // __G__TRACKBACK__ when it is a function, else the reporting traceback handler
    // (protectedCall reports what fails under it). Returns its absolute index.
    // With keepFailure, the handler also keeps the error's text with its traceback
    // (runScriptFile's entry call).
    int insertMessageHandler(int funcIndex, bool keepFailure = false);
    int protectedCall(int numArgs, int numResults, int handlerIndex);
    // Moves the text the entry call's handler kept into lastRunFailure (reported: whether the
    // reporting handler wrote it to the log).
    void takeRunFailure(bool reported);

    lua_State* _state = nullptr;
    int _callDepth = 0;
    bool _keepRunFailure = false;
    std::string _lastRunFailure;
    bool _lastRunFailureReported = false;
    bool _cipherOn = false;
    unsigned char* _key = nullptr;
    int _keyLength = 0;
    unsigned char* _sign = nullptr;
    int _signLength = 0;
};

// package.loaders[2]: finds a module through package.path and the engine's file utilities,
// and loads it through the stack's chunk pipeline (bridge/LuaStackLoading.cpp).
int lua_require_loader(lua_State* L);
