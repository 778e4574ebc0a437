// Reports of script errors: the traceback handler, the repeat counting and the two outputs.
#include "bridge/LuaErrorReport.h"

#include "engine/scene/Director.h"
#include "engine/base/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// debug.traceback shows this many levels from the top and the bottom of a deeper stack.
constexpr int kFirstLevels = 12;
constexpr int kLastLevels = 10;

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool has_control_character(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < ' ') return true;
    return false;
}

// How Lua names a chunk in messages (LuaJIT's rule, LUA_IDSIZE bytes at most): "=name" as
// name, "@file" as the file (its tail when long), anything else as [string "..."] cut at the
// first control character or after 45 bytes.
std::string short_source(const char* source) {
    const size_t length = std::strlen(source);
    if (source[0] == '=') return std::string(source + 1, std::min<size_t>(length - 1, LUA_IDSIZE - 1));
    if (source[0] == '@') {
        if (length - 1 >= LUA_IDSIZE) return "..." + std::string(source + length - (LUA_IDSIZE - 4));
        return std::string(source + 1);
    }
    size_t cut = 0;
    while (cut < LUA_IDSIZE - 12 && static_cast<unsigned char>(source[cut]) >= ' ' && source[cut]) ++cut;
    if (!source[cut]) return "[string \"" + std::string(source) + "\"]";
    return "[string \"" + std::string(source, std::min<size_t>(cut, LUA_IDSIZE - 15)) + "...\"]";
}

// The same name whole, where it fits on one line.
std::string full_source(const char* source) {
    if (source[0] == '=' || source[0] == '@') return std::string(source + 1);
    if (has_control_character(source)) return short_source(source);
    return "[string \"" + std::string(source) + "\"]";
}

// `text` with a leading short name of `source` (followed by ':') written whole.
bool expand_leading_source(std::string& text, const char* source) {
    if (!source || !*source) return false;
    const std::string shortName = short_source(source);
    const std::string fullName = full_source(source);
    if (shortName == fullName || text.compare(0, shortName.size(), shortName) != 0 ||
        text.size() <= shortName.size() || text[shortName.size()] != ':')
        return false;
    text.replace(0, shortName.size(), fullName);
    return true;
}

// The error value as text without running any script code (no __tostring).
std::string error_text(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        lua_pushvalue(L, index);  // a number converts in place: convert a copy
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        std::string result(text, length);
        lua_pop(L, 1);
        return result;
    }
    return std::string("(error object is a ") + lua_typename(L, type) + " value)";
}

// The message's location names one of the innermost running functions (error's level): the
// one whose short name and current line open the message, else the first whose short name does.
void expand_message_location(lua_State* L, std::string& message, int level) {
    lua_Debug ar;
    for (int pass = 0; pass < 2; ++pass) {
        for (int at = level; at < level + kFirstLevels && lua_getstack(L, at, &ar); ++at) {
            if (!lua_getinfo(L, "Sl", &ar) || !ar.source) continue;
            if (pass == 0) {
                const std::string opening = short_source(ar.source) + ":" + std::to_string(ar.currentline) + ":";
                if (message.compare(0, opening.size(), opening) != 0) continue;
            }
            if (expand_leading_source(message, ar.source)) return;
        }
    }
}

// The deepest level that exists, found in a logarithmic number of steps (walking a deep
// stack level by level costs the square of its depth).
int last_level(lua_State* L, int level) {
    lua_Debug ar;
    int found = level, missing = level + 1;
    while (lua_getstack(L, missing, &ar)) {
        found = missing;
        missing = missing * 2 + 1;
    }
    while (missing - found > 1) {
        const int middle = found + (missing - found) / 2;
        if (lua_getstack(L, middle, &ar))
            found = middle;
        else
            missing = middle;
    }
    return found;
}

void append_level(lua_State* L, lua_Debug& ar, std::string& out) {
    lua_getinfo(L, "Snl", &ar);
    std::string where = ar.short_src;
    if (ar.source && where == short_source(ar.source)) where = full_source(ar.source);
    out += "\n\t" + where + ":";
    if (ar.currentline > 0) out += std::to_string(ar.currentline) + ":";
    if (ar.namewhat && *ar.namewhat)
        out += std::string(" in function '") + (ar.name ? ar.name : "?") + "'";
    else if (ar.what && *ar.what == 'm')
        out += " in main chunk";
    else if (ar.what && (*ar.what == 'C' || *ar.what == 't'))
        out += " ?";
    else
        out += " in function <" + where + ":" + std::to_string(ar.linedefined) + ">";
}

// debug.traceback's text from `level`: the first levels, "..." and the last levels of a deep stack.
std::string traceback(lua_State* L, int level) {
    std::string out = "stack traceback:";
    lua_Debug ar;
    if (!lua_getstack(L, level, &ar)) return out;
    const int last = last_level(L, level);
    for (int at = level; at <= last; ++at) {
        if (at == level + kFirstLevels && last - at >= kLastLevels) {
            out += "\n\t...";
            at = last - kLastLevels;
            continue;
        }
        if (lua_getstack(L, at, &ar)) append_level(L, ar, out);
    }
    return out;
}

bool same_file(FILE* a, FILE* b) {
    struct stat sa, sb;
    return fstat(fileno(a), &sa) == 0 && fstat(fileno(b), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

LuaErrorReporter& LuaErrorReporter::instance() {
    static LuaErrorReporter reporter;
    return reporter;
}

LuaErrorReporter::LuaErrorReporter() : _clock(steady_seconds), _sink(writeToLogAndStandardError) {}

void LuaErrorReporter::setClock(Clock clock) {
    startAfresh();
    std::lock_guard<std::mutex> lock(_mutex);
    _clock = clock ? std::move(clock) : Clock(steady_seconds);
}

void LuaErrorReporter::setSink(Sink sink) {
    startAfresh();
    std::lock_guard<std::mutex> lock(_mutex);
    _sink = sink ? std::move(sink) : Sink(writeToLogAndStandardError);
}

void LuaErrorReporter::startAfresh() {
    flush();
    std::lock_guard<std::mutex> lock(_mutex);
    _hasLast = false;
    _last.clear();
}

std::string LuaErrorReporter::repeatLine(uint64_t count) {
    return "[LUA ERROR] the previous error repeated " + std::to_string(count) + (count == 1 ? " more time" : " more times");
}

void LuaErrorReporter::report(const std::string& text) {
    std::vector<std::string> lines;
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const double now = _clock();
        if (now < _lastLineTime) _lastLineTime = now;
        if (_hasLast && text == _last) {
            ++_repeats;
            if (now - _lastLineTime >= kRepeatInterval) {
                lines.push_back(repeatLine(_repeats));
                _repeats = 0;
                _lastLineTime = now;
            }
        } else {
            if (_repeats > 0) lines.push_back(repeatLine(_repeats));
            lines.push_back("[LUA ERROR] " + text);
            _hasLast = true;
            _last = text;
            _repeats = 0;
            _lastLineTime = now;
        }
        sink = _sink;
    }
    // Written outside the lock: a sink may log, and a log observer may run scripts.
    for (const std::string& line : lines) sink(line);
}

void LuaErrorReporter::flush() {
    std::string line;
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_repeats == 0) return;
        line = repeatLine(_repeats);
        _repeats = 0;
        _lastLineTime = _clock();
        sink = _sink;
    }
    sink(line);
}

void LuaErrorReporter::writeToLogAndStandardError(const std::string& report) {
    cc::log("%s", report.c_str());
    if (same_file(stdout, stderr)) return;
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

int lua_error_traceback(lua_State* L) {
    std::string text = error_text(L, 1);
    // Level 0 is this handler; level 1 raised the error.
    expand_message_location(L, text, 1);
    text += "\n" + traceback(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

void push_lua_error_traceback(lua_State* L) {
    // Kept in the registry: a fresh C function for every call would be garbage every frame.
    static const char key = 0;
    lua_pushlightuserdata(L, const_cast<char*>(&key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_tocfunction(L, -1) == lua_error_traceback) return;
    lua_pop(L, 1);
    lua_pushcfunction(L, lua_error_traceback);
    lua_pushlightuserdata(L, const_cast<char*>(&key));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void report_lua_call_error(lua_State* L) {
    LuaErrorReporter::instance().report(error_text(L, -1));
}

int lua_pcall_reported(lua_State* L, int numArgs, int numResults) {
    const int handler = lua_gettop(L) - numArgs;
    push_lua_error_traceback(L);
    lua_insert(L, handler);
    const int status = lua_pcall(L, numArgs, numResults, handler);
    if (status != 0) report_lua_call_error(L);
    lua_remove(L, handler);
    return status;
}

std::string report_lua_load_error(lua_State* L, const char* chunkName, const char* where) {
    std::string text = error_text(L, -1);
    expand_leading_source(text, chunkName);
    if (where && *where) text += std::string(" (") + where + ")";
    // Level 0 is the native function loading the chunk; level 1 the code that asked for it.
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar)) text += "\n" + traceback(L, 1);
    LuaErrorReporter::instance().report(text);
    return text;
}

LuaErrorReporter::Clock director_frame_clock() {
    // Each frame counts at the interval in force when it is read, so a change of the
    // interval never moves the clock back.
    struct State {
        bool started = false;
        unsigned int frames = 0;
        double seconds = 0;
    };
    auto state = std::make_shared<State>();
    return [state]() {
        cc::Director* director = cc::Director::getInstance();
        const unsigned int frames = director->getTotalFrames();
        if (state->started && frames > state->frames)
            state->seconds += static_cast<double>(frames - state->frames) * director->getAnimationInterval();
        state->started = true;
        state->frames = frames;
        return state->seconds;
    };
}
