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

int editBoxRegisterScriptEditBoxHandler(lua_State* L) {
    auto* self = bind_self<EditBox>(L, bind_class_ccui_EditBox, "lua_cc_ui_EditBox_registerScriptEditBoxHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaL_error(L, kEditBoxCountError, "ccui.EditBox:registerScriptEditBoxHandler", argc, 1);
    self->registerScriptEditBoxHandler(lua_ref_function(L, 2));
    return 0;
}

int editBoxUnregisterScriptEditBoxHandler(lua_State* L) {
    auto* self = bind_self<EditBox>(L, bind_class_ccui_EditBox, "lua_cc_ui_EditBox_unregisterScriptEditBoxHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaL_error(L, kEditBoxCountError, "ccui.EditBox:unregisterScriptEditBoxHandler", argc, 0);
    self->unregisterScriptEditBoxHandler();
    return 0;
}

const ManualRow kEditBoxRows[] = {{"registerScriptEditBoxHandler", editBoxRegisterScriptEditBoxHandler},
                                  {"unregisterScriptEditBoxHandler", editBoxUnregisterScriptEditBoxHandler}};

} // namespace

// Registered among the generated rows (bindings/ui/edit_box.bind). Every call makes a new id.
int lua_cc_ui_EditBox_setScriptEditBoxHeightChangeHandler(lua_State* L) {
    auto* self = bind_self<EditBox>(L, bind_class_ccui_EditBox, "lua_cc_ui_EditBox_setScriptEditBoxHeightChangeHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, kEditBoxCountError, "ccui.EditBox:setScriptEditBoxHeightChangeHandler", argc, 1);
    self->setScriptEditBoxHeightChangeHandler(lua_ref_function(L, 2));
    return 0;
}

int extend_ui_EditBox(lua_State* L) {
    extend_class(L, "ccui.EditBox", kEditBoxRows);
    return 0;
}
