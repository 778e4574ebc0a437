// Studio rows through the real script engine: the custom reader's two Lua functions
// (JSON text of the options, created objects), the armature callbacks on their
// wrappers, and the release of what those rows hold.
#include "ScriptEngineHarness.h"
#include "bindings/manual/studio/CustomGUIReader.h"
#include "bridge/LuaEngine.h"
#include "bindings/ModuleInstallers.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/studio/Studio.h"
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <string>

namespace {

using namespace cc::studio;

// Drives the studio rows in one script engine per test: SetUp installs the module and creates the
// global Lua table calls, and the handlers written in the test chunks append a line to it each
// time they run. A test then triggers the engine side from C++, through the reader, the object
// factory, an animation or the scheduler, and compares what calls() gives back. The expected texts
// rely on calls() joining entries with a space and starting empty again after each read, so a
// check covers just what happened since the previous one.
class StudioRowsTest : public ScriptEngineHarness {
protected:
    void SetUp() override {
        startEngine(install_studio_module);
        ASSERT_EQ(run("calls = {}"), "");
    }
    void TearDown() override { stopEngine(); }

    // The error a chunk raises, without the chunk's position.
    std::string error(const std::string& code) {
        // Lua puts the chunk name and line before a message, as in [string "..."]:1: text, and the
        // cut starts five characters after the bracket, past "]:1: ". This fits one-line chunks; a
        // message without that mark comes back whole, and a chunk that raises nothing gives "".
        std::string text = run(code);
        const auto at = text.find("]:1: ");
        return at == std::string::npos ? text : text.substr(at + 5);
    }
};

TEST_F(StudioRowsTest, PropertyFunctionGetsTheOptionsAsCompactJson) {
    // The script retains made because the node has to outlive its autorelease reference for as
    // long as the create function may return it.
    ASSERT_EQ(run(R"(
        made = cc.Node:create()
        made:retain()
        reader = ccs.CustomGUIReader:create("StarWidget",
            function() calls[#calls + 1] = "create" return made end,
            function(class, widget, json) calls[#calls + 1] = class .. "|" .. tolua.type(widget) .. "|" .. json end)
    )"), "");
    struct Case {
        const char* options;
        const char* json;
    };
    // Between them the cases pin what the text must keep: member order (z stays before a), 1.0 and
    // 0.0 with their decimals, the exponent form, an empty array apart from an empty object, and
    // the escapes. Only the whitespace between tokens goes.
    const Case cases[] = {
        {R"({"count": 3, "flags": [true, null], "label": "go"})", R"({"count":3,"flags":[true,null],"label":"go"})"},
        {R"({"z": 0.1, "a": 1.0, "m": 0.0, "n": -2.5e-7})", R"({"z":0.1,"a":1.0,"m":0.0,"n":-2.5e-7})"},
        {R"({"nested": {"b": [], "a": {}}, "text": "a\"b\\c\n"})", R"({"nested":{"b":[],"a":{}},"text":"a\"b\\c\n"})"},
    };
    auto* widget = cc::Node::create();
    for (const Case& c : cases) {
        rapidjson::Document options;
        options.Parse(c.options);
        ASSERT_FALSE(options.HasParseError()) << c.options;
        EXPECT_TRUE(GUIReader::getInstance()->applyCustomProperties("StarWidget", widget, options));
        EXPECT_EQ(calls(), std::string("StarWidget|cc.Node|") + c.json);
    }
    // The name given to the reader is also the key in the object factory, so this runs the
    // reader's first Lua function and hands back the very node the script holds.
    cc::Ref* made = cc::ObjectFactory::getInstance()->createObject("StarWidget");
    EXPECT_EQ(calls(), "create");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getReferenceCount(), 2u);  // create's and the script's: the reader adds none
    // Balances the made:retain() of the first chunk, which takes the count from 2 to 1 and leaves
    // the last reference to the autorelease pool.
    run("made:release()");
}

TEST_F(StudioRowsTest, CreateFunctionsThatGiveNoObjectGiveNull) {
    // A number or nil where a function belongs is accepted at registration, so the chunk itself
    // must raise nothing.
    ASSERT_EQ(run(R"(
        ccs.CustomGUIReader:create("NilWidget", function() return nil end, 5)
        ccs.CustomGUIReader:create("BadWidget", function() error("boom") end, nil)
        ccs.CustomGUIReader:create("NoWidget", nil, nil)
    )"), "");
    // Three names fail inside a registered reader: a nil result, a raised error and no function at
    // all. UnknownWidget has no reader, and all four must look the same to the caller.
    for (const char* name : {"NilWidget", "BadWidget", "NoWidget", "UnknownWidget"})
        EXPECT_EQ(cc::ObjectFactory::getInstance()->createObject(name), nullptr) << name;
    rapidjson::Document options;
    options.Parse("{}");
    // True here does not mean that a Lua function ran: NilWidget was registered with 5 as its
    // property function, and calls stays empty.
    EXPECT_TRUE(GUIReader::getInstance()->applyCustomProperties("NilWidget", cc::Node::create(), options));
    EXPECT_EQ(calls(), "");
}

TEST_F(StudioRowsTest, AReaderRegisteredAnewLetsTheOldOneAndItsFunctionsGo) {
    // The table has weak keys, so it does not keep f alive, and the local ends with the chunk.
    // Since f serves as both functions of the first reader, its key disappears only once both
    // references are released.
    ASSERT_EQ(run(R"(
        weak = setmetatable({}, {__mode = "k"})
        local f = function() return nil end
        weak[f] = true
        ccs.CustomGUIReader:create("Swap", f, f)
        ccs.CustomGUIReader:create("Swap", function() return nil end, function(c) calls[#calls + 1] = "new " .. c end)
    )"), "");
    // The pool is emptied before the collection, because an object still waiting there for its
    // release could keep the functions referenced.
    cc::AutoreleasePool::getInstance()->clear();
    ASSERT_EQ(run("collectgarbage() collectgarbage() gone = next(weak) == nil"), "");
    lua_getglobal(L, "gone");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
    rapidjson::Document options;
    options.Parse("[]");
    // One entry, "new Swap", shows that the name leads to the second reader alone.
    GUIReader::getInstance()->applyCustomProperties("Swap", cc::Node::create(), options);
    EXPECT_EQ(calls(), "new Swap");
}

TEST_F(StudioRowsTest, ArmatureCallbacksReachTheLatestFunction) {
    auto* animation = new ArmatureAnimation();
    animation->autorelease();
    auto* armature = new Armature();
    armature->autorelease();
    auto* bone = new Bone();
    bone->autorelease();
    global(animation, "animation", "ccs.ArmatureAnimation");
    global(armature, "armature", "ccs.Armature");
    global(bone, "bone", "ccs.Bone");
    // The second movement function replaces the first, so "old" must never show up. Comparing a
    // with the global armature checks that the callback receives the same Lua object and not just
    // one of the same type.
    ASSERT_EQ(run(R"(
        animation:setMovementEventCallFunc(function(a, t, id) calls[#calls + 1] = "old" end)
        animation:setMovementEventCallFunc(function(a, t, id)
            calls[#calls + 1] = tolua.type(a) .. ":" .. t .. ":" .. id .. ":" .. tostring(a == armature) end)
        animation:setFrameEventCallFunc(function(b, name, origin, current)
            calls[#calls + 1] = tolua.type(b) .. ":" .. name .. ":" .. origin .. ":" .. current end)
    )"), "");
    // COMPLETE arrives in Lua as the number 1, hence the ":1:" in the expected text.
    animation->movementEvent(armature, COMPLETE, "run");
    animation->frameEvent(bone, "step", 3, 4);
    EXPECT_EQ(calls(), "ccs.Armature:1:run:true ccs.Bone:step:3:4");
    // Passing nil takes the handler away, and the next frame event then reaches no Lua function.
    ASSERT_EQ(run("animation:setFrameEventCallFunc(nil)"), "");
    animation->frameEvent(bone, "step", 3, 4);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(error("animation:setMovementEventCallFunc()"),
              "'setMovementEventCallFunc' function of ArmatureAnimation has wrong number of arguments: 0, was expecting 1\n");

    // The argument follows Lua's truth rules, where 0 counts as true and only nil and false do
    // not, so the two reads give true and then false.
    ASSERT_EQ(run("bone:setIgnoreMovementBoneData(0) a = bone:getIgnoreMovementBoneData()"
                  " bone:setIgnoreMovementBoneData(nil) b = bone:getIgnoreMovementBoneData()"
                  " calls[1] = tostring(a) .. tostring(b)"), "");
    EXPECT_EQ(calls(), "truefalse");
    EXPECT_EQ(error("bone:getIgnoreMovementBoneData(1)"),
              "'getIgnoreMovementBoneData' function of Bone  has wrong number of arguments: 1, was expecting 0\n");
}

// A file that cannot be read reports no progress at all (never a false 1); the files that load
// and their progress are tested in tests/lua/armature_files.
TEST_F(StudioRowsTest, AsyncArmatureLoadingOfAMissingFileReportsNothing) {
    global(ArmatureDataManager::getInstance(), "manager", "ccs.ArmatureDataManager");
    ASSERT_EQ(run(R"(manager:addArmatureFileInfoAsync("hero.json", function(p) calls[#calls + 1] = "progress " .. p end))"), "");
    EXPECT_EQ(error("manager:addArmatureFileInfoAsync('a', 'b', 'c')"),
              "'addArmatureFileInfoAsync' function of ArmatureDataManager has wrong number of arguments: 3, was expecting 2\n");
    cc::AutoreleasePool::getInstance()->clear();  // the loader holds the wrapper until it reports
    // Several updates are run so that a report put off to a later frame would be caught too.
    for (int frame = 0; frame < 3; ++frame) {
        cc::Director::getInstance()->getScheduler()->update(0);
        EXPECT_EQ(calls(), "") << frame;
    }
}

} // namespace
