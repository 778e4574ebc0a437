// The contact-listener fixture (tests/lua/physics_contacts) run in-process on the real script
// engine, with a stand-in for the dispatcher row that adds a listener where the host lacks it.
#include "bridge/LuaEngine.h"
#include "bridge/LuaStack.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/GLView.h"
#include "engine/scene/Node.h"
#include "engine/base/ScriptEngine.h"
#include "engine/scene/Scene.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>
#include <cstdlib>
#include <string>

namespace {

// add_contact_listener(listener, node): the listener joins the dispatcher with the node's priority.
int addContactListener(lua_State* L) {
    auto* listener = static_cast<cc::EventListener*>(tolua_tousertype(L, 1, nullptr));
    auto* node = static_cast<cc::Node*>(tolua_tousertype(L, 2, nullptr));
    if (!listener || !node) return luaL_error(L, "add_contact_listener: a listener and a node");
    cc::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    return 0;
}

// The fixture ends with os.exit(status): here it ends the chunk with that status instead.
const char* kExitAsError = R"(
os.exit = function(status) error({exitStatus = status or 0}) end
)";

TEST(PhysicsContactsFixture, PassesOnTheRealScriptEngine) {
    setenv("HOST_TEST_SOURCE_DIR", HOST_SOURCE_DIR, 1);
    LuaEngine* engine = LuaEngine::getInstance();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->stack()->state();
    cc::Director* director = cc::Director::getInstance();
    if (!director->getOpenGLView()) {
        cc::GLView* view = cc::GLViewImpl::create("test");
        view->setDesignResolutionSize(480, 320, 0);
        director->setOpenGLView(view);
    }
    lua_register(L, "add_contact_listener", addContactListener);
    ASSERT_EQ(luaL_dostring(L, kExitAsError), 0);

    const std::string script = std::string(HOST_SOURCE_DIR) + "/tests/lua/physics_contacts/src/main.lua";
    const int loaded = luaL_dofile(L, script.c_str());
    int status = loaded == 0 ? -1 : -2;
    std::string message;
    if (loaded != 0 && lua_istable(L, -1)) {
        lua_getfield(L, -1, "exitStatus");
        status = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
    } else if (loaded != 0) {
        message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    }
    lua_settop(L, 0);
    EXPECT_EQ(status, 0) << "the fixture printed its failures above " << message;

    if (director->getRunningScene()) {
        director->replaceScene(cc::Scene::create());
        director->mainLoop();
    }
    cc::AutoreleasePool::getInstance()->clear();
    ScriptHandlerMgr::disposeInstance();
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

} // namespace
