// Reference maps: one userdata per engine object, detachment on destruction, handler ids and the tolua additions.
#include "LuaTestState.h"
#include <cstdio>
#include <unistd.h>
#include <vector>

using bridge_test::LuaTest;

namespace {

class RefMaps : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        registerCoreClasses();
    }

    int push(cc::Ref* object, const char* type) { return lua_push_ref_object(L, object->_ID, &object->_luaID, object, type); }

    void setGlobalFromTop(const char* name) { lua_setglobal(L, name); }

    int mapSize(const char* key) {
        lua_getfield(L, LUA_REGISTRYINDEX, key);
        int n = 0;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            ++n;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return n;
    }
};

TEST_F(RefMaps, NullObjectPushesOneNilAndTouchesNothing) {
    int luaId = 0;
    EXPECT_EQ(lua_push_ref_object(L, 7, &luaId, nullptr, "cc.Node"), -1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    auto* node = cc::Node::create();
    EXPECT_EQ(lua_push_ref_object(L, node->_ID, nullptr, node, "cc.Node"), -1);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(mapSize(LUA_REFID_PTR_MAPPING), 0);
    EXPECT_EQ(mapSize(LUA_REFID_TYPE_MAPPING), 0);
}

TEST_F(RefMaps, SameObjectIsTheSameUserdataAndKeepsScriptFields) {
    auto* node = cc::Node::create();
    EXPECT_EQ(push(node, "cc.Node"), 0);
    EXPECT_EQ(node->_luaID, static_cast<int>(node->_ID));
    setGlobalFromTop("first");
    ASSERT_EQ(run("first.score = 42"), "");
    EXPECT_EQ(push(node, "cc.Node"), 0);
    setGlobalFromTop("second");
    EXPECT_EQ(eval("rawequal(first, second)"), "true");
    EXPECT_EQ(eval("second.score"), "42");
    EXPECT_EQ(mapSize(LUA_REFID_PTR_MAPPING), 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(RefMaps, DynamicClassWinsOnceRegisteredAndFirstNameIsRecorded) {
    auto* before = cc::Sprite::create();
    push(before, "cc.Node");
    setGlobalFromTop("before");
    EXPECT_EQ(eval("tolua.type(before)"), "cc.Node");

    registerSprite();
    auto* sprite = cc::Sprite::create();
    push(sprite, "cc.Node");
    setGlobalFromTop("sprite");
    EXPECT_EQ(eval("tolua.type(sprite)"), "cc.Sprite");
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_REFID_TYPE_MAPPING);
    lua_rawgeti(L, -1, sprite->_luaID);
    EXPECT_STREQ(lua_tostring(L, -1), "cc.Sprite");
    lua_pop(L, 2);

    // The object pushed before its class was registered becomes that class on its next push.
    push(before, "cc.Node");
    setGlobalFromTop("again");
    EXPECT_EQ(eval("rawequal(before, again) and tolua.type(again)"), "cc.Sprite");
}

TEST_F(RefMaps, DestroyedObjectDetachesItsUserdataAndDropsItsFields) {
    auto* node = new cc::Node();
    push(node, "cc.Node");
    setGlobalFromTop("kept");
    ASSERT_EQ(run("kept.extra = 'x'"), "");
    EXPECT_EQ(eval("tolua.isnull(kept)"), "false");
    // Re-pushes find the userdata in the value root by the object's address; that entry goes too.
    const void* address = node;
    auto rootHolds = [&] {
        lua_getfield(L, LUA_REGISTRYINDEX, TOLUA_VALUE_ROOT);
        lua_pushlightuserdata(L, const_cast<void*>(address));
        lua_rawget(L, -2);
        const bool held = !lua_isnil(L, -1);
        lua_pop(L, 2);
        return held;
    };
    EXPECT_TRUE(rootHolds());
    node->release();
    EXPECT_FALSE(rootHolds());
    ASSERT_EQ(engine->removals.size(), 1u);
    EXPECT_EQ(engine->removals[0], 0);
    EXPECT_EQ(eval("tolua.isnull(kept)"), "true");
    EXPECT_EQ(eval("kept.extra"), "nil");
    EXPECT_EQ(mapSize(LUA_REFID_PTR_MAPPING), 0);
    EXPECT_EQ(mapSize(LUA_REFID_TYPE_MAPPING), 0);
    EXPECT_EQ(mapSize(TOLUA_VALUE_ROOT), 0);
}

TEST_F(RefMaps, RemovalCodes) {
    EXPECT_EQ(lua_remove_ref_object(L, 0), -1) << "Lua id 0";

    auto* node = cc::Node::create();
    push(node, "cc.Node");
    lua_pop(L, 1);
    const int id = node->_luaID;
    EXPECT_EQ(lua_remove_ref_object(L, id), 0);
    EXPECT_EQ(lua_remove_ref_object(L, id), -2) << "second removal of the same id";
    EXPECT_EQ(lua_remove_ref_object(L, 999999), -2) << "unknown id";

    // Address recorded without a type: inconsistent maps.
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_REFID_PTR_MAPPING);
    lua_pushlightuserdata(L, node);
    lua_rawseti(L, -2, 123456);
    lua_pop(L, 1);
    EXPECT_EQ(lua_remove_ref_object(L, 123456), -1);

    // Lua already collected the userdata; the value root entry still goes.
    auto* other = cc::Node::create();
    push(other, "cc.Node");
    lua_pop(L, 1);
    tolua_remove_value_from_root(L, other);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(lua_remove_ref_object(L, other->_luaID), -3);
    EXPECT_EQ(lua_gettop(L), 0);
    node->_luaID = other->_luaID = 0; // already forgotten by Lua
}

// More objects than re-pushes keep close at hand, pushed again in other orders,
// some destroyed in between: each push gives the object's one userdata.
TEST_F(RefMaps, ManyObjectsPushedAgainGiveTheirOwnUserdata) {
    constexpr int kCount = 300;
    std::vector<cc::Node*> nodes;
    ASSERT_EQ(run("kept = {}"), "");
    lua_getglobal(L, "kept");
    for (int i = 0; i < kCount; ++i) {
        nodes.push_back(new cc::Node());
        push(nodes.back(), "cc.Node");
        lua_rawseti(L, -2, i + 1);
    }
    auto samePush = [&](int i) {
        push(nodes[i], "cc.Node");
        lua_rawgeti(L, -2, i + 1);
        const bool same = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        return same;
    };
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < kCount; ++k) {
            const int i = round == 1 ? kCount - 1 - k : (k * 7 + round) % kCount;
            ASSERT_TRUE(samePush(i)) << "object " << i << " round " << round;
        }
    for (int i = 0; i < kCount; i += 2) nodes[i]->release();
    for (int i = 1; i < kCount; i += 2) ASSERT_TRUE(samePush(i)) << "object " << i;
    // A destroyed object's userdata stands for nothing; a new object at its
    // address (or anywhere) gets a userdata of its own.
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(*static_cast<void**>(lua_touserdata(L, -1)), nullptr);
    lua_pop(L, 2);
    for (int i = 1; i < kCount; i += 2) nodes[i]->release();
    EXPECT_EQ(mapSize(TOLUA_VALUE_ROOT), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

// Objects pushed from the main thread, from a coroutine and into a second state:
// more objects than the quick re-push slots, so most re-pushes look the object up.
// Each state keeps one entry per object (its value root), nothing under the object's
// address in the registry, and each object is one userdata per state, with the
// fields a script gave it, until it goes and reads as destroyed.
TEST_F(RefMaps, RepushesFromThreadsAndStatesKeepOneUserdataAndOneEntry) {
    constexpr int kCount = 200;
    lua_State* other = luaL_newstate();
    luaL_openlibs(other);
    lua_open_ref_maps(other);
    bridge_test::registerClasses(other, {{"Node", "cc.Node", "", typeid(cc::Node).name()}});
    lua_State* co = lua_newthread(L);
    lua_setglobal(L, "co");  // keeps the coroutine alive
    std::vector<cc::Node*> nodes;
    for (int i = 0; i < kCount; ++i) nodes.push_back(new cc::Node());
    auto pushInto = [](lua_State* S, cc::Node* node) {
        return lua_push_ref_object(S, node->_ID, &node->_luaID, node, "cc.Node");
    };
    for (lua_State* S : {L, other}) {
        lua_newtable(S);
        for (int i = 0; i < kCount; ++i) {
            ASSERT_EQ(pushInto(S, nodes[i]), 0);
            lua_pushinteger(S, i);
            lua_setfield(S, -2, "mark");  // a field of its own: the object gets a peer
            lua_rawseti(S, -2, i + 1);
        }
        lua_setglobal(S, "kept");
    }
    // Re-pushed in an order that walks across the slots, from each thread and state.
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < kCount; ++k) {
            const int i = (k * 37 + round) % kCount;
            for (lua_State* S : {co, L, other}) {
                ASSERT_EQ(pushInto(S, nodes[i]), 0);
                lua_getglobal(S, "kept");
                lua_rawgeti(S, -1, i + 1);
                ASSERT_TRUE(lua_rawequal(S, -1, -3)) << "object " << i << " round " << round;
                lua_getfield(S, -3, "mark");
                ASSERT_EQ(lua_tointeger(S, -1), i) << "object " << i;
                lua_settop(S, 0);
            }
        }
    auto registryEntries = [&](lua_State* S) {
        int entries = 0;
        for (cc::Node* node : nodes) {
            lua_pushlightuserdata(S, node);
            lua_rawget(S, LUA_REGISTRYINDEX);
            entries += lua_isnil(S, -1) ? 0 : 1;
            lua_pop(S, 1);
        }
        return entries;
    };
    EXPECT_EQ(registryEntries(L), 0);
    EXPECT_EQ(registryEntries(other), 0);
    EXPECT_EQ(mapSize(TOLUA_VALUE_ROOT), kCount);
    // Objects go while the second state still holds their userdata: this state's
    // (whose engine hears of it) read as destroyed; new objects get new userdata.
    for (int i = 0; i < kCount; i += 2) nodes[i]->release();
    EXPECT_EQ(mapSize(TOLUA_VALUE_ROOT), kCount / 2);
    EXPECT_EQ(eval("tolua.isnull(kept[1]) and kept[1].mark == nil and not tolua.isnull(kept[2]) and kept[2].mark == 1"),
              "true");
    auto* fresh = new cc::Node();
    ASSERT_EQ(pushInto(co, fresh), 0);
    lua_xmove(co, L, 1);
    lua_getglobal(L, "kept");
    for (int i = 0; i < kCount; ++i) {
        lua_rawgeti(L, -1, i + 1);
        ASSERT_FALSE(lua_rawequal(L, -1, -3)) << "object " << i;
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    for (int i = 1; i < kCount; i += 2) {
        ASSERT_EQ(pushInto(co, nodes[i]), 0);
        lua_getglobal(co, "kept");
        lua_rawgeti(co, -1, i + 1);
        ASSERT_TRUE(lua_rawequal(co, -1, -3)) << "object " << i;
        lua_settop(co, 0);
    }
    for (int i = 1; i < kCount; i += 2) nodes[i]->release();
    fresh->release();
    EXPECT_EQ(mapSize(TOLUA_VALUE_ROOT), 0);
    lua_close(other);
}

// Every table that maps an object's address to its userdata holds one entry per rooted
// object: the value root's, none in tolua++'s class boxes, in this state and a second one.
// Pushes through tolua++ itself (a binding row, tolua.cast) give the rooted userdata with
// its fields, under the class tolua++ would give it; a userdata tolua++ made before the
// object was rooted stays the object's; one the root let go of stays it while Lua holds it
// and a new one is made once it was collected; a destroyed object leaves every table.
TEST_F(RefMaps, EachObjectHasOneEntryAcrossTheRootAndTheClassBoxes) {
    registerSprite();
    lua_State* other = luaL_newstate();
    luaL_openlibs(other);
    lua_open_ref_maps(other);
    bridge_test::registerClasses(other, {{"Ref", "cc.Ref", "", typeid(cc::Ref).name()},
                                         {"Node", "cc.Node", "cc.Ref", typeid(cc::Node).name()},
                                         {"Sprite", "cc.Sprite", "cc.Node", typeid(cc::Sprite).name()}});
    lua_State* co = lua_newthread(L);
    lua_setglobal(L, "co");
    constexpr int kCount = 100;  // more than the recent-push slots keep
    std::vector<cc::Node*> objects;
    for (int i = 0; i < kCount; ++i) objects.push_back(i % 2 ? new cc::Sprite() : new cc::Node());
    // Entries under `object`'s address in S's value root and in each of its class boxes.
    auto entries = [](lua_State* S, const void* object) {
        std::vector<int> boxes;  // registry references of the distinct boxes
        for (const char* type : {"cc.Ref", "cc.Node", "cc.Sprite", "const cc.Sprite"}) {
            tolua_push_ubox(S, type);
            bool seen = false;
            for (int ref : boxes) {
                lua_rawgeti(S, LUA_REGISTRYINDEX, ref);
                seen = seen || lua_rawequal(S, -1, -2);
                lua_pop(S, 1);
            }
            if (seen || !lua_istable(S, -1)) lua_pop(S, 1);
            else boxes.push_back(luaL_ref(S, LUA_REGISTRYINDEX));
        }
        lua_getfield(S, LUA_REGISTRYINDEX, "tolua_ubox");
        boxes.push_back(luaL_ref(S, LUA_REGISTRYINDEX));
        std::pair<int, int> found{0, 0};  // root, boxes
        lua_getfield(S, LUA_REGISTRYINDEX, TOLUA_VALUE_ROOT);
        lua_pushlightuserdata(S, const_cast<void*>(object));
        lua_rawget(S, -2);
        found.first = lua_isnil(S, -1) ? 0 : 1;
        lua_pop(S, 2);
        for (int ref : boxes) {
            lua_rawgeti(S, LUA_REGISTRYINDEX, ref);
            lua_pushlightuserdata(S, const_cast<void*>(object));
            lua_rawget(S, -2);
            found.second += lua_isnil(S, -1) ? 0 : 1;
            lua_pop(S, 2);
            luaL_unref(S, LUA_REGISTRYINDEX, ref);
        }
        return found;
    };
    auto pushInto = [](lua_State* S, cc::Node* node) {
        return lua_push_ref_object(S, node->_ID, &node->_luaID, node, "cc.Node");
    };
    // Half of the objects are first pushed by a row through tolua++ (as the class the row
    // names), the rest by the bridge; each gets a field of its own.
    for (lua_State* S : {L, other}) {
        lua_newtable(S);
        for (int i = 0; i < kCount; ++i) {
            if (i % 4 < 2) tolua_pushusertype(S, objects[i], "cc.Node");
            else ASSERT_EQ(pushInto(S, objects[i]), 0);
            lua_pushinteger(S, i);
            lua_setfield(S, -2, "mark");
            lua_rawseti(S, -2, i + 1);
        }
        lua_setglobal(S, "kept");
    }
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < kCount; ++k) {
            const int i = (k * 37 + round) % kCount;
            for (lua_State* S : {co, L, other}) {
                ASSERT_EQ(pushInto(S, objects[i]), 0);
                // A row's push of the rooted object, as a base class and as its own.
                tolua_pushusertype(S, objects[i], "cc.Ref");
                tolua_pushusertype(S, objects[i], i % 2 ? "cc.Sprite" : "cc.Node");
                lua_getglobal(S, "kept");
                lua_rawgeti(S, -1, i + 1);
                for (int at = 1; at <= 3; ++at)
                    ASSERT_TRUE(lua_rawequal(S, -1, at)) << "object " << i << " push " << at << " round " << round;
                ASSERT_EQ(bridge_test::typeNameAt(S, -1), i % 2 ? "cc.Sprite" : "cc.Node") << "object " << i;
                lua_getfield(S, -1, "mark");
                ASSERT_EQ(lua_tointeger(S, -1), i) << "object " << i;
                lua_settop(S, 0);
            }
        }
    for (lua_State* S : {L, other})
        for (int i = 0; i < kCount; ++i) ASSERT_EQ(entries(S, objects[i]), std::make_pair(1, 0)) << "object " << i;

    // tolua.cast gives the same userdata: a base class keeps the object's class, a derived
    // one is taken on (tolua++'s rule), and the object keeps its fields.
    ASSERT_EQ(run("s, n = kept[2], kept[1]"), "");
    EXPECT_EQ(eval("rawequal(tolua.cast(s, 'cc.Node'), s) and tolua.type(s)"), "cc.Sprite");
    EXPECT_EQ(eval("rawequal(tolua.cast(n, 'cc.Sprite'), n) and tolua.type(n) .. n.mark"), "cc.Sprite0");
    EXPECT_EQ(eval("rawequal(tolua.cast(n, 'cc.Node'), n) and tolua.type(n)"), "cc.Sprite");
    EXPECT_EQ(eval("tolua.getpeer(s).mark"), "1");
    EXPECT_EQ(entries(L, objects[0]), std::make_pair(1, 0));

    // The root lets go of an object's userdata: it stays the object's while Lua holds it.
    tolua_remove_value_from_root(L, objects[3]);
    ASSERT_EQ(pushInto(L, objects[3]), 0);
    lua_getglobal(L, "kept");
    lua_rawgeti(L, -1, 4);
    EXPECT_TRUE(lua_rawequal(L, -1, -3));
    lua_settop(L, 0);
    EXPECT_EQ(entries(L, objects[3]), std::make_pair(1, 0));
    // Once Lua collected it, the next push makes a new userdata, rooted as before.
    tolua_remove_value_from_root(L, objects[5]);
    ASSERT_EQ(run("weak = setmetatable({kept[6]}, {__mode = 'v'}); kept[6] = nil"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(eval("weak[1]"), "nil");
    ASSERT_EQ(pushInto(L, objects[5]), 0);
    ASSERT_EQ(bridge_test::typeNameAt(L, -1), "cc.Sprite");
    lua_setglobal(L, "renewed");
    EXPECT_EQ(eval("renewed.mark"), "nil");
    EXPECT_EQ(entries(L, objects[5]), std::make_pair(1, 0));

    // Destroyed objects read as destroyed here (whose engine hears of it), their fields
    // gone, and leave every table of both states.
    for (int i = 0; i < kCount; i += 3) lua_detach_object(other, objects[i], "cc.Node");
    for (int i = 0; i < kCount; i += 3) objects[i]->release();
    for (int i = 0; i < kCount; i += 3) {
        for (lua_State* S : {L, other}) ASSERT_EQ(entries(S, objects[i]), std::make_pair(0, 0)) << "object " << i;
        lua_getglobal(L, "kept");
        lua_rawgeti(L, -1, i + 1);
        ASSERT_EQ(*static_cast<void**>(lua_touserdata(L, -1)), nullptr) << "object " << i;
        lua_getfield(L, -1, "mark");
        ASSERT_TRUE(lua_isnil(L, -1)) << "object " << i;
        lua_settop(L, 0);
    }
    EXPECT_EQ(eval("tolua.isnull(kept[1]) and not tolua.isnull(kept[2]) and kept[2].mark"), "1");
    lua_close(other);
    for (int i = 0; i < kCount; ++i)
        if (i % 3) objects[i]->release();
    lua_settop(L, 0);
    EXPECT_EQ(mapSize(TOLUA_VALUE_ROOT), 0);
}

// A script that puts its own table in the registry slot where the value root is
// numbered does not change which userdata a re-push gives.
TEST_F(RefMaps, RepushIgnoresATablePutInTheRootsRegistrySlot) {
    constexpr int kCount = 200;  // more than the recent-push slots keep
    std::vector<cc::Node*> nodes;
    for (int i = 0; i < kCount; ++i) nodes.push_back(new cc::Node());
    lua_newtable(L);
    for (int round = 0; round < 2; ++round)  // the second round numbers the root
        for (int i = 0; i < kCount; ++i) {
            ASSERT_EQ(push(nodes[i], "cc.Node"), 0);
            lua_rawseti(L, -2, i + 1);
        }
    setGlobalFromTop("kept");
    ASSERT_EQ(run(R"(
        local registry = debug.getregistry()
        local root = registry[")" TOLUA_VALUE_ROOT R"("]
        local forged = {}
        for address in pairs(root) do forged[address] = kept[1] end
        replaced = 0
        for key, value in pairs(registry) do
            if type(key) == "number" and rawequal(value, root) then
                registry[key] = forged
                replaced = replaced + 1
            end
        end)"),
              "");
    ASSERT_EQ(eval("replaced"), "1");
    for (int round = 0; round < 2; ++round)
        for (int i = kCount - 1; i >= 0; --i) {
            ASSERT_EQ(push(nodes[i], "cc.Node"), 0);
            lua_getglobal(L, "kept");
            lua_rawgeti(L, -1, i + 1);
            ASSERT_TRUE(lua_rawequal(L, -1, -3)) << "object " << i << " round " << round;
            lua_settop(L, 0);
        }
    for (cc::Node* node : nodes) node->release();
    EXPECT_EQ(mapSize(TOLUA_VALUE_ROOT), 0);
}

// Nothing kept for quick re-pushes holds a removed object's userdata: Lua
// collects it, also when the thread pushed into another state meanwhile.
TEST_F(RefMaps, RemovedObjectsUserdataIsCollectedAfterRepushes) {
    ASSERT_EQ(run("weak = setmetatable({}, {__mode = 'v'})"), "");
    auto* first = new cc::Node();
    auto* second = new cc::Node();
    for (cc::Node* node : {first, second}) {
        push(node, "cc.Node");
        lua_pop(L, 1);
        push(node, "cc.Node");
        setGlobalFromTop("held");
        ASSERT_EQ(run("weak[#weak + 1] = held; held = nil"), "");
    }
    first->release();
    // The thread's next pushes go to another state before the second object goes.
    lua_State* other = luaL_newstate();
    lua_open_ref_maps(other);
    bridge_test::registerClasses(other, {{"Node", "cc.Node", "", typeid(cc::Node).name()}});
    cc::Node elsewhere;
    lua_push_ref_object(other, elsewhere._ID, &elsewhere._luaID, &elsewhere, "cc.Node");
    lua_push_ref_object(other, elsewhere._ID, &elsewhere._luaID, &elsewhere, "cc.Node");
    EXPECT_TRUE(lua_rawequal(other, -1, -2));
    second->release();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(eval("weak[1] == nil and weak[2] == nil"), "true");
    ASSERT_EQ(engine->removals.size(), 2u);
    elsewhere._luaID = 0; // the other state closes with it
    lua_close(other);
    // Back in this state, a new object pushed twice is one userdata.
    auto* third = cc::Node::create();
    push(third, "cc.Node");
    push(third, "cc.Node");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
}

TEST_F(RefMaps, UnregisteredClassPushesNilWithoutRecording) {
    bridge_test::UnregisteredNode node;
    EXPECT_EQ(push(&node, "cc.NoSuchClass"), -1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(node._luaID, 0);
    EXPECT_EQ(mapSize(LUA_REFID_PTR_MAPPING), 0);
    lua_pop(L, 1);
    // The fallback names a registered class: the object arrives as that class.
    EXPECT_EQ(push(&node, "cc.Node"), 0);
    EXPECT_EQ(bridge_test::typeNameAt(L, -1), "cc.Node");
    lua_pop(L, 1);
    lua_remove_ref_object(L, node._luaID);
    node._luaID = 0;
}

TEST_F(RefMaps, HandlerIdsRunOnAndAreNeverReused) {
    ASSERT_EQ(run("f = function() return 1 end"), "");
    lua_getglobal(L, "f");
    const int first = lua_ref_function(L, 1);
    EXPECT_GT(first, 0);
    lua_pushnumber(L, 3);
    EXPECT_EQ(lua_ref_function(L, 2), 0) << "a non-function stores nothing";
    lua_pop(L, 1);
    int ids[4];
    for (int& id : ids) id = lua_ref_function(L, 1);
    EXPECT_EQ(ids[0], first + 1);
    EXPECT_EQ(ids[3], first + 4);
    lua_remove_function_ref(L, ids[3]);
    EXPECT_EQ(lua_ref_function(L, 1), first + 5);
    lua_pop(L, 1);

    lua_push_function_by_ref(L, first);
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_push_function_by_ref(L, ids[3]);
    EXPECT_TRUE(lua_isnil(L, -1)) << "released";
    lua_push_function_by_ref(L, 424242);
    EXPECT_TRUE(lua_isnil(L, -1)) << "unknown";
    EXPECT_EQ(lua_gettop(L), 3);
}

TEST_F(RefMaps, ArgumentChecks) {
    ASSERT_EQ(run("f = function() end"), "");
    lua_getglobal(L, "f");
    lua_newtable(L);
    tolua_Error err{};
    EXPECT_EQ(lua_check_function_arg(L, 1, "LUA_FUNCTION", 0, &err), 1);
    EXPECT_EQ(lua_check_function_arg(L, 2, "LUA_FUNCTION", 0, &err), 0);
    EXPECT_STREQ(err.type, "[not function]");
    EXPECT_EQ(err.index, 2);
    EXPECT_EQ(lua_check_function_arg(L, 3, "LUA_FUNCTION", 1, &err), 0) << "absent fails despite the default flag";
    EXPECT_EQ(lua_check_table_arg(L, 2, "LUA_TABLE", 0, &err), 1);
    EXPECT_EQ(lua_check_table_arg(L, 1, "LUA_TABLE", 0, &err), 0);
}

TEST_F(RefMaps, GetcfunctionFindsTheReplacedNativeRow) {
    registerSprite();
    ASSERT_EQ(run("native = function() return 'native' end; rawset(cc.Node, 'describe', native)"), "");
    ASSERT_EQ(run("cc.Sprite.describe = function() return 'script' end"), "");
    EXPECT_EQ(eval("rawequal(tolua.getcfunction(cc.Sprite, 'describe'), native)"), "true");
    EXPECT_EQ(eval("rawget(cc.Sprite, 'describe')()"), "script");
    EXPECT_EQ(eval("select('#', tolua.getcfunction(cc.Sprite, 'nothing'))"), "0");
    // A second override keeps the first backup.
    ASSERT_EQ(run("cc.Sprite.describe = nil; cc.Sprite.describe = function() return 'again' end"), "");
    EXPECT_EQ(eval("rawequal(tolua.getcfunction(cc.Sprite, 'describe'), native)"), "true");
    // Objects find it through their class chain.
    auto* sprite = cc::Sprite::create();
    push(sprite, "cc.Sprite");
    setGlobalFromTop("s");
    EXPECT_EQ(eval("rawequal(tolua.getcfunction(s, 'describe'), native)"), "true");
    EXPECT_EQ(run("tolua.getcfunction(cc.Sprite, {})"), "Invalid argument #2 to getcfunction: string expected.");
    EXPECT_EQ(run("tolua.getcfunction(1, 'x')"), "Invalid argument #1 to getcfunction: class or object expected.");
}

TEST_F(RefMaps, ClassTableAssignmentsAndObjectFieldsStillWork) {
    ASSERT_EQ(run("cc.Node.custom = 5"), "");
    EXPECT_EQ(eval("rawget(cc.Node, 'custom')"), "5");
    ASSERT_EQ(run("cc.Ref.rootField = 1"), "") << "root classes inherit the event from the common class";
    auto* node = cc::Node::create();
    push(node, "cc.Node");
    setGlobalFromTop("n");
    ASSERT_EQ(run("n.mine = 'x'"), "");
    EXPECT_EQ(eval("n.mine"), "x");
}

TEST_F(RefMaps, Iskindof) {
    registerSprite();
    auto* sprite = cc::Sprite::create();
    push(sprite, "cc.Sprite");
    setGlobalFromTop("s");
    EXPECT_EQ(eval("tolua.iskindof(s, 'cc.Node')"), "true");
    EXPECT_EQ(eval("tolua.iskindof(s, 'cc.Texture2D')"), "false");
    EXPECT_NE(run("tolua.iskindof(s)").find("bad argument #2"), std::string::npos);
    EXPECT_EQ(run("tolua.iskindof(3, 'cc.Node')"), "Invalid argument #1 to iskindof: class or object expected.");
}

TEST_F(RefMaps, DumpStackWritesEverySlot) {
    lua_pushboolean(L, 1);
    lua_pushnumber(L, 2.5);
    lua_pushstring(L, "hi");
    lua_newtable(L);
    char buffer[512] = {};
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    std::fflush(stdout);
    int saved = dup(fileno(stdout));
    dup2(fileno(capture), fileno(stdout));
    lua_dump_stack(L, "label");
    lua_settop(L, 0);
    lua_dump_stack(L, nullptr);
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::rewind(capture);
    size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, capture);
    std::fclose(capture);
    EXPECT_EQ(std::string(buffer, n),
              "Total [4] in lua stack: label\n  [-1] table\n  [-2] string hi\n  [-3] number 2.5\n  [-4] boolean true\n\n"
              "Total [0] in lua stack: \n\n");
}

} // namespace
