// Registration of module "cc": every class with its Lua type, both type-name maps, and where the module lands.
#include "bindings_cc.h"
#include "bindings/runtime/BindingRuntime.h"
#include "engine/base/AutoreleasePool.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <set>
#include <string>
#include <typeinfo>

namespace {

// A fresh Lua state with the libraries and reference maps but without the bindings: each test
// registers them itself, since some check what registration does to the stack or how two states
// affect each other. L is initialised before the constructor body uses it.
struct State {
    lua_State* L = luaL_newstate();
    State() {
        luaL_openlibs(L);
        lua_open_ref_maps(L);
    }
    // Objects the scripts made were autoreleased; no frame drains them here.
    ~State() {
        // The state closes before the pool is drained, so objects that only the pool still holds
        // are destroyed after their state has gone.
        lua_close(L);
        cc::AutoreleasePool::getInstance()->clear();
    }
};

// The classes of the module: entries of `cc` that are the registry's class tables.
std::set<std::string> registeredClasses(lua_State* L) {
    // Walks `cc` and keeps a name only when its table is the very one registered as metatable
    // "cc.<name>". Other tables in the module fail the raw comparison and are not counted.
    std::set<std::string> names;
    lua_getglobal(L, "cc");
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The key's type is tested before lua_tostring, which would turn a number key into a
        // string in place and confuse lua_next.
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            std::string name = lua_tostring(L, -2);
            luaL_getmetatable(L, ("cc." + name).c_str());
            if (lua_rawequal(L, -1, -2)) names.insert(name);
            // Pops the metatable; the pop after the block takes the value and leaves the key on
            // top, where lua_next expects it.
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return names;
}

// Checks the class count, then that every class found has an entry in the class-name map and
// appears among the values of the RTTI map.
TEST(CcRegistration, EveryClassWithBothTypeNames) {
    State s;
    // The map is global to the process, so entries left by earlier tests could otherwise hide a
    // class that this registration missed.
    lua_type_by_rtti_name.clear();
    // With the globals table on top the module lands in it, so registeredClasses can find `cc` as
    // a global. Registration must return 1 and leave that one table on the stack.
    lua_pushvalue(s.L, LUA_GLOBALSINDEX);
    EXPECT_EQ(register_cc_bindings(s.L), 1);
    EXPECT_EQ(lua_gettop(s.L), 1);
    auto classes = registeredClasses(s.L);
    // An exact count: adding or removing a class in the module means changing this number too.
    EXPECT_EQ(classes.size(), 269u);
    // The RTTI map is keyed by typeid names, which can't be derived from the Lua names, so its
    // values are gathered into a set to be searched by Lua type.
    std::set<std::string> rttiValues;
    for (const auto& entry : lua_type_by_rtti_name) rttiValues.insert(entry.second);
    for (const auto& name : classes) {
        // A missing name makes operator[] insert an empty string, which then fails the comparison.
        EXPECT_EQ(lua_type_by_class_name[name], "cc." + name);
        EXPECT_TRUE(rttiValues.count("cc." + name)) << name;
    }
    // The set above only proves that a Lua type stands under some key. These two lookups check
    // that the key made from the C++ type leads to the right one.
    EXPECT_EQ(lua_type_by_rtti_name[typeid(cc::Sprite).name()], "cc.Sprite");
    EXPECT_EQ(lua_type_by_rtti_name[typeid(cc::CreatorLayoutParam).name()], "cc.CreatorLayoutParam");
}

// A table on top of the stack receives the module and the global `cc` stays unset; with an empty
// stack the module becomes the global `cc`. Either way the stack height does not change.
TEST(CcRegistration, IntoTheTableOnTopOrTheGlobals) {
    struct Case {
        const char* name;
        bool pushTable;
    } cases[] = {{"table on top", true}, {"empty stack", false}};
    for (const auto& c : cases) {
        State s;
        if (c.pushTable) lua_newtable(s.L);
        register_cc_bindings(s.L);
        EXPECT_EQ(lua_gettop(s.L), c.pushTable ? 1 : 0) << c.name;
        lua_getglobal(s.L, "cc");
        EXPECT_EQ(lua_istable(s.L, -1), !c.pushTable) << c.name;
        if (c.pushTable) {
            // Index 1 is still the table pushed before registration, since nothing below the top
            // has moved.
            lua_getfield(s.L, 1, "cc");
            EXPECT_TRUE(lua_istable(s.L, -1)) << c.name;
        }
    }
}

// Comparing functions for equality shows that a derived class reaches the base's own row and not a
// copy. The director is the opposite case: it has no cc.Ref base, so it lacks retain, and the Ref
// row refuses it as a receiver.
TEST(CcRegistration, BasesLinkRowsAndIsATests) {
    State s;
    register_cc_bindings(s.L);
    const char* script = R"(
        local n = cc.Scene:create()
        assert(n.getTag == cc.Node.getTag, "scene reaches node rows")
        assert(n.getReferenceCount == cc.Ref.getReferenceCount, "scene reaches ref rows")
        assert(cc.Director:getInstance().retain == nil, "no ref rows on an empty base")
        assert(not pcall(cc.Ref.retain, cc.Director:getInstance()), "director is no cc.Ref")
        assert(tolua.type(n:getCreatorLayoutParam()) == "cc.CreatorLayoutParam", "plain record push")
        return "ok"
    )";
    ASSERT_EQ(luaL_dostring(s.L, script), 0) << lua_tostring(s.L, -1);
    EXPECT_STREQ(lua_tostring(s.L, -1), "ok");
}

// Returns a string where the real row returns a number, so the result shows which of the two ran.
int sceneTag(lua_State* L) {
    lua_pushstring(L, "scene's own");
    return 1;
}

// A row of a derived class hides the base row for its objects; the base table still reaches the base row.
TEST(CcRegistration, DerivedRowHidesBaseRow) {
    State s;
    register_cc_bindings(s.L);
    // The class table doubles as the metatable, so a row is added by setting a field in it; the
    // raw set bypasses any __newindex handler.
    luaL_getmetatable(s.L, "cc.Scene");
    lua_pushstring(s.L, "getTag");
    lua_pushcfunction(s.L, sceneTag);
    lua_rawset(s.L, -3);
    lua_pop(s.L, 1);
    // Three results: the scene through its own row, the same scene through the base table, and a
    // plain node. The last two give -1, the tag of a node that was given none, which shows that
    // the base row was not replaced.
    ASSERT_EQ(luaL_dostring(s.L, "local sc = cc.Scene:create() return sc:getTag(), cc.Node.getTag(sc), cc.Node:create():getTag()"), 0)
        << lua_tostring(s.L, -1);
    EXPECT_STREQ(lua_tostring(s.L, -3), "scene's own");
    EXPECT_EQ(lua_tointeger(s.L, -2), -1);
    EXPECT_EQ(lua_tointeger(s.L, -1), -1);
}

// Every row of these classes, called with its receiver and nothing else, or with a
// table, leaves exactly one result or raises a string; the caller's stack stays as it was.
// Rows that would end the objects or the director under the harness are left out.
TEST(CcRegistration, EveryRowLeavesOneResultOrAnError) {
    State s;
    register_cc_bindings(s.L);
    // The three receivers stay at stack indices 1 to 3 for the whole test, and the table below
    // refers to them by those positions.
    ASSERT_EQ(luaL_dostring(s.L, "return cc.Node:create(), cc.Scene:create(), cc.Director:getInstance()"), 0);
    const struct {
        const char* luaType;
        // Stack index of the object passed as receiver. The cc.Ref rows are tried on the node,
        // which is a cc.Ref as well.
        int receiver;
    } classes[] = {{"cc.Ref", 1}, {"cc.Node", 1}, {"cc.Scene", 2}, {"cc.Director", 3}};
    int rows = 0;
    for (const auto& c : classes) {
        luaL_getmetatable(s.L, c.luaType);
        // Kept as an absolute index because the stack grows during the walk, so a relative one
        // would soon point elsewhere.
        const int table = lua_gettop(s.L);
        lua_pushnil(s.L);
        while (lua_next(s.L, table)) {
            // Only C functions under plain string names count as rows. Names starting with "." or
            // "__" are skipped, which leaves out metamethods such as __index.
            if (lua_type(s.L, -2) == LUA_TSTRING && lua_iscfunction(s.L, -1) && lua_tostring(s.L, -2)[0] != '.' &&
                std::string(lua_tostring(s.L, -2)).rfind("__", 0) != 0) {
                const std::string row = lua_tostring(s.L, -2);
                // retain would keep the node past the test (nothing balances it); release, mainLoop
                // and endToLua would end what the other rows use.
                if (row == "retain" || row == "release" || row == "mainLoop" || row == "endToLua") {
                    // The continue skips the pop at the end of the loop body, so the value has to
                    // be popped here to leave the key for lua_next.
                    lua_pop(s.L, 1);
                    continue;
                }
                for (int withTable = 0; withTable < 2; ++withTable) {
                    const int before = lua_gettop(s.L);
                    // Calls a copy of the function, since lua_pcall consumes what it calls and the
                    // original is needed for the second round and the loop's own pop.
                    lua_pushvalue(s.L, -1);
                    lua_pushvalue(s.L, c.receiver);
                    if (withTable) lua_newtable(s.L);
                    // LUA_MULTRET keeps whatever the row returns, so a row with no result or with
                    // two is noticed. A failed call leaves exactly one error value, so the count
                    // of 1 below holds for both outcomes.
                    const int status = lua_pcall(s.L, 1 + withTable, LUA_MULTRET, 0);
                    const int results = lua_gettop(s.L) - before;
                    EXPECT_EQ(results, 1) << c.luaType << ":" << row;
                    if (status != 0) {
                        EXPECT_EQ(lua_type(s.L, -1), LUA_TSTRING) << c.luaType << ":" << row;
                    }
                    // Drops the result or error, so the second round starts from the same stack,
                    // with the function on top.
                    lua_settop(s.L, before);
                }
                ++rows;
            }
            lua_pop(s.L, 1);
        }
        lua_pop(s.L, 1);
    }
    // One row count per class, in the order of the table, less the four rows skipped by name: 235
    // - 4 = 231. A row gained or lost in these classes changes the sum.
    EXPECT_EQ(rows, 3 + 147 + 12 + 73 - 4);
    // Only the three receivers are left, so no call or loop step left anything behind.
    EXPECT_EQ(lua_gettop(s.L), 3);
}

// Every kind of receiver and object argument a row meets, each with the result or error text
// it gives. Run in two states open at once (the class metatables kept for the state that
// registered last), in turns, and in a coroutine: the same answers everywhere.
const char* const kReceiverCases = R"(
    local function try(f, ...)
        local ok, got = pcall(f, ...)
        if not ok then return got end
        return "ok " .. (type(got) == "userdata" and tolua.type(got) or tostring(got))
    end
    local node, coloured, scene = cc.Node:create(), cc.LayerColor:create(), cc.Scene:create()
    node:setTag(1) coloured:setTag(2) scene:setTag(3)
    local peered = cc.LayerColor:create()
    peered:setTag(4)
    tolua.setpeer(peered, {extra = true})
    local standIn = {[".c_instance"] = coloured}
    local sameLayout = cc.Director:getInstance()
    local foreign = newproxy(true)
    local many = {}
    for i = 1, 250 do many[i] = i end
    local cases = {
        {"exact class", try(cc.Node.getTag, node)},
        {"subclass", try(cc.Node.getTag, coloured)},
        {"subclass again", try(cc.Node.getTag, coloured)},
        {"another subclass", try(cc.Node.getTag, scene)},
        {"the first subclass after it", try(cc.Node.getTag, coloured)},
        {"two classes down", try(cc.Layer.getTag, coloured)},
        {"own row", try(cc.LayerColor.changeWidth, coloured, 5)},
        {"peer table", try(cc.Node.getTag, peered)},
        {"peer table, own row", try(cc.LayerColor.changeWidth, peered, 5)},
        {"table standing for its object", try(cc.Node.getTag, standIn)},
        {"base object on a derived row", try(cc.LayerColor.changeWidth, node, 5)},
        {"unrelated class", try(cc.Node.getTag, sameLayout)},
        {"unrelated class after a pass", try(cc.Node.getTag, coloured) .. " / " .. try(cc.Node.getTag, sameLayout)},
        {"userdata of no class", try(cc.Node.getTag, foreign)},
        {"light userdata", try(cc.Node.getTag, lightValue)},
        {"nil", try(cc.Node.getTag, nil)},
        {"number", try(cc.Node.getTag, 5)},
        {"class table", try(cc.Node.getTag, cc.LayerColor)},
        {"subclass argument", try(function() node:addChild(coloured) return coloured:getParent():getTag() end)},
        {"exact argument", try(function() local kid = cc.Node:create() node:addChild(kid) return kid:getParent():getTag() end)},
        {"derived argument", try(cc.TransitionMoveInB.create, cc.TransitionMoveInB, 1, scene)},
        {"base object as a derived argument", try(cc.TransitionMoveInB.create, cc.TransitionMoveInB, 1, node)},
        {"unrelated argument", try(node.addChild, node, sameLayout)},
        {"no class argument", try(node.addChild, node, foreign)},
        {"receiver returned", try(function() return rawequal(node:setPosition(1, 2), node) end)},
        {"receiver returned, subclass with a peer table",
         try(function() local r = cc.Node.setPosition(peered, 1, 2) return rawequal(r, peered) and r.extra end)},
        {"receiver returned for a table standing for its object",
         try(function() return rawequal(cc.Node.setPosition(standIn, 3, 4), coloured) end)},
        {"receiver returned, own row of a subclass", try(function() return rawequal(coloured:changeWidth(5), coloured) end)},
        {"extra arguments", try(cc.Node.setPosition, node, 1, 2, 3)},
        {"many extra arguments", try(cc.Node.setPosition, node, unpack(many))},
        {"numbers", try(function()
            node:setPosition("5", -1 / math.huge)
            local x, y = node:getPositionX(), node:getPositionY()
            node:setPosition(0 / 0, math.huge)
            local nx, ny = node:getPositionX(), node:getPositionY()
            node:setPosition(0, 2.5)
            return x .. " " .. 1 / y .. " " .. tostring(nx ~= nx) .. " " .. ny .. " " .. node:getPositionX() .. " " .. node:getPositionY()
        end)},
        {"nil number", try(cc.Node.setPosition, node, 1, nil)},
        {"string number", try(cc.Node.setPosition, node, "x", 1)},
        {"userdata number", try(cc.Node.setPosition, node, 1, coloured)},
        {"receiver and numbers on a grown stack", try(function()
            local function deep(n) if n == 0 then return node:setPosition(7, 8) end return (deep(n - 1)) end
            return rawequal(deep(3000), node) and node:getPositionX() + node:getPositionY()
        end)},
    }
    local lines = {}
    for _, c in ipairs(cases) do lines[#lines + 1] = c[1] .. ": " .. c[2] end
    node:removeAllChildren()
    return table.concat(lines, "\n")
)";

// Runs the receiver script in the given state, on its main stack or in a coroutine, and returns
// its lines as one text. A failure comes back as text too, so it shows up as a difference from the
// expected answers.
std::string receiverAnswers(lua_State* L, bool inCoroutine) {
    // Plain Lua code can't make a light userdata, so the script gets one as a global. The address
    // is that of the state, which is no bound object.
    lua_pushlightuserdata(L, L);
    lua_setglobal(L, "lightValue");
    if (luaL_loadstring(L, kReceiverCases) != 0) return lua_tostring(L, -1);
    if (inCoroutine) {
        lua_State* thread = lua_newthread(L);
        // Puts the thread below the chunk, so that lua_xmove takes the chunk and the thread stays
        // on L's stack, where the collector can't take it while it runs.
        lua_insert(L, -2);
        lua_xmove(L, thread, 1);
        const int status = lua_resume(thread, 0);
        // The top of the thread holds either the script's result or the error message. It is
        // copied before the pop, after which nothing anchors the thread or its strings.
        std::string answers = lua_tostring(thread, -1);
        lua_pop(L, 1);
        return status == 0 ? answers : "error: " + answers;
    }
    if (lua_pcall(L, 0, 1, 0) != 0) return std::string("error: ") + lua_tostring(L, -1);
    std::string answers = lua_tostring(L, -1);
    lua_pop(L, 1);
    return answers;
}

TEST(CcRegistration, ReceiversAndObjectArgumentsInEveryState) {
    // The metatable of a full userdata is read from its header here: the probe must have
    // found it, or these cases would not reach that path.
    State first;
    register_cc_bindings(first.L);
    EXPECT_NE(bind_header.mask, 0u);
    // And the receiver, the numbers and the count are read from the stack's slots.
    EXPECT_TRUE(bind_stack.slots);
    EXPECT_TRUE(bind_stack.userdata);
    // The first state's answers, taken while it is the only one registered, are checked line by
    // line and then serve as the measure for the other runs.
    const std::string expected = receiverAnswers(first.L, false);
    // Counts in the messages leave out the receiver: setPosition(node, 1, 2, 3) reports 3. In
    // "numbers", "5" is read as 5, -1 / math.huge is negative zero and so 1 / y gives -inf, and
    // NaN shows as true because it differs from itself. The grown stack case adds the positions 7
    // + 8 = 15.
    const char* const lines[] = {
        "exact class: ok 1", "subclass: ok 2", "subclass again: ok 2", "another subclass: ok 3",
        "the first subclass after it: ok 2", "two classes down: ok 2", "own row: ok cc.LayerColor",
        "peer table: ok 4", "peer table, own row: ok cc.LayerColor", "table standing for its object: ok 2",
        "base object on a derived row: invalid 'self' in function 'lua_cc_LayerColor_changeWidth'",
        "unrelated class: invalid 'self' in function 'lua_cc_Node_getTag'",
        "unrelated class after a pass: ok 2 / invalid 'self' in function 'lua_cc_Node_getTag'",
        "userdata of no class: invalid 'self' in function 'lua_cc_Node_getTag'",
        "light userdata: invalid 'self' in function 'lua_cc_Node_getTag'",
        "nil: invalid 'self' in function 'lua_cc_Node_getTag'",
        "number: invalid 'self' in function 'lua_cc_Node_getTag'",
        "class table: invalid 'self' in function 'lua_cc_Node_getTag'",
        "subclass argument: ok 1", "exact argument: ok 1", "derived argument: ok cc.TransitionMoveInB",
        "base object as a derived argument: invalid arguments in function 'lua_cc_TransitionMoveInB_create'",
        "unrelated argument: cc.Node:addChild has wrong number of arguments: 1, was expecting 3 \n",
        "no class argument: cc.Node:addChild has wrong number of arguments: 1, was expecting 3 \n",
        "receiver returned: ok true", "receiver returned, subclass with a peer table: ok true",
        "receiver returned for a table standing for its object: ok true",
        "receiver returned, own row of a subclass: ok true",
        "extra arguments: cc.Node:setPosition has wrong number of arguments: 3, was expecting 1 \n",
        "many extra arguments: cc.Node:setPosition has wrong number of arguments: 250, was expecting 1 \n",
        "numbers: ok 5 -inf true inf 0 2.5",
        "nil number: cc.Node:setPosition has wrong number of arguments: 2, was expecting 1 \n",
        "string number: cc.Node:setPosition has wrong number of arguments: 2, was expecting 1 \n",
        "userdata number: cc.Node:setPosition has wrong number of arguments: 2, was expecting 1 \n",
        "receiver and numbers on a grown stack: ok 15",
    };
    // Each line is searched for anywhere in the text, so the order does not matter here; the full
    // comparisons further down do check it.
    for (const char* line : lines) EXPECT_NE(expected.find(line), std::string::npos) << line << "\n" << expected;

    // A second state registered after the first: the kept metatables are now its own.
    State second;
    register_cc_bindings(second.L);
    // The states take turns, second then first, on the main stack and then in coroutines. The
    // first state is thus asked again after the second has registered, when the kept metatables
    // are not its own.
    EXPECT_EQ(receiverAnswers(second.L, false), expected);
    EXPECT_EQ(receiverAnswers(first.L, false), expected);
    EXPECT_EQ(receiverAnswers(second.L, true), expected);
    EXPECT_EQ(receiverAnswers(first.L, true), expected);
}

// String arguments read from their slots: exact bytes, numbers as the library writes them,
// nil as the empty text and the converter's refusal, in each of two states and coroutines.
const char* const kStringCases = R"(
    local node = cc.Node:create()
    local function named(...)
        local ok, err = pcall(node.setName, node, ...)
        if not ok then return "error " .. err end
        local name = node:getName()
        return #name .. ":" .. name:gsub("%z", "0")
    end
    local long = string.rep("ab\0c", 50000)
    return table.concat({named("hi\0there"), named(""), named(12.5), named(nil), named({}), named(),
                         named(long) == "200000:" .. long:gsub("%z", "0") and "long" or "long differs",
                         coroutine.wrap(function() return named("in\0co") end)()}, "|")
)";

// Converting through a C string would stop at a zero byte; this works because the script writes
// each zero byte as the character "0" before it returns the text.
std::string stringAnswers(lua_State* L) {
    if (luaL_dostring(L, kStringCases) != 0) return std::string("error: ") + lua_tostring(L, -1);
    std::string answers = lua_tostring(L, -1);
    lua_pop(L, 1);
    return answers;
}

TEST(CcRegistration, StringArgumentsInEveryState) {
    // Both states are open and registered before either one runs, so the second was the last to
    // register.
    State first, second;
    register_cc_bindings(first.L);
    register_cc_bindings(second.L);
    // Makes sure strings are being read from the stack's slots, since otherwise the answers below
    // would not exercise that path.
    EXPECT_TRUE(bind_stack.strings);
    // Each entry is the name's length, a colon and the name: "hi\0there" has 8 bytes and 12.5
    // becomes the 4 characters "12.5". The long name is 4 bytes repeated 50000 times, 200000 in
    // all, and is compared inside the script, which reports only "long".
    const std::string expected = "8:hi0there|0:|4:12.5|0:|error invalid arguments in function 'lua_cc_Node_setName'|"
                                 "error cc.Node:setName has wrong number of arguments: 0, was expecting 1 \n|long|5:in0co";
    // The second round goes back to the first state after the second has been used, so an answer
    // that depended on the last state used would differ.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(stringAnswers(first.L), expected);
        EXPECT_EQ(stringAnswers(second.L), expected);
    }
}

// A state that closes forgets its cached metatables; a fresh state's objects still pass.
TEST(CcRegistration, ReceiverTestSurvivesAClosedState) {
    // A new state may be allocated at the address of the closed one, so metatables remembered for
    // the old state could be mistaken for its own. Several rounds give that a chance to happen.
    for (int round = 0; round < 3; ++round) {
        State s;
        register_cc_bindings(s.L);
        ASSERT_EQ(luaL_dostring(s.L, "local n = cc.Node:create() n:setTag(7) return n:getTag()"), 0) << lua_tostring(s.L, -1);
        // 7 differs from the default tag of -1, so the value must have been stored in and read
        // from this very object.
        EXPECT_EQ(lua_tointeger(s.L, -1), 7);
    }
}

} // namespace
