// Hand-written rows of ccui.EditBox: the script handlers of its editing events and of its
// height changes. The box itself keeps the handler ids (and releases them); no ScriptHandlerMgr
// record is made.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/ui/lua_ui_bindings.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_ui.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/ScriptHandlerMgr.h"

namespace {

using cc::ui::EditBox;

constexpr const char* kEditBoxCountError = "%s function of EditBox  has wrong number of arguments: %d, was expecting %d\n";

// @lua ccui.EditBox:registerScriptEditBoxHandler(handler: function) -> nothing
// @does Calls a function as the box's editing begins, its text changes, the return key is
//    pressed and editing ends; a second function replaces the first.
// @calls handler(event, box): event is "began", "changed", "return" or "ended", box the
//    ccui.EditBox. Its return value is ignored.
int editBoxRegisterScriptEditBoxHandler(lua_State* L) {
    auto* self = bind_self<EditBox>(L, bind_class_ccui_EditBox, "lua_cc_ui_EditBox_registerScriptEditBoxHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, kEditBoxCountError, "ccui.EditBox:registerScriptEditBoxHandler", argc, 1);
    self->registerScriptEditBoxHandler(lua_ref_function(L, 2));
    return 0;
}

// @lua ccui.EditBox:unregisterScriptEditBoxHandler() -> nothing
// @does Lets go of the editing function.
int editBoxUnregisterScriptEditBoxHandler(lua_State* L) {
    auto* self = bind_self<EditBox>(L, bind_class_ccui_EditBox, "lua_cc_ui_EditBox_unregisterScriptEditBoxHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, kEditBoxCountError, "ccui.EditBox:unregisterScriptEditBoxHandler", argc, 0);
    self->unregisterScriptEditBoxHandler();
    return 0;
}

const ManualRow kEditBoxRows[] = {{"registerScriptEditBoxHandler", editBoxRegisterScriptEditBoxHandler},
                                  {"unregisterScriptEditBoxHandler", editBoxUnregisterScriptEditBoxHandler}};

} // namespace

// Registered among the generated rows (bindings/ui/edit_box.bind). Every call makes a new id.
// @lua ccui.EditBox:setScriptEditBoxHeightChangeHandler(handler: function) -> nothing
// @does Calls a function when a multi-line box with a line limit grows or shrinks with its text.
// @calls handler(event, box) with event "heightChanged" and the ccui.EditBox. Its return value is ignored.
int lua_cc_ui_EditBox_setScriptEditBoxHeightChangeHandler(lua_State* L) {
    auto* self = bind_self<EditBox>(L, bind_class_ccui_EditBox, "lua_cc_ui_EditBox_setScriptEditBoxHeightChangeHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return lua_raise_error(L, kEditBoxCountError, "ccui.EditBox:setScriptEditBoxHeightChangeHandler", argc, 1);
    self->setScriptEditBoxHeightChangeHandler(lua_ref_function(L, 2));
    return 0;
}

int extend_ui_EditBox(lua_State* L) {
    extend_class(L, "ccui.EditBox", kEditBoxRows);
    return 0;
}
