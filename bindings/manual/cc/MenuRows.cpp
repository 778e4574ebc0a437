// Hand-written menu rows: cc.Menu create and the variable-count alignments, the items'
// create rows, and the tap handler of cc.MenuItem.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaValueConverters.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/EngineClasses.h"

namespace {

// The argument at `index` when it is a live menu item; other values are skipped.
cc::MenuItem* itemArgument(lua_State* L, int index) {
    tolua_Error err;
    if (!lua_isuserdata(L, index) || !tolua_isusertype(L, index, "cc.MenuItem", 0, &err)) return nullptr;
    return static_cast<cc::MenuItem*>(tolua_tousertype(L, index, nullptr));
}

cc::Node* nodeArgument(lua_State* L, int index) {
    tolua_Error err;
    if (!lua_isuserdata(L, index) || !tolua_isusertype(L, index, "cc.Node", 0, &err)) return nullptr;
    return static_cast<cc::Node*>(tolua_tousertype(L, index, nullptr));
}

std::string stringArgument(lua_State* L, int index) {
    const char* text = tolua_tostring(L, index, nullptr);
    return text ? text : "";
}

// @lua static cc.Menu:create([item: cc.MenuItem, ...]) -> cc.Menu
// @does A menu of the items given (values that are no menu items are skipped); items are
//    activated by touches and clicks on them.
int menuCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 0) return lua_raise_error(L, "create wrong number of arguments: %d, was expecting %d\n", argc, 0);
    cc::Menu* menu = nullptr;
    if (argc == 0) {
        menu = cc::Menu::create();
    } else {
        cc::Vector<cc::MenuItem*> items;
        for (int i = 2; i <= lua_gettop(L); ++i)
            if (cc::MenuItem* item = itemArgument(L, i)) items.pushBack(item);
        menu = cc::Menu::createWithArray(items);
    }
    lua_push_object<cc::Menu>(L, "cc.Menu", menu);
    return 1;
}

// alignItemsInColumns and alignItemsInRows: the counts as values, in order.
// @lua cc.Menu:alignItemsInColumns(count: number, ...) -> nothing
// @does Lays the items out in rows holding the given numbers of items, top row first.
// @lua cc.Menu:alignItemsInRows(count: number, ...) -> nothing
// @does Lays the items out in columns holding the given numbers of items, left column first.
template <bool Columns>
int align(lua_State* L) {
    auto* menu = bind_self<cc::Menu>(L, bind_class_cc_Menu,
                                     Columns ? "tolua_cc_Menu_alignItemsInColumns" : "tolua_cc_Menu_alignItemsInRows");
    const int argc = lua_gettop(L) - 1;
    if (argc < 1)
        return lua_raise_error(L,
                               Columns ? "'alignItemsInColumns' has wrong number of arguments in "
                                    "tolua_cc_Menu_alignItemsInColumns: %d, was expecting %d\n"
                                  : "'alignItemsInRows' has wrong number of arguments in "
                                    "tolua_cc_Menu_alignItemsInRows: %d, was expecting %d\n",
                               argc, 1);
    cc::ValueVector counts;
    if (!lua_read_args_to_ValueVector(L, argc, &counts)) return 0;
    if (Columns)
        menu->alignItemsInColumnsWithArray(counts);
    else
        menu->alignItemsInRowsWithArray(counts);
    return 0;
}

const ManualRow kMenuRows[] = {
    {"create", menuCreate},
    {"alignItemsInColumns", align<true>},
    {"alignItemsInRows", align<false>},
};

// @lua cc.MenuItem:registerScriptTapHandler(handler: function) -> nothing
// @does Calls a function when the item is activated (a tap or click released on it, or
//    activate()); a second registration replaces the first.
// @calls handler(tag, item) with the item's tag and the item itself; its return value is ignored.
int registerTapHandler(lua_State* L) {
    auto* item = bind_self<cc::MenuItem>(L, bind_class_cc_MenuItem, "tolua_cc_MenuItem_registerScriptTapHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.MenuItem:registerScriptTapHandler", argc, 1);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(item, lua_ref_function(L, 2),
                                                           ScriptHandlerKind::MenuItemTapHandler);
    return 0;
}

// @lua cc.MenuItem:unregisterScriptTapHandler() -> nothing
// @does Lets go of the item's tap function.
int unregisterTapHandler(lua_State* L) {
    auto* item = bind_self<cc::MenuItem>(L, bind_class_cc_MenuItem, "tolua_cc_MenuItem_unregisterScriptTapHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.MenuItem:unregisterScriptTapHandler", argc, 0);
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(item, ScriptHandlerKind::MenuItemTapHandler);
    return 0;
}

const ManualRow kMenuItemRows[] = {
    {"registerScriptTapHandler", registerTapHandler},
    {"unregisterScriptTapHandler", unregisterTapHandler},
};

// @lua static cc.MenuItemImage:create([normalImage: string, selectedImage: string[, disabledImage: string]]) -> cc.MenuItemImage
// @does A menu item showing one image file per state.
int imageCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    cc::MenuItemImage* item = nullptr;
    if (argc == 0)
        item = cc::MenuItemImage::create();
    else if (argc == 2)
        item = cc::MenuItemImage::create(stringArgument(L, 2), stringArgument(L, 3));
    else if (argc == 3)
        item = cc::MenuItemImage::create(stringArgument(L, 2), stringArgument(L, 3), stringArgument(L, 4));
    else
        return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.MenuItemImage:create", argc, 0);
    lua_push_object<cc::MenuItemImage>(L, "cc.MenuItemImage", item);
    return 1;
}

// @lua static cc.MenuItemSprite:create(normal: cc.Node, selected: cc.Node[, disabled: cc.Node]) -> cc.MenuItemSprite
// @does A menu item showing one node (usually a sprite) per state.
int spriteCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.MenuItemSprite:create", argc, 3);
    cc::MenuItemSprite* item =
        cc::MenuItemSprite::create(nodeArgument(L, 2), nodeArgument(L, 3), argc == 3 ? nodeArgument(L, 4) : nullptr);
    lua_push_object<cc::MenuItemSprite>(L, "cc.MenuItemSprite", item);
    return 1;
}

// @lua static cc.MenuItemToggle:create(item: cc.MenuItem, ...) -> cc.MenuItemToggle
// @does A menu item that shows the next of its items each time it is activated, starting with the first.
int toggleCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.MenuItemToggle:create", argc, 1);
    cc::MenuItemToggle* toggle = cc::MenuItemToggle::create();
    if (!toggle) return 0;
    for (int i = 2; i <= lua_gettop(L); ++i) toggle->addSubItem(itemArgument(L, i));
    toggle->setSelectedIndex(0);
    lua_push_object<cc::MenuItemToggle>(L, "cc.MenuItemToggle", toggle);
    return 1;
}

// @lua static cc.MenuItemLabel:create(label: cc.Node) -> cc.MenuItemLabel
// @does A menu item showing a label (any node with text); it grows a little while pressed.
int labelCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.MenuItemLabel:create", argc, 1);
    lua_push_object<cc::MenuItemLabel>(L, "cc.MenuItemLabel", cc::MenuItemLabel::create(nodeArgument(L, 2)));
    return 1;
}

// @lua static cc.MenuItemFont:create(text: string) -> cc.MenuItemFont
// @does A menu item showing text in the menu items' default font.
int fontCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.MenuItemFont:create", argc, 1);
    lua_push_object<cc::MenuItemFont>(L, "cc.MenuItemFont", cc::MenuItemFont::create(stringArgument(L, 2)));
    return 1;
}

const ManualRow kImageRows[] = {{"create", imageCreate}};
const ManualRow kLabelRows[] = {{"create", labelCreate}};
const ManualRow kFontRows[] = {{"create", fontCreate}};
const ManualRow kSpriteRows[] = {{"create", spriteCreate}};
const ManualRow kToggleRows[] = {{"create", toggleCreate}};

} // namespace

void extend_cc_Menu(lua_State* L) { extend_class(L, "cc.Menu", kMenuRows); }
void extend_cc_MenuItem(lua_State* L) { extend_class(L, "cc.MenuItem", kMenuItemRows); }
void extend_cc_MenuItemImage(lua_State* L) { extend_class(L, "cc.MenuItemImage", kImageRows); }
void extend_cc_MenuItemSprite(lua_State* L) { extend_class(L, "cc.MenuItemSprite", kSpriteRows); }
void extend_cc_MenuItemLabel(lua_State* L) { extend_class(L, "cc.MenuItemLabel", kLabelRows); }
void extend_cc_MenuItemFont(lua_State* L) { extend_class(L, "cc.MenuItemFont", kFontRows); }
void extend_cc_MenuItemToggle(lua_State* L) { extend_class(L, "cc.MenuItemToggle", kToggleRows); }
