// Test fixture of the script-engine tests: the real LuaEngine installed in the
// engine, the engine classes registered, and Lua handlers that record their calls.
#pragma once
#include "LuaTestState.h"
#include "bridge/LuaEngine.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Action.h"
#include "engine/extension/Control.h"
#include "engine/scene/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/GLView.h"
#include "engine/nodes/Layer.h"
#include "engine/menus/MenuItem.h"
#include "engine/scene/Node.h"
#include "engine/scene/Touch.h"
#include "bridge/ScriptHandlerMgr.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bridge_test {

// Stand-ins for classes of engine modules the engine stand-in does not have.
class TableView : public cc::Node {};
class TableViewCell : public cc::Node {};
class Armature : public cc::Node {};
class Bone : public cc::Node {};

// Every handler made by recorder(tag, result) appends "tag(arg,...)" to `calls`;
// objects named with name() print as their name, other userdata as their Lua type.
inline const char* kRecorderScript = R"(
calls, names = {}, {}
local function describe(v)
    if type(v) == 'userdata' then return names[v] or tolua.type(v) end
    if type(v) == 'table' then
        local parts = {}
        for i = 1, #v do parts[i] = describe(v[i]) end
        return '{' .. table.concat(parts, ',') .. '}'
    end
    return tostring(v)
end
function recorder(tag, result)
    return function(...)
        local parts = {}
        for i = 1, select('#', ...) do parts[i] = describe((select(i, ...))) end
        calls[#calls + 1] = tag .. '(' .. table.concat(parts, ',') .. ')'
        return result
    end
end
)";

class LuaEngineTest : public ::testing::Test {
public:
    void SetUp() override {
        engine = LuaEngine::getInstance();
        cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->stack()->state();
        registerClasses(L, {
                               {"Ref", "cc.Ref", "", typeid(cc::Ref).name()},
                               {"Node", "cc.Node", "cc.Ref", typeid(cc::Node).name()},
                               {"Scene", "cc.Scene", "cc.Node", typeid(cc::Scene).name()},
                               {"Layer", "cc.Layer", "cc.Node", typeid(cc::Layer).name()},
                               {"Control", "cc.Control", "cc.Layer", typeid(cc::Control).name()},
                               {"MenuItem", "cc.MenuItem", "cc.Node", typeid(cc::MenuItem).name()},
                               {"Action", "cc.Action", "cc.Ref", typeid(cc::Action).name()},
                               {"CallFunc", "cc.CallFunc", "cc.Action", typeid(cc::CallFunc).name()},
                               {"LuaCallFunc", "cc.CallFunc", "cc.Action", typeid(LuaCallFunc).name()},
                               {"Touch", "cc.Touch", "cc.Ref", typeid(cc::Touch).name()},
                               {"Event", "cc.Event", "cc.Ref", typeid(cc::Event).name()},
                               {"EventCustom", "cc.EventCustom", "cc.Event", typeid(cc::EventCustom).name()},
                               {"TableView", "cc.TableView", "cc.Node", typeid(TableView).name()},
                               {"TableViewCell", "cc.TableViewCell", "cc.Node", typeid(TableViewCell).name()},
                               {"Armature", "ccs.Armature", "cc.Node", typeid(Armature).name()},
                               {"Bone", "ccs.Bone", "cc.Node", typeid(Bone).name()},
                           });
        ASSERT_EQ(luaL_dostring(L, kRecorderScript), 0);
        lua_settop(L, 0);
        cc::Director* director = cc::Director::getInstance();
        if (!director->getOpenGLView()) {
            cc::GLView* view = cc::GLViewImpl::create("test");
            view->setDesignResolutionSize(480, 320, 0);
            director->setOpenGLView(view);
        }
    }

    void TearDown() override {
        // Objects that Lua knew die while the engine still runs.
        cc::Director* director = cc::Director::getInstance();
        if (director->getRunningScene()) {
            director->replaceScene(cc::Scene::create());
            director->mainLoop();
        }
        cc::AutoreleasePool::getInstance()->clear();
        ScriptHandlerMgr::disposeInstance();
        cc::ScriptEngineManager::getInstance()->removeScriptEngine();
        EXPECT_EQ(LuaEngine::existingInstance(), nullptr);
    }

    // A new Lua function that records its calls under `tag` and returns `result` (a Lua expression).
    int handler(const std::string& tag, const std::string& result = "nil") {
        const std::string code = "return recorder('" + tag + "', " + result + ")";
        EXPECT_EQ(luaL_dostring(L, code.c_str()), 0);
        const int id = lua_ref_function(L, lua_gettop(L));
        lua_settop(L, 0);
        return id;
    }

    // Records `tag`'s handler as `kind` of `object`; returns the handler id.
    int record(void* object, ScriptHandlerKind kind, const std::string& tag, const std::string& result = "nil") {
        const int id = handler(tag, result);
        ScriptHandlerMgr::getInstance()->registerScriptHandler(object, id, kind);
        return id;
    }
    int record(void* object, int kind, const std::string& tag, const std::string& result = "nil") {
        return record(object, static_cast<ScriptHandlerKind>(kind), tag, result);
    }

    // Gives the object a Lua side and a name in the recorded calls.
    void name(cc::Ref* object, const std::string& label, const char* fallback = "cc.Ref") {
        lua_getglobal(L, "names");
        engine->stack()->pushRefObject(object, fallback);
        lua_pushstring(L, label.c_str());
        lua_rawset(L, -3);
        lua_settop(L, 0);
    }

    // The calls recorded since the last take.
    std::vector<std::string> takeCalls() {
        std::vector<std::string> out;
        lua_getglobal(L, "calls");
        const int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            out.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        luaL_dostring(L, "calls = {}");
        lua_settop(L, 0);
        return out;
    }

    // True while the handler id still names a Lua function.
    bool functionAlive(int id) {
        lua_push_function_by_ref(L, id);
        const bool alive = lua_isfunction(L, -1);
        lua_pop(L, 1);
        return alive;
    }

    std::string run(const std::string& code) {
        std::string error;
        if (luaL_dostring(L, code.c_str()) != 0) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return error;
    }

    static void drainPool() { cc::AutoreleasePool::getInstance()->clear(); }

    // Makes `scene` the running scene (its nodes enter).
    static void enter(cc::Scene* scene) {
        cc::Director* director = cc::Director::getInstance();
        if (director->getRunningScene())
            director->replaceScene(scene);
        else
            director->runWithScene(scene);
        director->mainLoop();
    }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

using Calls = std::vector<std::string>;

} // namespace bridge_test
