// The studio module's registrars, in the order install_studio_module runs them.
#pragma once

struct lua_State;

int register_studio_bindings(lua_State* L);         // generated: bindings/studio (module "ccs")
int register_csloader_bindings(lua_State* L);       // generated: bindings/csloader ("cc.CSLoader")
int extend_studio_bindings(lua_State* L);           // the armature and timeline callback rows
int extend_csloader_bindings(lua_State* L);         // "cc.CSLoader:createNode", "createTimeline"
int register_studio_CustomGUIReader(lua_State* L);  // "ccs.CustomGUIReader"
