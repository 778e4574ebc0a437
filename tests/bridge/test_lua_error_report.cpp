// Script errors that no script handler receives: the report's text, the calls that make one,
// what scripts still see, and the counting of an error that repeats.
#include "bridge/LuaErrorReport.h"
#include "bridge/LuaRefSeams.h"
#include "bridge/LuaStack.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/legacy/LegacyContainers.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A clock the test steps in whole frames of 1/60 s.
struct FrameClock {
    int frames = 0;
    LuaErrorReporter::Clock clock() {
        return [this] { return frames / 60.0; };
    }
};

TEST(LuaErrorReporterTest, RepeatsAreCountedAtMostOneLinePerSecond) {
    LuaErrorReporter reporter;
    FrameClock time;
    std::vector<std::string> lines;
    reporter.setClock(time.clock());
    reporter.setSink([&](const std::string& line) { lines.push_back(line); });

    for (int frame = 0; frame < 300; ++frame, ++time.frames) reporter.report("main.lua:3: broken");
    // The first report whole, then one count a second: at 1, 2, 3 and 4 s.
    EXPECT_EQ(lines, (std::vector<std::string>{"[LUA ERROR] main.lua:3: broken",
                                               "[LUA ERROR] the previous error repeated 60 more times",
                                               "[LUA ERROR] the previous error repeated 60 more times",
                                               "[LUA ERROR] the previous error repeated 60 more times",
                                               "[LUA ERROR] the previous error repeated 60 more times"}));
    lines.clear();
    reporter.flush();
    EXPECT_EQ(lines, std::vector<std::string>{"[LUA ERROR] the previous error repeated 59 more times"});
    lines.clear();
    reporter.flush();
    EXPECT_TRUE(lines.empty()) << "nothing left to tell";

    // Within one frame a loop of a thousand failures writes one report; the count waits.
    for (int i = 0; i < 1000; ++i) reporter.report("ui.lua:9: cell");
    EXPECT_EQ(lines, std::vector<std::string>{"[LUA ERROR] ui.lua:9: cell"});
    // Another error tells the count first, then itself whole.
    reporter.report("ui.lua:10: other");
    EXPECT_EQ(lines, (std::vector<std::string>{"[LUA ERROR] ui.lua:9: cell",
                                               "[LUA ERROR] the previous error repeated 999 more times",
                                               "[LUA ERROR] ui.lua:10: other"}));
    lines.clear();
    // The same error long after: counted at once, in the singular.
    time.frames += 600;
    reporter.report("ui.lua:10: other");
    EXPECT_EQ(lines, std::vector<std::string>{"[LUA ERROR] the previous error repeated 1 more time"});

    // A new sink starts afresh: the last error is written whole again.
    std::vector<std::string> other;
    reporter.setSink([&](const std::string& line) { other.push_back(line); });
    reporter.report("ui.lua:10: other");
    EXPECT_EQ(other, std::vector<std::string>{"[LUA ERROR] ui.lua:10: other"});
}

TEST(LuaErrorReporterTest, TheFrameClockCountsTheDirectorsFrames) {
    LuaErrorReporter::Clock clock = director_frame_clock();
    cc::Director* director = cc::Director::getInstance();
    const double start = clock();
    const float interval = director->getAnimationInterval();
    for (int i = 0; i < 30; ++i) director->mainLoop(5.0f);  // the frames count, not their dt
    EXPECT_DOUBLE_EQ(clock() - start, 30.0 * interval);
}

class LuaErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = LuaStack::createFresh();
        stack->retain();
        L = stack->state();
        LuaErrorReporter::instance().setSink([this](const std::string& report) { reports.push_back(report); });
    }
    void TearDown() override {
        LuaErrorReporter::instance().setSink(nullptr);
        stack->release();
        cc::AutoreleasePool::getInstance()->clear();
    }

    // Loads `code` under the chunk name and leaves the function it returns under a handler id.
    int handler(const std::string& code, const std::string& chunkName) {
        EXPECT_EQ(luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str()), 0) << lua_tostring(L, -1);
        lua_call(L, 0, 1);
        const int id = lua_ref_function(L, lua_gettop(L));
        lua_pop(L, 1);
        return id;
    }
    void run(const std::string& code) { ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1); }
    std::string global(const char* name) {
        lua_getglobal(L, name);
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_pop(L, 1);
        return s;
    }

    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
    std::vector<std::string> reports;
};

// Each way native code calls a script function, with the result and the stack height it
// gave before reports existed.
struct CallPath {
    const char* name;
    std::function<int(LuaStack*, lua_State*, int handler)> call;
    int result;
    int heightAfter;  // the stack holds one unrelated value below the argument
};

std::vector<CallPath> callPaths() {
    return {
        {"callHandler",
         [](LuaStack* s, lua_State*, int h) {
             s->pushInteger(1);
             return s->callHandler(h, 1);
         },
         0, 1},
        {"callFunctionWithResults",
         [](LuaStack* s, lua_State*, int h) {
             s->pushInteger(1);
             return s->callFunctionWithResults(h, 1, 2, [](lua_State* L, int n) { lua_pop(L, n); });
         },
         0, 1},
        {"callHandlerIntoArray",
         [](LuaStack* s, lua_State*, int h) {
             s->pushInteger(1);
             return s->callHandlerIntoArray(h, 1, 1, cc::__Array::create());
         },
         0, 2},  // the height it had on entry, arguments included
        {"callTopFunction",
         [](LuaStack* s, lua_State* L, int h) {
             lua_push_function_by_ref(L, h);
             s->pushInteger(1);
             return s->callTopFunction(1);
         },
         0, 1},
    };
}

const char kFailing[] = "return function(n)\n  local t = nil\n  return t.x + n\nend\n";

TEST_F(LuaErrorReportTest, EveryCallPathReportsWithoutAScriptHandler) {
    const int h = handler(kFailing, "game/fail.lua");
    const std::string expected =
        "[string \"game/fail.lua\"]:3: attempt to index local 't' (a nil value)\n"
        "stack traceback:\n"
        "\t[string \"game/fail.lua\"]:3: in function <[string \"game/fail.lua\"]:1>";
    for (const CallPath& path : callPaths()) {
        reports.clear();
        LuaErrorReporter::instance().setSink([this](const std::string& r) { reports.push_back(r); });
        lua_pushstring(L, "below");
        EXPECT_EQ(path.call(stack, L, h), path.result) << path.name;
        EXPECT_EQ(lua_gettop(L), path.heightAfter) << path.name;
        EXPECT_EQ(reports, std::vector<std::string>{"[LUA ERROR] " + expected}) << path.name;
        EXPECT_EQ(stack->callDepth(), 0);
        lua_settop(L, 0);
    }
}

TEST_F(LuaErrorReportTest, AScriptHandlerAloneHearsTheErrorAsBefore) {
    const int h = handler(kFailing, "game/fail.lua");
    run("heard = {} function __G__TRACKBACK__(message) heard[#heard + 1] = message return 'ignored' end");
    for (const CallPath& path : callPaths()) {
        lua_pushstring(L, "below");
        EXPECT_EQ(path.call(stack, L, h), path.result) << path.name;
        EXPECT_EQ(lua_gettop(L), path.heightAfter) << path.name;
        lua_settop(L, 0);
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
    run("all = table.concat(heard, '|')");
    std::string one = "[string \"game/fail.lua\"]:3: attempt to index local 't' (a nil value)";
    EXPECT_EQ(global("all"), one + "|" + one + "|" + one + "|" + one);

    // A handler that is not a function is no handler: the error is reported.
    run("__G__TRACKBACK__ = {}");
    lua_pushinteger(L, 1);
    EXPECT_EQ(stack->callHandler(h, 1), 0);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(LuaErrorReportTest, ErrorsAScriptCatchesAreNotReported) {
    const int h = handler("return function()\n"
                          "  local ok = pcall(error, 'inner')\n"
                          "  xpcall(function() error('own') end, function(m) return m end)\n"
                          "  return ok and 1 or 2\nend\n",
                          "caught.lua");
    EXPECT_EQ(stack->callHandler(h, 0), 2);
    EXPECT_TRUE(reports.empty()) << reports.front();
    lua_push_function_by_ref(L, h);
    EXPECT_EQ(stack->callTopFunction(0), 2);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(LuaErrorReportTest, ValuesThatAreNotTextAreNamed) {
    struct Row {
        const char* raise;
        const char* message;
    } rows[] = {{"error({})", "(error object is a table value)"},
                {"error(7)", "[string \"error(7)\"]:1: 7"},
                {"error()", "(error object is a nil value)"},
                {"error('plain', 0)", "plain"},
                {"error(setmetatable({}, {__tostring = function() ran = true return 'x' end}))",
                 "(error object is a table value)"}};
    for (const Row& row : rows) {
        reports.clear();
        EXPECT_EQ(stack->runString(row.raise), 0);
        ASSERT_EQ(reports.size(), 1u) << row.raise;
        const std::string head = "[LUA ERROR] " + std::string(row.message) + "\nstack traceback:\n\t[C]: in function 'error'";
        EXPECT_EQ(reports[0].substr(0, head.size()), head) << reports[0];
    }
    EXPECT_EQ(global("ran"), "nil") << "the report runs no script code";
}

TEST_F(LuaErrorReportTest, LongChunkNamesAreWrittenWholeInTheReportOnly) {
    const std::string name = "/home/someone/projects/a-game/with/a/deep/folder/src/app/scenes/MainScene.lua";
    const int h = handler("return function()\n  error('broken scene')\nend\n", name);
    run("function __G__TRACKBACK__(message) heard = message end");
    stack->callHandler(h, 0);
    // What the script's handler hears is Lua's own message, with the name cut short.
    const std::string cut = "[string \"" + name.substr(0, 45) + "...\"]";
    EXPECT_EQ(global("heard"), cut + ":2: broken scene");
    run("__G__TRACKBACK__ = nil");
    stack->callHandler(h, 0);
    const std::string whole = "[string \"" + name + "\"]";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "[LUA ERROR] " + whole + ":2: broken scene\n"
                          "stack traceback:\n"
                          "\t[C]: in function 'error'\n"
                          "\t" + whole + ":2: in function <" + whole + ":1>");
}

TEST_F(LuaErrorReportTest, ADeepStackIsCutLikeDebugTraceback) {
    run("function dive(n) if n == 0 then error('bottom') end return 1 + dive(n - 1) end");
    EXPECT_EQ(stack->runString("dive(40)"), 0);
    ASSERT_EQ(reports.size(), 1u);
    const std::string& r = reports[0];
    size_t levels = 0;
    for (size_t at = r.find("\n\t"); at != std::string::npos; at = r.find("\n\t", at + 1)) ++levels;
    // 12 levels from the top, "...", 10 from the bottom.
    EXPECT_EQ(levels, 23u) << r;
    EXPECT_NE(r.find("\n\t...\n\t"), std::string::npos) << r;
    EXPECT_NE(r.find("in main chunk"), std::string::npos) << r;

    // Running out of stack is reported too, and stays short.
    reports.clear();
    EXPECT_EQ(stack->runString("local function f() return 1 + f() end f()"), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("stack overflow"), std::string::npos) << reports[0].substr(0, 200);
    EXPECT_LT(reports[0].size(), 4000u);
    EXPECT_EQ(lua_gettop(L), 0);
}

class RequireErrorsTest : public LuaErrorReportTest {
protected:
    void SetUp() override {
        LuaErrorReportTest::SetUp();
        folder.write("broken_module.lua", "-- does not compile\nlocal value =\n");
        stack->appendPackagePath(dir.c_str());
    }
    testsupport::TempDir folder;
    const std::string& dir = folder.path();
};

TEST_F(RequireErrorsTest, AModuleThatDoesNotCompileIsReportedOnceWhoeverCatchesIt) {
    const std::string compile = "[string \"" + dir + "/broken_module.lua\"]:3: unexpected symbol near '<eof>'";
    // Caught by the script: one report, with where require was called. The script gets
    // require's own error (here from Lua's file searcher, which finds the file too).
    EXPECT_EQ(stack->runString("ok, err = pcall(require, 'broken_module') ok = tostring(ok)"), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "[LUA ERROR] " + compile +
                              "\nstack traceback:\n\t[C]: ?\n\t[C]: in function 'pcall'\n"
                              "\t[string \"ok, err = pcall(require, 'broken_module') ok = tostring(ok)\"]:1: in main chunk");
    EXPECT_EQ(global("ok"), "false");
    EXPECT_NE(global("err").find("broken_module.lua:3: unexpected symbol near '<eof>'"), std::string::npos) << global("err");

    // With a script handler the compile error is still reported; the handler hears require's error.
    reports.clear();
    run("function __G__TRACKBACK__(message) heard = message end");
    EXPECT_EQ(stack->runString("require 'broken_module' -- under a handler"), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("[LUA ERROR] " + compile + "\nstack traceback:\n\t[C]: in function 'require'", 0), 0u)
        << reports[0];
    EXPECT_NE(global("heard").find("broken_module.lua:3: unexpected symbol"), std::string::npos) << global("heard");

    // Uncaught and without a handler: the compile error, then the failure of the chunk that required it.
    reports.clear();
    run("__G__TRACKBACK__ = nil");
    EXPECT_EQ(stack->runString("require 'broken_module'"), 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].rfind("[LUA ERROR] " + compile, 0), 0u) << reports[0];
    EXPECT_NE(reports[1].find("broken_module.lua:3: unexpected symbol near '<eof>'\nstack traceback:\n"), std::string::npos)
        << reports[1];
    EXPECT_NE(reports[1].find("\t[string \"require 'broken_module'\"]:1: in main chunk"), std::string::npos) << reports[1];
}

TEST_F(LuaErrorReportTest, StringsThatDoNotCompileAreReported) {
    EXPECT_EQ(stack->runString("return ("), 0);
    EXPECT_EQ(reports, std::vector<std::string>{"[LUA ERROR] [string \"return (\"]:1: unexpected symbol near '<eof>'"});
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
