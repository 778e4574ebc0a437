// The entries of module "ccui": the generated register-all and the hand-written extenders.
#pragma once
#include <lua.hpp>

int register_ui_bindings(lua_State* L);  // generated: bindings/ui
// The widget extenders, in the module's order (classes not registered are skipped).
int extend_ui_bindings(lua_State* L);
// registerScriptEditBoxHandler and unregisterScriptEditBoxHandler of ccui.EditBox.
int extend_ui_EditBox(lua_State* L);
// create, registerScriptHandler and clone of the core class cc.EventListenerFocus.
int extend_ui_EventListenerFocus(lua_State* L);
