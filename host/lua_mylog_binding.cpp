// The Lua class "MYLog". getInstance checks in tolua++'s style; the other rows
// check their count and conversions the way the engine's generated rows do.
#include "host/lua_mylog_binding.h"
#include "host/MYLog.h"
#include "bridge/LuaRaise.h"
#include <cmath>
#include <cstdint>
#include <lua.hpp>
#include <string>
#include <tolua++.h>

namespace {

const char kCountText[] = "%s has wrong number of arguments: %d, was expecting %d \n";

// Integers as the generated rows read them: truncated toward zero; outside the
// row's range (or NaN) the range's lowest value.
bool readInteger(lua_State* L, int lo, int64_t low, int64_t high, int64_t* out) {
    if (lua_gettop(L) < lo || !lua_isnumber(L, lo)) return false;
    const double value = std::trunc(static_cast<double>(lua_tonumber(L, lo)));
    *out = (value >= static_cast<double>(low) && value <= static_cast<double>(high)) ? static_cast<int64_t>(value) : low;
    return true;
}

bool readInt32(lua_State* L, int lo, int* out) {
    int64_t v;
    if (!readInteger(L, lo, INT32_MIN, INT32_MAX, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

bool readSeconds(lua_State* L, int lo, int64_t* out) {
    return readInteger(L, lo, -(int64_t(1) << 53), int64_t(1) << 53, out);
}

// The logger behind `self`, or a Lua error naming the row.
MYLog* self(lua_State* L, const char* row) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "MYLog", 0, &err)) {
        std::string text = std::string("#ferror in function '") + row + "'.";
        lua_raise_check_error(L, text.c_str(), &err);
        return nullptr;
    }
    auto* log = static_cast<MYLog*>(tolua_tousertype(L, 1, nullptr));
    if (!log) lua_raise_error(L, "invalid 'self' in function '%s'", row);
    return log;
}

int countError(lua_State* L, const char* row, int argc, int expected) {
    return lua_raise_error(L, kCountText, (std::string("MYLog::") + row).c_str(), argc, expected);
}

int returnSelf(lua_State* L) {
    lua_settop(L, 1);
    return 1;
}

// @lua static MYLog:getInstance() -> MYLog
// @does The hourly log: one file a local hour, YYYYMMDDHH.log, in the folder setLogSavePath names.
int tolua_MYLog_getInstance(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertable(L, 1, "MYLog", 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        lua_raise_check_error(L, "#ferror in function 'getInstance'.", &err);
        return 0;
    }
    tolua_pushusertype(L, MYLog::getInstance(), "MYLog");
    return 1;
}

// @lua MYLog:setSyncInterval(ms: int) -> self
// @does How often the writer thread writes what was logged (0: as soon as lines come).
int tolua_MYLog_setSyncInterval(lua_State* L) {
    MYLog* log = self(L, "tolua_MYLog_setSyncInterval");
    const int argc = lua_gettop(L) - 1;
    int ms;
    if (!readInt32(L, 2, &ms)) return countError(L, "setSyncInterval", argc, 1);
    log->setSyncInterval(ms);
    return returnSelf(L);
}

// @lua MYLog:setLogSavePath(folder: string) -> self
// @does The folder of the log files and their index init.bin; nothing is written before it is set.
int tolua_MYLog_setLogSavePath(lua_State* L) {
    MYLog* log = self(L, "tolua_MYLog_setLogSavePath");
    const int argc = lua_gettop(L) - 1;
    if (argc < 1 || !lua_isstring(L, 2)) return countError(L, "setLogSavePath", argc, 1);
    size_t length = 0;
    const char* path = lua_tolstring(L, 2, &length);
    log->setLogSavePath(std::string(path, length));
    return returnSelf(L);
}

// @lua MYLog:cleanExpiredLog(days: int[, now: number]) -> self
// @does Deletes the log files older than that many days (counted from now, seconds since 1970,
//    by default the clock).
int tolua_MYLog_cleanExpiredLog(lua_State* L) {
    MYLog* log = self(L, "tolua_MYLog_cleanExpiredLog");
    const int argc = lua_gettop(L) - 1;
    int days;
    int64_t now = -1;
    if (!readInt32(L, 2, &days) || (argc >= 2 && !readSeconds(L, 3, &now))) return countError(L, "cleanExpiredLog", argc, 2);
    log->cleanExpiredLog(days, now);
    return returnSelf(L);
}

// @lua MYLog:writeLog(text: string[, when: number]) -> self
// @does Queues a line for the file of its hour (when, seconds since 1970; the clock by
//    default); the writer thread writes it. A caller never waits for the disk.
int tolua_MYLog_writeLog(lua_State* L) {
    MYLog* log = self(L, "tolua_MYLog_writeLog");
    const int argc = lua_gettop(L) - 1;
    int64_t when = -1;
    if (argc < 1 || !lua_isstring(L, 2) || (argc >= 2 && !readSeconds(L, 3, &when)))
        return countError(L, "writeLog", argc, 2);
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    log->writeLog(text, static_cast<int>(length), when);
    return returnSelf(L);
}

// @lua MYLog:flush() -> self
// @does Writes everything queued now, each line into the file of its own hour.
int tolua_MYLog_flush(lua_State* L) {
    self(L, "tolua_MYLog_flush")->flush();
    return returnSelf(L);
}

// @lua MYLog:stopLogger() -> self
// @does Lets the writer thread end at its next pass. Lines written after it still queue and
//    the next writeLog starts a writer again; flush writes what is queued at once.
int tolua_MYLog_stopLogger(lua_State* L) {
    self(L, "tolua_MYLog_stopLogger")->stopLogger();
    return returnSelf(L);
}

// @lua MYLog:getFileNameByTimestamp(seconds: number) -> string
// @does The file name of that moment's hour ("YYYYMMDDHH").
int tolua_MYLog_getFileNameByTimestamp(lua_State* L) {
    MYLog* log = self(L, "tolua_MYLog_getFileNameByTimestamp");
    if (lua_gettop(L) - 1 != 1) return 0;
    int64_t seconds;
    if (!readSeconds(L, 2, &seconds)) {
        tolua_Error err{};
        lua_raise_check_error(L, "invalid arguments in function 'tolua_MYLog_getFileNameByTimestamp'", &err);
        return 0;
    }
    tolua_pushstring(L, log->getFileNameByTimestamp(seconds).c_str());
    return 1;
}

} // namespace

// @class MYLog The hourly rotating log files of the game, written by a thread of their own.
int register_MYLog_bindings(lua_State* L) {
    tolua_open(L);
    tolua_usertype(L, "MYLog");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, "MYLog", "MYLog", "", nullptr);
    tolua_beginmodule(L, "MYLog");
    tolua_function(L, "getInstance", tolua_MYLog_getInstance);
    tolua_function(L, "setSyncInterval", tolua_MYLog_setSyncInterval);
    tolua_function(L, "setLogSavePath", tolua_MYLog_setLogSavePath);
    tolua_function(L, "cleanExpiredLog", tolua_MYLog_cleanExpiredLog);
    tolua_function(L, "writeLog", tolua_MYLog_writeLog);
    tolua_function(L, "flush", tolua_MYLog_flush);
    tolua_function(L, "stopLogger", tolua_MYLog_stopLogger);
    tolua_function(L, "getFileNameByTimestamp", tolua_MYLog_getFileNameByTimestamp);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 0;
}
