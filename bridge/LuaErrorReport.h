// Script errors that no script handler receives go to the log and to standard error; repeats are counted.
#pragma once
#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Writes "[LUA ERROR] <text>" once per error. The same text again is only counted: one line
// at most per second of the clock says how many more times it came ("the previous error
// repeated N more times"), and whatever is still counted is written before the next other
// error and by flush(). Safe to call from any thread; the bridge calls it on the main thread.
class LuaErrorReporter {
public:
    // Seconds; only differences count. The host steps it with the director's frames.
    using Clock = std::function<double()>;
    // Receives one finished report, possibly several lines, without a final newline.
    using Sink = std::function<void(const std::string& report)>;

    static constexpr double kRepeatInterval = 1.0;

    static LuaErrorReporter& instance();

    LuaErrorReporter();
    LuaErrorReporter(const LuaErrorReporter&) = delete;
    LuaErrorReporter& operator=(const LuaErrorReporter&) = delete;

    // An empty clock restores the steady clock, an empty sink the log and standard error.
    // Either starts afresh: what is still counted goes to the old sink, and the next error
    // is written whole even when it is the last one again.
    void setClock(Clock clock);
    void setSink(Sink sink);

    void report(const std::string& text);
    void flush();

    // The default sink: the engine's log (which the host's debug log takes) and standard
    // error, unless standard error is the very file standard output goes to (a terminal
    // showing both would show every report twice).
    static void writeToLogAndStandardError(const std::string& report);

private:
    static std::string repeatLine(uint64_t count);
    void startAfresh();

    std::mutex _mutex;
    Clock _clock;
    Sink _sink;
    bool _hasLast = false;
    std::string _last;
    uint64_t _repeats = 0;
    double _lastLineTime = 0;
};

// Message handler for lua_pcall: returns the error's text followed by a traceback of the
// failing coroutine, taken where the error was raised (the frames are still there), in the
// form of debug.traceback. Chunk names that Lua shortens with "..." are written whole.
int lua_error_traceback(lua_State* L);

// Pushes lua_error_traceback (one function per state, kept in the registry).
void push_lua_error_traceback(lua_State* L);

// After a failed lua_pcall whose message handler was lua_error_traceback: reports the value
// at the top (the handler's text, or Lua's own message for memory errors). Leaves the stack.
void report_lua_call_error(lua_State* L);

// lua_pcall of the function below `numArgs` arguments with lua_error_traceback as message
// handler; a failure is reported. The stack ends as lua_pcall leaves it (on failure the error
// value is the report's text).
int lua_pcall_reported(lua_State* L, int numArgs, int numResults);

// Reports the compile error at the top of L (left there) of the chunk `chunkName`, with
// `where` appended when given, and the traceback of the Lua code that asked for the chunk
// when Lua code is running. Returns the report's text.
std::string report_lua_load_error(lua_State* L, const char* chunkName, const char* where = nullptr);

// Seconds counted by the director's frames at its animation interval: a frame loop stepped
// by a test advances it exactly as a running one does, and a loop that stalls stalls it.
LuaErrorReporter::Clock director_frame_clock();
