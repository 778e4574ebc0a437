// The native Lua globals, called from Lua on a plain LuaJIT state.
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/base/Log.h"
#include "host/NativeCallbackBridge.h"
#include "host/NativeFunctions.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <chrono>
#include <fstream>
#include <lua.hpp>
#include <thread>
#include <unistd.h>

namespace {

// Runs short Lua scripts against the host's native functions and compares the results as text.
// SetUp makes a new Lua state, registers the functions, makes sure the Director has a view and
// collects log lines; the tests then go through run. The last test goes the other way and lets
// NativeCallbackBridge call a script function in the same state. The Director and its view belong
// to the whole process, so what one test changes there is still set in the next.
class NativeFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        // This call supplies the globals that the list below leaves out, such as btprint, is64Bits
        // and Director_setAnimationInterval.
        register_native_functions_early(L);
        for (auto& [name, fn] : std::vector<std::pair<const char*, lua_CFunction>>{
                 {"getLaunchPath", native::getLaunchPath}, {"execExternalApp", native::execExternalApp},
                 {"getProcessCount", native::getProcessCount}, {"copyToClipboard", native::copyToClipboard},
                 {"getClipboardData", native::getClipboardData}, {"runSysCmd", native::runSysCmd},
                 {"runSysCmdNoBlock", native::runSysCmdNoBlock}, {"getExePath", native::getExePath},
                 {"flashWindow", native::flashWindow}, {"showWindow", native::showWindow},
                 {"getDeviceId", native::getDeviceId}, {"startRecord", native::startRecord}})
            lua_register(L, name, fn);
        if (!cc::Director::getInstance()->getOpenGLView())
            cc::Director::getInstance()->setOpenGLView(cc::GLViewImpl::createWithRect("t", cc::Rect(0, 0, 10, 10)));
        // The observer writes into this fixture's lines, so TearDown has to remove it before the
        // fixture goes away.
        logObserver = cc::addLogObserver([this](const std::string& l) { lines.push_back(l); });
    }
    void TearDown() override {
        cc::removeLogObserver(logObserver);
        lua_close(L);
    }
    // Returns the last result of a script as text, or "error: " and the message if it failed. Lua
    // turns numbers into text but not booleans, which would come back as "?", so the scripts wrap
    // those in tostring.
    std::string run(const std::string& code) {
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::string err = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + err;
        }
        std::string out = lua_isnil(L, -1) ? "nil" : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        // Clears every result, so that a script returning several values leaves nothing behind for
        // the next one.
        lua_settop(L, 0);
        return out;
    }
    lua_State* L = nullptr;
    std::vector<std::string> lines;
    int logObserver = 0;
};

TEST_F(NativeFunctions, TableOfCalls) {
    struct Row { const char* code; const char* expected; };
    const Row rows[] = {
        {"return tostring(is64Bits())", "false"},
        {"return tostring(isAbout())", "true"},
        {"return getExePath() .. '/' == getLaunchPath() and 'same' or 'differ'", "same"},
        {"return tostring(execExternalApp('/bin/true'))", "true"},
        {"return tostring(execExternalApp('/bin/true', '/bin/true --ignored \"a b\"'))", "true"},
        {"return tostring(execExternalApp('/no/such/program'))", "false"},
        {"return tostring(execExternalApp())", "false"},
        {"return tostring(execExternalApp({}))", "false"},
        {"return tostring(startRecord(0))", "false"},
        {"return tostring(getProcessCount(nil))", "0"},
        {"copyToClipboard('héllo'); return getClipboardData()", "héllo"},
        {"copyToClipboard(nil); return getClipboardData()", "héllo"},
        {"return type(getDeviceId())", "string"},
    };
    // The rows share one state and run in order: the clipboard row with nil expects the text that
    // the row before it copied.
    for (const Row& r : rows) EXPECT_EQ(run(r.code), r.expected) << r.code;
    std::string longText(600, 'x');
    // The 600 characters exceed the limit of 511 that the message names.
    EXPECT_NE(run("return execExternalApp('/bin/true', '" + longText + "')").find("longer than 511"), std::string::npos);
}

TEST_F(NativeFunctions, BtprintKeepsTheTabOfAnArgumentWithoutText) {
    run("btprint('a', 1, nil, 'b')");
    run("btprint()");
    // Two calls but one line: btprint without arguments logs nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[qv] -> a\t1\t\tb");
}

TEST_F(NativeFunctions, AnimationIntervalNeedsAtLeast25Frames) {
    cc::Director* d = cc::Director::getInstance();
    // A known starting rate shows whether a call was ignored: 24 must leave 1/60, 30 must change
    // it to 1/30, and a call without an argument must leave 1/30.
    d->setAnimationInterval(1.0f / 60);
    run("Director_setAnimationInterval(24)");
    EXPECT_FLOAT_EQ(d->getAnimationInterval(), 1.0f / 60);
    run("Director_setAnimationInterval(30)");
    EXPECT_FLOAT_EQ(d->getAnimationInterval(), 1.0f / 30);
    run("Director_setAnimationInterval()");
    EXPECT_FLOAT_EQ(d->getAnimationInterval(), 1.0f / 30);
    run("Director_setAnimationInterval(math.huge)");
    EXPECT_FLOAT_EQ(d->getAnimationInterval(), 1.0f / 30) << "an infinite rate would spin the frame loop";
}

// The child's own argument vector, read by the child from /proc and written beside the test.
TEST_F(NativeFunctions, ExecExternalAppGivesTheChildTheCommandLineAsItsArgv) {
    testsupport::TempDir dir;
    // The program started is /bin/sh in each row; the first word of the command line changes just
    // the name the child sees as its argv[0].
    struct Row {
        const char* firstWord; // as written on the command line
        const char* argv0;     // what the child receives
    } rows[] = {{"custom-zeroth", "custom-zeroth"}, {"/bin/sh", "/bin/sh"}, {"\"a b\"", "a b"}};
    // Gives each row its own output file, so the wait below cannot be ended by the file of an
    // earlier row.
    int n = 0;
    for (const Row& row : rows) {
        const std::string out = dir / ("argv" + std::to_string(n++));
        // Not the shell's last command, so the shell is still the process /proc/$$ names.
        const std::string script = "cat /proc/$$/cmdline > " + out + ".tmp; mv " + out + ".tmp " + out + "; exit 0";
        const std::string line = std::string(row.firstWord) + " -c \"" + script + "\" one \"two words\"";
        // Passing the line as a global spares it a second round of quoting inside Lua source.
        lua_pushlstring(L, line.data(), line.size());
        lua_setglobal(L, "LINE");
        ASSERT_EQ(run("return tostring(execExternalApp('/bin/sh', LINE))"), "true") << line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The script writes a .tmp file and renames it, so once this name exists its content is
        // complete. The deadline keeps a child that failed from hanging the test.
        while (access(out.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        using namespace std::string_literals;
        // The kernel ends each argument with a zero byte. The s suffix keeps those bytes in the
        // expected text, where a plain literal would stop at the first one.
        EXPECT_EQ(testsupport::TempDir::read(out), row.argv0 + "\0-c\0"s + script + "\0one\0two words\0"s) << line;
    }
}

TEST_F(NativeFunctions, ProcessCountFindsThisProcess) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    // readlink adds no terminator, so the length comes from its result; a failure gives an empty
    // string.
    std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
    exe = exe.substr(exe.rfind('/') + 1);
    // At least one, because other processes may run under the same name.
    EXPECT_GE(std::stoi(run("return getProcessCount('" + exe + "')")), 1);
    EXPECT_EQ(run("return getProcessCount('no-such-process-name')"), "0");
}

TEST_F(NativeFunctions, WindowFlashAndShow) {
    cc::GLView* view = cc::Director::getInstance()->getOpenGLView();
    run("flashWindow(true)");
    EXPECT_TRUE(view->isCaptionFlashed());
    run("flashWindow(false)");
    EXPECT_FALSE(view->isCaptionFlashed());
    // The argument is a number: 0 hides the window and 5 shows it again, which also leaves the
    // shared view shown for later tests.
    run("showWindow(0)");
    EXPECT_FALSE(view->isWindowShown());
    run("showWindow(5)");
    EXPECT_TRUE(view->isWindowShown());
}

TEST_F(NativeFunctions, NonBlockingCommandOutlivesItsText) {
    testsupport::TempDir dir;
    std::string marker = dir / "done";
    auto start = std::chrono::steady_clock::now();
    // Dropping cmd and collecting garbage lets Lua free the text while the shell still sleeps. The
    // command takes 300 ms, so a return within 250 ms means the call did not wait for it.
    run("local cmd = 'sleep 0.3; echo ok > " + marker + "'; runSysCmdNoBlock(cmd); cmd = nil; collectgarbage()");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250)) << "returned at once";
    for (int i = 0; i < 100 && access(marker.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testsupport::TempDir::read(marker), "ok\n");
    // The blocking call is read back at once, without polling, because the command must have ended
    // when it returns.
    run("runSysCmd('echo sync > " + dir / "sync" + "')");
    EXPECT_EQ(testsupport::TempDir::read(dir / "sync"), "sync\n");
}

TEST_F(NativeFunctions, NativeCallbackCallsTheScriptsFunction) {
    NativeCallbackBridge::setLuaState(L);
    auto reports = [this] {
        size_t n = 0;
        // rfind with position 0 tests for a prefix, and the comparison adds 1 for each line that
        // has it.
        for (const std::string& l : lines) n += l.rfind("[LUA ERROR] ", 0) == 0;
        return n;
    };
    EXPECT_NE(NativeCallbackBridge::callProtected("APP_VM_CLOSE"), 0) << "no nativeCallback yet";
    EXPECT_EQ(reports(), 0u) << "a game need not define nativeCallback";
    run("seen = {} function nativeCallback(name, text) seen[#seen + 1] = name .. ':' .. tostring(text) end");
    NativeCallbackBridge::call("APP_ENTER_BACKGROUND");
    NativeCallbackBridge::callWithString("APP_EVENT_DROP", "/tmp/x");
    EXPECT_EQ(NativeCallbackBridge::callProtected("APP_VM_CLOSE"), 0);
    // An event sent without a text reaches the script with nil as its second argument.
    EXPECT_EQ(run("return table.concat(seen, ',')"), "APP_ENTER_BACKGROUND:nil,APP_EVENT_DROP:/tmp/x,APP_VM_CLOSE:nil");
    EXPECT_EQ(reports(), 0u);
    // No script handler ever hears these errors, so the host reports them, handler or not.
    run("function __G__TRACKBACK__() end function nativeCallback() error('boom') end");
    EXPECT_NE(NativeCallbackBridge::callProtected("APP_VM_CLOSE"), 0);
    // The failed call must leave no error message or traceback on the Lua stack.
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(reports(), 1u);
    // Lua names a chunk loaded from a string after its own text, so the expected traceback repeats
    // the script.
    const std::string chunk = "[string \"function __G__TRACKBACK__() end function nativeCallback() error('boom') end\"]";
    EXPECT_EQ(lines.back(), "[LUA ERROR] " + chunk + ":1: boom\nstack traceback:\n\t[C]: in function 'error'\n\t" + chunk +
                                ":1: in function <" + chunk + ":1>");
    // The bridge would otherwise keep a pointer to the state that TearDown closes.
    NativeCallbackBridge::setLuaState(nullptr);
}

} // namespace
