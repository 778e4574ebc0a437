// Hand-written rows of the scroll and table views, and the forwarders through which a
// script answers a table view's questions and hears its scroll, zoom and cell events.
//
// A view's Lua functions are recorded with ScriptHandlerMgr for the view under kinds 21 to
// 29 (scripts name them 0 to 8). The forwarders are stateless: each callback looks the
// function up on the view, so functions may come before or after the forwarder. A table
// view's forwarders sit in a dictionary that is its user object ("TableViewDataSource",
// "TableViewDelegate"); a scroll view's forwarder is its user object. The engine view also
// keeps them alive while they are installed, so a script that replaces the user object
// never leaves the view calling a freed forwarder.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/extension/lua_extension_bindings.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_extension.h"
#include "bridge/LuaEngine.h"
#include "bridge/ScriptEventRecords.h"
#include "engine/legacy/LegacyContainers.h"
#include "engine/extension/ScrollView.h"
#include "engine/extension/TableView.h"
#include "engine/extension/TableViewCell.h"
#include "bridge/ScriptHandlerMgr.h"

using cc::extension::ScrollView;
using cc::extension::TableView;
using cc::extension::TableViewCell;

namespace {

const char* const kDataSourceKey = "TableViewDataSource";
const char* const kDelegateKey = "TableViewDelegate";

// The view as the handler manager and the Lua engine know it.
cc::Ref* handlerKey(ScrollView* view) { return view; }

bool hasHandler(ScrollView* view, ScriptHandlerKind kind) {
    return view && ScriptHandlerMgr::getInstance()->findScriptHandler(handlerKey(view), kind) != 0;
}

LuaEngine* luaEngine() {
    LuaEngine* engine = LuaEngine::existingInstance();
    return engine && engine->stack() ? engine : nullptr;
}

// Calls the view's function of `kind` with the view; its results are not used.
void sendScrollEvent(ScrollView* view, ScrollHandlerKind kind) {
    LuaEngine* engine = luaEngine();
    if (!engine || !hasHandler(view, handlerKindOf(kind))) return;
    engine->dispatchHandlerEvent(ScrollHandlerEvent{handlerKey(view), kind});
}

// Calls the view's function of `kind` with the view and the cell; its results are not used.
void sendCellEvent(TableView* view, TableCellHandlerKind kind, TableViewCell* cell) {
    LuaEngine* engine = luaEngine();
    if (!engine || !cell || !hasHandler(view, handlerKindOf(kind))) return;
    engine->dispatchHandlerEvent(TableCellHandlerEvent{handlerKey(view), kind, cell});
}

// Asks the view's function of `kind` at an index; its results are handed to `read`.
bool askTable(TableView* view, TableQueryKind kind, ssize_t idx, const LuaStack::ResultReader& read) {
    LuaEngine* engine = luaEngine();
    if (!engine || !hasHandler(view, handlerKindOf(kind))) return false;
    return engine->dispatchHandlerEventWithResults(TableQueryEvent{handlerKey(view), kind, idx}, read) != 0;
}

class LUA_TableViewDataSource : public cc::Ref, public cc::extension::TableViewDataSource {
public:
    cc::Size tableCellSizeForIndex(TableView* table, ssize_t idx) override {
        float width = 0, height = 0;
        askTable(table, TableQueryKind::CellSize, idx, [&](lua_State* L, int) {
            height = static_cast<float>(tolua_tonumber(L, -1, 0));
            width = static_cast<float>(tolua_tonumber(L, -2, 0));
            lua_pop(L, 2);
        });
        return cc::Size(width, height);
    }

    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override {
        TableViewCell* cell = nullptr;
        askTable(table, TableQueryKind::CellAtIndex, idx, [&](lua_State* L, int) {
            const int top = lua_gettop(L);
            if (!lua_isnil(L, top) && lua_is_usertype_or_nil(L, top, "cc.TableViewCell", 0))
                cell = static_cast<TableViewCell*>(tolua_tousertype(L, top, nullptr));
            lua_pop(L, 1);
        });
        return cell;
    }

    ssize_t numberOfCellsInTableView(TableView* table) override {
        ssize_t count = 0;
        askTable(table, TableQueryKind::CellCount, 0, [&](lua_State* L, int) {
            const double n = tolua_tonumber(L, -1, 0);
            // Past the index range (or NaN) the table has no cells rather than a wrapped count.
            count = (n >= 1 && n < 2147483648.0) ? static_cast<ssize_t>(n) : 0;
            lua_pop(L, 1);
        });
        return count;
    }
};

class LUA_TableViewDelegate : public cc::Ref, public cc::extension::TableViewDelegate {
public:
    void scrollViewDidScroll(ScrollView* view) override {
        sendScrollEvent(view, ScrollHandlerKind::Scroll);
    }
    void scrollViewDidZoom(ScrollView* view) override {
        sendScrollEvent(view, ScrollHandlerKind::Zoom);
    }
    void tableCellTouched(TableView* table, TableViewCell* cell) override {
        sendCellEvent(table, TableCellHandlerKind::Touched, cell);
    }
    void tableCellHighlight(TableView* table, TableViewCell* cell) override {
        sendCellEvent(table, TableCellHandlerKind::Highlight, cell);
    }
    void tableCellUnhighlight(TableView* table, TableViewCell* cell) override {
        sendCellEvent(table, TableCellHandlerKind::Unhighlight, cell);
    }
    void tableCellWillRecycle(TableView* table, TableViewCell* cell) override {
        sendCellEvent(table, TableCellHandlerKind::WillRecycle, cell);
    }
};

// A plain scroll view's functions hear one argument, the empty string.
class LuaScrollViewDelegate : public cc::Ref, public cc::extension::ScrollViewDelegate {
public:
    void scrollViewDidScroll(ScrollView* view) override { send(view, ScriptHandlerKind::ScrollViewScrollHandler); }
    void scrollViewDidZoom(ScrollView* view) override { send(view, ScriptHandlerKind::ScrollViewZoomHandler); }

private:
    static void send(ScrollView* view, ScriptHandlerKind kind) {
        LuaEngine* engine = luaEngine();
        if (!engine || !view) return;
        const int handler = ScriptHandlerMgr::getInstance()->findScriptHandler(handlerKey(view), kind);
        if (!handler) return;
        cc::NamedHandlerEvent event{}; // no event name, no source
        event.handler = handler;
        engine->dispatchScriptEvent(event);
    }
};

// The table view's dictionary user object, made when it has none (or another object).
cc::__Dictionary* forwarderDictionary(TableView* view) {
    if (auto* dict = dynamic_cast<cc::__Dictionary*>(view->getUserObject())) return dict;
    cc::__Dictionary* dict = cc::__Dictionary::create();
    view->setUserObject(dict);
    return dict;
}

TableView* tableSelf(lua_State* L, const char* binding) {
    return bind_self<TableView>(L, bind_class_cc_TableView, binding);
}

// @lua cc.TableView:setDataSource() -> nothing
// @does Makes the view ask its functions 6 to 8 (registerScriptHandler) for its cells.
int tableSetDataSource(lua_State* L) {
    TableView* self = tableSelf(L, "lua_cc_extension_TableView_setDataSource");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return lua_raise_error(L, "'setDataSource' function of TableView wrong number of arguments: %d, was expecting %d\n",
                               argc, 0);
    auto* source = new LUA_TableViewDataSource();
    forwarderDictionary(self)->setObject(source, kDataSourceKey);
    self->setDataSource(source);
    source->release();
    return 0;
}

// @lua cc.TableView:setDelegate() -> nothing
// @does Makes the view tell its functions 0 to 5 (registerScriptHandler) of scrolls and cell touches.
int tableSetDelegate(lua_State* L) {
    TableView* self = tableSelf(L, "lua_cc_extension_TableView_setDelegate");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return lua_raise_error(L, "'setDelegate' function of TableView wrong number of arguments: %d, was expecting %d\n",
                               argc, 0);
    auto* delegate = new LUA_TableViewDelegate();
    forwarderDictionary(self)->setObject(delegate, kDelegateKey);
    self->setDelegate(delegate);
    delegate->release();
    return 0;
}

// @lua static cc.TableView:create(size: Size[, container: cc.Node]) -> cc.TableView
// @does A scrolling list of cells of the given view size, asking its functions for its cells.
int tableCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2)
        return lua_raise_error(L, "'create' function of TableView wrong number of arguments: %d, was expecting %d\n", argc, 1);
    cc::Size size;
    if (!lua_read_Size(L, 2, &size)) size = cc::Size(0, 0);
    cc::Node* container = nullptr;
    if (argc == 2 && !lua_read_object<cc::Node>(L, 3, "cc.Node", &container))
        return lua_raise_error(L, "invalid container in function 'lua_cc_extension_TableView_create': a cc.Node or nil");
    auto* source = new LUA_TableViewDataSource();
    TableView* view = TableView::create(source, size, container);
    if (!view) {
        source->release();
        return 0;
    }
    view->reloadData();
    cc::__Dictionary* dict = cc::__Dictionary::create();
    dict->setObject(source, kDataSourceKey);
    view->setUserObject(dict);
    source->release();
    lua_push_ref_object(L, view->_ID, &view->_luaID, view, "cc.TableView");
    return 1;
}

// kind = 21 + the script's number (a value that is no number counts as 0).
ScriptHandlerKind scriptKind(lua_State* L, int index) {
    const double n = tolua_tonumber(L, index, 0);
    const int number = (n > -1e6 && n < 1e6) ? static_cast<int>(n) : 0;
    return ScriptHandlerKind::ScrollViewScrollHandler + number;
}

int registerHandler(lua_State* L, ScrollView* self) {
    const int handler = lua_ref_function(L, 2);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(handlerKey(self), handler, scriptKind(L, 3));
    return 0;
}

int unregisterHandler(lua_State* L, ScrollView* self) {
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(handlerKey(self), scriptKind(L, 2));
    return 0;
}

// @lua cc.TableView:registerScriptHandler(handler: function, kind: int) -> nothing
// @does Gives the view a function for one kind: 0 scrolled, 1 zoomed, 2 cell touched, 3 cell
//    highlighted, 4 cell unhighlighted, 5 cell about to be recycled, 6 cell size, 7 cell at
//    an index, 8 number of cells.
// @calls kinds 0-1: handler(view); 2-5: handler(view, cell); 6: handler(view, index) returns
//    width, height of that cell; 7: handler(view, index) returns the cc.TableViewCell to show
//    (dequeueCell gives one to reuse); 8: handler(view) returns the number of cells. Indices
//    start at 0. The return values of kinds 0-5 are ignored.
int tableRegisterScriptHandler(lua_State* L) {
    TableView* self = tableSelf(L, "lua_cc_extension_TableView_registerScriptHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.TableView:registerScriptHandler", argc, 2);
    return registerHandler(L, self);
}

// @lua cc.TableView:unregisterScriptHandler(kind: int) -> nothing
// @does Lets go of the function of one kind (0-8).
int tableUnregisterScriptHandler(lua_State* L) {
    TableView* self = tableSelf(L, "lua_cc_extension_TableView_unregisterScriptHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.TableView:unregisterScriptHandler", argc, 1);
    return unregisterHandler(L, self);
}

ScrollView* scrollSelf(lua_State* L, const char* binding) {
    return bind_self<ScrollView>(L, bind_class_cc_ScrollView, binding);
}

// @lua cc.ScrollView:setDelegate() -> nothing
// @does Makes the view tell its functions (registerScriptHandler) when it scrolls and zooms.
int scrollSetDelegate(lua_State* L) {
    ScrollView* self = scrollSelf(L, "lua_cc_extension_ScrollView_setDelegate");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return lua_raise_error(L, "'setDelegate' function of ScrollView wrong number of arguments: %d, was expecting %d\n",
                               argc, 0);
    auto* delegate = new LuaScrollViewDelegate();
    self->setUserObject(delegate);
    self->setDelegate(delegate);
    delegate->release();
    return 0;
}

// @lua cc.ScrollView:registerScriptHandler(handler: function, kind: int) -> nothing
// @does Gives the view a function for scrolls (kind 0) or zooms (1).
// @calls handler("") (one empty string) after each scroll or zoom; its return value is ignored.
int scrollRegisterScriptHandler(lua_State* L) {
    ScrollView* self = scrollSelf(L, "lua_cc_extension_ScrollView_registerScriptHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return lua_raise_error(L, "%s function of ScrollView has wrong number of arguments: %d, was expecting %d\n",
                               "cc.ScrollView:registerScriptHandler", argc, 2);
    return registerHandler(L, self);
}

// @lua cc.ScrollView:unregisterScriptHandler(kind: int) -> nothing
// @does Lets go of the function of scrolls (0) or zooms (1).
int scrollUnregisterScriptHandler(lua_State* L) {
    ScrollView* self = scrollSelf(L, "lua_cc_extension_ScrollView_unregisterScriptHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return lua_raise_error(L, "%s function of ScrollView  has wrong number of arguments: %d, was expecting %d\n",
                               "cc.ScrollView:unregisterScriptHandler", argc, 1);
    return unregisterHandler(L, self);
}

const ManualRow kScrollViewRows[] = {{"setDelegate", scrollSetDelegate},
                                     {"registerScriptHandler", scrollRegisterScriptHandler},
                                     {"unregisterScriptHandler", scrollUnregisterScriptHandler}};
const ManualRow kTableViewRows[] = {{"setDelegate", tableSetDelegate},
                                    {"setDataSource", tableSetDataSource},
                                    {"create", tableCreate},
                                    {"registerScriptHandler", tableRegisterScriptHandler},
                                    {"unregisterScriptHandler", tableUnregisterScriptHandler}};

} // namespace

void extend_extension_ScrollView(lua_State* L) { extend_class(L, "cc.ScrollView", kScrollViewRows); }
void extend_extension_TableView(lua_State* L) { extend_class(L, "cc.TableView", kTableViewRows); }
