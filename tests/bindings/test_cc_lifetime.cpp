// Object lifetime through module "cc" rows: the engine's counting decides, and a destroyed object's value reads as destroyed.
#include "bindings_cc.h"
#include "engine/base/AutoreleasePool.h"
#include "tests/support/StubScriptEngine.h"
#include <gtest/gtest.h>
#include <lua.hpp>

namespace {

// Stands for the Lua engine's part in an object's destruction: forget it in the maps.
class ForgettingEngine : public testsupport::StubScriptEngine {
public:
    explicit ForgettingEngine(lua_State* L) : _L(L) {}
    // Takes the object out of this state's maps by its _luaID, after which a Lua value that still
    // stands for it fails the receiver test in a row.
    void dropScriptObject(cc::Ref* object) override { lua_remove_ref_object(_L, object->_luaID); }

private:
    // Borrowed: the test removes the engine before it closes this state, because a later drop
    // would reach into a closed state.
    lua_State* _L;
};

// Three objects go by different routes: dropped has no parent and no retain to carry it past the
// frames, while retained and sprite live on until the script's own release. Kept stays because its
// parent holds it.
TEST(CcLifetime, UnkeptNodeIsReleasedAtFrameEndAndReadsAsDestroyed) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_open_ref_maps(L);
    register_cc_bindings(L);
    // Set before the script makes objects, so that their destruction inside mainLoop or release
    // reaches dropScriptObject.
    cc::ScriptEngineManager::getInstance()->setScriptEngine(new ForgettingEngine(L));
    const char* script = R"(
        local director = cc.Director:getInstance()
        local running = cc.Scene:create()
        director:runWithScene(running)
        director:mainLoop(0)
        local kept = cc.Node:create()
        running:addChild(kept)
        local dropped = cc.Node:new()
        local retained = cc.Node:create():retain()
        local sprite = cc.Sprite:create():retain()
        sprite:getTag() -- a base row passes the subclass once before the object goes
        director:mainLoop(0.016)
        director:mainLoop(0.016)
        assert(kept:getParent() == running, "kept node lost")
        assert(retained:getReferenceCount() == 1, "retained count")
        retained:release()
        sprite:release()
        local results = {}
        for _, gone in ipairs({dropped, retained, sprite}) do
            local ok, err = pcall(gone.getTag, gone)
            results[#results + 1] = ok and "called" or err
        end
        local ok, err = pcall(cc.Sprite.isFlippedX, sprite)
        results[#results + 1] = ok and "called" or err
        -- A base row that returns its receiver, on a destroyed object of a subclass.
        ok, err = pcall(sprite.setPosition, sprite, 1, 2)
        results[#results + 1] = ok and "called" or err
        -- As an argument a destroyed object reads as none (the converter's null).
        ok, err = pcall(running.addChild, running, retained)
        results[#results + 1] = ok and "called" or err
        running:removeAllChildren()
        return table.concat(results, "\n")
    )";
    ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    // The lines follow the order of results: getTag on dropped, retained and sprite, then
    // isFlippedX, setPosition and addChild. The sprite's getTag error names cc_Node because the
    // row belongs to the base class. The last line is "called" since a null child raises no Lua
    // error.
    EXPECT_STREQ(lua_tostring(L, -1), "invalid 'self' in function 'lua_cc_Node_getTag'\n"
                                      "invalid 'self' in function 'lua_cc_Node_getTag'\n"
                                      "invalid 'self' in function 'lua_cc_Node_getTag'\n"
                                      "invalid 'self' in function 'lua_cc_Sprite_isFlippedX'\n"
                                      "invalid 'self' in function 'lua_cc_Node_setPosition'\n"
                                      "called");
    // The director ends and takes one more turn while the engine and the state are still there, so
    // objects destroyed in it can be forgotten in the maps. Only then is the engine removed and
    // the state closed.
    cc::Director::getInstance()->end();
    cc::Director::getInstance()->mainLoop(0);
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
    lua_close(L);
}

// A call action that native code keeps while its Lua state closes lets go of its extra value
// later without touching the closed state (ASan reports any such touch).
TEST(CcLifetime, CallFuncOutlivingItsStateLetsItsExtraValueGoQuietly) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_open_ref_maps(L);
    register_cc_bindings(L);
    ASSERT_EQ(luaL_dostring(L, "local a = cc.CallFunc:create(function() end, {k = 1}) a:retain() return a"), 0)
        << lua_tostring(L, -1);
    // The native pointer has to be read while the state is open, since the stack value goes with
    // lua_close.
    auto* action = static_cast<cc::Ref*>(tolua_tousertype(L, -1, nullptr));
    ASSERT_NE(action, nullptr);
    lua_close(L);
    // Drops the pool's reference from create, which leaves just the script's retain, hence the
    // count of 1. The release below is then the last one and destroys the action after its state
    // has gone.
    cc::AutoreleasePool::getInstance()->clear();
    ASSERT_EQ(action->getReferenceCount(), 1u);
    action->release();
}

} // namespace
