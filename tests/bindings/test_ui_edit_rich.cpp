// Typed input reaches edit boxes and their Lua handlers, and rich text built from XML wraps into
// the lines that the font's own metrics give: tests/lua/ui_edit_rich/input.lua drives them with
// inject_touch, inject_ime and step. Anchor clicks and malformed XML are seen from C++.
#include "bridge/LuaEngine.h"
#include "bindings/ModuleInstallers.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/text/Fonts.h"
#include "engine/base/Log.h"
#include "engine/ui/UIRichText.h"
#include "tests/bindings/ViewInjection.h"
#include "engine/scene/Scene.h"
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kParagraph = "Rich text lays its words out in lines that never pass the width it was given";
constexpr float kFontSize = 20, kWrapWidth = 160;

// The width of a run of text with the font's advances and kernings.
float widthOf(cc::FontAtlas* atlas, const std::string& text) {
    std::u32string chars;
    cc::utf8ToUtf32(text, chars);
    float width = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (i) width += atlas->kerning(chars[i - 1], chars[i]);
        width += atlas->letter(chars[i]).advance;
    }
    return width;
}

// Words filled greedily into lines no wider than `width`.
int linesOf(cc::FontAtlas* atlas, const std::string& text, float width) {
    std::istringstream words(text);
    std::string word, line;
    int lines = 0;
    while (words >> word) {
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && widthOf(atlas, candidate) > width) {
            ++lines;
            line = word;
        } else {
            line = candidate;
        }
    }
    return lines + (line.empty() ? 0 : 1);
}

int injectIme(lua_State* L) {
    const std::string text = luaL_checkstring(L, 1);
    if (text.empty())
        view_injection::view()->injectIMEDeleteBackward();  // "" stands for the backspace key
    else
        view_injection::view()->injectIMEText(text);
    return 0;
}

TEST(UiEditRich, TypedInputAndWrappingSeenFromLua) {
    LuaEngine* engine = LuaEngine::getInstance();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->stack()->state();
    install_ui_module(L);
    view_injection::install(L, "ui_edit_rich");
    lua_register(L, "inject_ime", injectIme);

    cc::FontAtlas* atlas = cc::FontAtlas::createWithTTF(cc::systemFallbackFontFile(), kFontSize);
    ASSERT_NE(atlas, nullptr);
    const int lines = linesOf(atlas, kParagraph, kWrapWidth);
    ASSERT_GE(lines, 3); // the case is worth having only when it wraps a few times
    lua_pushstring(L, kParagraph);
    lua_setglobal(L, "wrap_text");
    lua_pushnumber(L, kWrapWidth);
    lua_setglobal(L, "wrap_width");
    lua_pushnumber(L, kFontSize);
    lua_setglobal(L, "font_size");
    lua_pushinteger(L, lines);
    lua_setglobal(L, "expected_lines");
    lua_pushnumber(L, atlas->getLineHeight());
    lua_setglobal(L, "line_height");

    const std::string script = std::string(HOST_SOURCE_DIR) + "/tests/lua/ui_edit_rich/input.lua";
    ASSERT_EQ(luaL_dofile(L, script.c_str()), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_settop(L, 0);
    cc::ScriptEngineManager::getInstance()->removeScriptEngine(); // the scene runs on for the next case
}

TEST(UiRichText, AClickOnAnAnchorOpensItsAddress) {
    cc::Director* director = cc::Director::getInstance();
    if (!director->getOpenGLView()) director->setOpenGLView(cc::GLViewImpl::create("rich"));
    cc::Scene* scene = cc::Scene::create();
    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
    director->mainLoop(0);
    std::vector<std::string> opened;
    cc::ui::RichText* text = cc::ui::RichText::createWithXML(
        "go <a href=\"https://example.test/?a=1&amp;b=2\">there</a> now", cc::ValueMap(),
        [&](const std::string& url) { opened.push_back(url); });
    ASSERT_NE(text, nullptr);
    text->setAnchorPoint(cc::Vec2(0, 0));
    text->setPosition(cc::Vec2(10, 10));
    scene->addChild(text);
    director->mainLoop(0);
    const float height = director->getWinSize().height;
    const auto tap = [&](float x, float y) {
        view_injection::view()->injectTouchEvent(cc::GLView::TouchPhase::Began, {cc::TouchPoint{1, x, height - y}});
        view_injection::view()->injectTouchEvent(cc::GLView::TouchPhase::Ended, {cc::TouchPoint{1, x, height - y}});
        director->mainLoop(0);
    };
    const float textWidth = text->getContentSize().width;
    tap(10 + textWidth / 2, 15); // the anchor is the middle word
    tap(11, 15);                 // "go" is no anchor
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.test/?a=1&b=2");
    EXPECT_EQ(text->anchorAt(cc::Vec2(1, 1)), "");
    scene->removeAllChildren();
    director->end();
    director->mainLoop(0);
}

TEST(UiRichText, TextThatIsNotWellFormedBuildsNothingAndLogsOnce) {
    std::vector<std::string> lines;
    const int observer = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
    for (const char* xml : {"<b>open", "a < b", "<font size='1'>x</b>"}) {
        lines.clear();
        EXPECT_EQ(cc::ui::RichText::createWithXML(xml), nullptr) << xml;
        cc::ui::RichText* text = cc::ui::RichText::create();
        text->pushBackElement(cc::ui::RichElementNewLine::create(0, cc::Color3B::WHITE, 255));
        EXPECT_FALSE(text->initWithXML(xml)) << xml;
        EXPECT_EQ(text->getElements().size(), 1u) << xml;
        EXPECT_EQ(lines.size(), 2u) << xml; // one line for each of the two calls
    }
    cc::removeLogObserver(observer);
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
