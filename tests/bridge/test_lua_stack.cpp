// LuaStack: set-up, print, pushes, the protected-call core and handler calls.
#include "bridge/ScriptScramble.h"
#include "bridge/LuaErrorReport.h"
#include "bridge/LuaRefSeams.h"
#include "bridge/LuaStack.h"
#include "LuaTestState.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/legacy/LegacyContainers.h"
#include "engine/base/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test drives a fresh LuaStack from both sides: native calls push values and call handlers,
// and small Lua chunks define those handlers and leave their findings in globals. A Lua function
// becomes an integer id through handler(), goes into a call by that id, and what it saw comes back
// through global(). The checks then compare the call's answer, the stack height and the call
// depth, because a call that leaves values behind would shift the indexes of whatever its caller
// keeps below. Log lines are collected from set-up until tear-down, so a test can also check what
// was written or that nothing was.
class LuaStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = LuaStack::createFresh();
        // The fixture takes its own reference here, and TearDown gives it back.
        stack->retain();
        L = stack->state();
        // Errors of earlier tests still being counted are told before the log is watched.
        LuaErrorReporter::instance().setSink(nullptr);
        observer = cc::addLogObserver([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override {
        // The observer captures this fixture, so it has to go before the fixture does. Removing it
        // first also keeps lines logged during the rest of tear-down out of the list.
        cc::removeLogObserver(observer);
        stack->release();
        cc::AutoreleasePool::getInstance()->clear();
    }

    // Runs Lua code that leaves one function on the stack and keeps it under a handler id.
    int handler(const std::string& code) {
        // The prefix turns a function expression into a chunk that returns it. EXPECT is used
        // because ASSERT works only in functions that return void.
        EXPECT_EQ(luaL_dostring(L, ("return " + code).c_str()), 0) << lua_tostring(L, -1);
        // The reference is taken by absolute index, and the pop after it leaves the stack as it
        // was, so handler() can be called while other values lie there.
        const int id = lua_ref_function(L, lua_gettop(L));
        lua_pop(L, 1);
        EXPECT_GT(id, 0);
        return id;
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so later checks still
    // run after a broken chunk.
    void run(const std::string& code) { ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1); }
    std::string global(const char* name) {
        lua_getglobal(L, name);
        // Numbers come back as text, so a global holding 2 reads "2". Booleans and tables have no
        // text form here and read "?". An unset global and one holding the string 'nil' look the
        // same.
        std::string s = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return s;
    }

    LuaStack* stack = nullptr;
    // Borrowed from the stack, so it is not to be used after TearDown releases it.
    lua_State* L = nullptr;
    int observer = 0;
    std::vector<std::string> logged;
};

TEST_F(LuaStackTest, HandlerResultsBecomeIntegers) {
    struct Row {
        const char* result;
        // Booleans become 1 or 0, and numbers pass with their sign. A string counts only if Lua
        // can read it as a number: '12' gives 12 but 'x1' gives 0, the same answer as nil or a
        // table.
        int expected;
    } rows[] = {{"true", 1}, {"false", 0}, {"3", 3}, {"'12'", 12}, {"{}", 0}, {"nil", 0}, {"'x1'", 0}, {"-7", -7}};
    for (const Row& r : rows) {
        const int id = handler(std::string("function(a, b) return ") + r.result + " end");
        stack->pushInteger(1);
        stack->pushInteger(2);
        // callHandler finds the function by id and takes the two arguments off, so the height goes
        // from 2 back to 0.
        EXPECT_EQ(stack->callHandler(id, 2), r.expected) << r.result;
        EXPECT_EQ(lua_gettop(L), 0) << r.result;

        // The same through callTopFunction keeps what lay below the function.
        lua_pushstring(L, "below");
        // callTopFunction expects the function below its arguments, so it is pushed first. The
        // height goes from 3 to 1, and only "below" remains.
        stack->pushHandlerFunction(id);
        stack->pushInteger(1);
        EXPECT_EQ(stack->callTopFunction(1), r.expected) << r.result;
        EXPECT_EQ(lua_gettop(L), 1) << r.result;
        lua_settop(L, 0);
    }
    EXPECT_EQ(stack->callDepth(), 0);
}

TEST_F(LuaStackTest, ErrorsReachTheTracebackAndTheStackIsRestored) {
    // The handler records the message in a global, the only way for the native side to see it,
    // since a failed call answers just 0.
    run("__G__TRACKBACK__ = function(msg) seen = tostring(msg) return msg end");
    const int id = handler("function(a, b) error('boom ' .. a .. b) end");

    lua_pushstring(L, "below");
    stack->pushHandlerFunction(id);
    stack->pushCString("x");
    stack->pushCString("y");
    // Four values lie on the stack here: "below", the function and two arguments. The failed call
    // must remove the upper three.
    EXPECT_EQ(stack->callTopFunction(2), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_NE(global("seen").find("boom xy"), std::string::npos) << global("seen");

    stack->pushCString("p");
    stack->pushCString("q");
    EXPECT_EQ(stack->callHandler(id, 2), 0);
    EXPECT_EQ(lua_gettop(L), 1); // only the arguments go; "below" is a caller's
    EXPECT_STREQ(lua_tostring(L, 1), "below");
    lua_settop(L, 0);
    // The new letters prove that the second error reached the handler too, because "boom xy" would
    // still be there otherwise.
    EXPECT_NE(global("seen").find("boom pq"), std::string::npos);
    EXPECT_EQ(stack->callDepth(), 0);
}

TEST_F(LuaStackTest, ATracebackThatIsNoFunctionDropsErrors) {
    // A table under the handler's name cannot be called. Both kinds of call must still answer 0
    // and restore the height, with the 5 left in place the first time.
    run("__G__TRACKBACK__ = { called = false }");
    const int id = handler("function() error('dropped') end");
    lua_pushinteger(L, 5);
    stack->pushHandlerFunction(id);
    EXPECT_EQ(stack->callTopFunction(0), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    EXPECT_EQ(stack->callHandler(id, 0), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, PrintIsSilentAndReleasePrintLogs) {
    // The capture must be closed by GetCapturedStdout before anything is compared. Script print
    // may reach neither standard output nor the log.
    testing::internal::CaptureStdout();
    run("print('a', 1, nil)");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(logged.empty());

    run("release_print('a', 1, nil)");
    ASSERT_EQ(logged.size(), 1u);
    // The arguments are joined by tabs and nil is spelled out. With no arguments the prefix is
    // still logged, trailing space included.
    EXPECT_EQ(logged[0], "[LUA-print] a\t1\tnil");
    run("release_print()");
    EXPECT_EQ(logged.back(), "[LUA-print] ");
}

TEST_F(LuaStackTest, PrintRejectsATostringThatReturnsNoString) {
    // Both functions look up the global tostring when called, so replacing it reaches them, even
    // the silent print. The last line of the chunk puts the real one back. The message says
    // 'print' for both.
    run("local keep = tostring\n"
        "tostring = function() return {} end\n"
        "ok1, err1 = pcall(print, 'x')\n"
        "ok2, err2 = pcall(release_print, 'x')\n"
        "tostring = keep");
    for (const char* err : {"err1", "err2"}) {
        EXPECT_NE(global(err).find("'tostring' must return a string to 'print'"), std::string::npos) << global(err);
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(LuaStackTest, RequireLoaderSitsAtIndexTwo) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    EXPECT_EQ(lua_objlen(L, -1), 5u);
    // Index 1 is Lua's preload searcher. At index 2 the loader comes after preloaded modules but
    // before Lua's own file searchers, which together with it make five entries.
    lua_rawgeti(L, -1, 2);
    EXPECT_EQ(lua_tocfunction(L, -1), &lua_require_loader);
    lua_settop(L, 0);
}

TEST(LuaStackAdopted, InsertPackageLoaderShiftsTheFileSearchers) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    LuaStack* stack = LuaStack::adoptState(L);
    stack->retain();
    std::vector<const void*> before;
    luaL_dostring(L, "return package.loaders");
    for (int i = 1; i <= 4; ++i) {
        lua_rawgeti(L, -1, i);
        // Functions have no text to compare, so their addresses serve as identities before and
        // after the insertion.
        before.push_back(lua_topointer(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    // A null loader must add nothing. The length of 5 checked below covers both calls: four
    // standard searchers plus one.
    stack->insertPackageLoader(nullptr);
    stack->insertPackageLoader(&lua_require_loader);
    EXPECT_EQ(lua_gettop(L), 0);
    luaL_dostring(L, "return package.loaders");
    ASSERT_EQ(lua_objlen(L, -1), 5u);
    // New position of each old searcher: the first stays at 1, and the old 2, 3 and 4 move up to
    // 3, 4 and 5.
    const std::vector<int> where = {1, 3, 4, 5};
    for (int i = 0; i < 4; ++i) {
        lua_rawgeti(L, -1, where[static_cast<size_t>(i)]);
        EXPECT_EQ(lua_topointer(L, -1), before[static_cast<size_t>(i)]) << i;
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    stack->release(); // closes the adopted state
    cc::AutoreleasePool::getInstance()->clear();
}

TEST_F(LuaStackTest, AppendPackagePath) {
    run("package.path = './?.lua'");
    stack->appendPackagePath("src");
    EXPECT_EQ(global("package") == "nil", false);
    // The path is copied to a plain global because global() cannot read a field of a table.
    run("p = package.path");
    EXPECT_EQ(global("p"), "./?.lua;src/?.lua");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, CallFunctionWithResults) {
    const int id = handler("function(a, b) return a + b, 'sum' end");
    lua_pushstring(L, "below");
    stack->pushInteger(2);
    stack->pushInteger(40);
    int seen = 0;
    std::string tag;
    EXPECT_EQ(stack->callFunctionWithResults(id, 2, 2,
                                             [&](lua_State* S, int n) {
                                                 EXPECT_EQ(n, 2);
                                                 // The last result is on top, so 'sum' is at -1 and 2
                                                 // + 40 at -2. The callback takes the results off the
                                                 // stack itself.
                                                 tag = lua_tostring(S, -1);
                                                 seen = static_cast<int>(lua_tointeger(S, -2));
                                                 lua_pop(S, n);
                                             }),
              1);
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(tag, "sum");
    EXPECT_EQ(lua_gettop(L), 1);

    // No callback: the results do not stay behind.
    stack->pushInteger(1);
    stack->pushInteger(1);
    EXPECT_EQ(stack->callFunctionWithResults(id, 2, 2, nullptr), 1);
    EXPECT_EQ(lua_gettop(L), 1);

    // A missing handler still answers 1 (nothing was called) and leaves no arguments behind.
    stack->releaseHandler(id);
    bool called = false;
    stack->pushInteger(1);
    stack->pushInteger(1);
    EXPECT_EQ(stack->callFunctionWithResults(id, 2, 1, [&](lua_State*, int) { called = true; }), 1);
    EXPECT_FALSE(called);
    EXPECT_EQ(lua_gettop(L), 1);

    run("__G__TRACKBACK__ = function(m) return m end");
    const int bad = handler("function() error('x') end");
    // A handler that fails answers 0, unlike a missing one, which answers 1. In neither case does
    // the callback run.
    EXPECT_EQ(stack->callFunctionWithResults(bad, 0, 1, [&](lua_State*, int) { called = true; }), 0);
    EXPECT_FALSE(called);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaStackTest, CallHandlerIntoArrayTakesTheLastResultFirst) {
    const int id = handler("function() return 1, 'text', true, nil, {} end");
    cc::__Array* array = cc::__Array::create();
    lua_pushstring(L, "below");
    // The results are read from the top down: table, nil, true, 'text', 1. With the first two
    // skipped, the array holds true at 0, the text at 1 and the number, as a double, at 2.
    EXPECT_EQ(stack->callHandlerIntoArray(id, 0, 5, array), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    // nil and the table carry no engine object and are skipped.
    ASSERT_EQ(array->count(), 3);
    auto* b = dynamic_cast<cc::__Bool*>(array->getObjectAtIndex(0));
    auto* s = dynamic_cast<cc::__String*>(array->getObjectAtIndex(1));
    auto* d = dynamic_cast<cc::__Double*>(array->getObjectAtIndex(2));
    ASSERT_TRUE(b && s && d);
    EXPECT_TRUE(b->getValue());
    EXPECT_EQ(s->getCString(), std::string("text"));
    EXPECT_EQ(d->getValue(), 1.0);

    stack->releaseHandler(id);
    // The height on entry, arguments included, comes back.
    stack->pushInteger(3);
    EXPECT_EQ(stack->callHandlerIntoArray(id, 1, 1, array), 1);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 1);
    const int none = handler("function() end");
    // With no results asked for, the answer is 0 and the array keeps its three entries.
    EXPECT_EQ(stack->callHandlerIntoArray(none, 0, 0, array), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(array->count(), 3);
    cc::AutoreleasePool::getInstance()->clear();
}

// Only userdata that the reference maps hold for live engine objects reach the
// array; any other userdata (a file, a proxy, a forged or removed object) is no
// engine object and must neither be retained nor read.
TEST_F(LuaStackTest, CallHandlerIntoArrayAppendsOnlyEngineObjects) {
    bridge_test::registerClasses(L, {{"Ref", "cc.Ref", "", typeid(cc::Ref).name()},
                                     {"Node", "cc.Node", "cc.Ref", typeid(cc::Node).name()}});
    auto* live = new cc::Node();
    auto* removed = new cc::Node();
    // The removed node is pushed last and so lies on top, which is why its global is set first.
    for (cc::Node* n : {live, removed}) lua_push_ref_object(L, n->_ID, &n->_luaID, n, "cc.Node");
    lua_setglobal(L, "removed");
    lua_setglobal(L, "live");
    // This takes the node out of the reference maps only. The script still holds its userdata, and
    // the C++ object lives until the release at the end.
    ASSERT_EQ(lua_remove_ref_object(L, removed->_luaID), 0);
    // A userdata that carries the live node's pointer and class but that no push made.
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = live;
    luaL_getmetatable(L, "cc.Node");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "forged");
    // In Lua 5.1 newproxy makes a userdata of size zero, so there is no pointer in it to read.
    // Wearing the cc.Node metatable, it shows that the class alone must not decide.
    run("sized_proxy = newproxy(true) debug.setmetatable(sized_proxy, debug.getregistry()['cc.Node'])");

    const int id = handler("function() return io.tmpfile(), newproxy(), sized_proxy, forged, removed, live end");
    cc::__Array* array = cc::__Array::create();
    // Taken after the pushes, so the difference measured later comes from the array alone.
    const unsigned before = live->getReferenceCount();
    EXPECT_EQ(stack->callHandlerIntoArray(id, 0, 6, array), 1);
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(array->count(), 1);
    EXPECT_EQ(array->getObjectAtIndex(0), live);
    EXPECT_EQ(live->getReferenceCount(), before + 1) << "the array holds the one engine object";
    array->removeAllObjects();
    live->release();
    removed->release();
}

int assert_from_native(lua_State* L) {
    // For a nil argument lua_tostring gives a null pointer, which is how the "unknown" text below
    // comes about.
    LuaStack::fromState(L)->raiseAssert(lua_tostring(L, 1));
    return 0;
}

TEST_F(LuaStackTest, RaiseAssertOnlyInsideACall) {
    // No protected call is running here, so there is nothing to raise into: the answer is false
    // and the stack stays empty.
    EXPECT_FALSE(stack->raiseAssert(nullptr));
    EXPECT_EQ(lua_gettop(L), 0);
    lua_register(L, "native_assert", assert_from_native);
    run("__G__TRACKBACK__ = function(msg) seen = msg return msg end");
    const int id = handler("function(m) native_assert(m) return 9 end");
    stack->pushNilValue();
    // The handler would return 9, so the 0 shows that the assertion ended it early.
    EXPECT_EQ(stack->callHandler(id, 1), 0);
    EXPECT_NE(global("seen").find("ASSERT FAILED ON LUA EXECUTE: unknown"), std::string::npos) << global("seen");
    stack->pushCString("bad frame");
    EXPECT_EQ(stack->callHandler(id, 1), 0);
    EXPECT_NE(global("seen").find("ASSERT FAILED ON LUA EXECUTE: bad frame"), std::string::npos);
    EXPECT_EQ(stack->callDepth(), 0);
}

TEST_F(LuaStackTest, CloneAndReleaseHandlers) {
    const int id = handler("function() return 4 end");
    const int clone = stack->cloneHandler(id);
    EXPECT_GT(clone, id);
    // A successful clone also leaves the function on the stack, which is why the stack is reset
    // before the next call.
    EXPECT_TRUE(lua_isfunction(L, -1));
    stack->resetStack();
    stack->releaseHandler(id);
    EXPECT_EQ(stack->callHandler(clone, 0), 4);

    stack->pushInteger(1);
    stack->pushInteger(2);
    // A released id must still consume its two arguments. Cloning it gives -1 and, unlike a
    // successful clone, pushes nothing.
    EXPECT_EQ(stack->callHandler(id, 2), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(stack->cloneHandler(id), -1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, CallGlobalFunction) {
    run("function five() return 5 end notfn = 3");
    EXPECT_EQ(stack->callGlobalFunction("five"), 5);
    EXPECT_EQ(stack->callGlobalFunction("notfn"), 0);
    EXPECT_EQ(stack->callGlobalFunction("missing"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, ReloadModuleRunsItsChunkAgain) {
    EXPECT_EQ(stack->reloadModule(""), 1);
    EXPECT_EQ(stack->reloadModule(nullptr), 1);
    run("loads = 0 package.preload['mod'] = function() loads = loads + 1 return true end require 'mod'");
    EXPECT_EQ(global("loads"), "1");
    // require would answer from package.loaded without running the chunk, so a count of 2 shows
    // that the cached entry was not used.
    EXPECT_EQ(stack->reloadModule("mod"), 0);
    EXPECT_EQ(global("loads"), "2");
    EXPECT_EQ(lua_gettop(L), 0);

    // A name is only ever a module name.
    run("__G__TRACKBACK__ = function(m) seen = m return m end");
    // The quote in the name would end a string literal if the name were pasted into Lua source.
    // The whole name appears in require's error instead, and the global stays unset. The answer is
    // 0 as after a good reload, so it does not tell success.
    EXPECT_EQ(stack->reloadModule("mod' injected = true --"), 0);
    EXPECT_EQ(global("injected"), "nil");
    EXPECT_NE(global("seen").find("module 'mod' injected = true --' not found"), std::string::npos) << global("seen");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, ScriptCipherSettings) {
    const unsigned char key[] = {'k', 'e', 'y'};
    const unsigned char sign[] = {'X', 'X', 'T', 'E', 'A'};
    // The cipher turns on only with a key and a signature of non-zero length, so this call and the
    // next leave it off.
    stack->setScriptCipher(key, 3, sign, 0);
    EXPECT_FALSE(stack->cipherOn());
    stack->setScriptCipher(nullptr, 3, sign, 5);
    EXPECT_FALSE(stack->cipherOn());
    stack->setScriptCipher(key, 3, sign, 5);
    EXPECT_TRUE(stack->cipherOn());
    stack->clearScriptCipher();
    EXPECT_FALSE(stack->cipherOn());
    EXPECT_STRNE(LuaStack::configuredScriptKey(), "");
}

TEST_F(LuaStackTest, Pushes) {
    // The sized push keeps the zero byte and gives length 3, while the plain one stops there and
    // gives length 1. A null pointer becomes nil.
    stack->pushSizedString("a\0b", 3);
    stack->pushCString("a\0b");
    stack->pushCString(nullptr);
    stack->pushLongNumber(-5);
    stack->pushFloatNumber(0.5f);
    stack->pushBool(true);
    stack->pushNilValue();
    ASSERT_EQ(lua_gettop(L), 7);
    EXPECT_EQ(lua_objlen(L, 1), 3u);
    EXPECT_EQ(lua_objlen(L, 2), 1u);
    EXPECT_TRUE(lua_isnil(L, 3));
    EXPECT_EQ(lua_tonumber(L, 4), -5.0);
    EXPECT_EQ(lua_tonumber(L, 5), 0.5);
    EXPECT_TRUE(lua_toboolean(L, 6));
    EXPECT_TRUE(lua_isnil(L, 7));
    stack->resetStack();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, RunStringReportsCompileErrors) {
    EXPECT_EQ(stack->runString("return 6"), 6);
    EXPECT_EQ(stack->runString("return ("), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // Exactly one line: the successful run logs nothing, and with no sink set the report goes to
    // the log.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("[LUA ERROR]"), std::string::npos);
}

TEST_F(LuaStackTest, SetUpMasksTheSharedTableOnce) {
    EXPECT_TRUE(script_table_masked());
    LuaStack* second = LuaStack::createFresh();
    second->retain();
    // The mask is shared by all stacks, so creating another must leave it in place.
    EXPECT_TRUE(script_table_masked());
    second->release();
}

} // namespace
