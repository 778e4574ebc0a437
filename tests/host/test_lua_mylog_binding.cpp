// The Lua class "MYLog" from scripts: rows, count errors, optional times and the file it writes.
#include "../support/TempDir.h"
#include "host/MYLog.h"
#include "host/lua_mylog_binding.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <fstream>
#include <sstream>

namespace {

// Runs Lua chunks against the MYLog binding and compares the text they return or the error they
// raise. What Lua cannot show is read from the native instance and from the written file. The Lua
// state and the folder are new for each test, but the logger is shared, so settings made through
// it are not undone by closing the state.
class LuaMYLog : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        register_MYLog_bindings(L);
        lua_pushstring(L, dir.path().c_str());
        lua_setglobal(L, "DIR");
    }
    void TearDown() override {
        // The folder is a member and is removed only after TearDown, so the logger is stopped
        // while its files still exist.
        MYLog::getInstance()->stopLogger();
        lua_close(L);
    }
    // Gives the first result as text, an empty string when the chunk returns nothing, or the
    // message after "error: ". Numbers are converted, which is how a count comes back as "0".
    // Chunks wrap booleans in tostring, because luaL_checkstring would raise an error here,
    // outside any protected call.
    std::string run(const std::string& chunk) {
        std::string out;
        if (luaL_dostring(L, chunk.c_str()) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else if (lua_gettop(L) > 0)
            out = lua_isnil(L, 1) ? "nil" : luaL_checkstring(L, 1);
        // Results are read from index 1 and "no result" is told by an empty stack, so a leftover
        // value would pass for the next chunk's answer.
        lua_settop(L, 0);
        return out;
    }
    testsupport::TempDir dir;
    lua_State* L = nullptr;
};

TEST_F(LuaMYLog, RowsReachTheLogger) {
    EXPECT_EQ(run("return tostring(MYLog:getInstance() == MYLog:getInstance())"), "true");
    EXPECT_EQ(run("local l = MYLog:getInstance(); return tostring(l:setLogSavePath(DIR) == l)"), "true");
    const long long t = 1700000000;  // a fixed hour
    std::ostringstream chunk;
    // The doubled backslash puts the Lua escape \0 into the source and not a zero byte, at which
    // luaL_dostring would end the chunk.
    chunk << "local l = MYLog:getInstance(); l:setSyncInterval(0); l:writeLog('one', " << t
          << "); l:writeLog('two\\0three', " << t << "); l:flush(); return l:getFileNameByTimestamp(" << t << ")";
    const std::string file = run(chunk.str());
    EXPECT_EQ(file, MYLog::getInstance()->getFileNameByTimestamp(t));
    std::ifstream in(MYLog::getInstance()->logFilePathOf(MYLog::hourIdOf(t)), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("one"), std::string::npos) << content;
    // 9 counts the zero byte: 3 + 1 + 5. Without the length the search would be for "two" alone,
    // and a line cut at the zero would pass.
    EXPECT_NE(content.find(std::string("two\0three", 9)), std::string::npos);

    // A text alone is written now; cleanExpiredLog takes an optional time.
    EXPECT_EQ(run("local l = MYLog:getInstance(); l:writeLog('now'); l:flush(); l:cleanExpiredLog(7); "
                  "return tostring(l:cleanExpiredLog(7, 100) == l)"),
              "true");
    EXPECT_EQ(MYLog::getInstance()->pendingCount(), 0u);
}

TEST_F(LuaMYLog, ArgumentErrors) {
    struct Row {
        const char* chunk;
        const char* expected;
    };
    // A wrong type is answered with the same message as a wrong count, so setSyncInterval('x')
    // reads "1, was expecting 1". For writeLog and cleanExpiredLog the message names 2, the count
    // with the optional time.
    const Row rows[] = {
        {"MYLog:getInstance():setSyncInterval()", "MYLog::setSyncInterval has wrong number of arguments: 0, was expecting 1 \n"},
        {"MYLog:getInstance():setSyncInterval('x')", "MYLog::setSyncInterval has wrong number of arguments: 1, was expecting 1 \n"},
        {"MYLog:getInstance():setLogSavePath({})", "MYLog::setLogSavePath has wrong number of arguments: 1, was expecting 1 \n"},
        {"MYLog:getInstance():cleanExpiredLog()", "MYLog::cleanExpiredLog has wrong number of arguments: 0, was expecting 2 \n"},
        {"MYLog:getInstance():cleanExpiredLog(1, 'x')", "MYLog::cleanExpiredLog has wrong number of arguments: 2, was expecting 2 \n"},
        {"MYLog:getInstance():writeLog()", "MYLog::writeLog has wrong number of arguments: 0, was expecting 2 \n"},
        {"MYLog:getInstance():getFileNameByTimestamp({})", "invalid arguments in function 'tolua_MYLog_getFileNameByTimestamp'"},
    };
    for (const Row& row : rows) {
        std::string got = run(row.chunk);
        // The prefix comes from run and proves that the chunk failed. The message is then searched
        // for anywhere behind it, so text in front of it does not matter.
        ASSERT_EQ(got.rfind("error: ", 0), 0u) << row.chunk;
        EXPECT_NE(got.find(row.expected), std::string::npos) << row.chunk << " -> " << got;
    }
    // getInstance without the class table.
    EXPECT_NE(run("MYLog.getInstance()").find("error in function 'getInstance'.\n     argument #1"), std::string::npos);
    // Called with a dot, so the empty table stands where the logger belongs and the check of the
    // receiver has to fail.
    EXPECT_NE(run("MYLog.flush({})").find("error in function 'tolua_MYLog_flush'."), std::string::npos);
    // A wrong count for getFileNameByTimestamp returns nothing and raises nothing.
    EXPECT_EQ(run("return select('#', MYLog:getInstance():getFileNameByTimestamp())"), "0");
    // select('#') counts results, so "0" means no value at all; a returned nil would count as 1.
    EXPECT_EQ(run("return select('#', MYLog:getInstance():getFileNameByTimestamp(1, 2))"), "0");
    // Extra arguments are ignored.
    EXPECT_EQ(run("local l = MYLog:getInstance(); return tostring(l:setSyncInterval(10, 'extra') == l)"), "true");
}

} // namespace
