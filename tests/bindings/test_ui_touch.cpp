// Touches injected through the view reach ccui widgets and their Lua handlers:
// tests/lua/ui/touch.lua drives them with inject_touch and step and returns its failures.
#include "bridge/LuaEngine.h"
#include "bridge/LuaModuleInstallers.h"
#include "engine/ui/UILayout.h"
#include "tests/bindings/ViewInjection.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(UiTouch, InjectedTouchesClickWidgets) {
    LuaEngine* engine = LuaEngine::getInstance();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->stack()->state();
    install_ui_module(L);
    view_injection::install(L, "ui");
    const std::string script = std::string(HOST_SOURCE_DIR) + "/tests/lua/ui/touch.lua";
    ASSERT_EQ(luaL_dofile(L, script.c_str()), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_settop(L, 0);
    cc::Director* director = cc::Director::getInstance();
    director->end();
    director->mainLoop(0);
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

// Clipping is recorded once per visit of a clipping layout, under its kind.
TEST(UiLayout, ClippingIsRecordedPerVisit) {
    cc::ui::Layout* layout = cc::ui::Layout::create();
    layout->retain();
    layout->visit();
    layout->setClippingEnabled(true);
    layout->setClippingType(cc::ui::Layout::ClippingType::SCISSOR);
    layout->visit();
    layout->visit();
    EXPECT_EQ(layout->getClippingVisitCount(cc::ui::Layout::ClippingType::SCISSOR), 2u);
    EXPECT_EQ(layout->getClippingVisitCount(cc::ui::Layout::ClippingType::STENCIL), 0u);
    layout->release();
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
