// Hand-written rows of the controls: the control event handlers of cc.Control.
#include "bindings/manual/extension/lua_extension_bindings.h"

// registerControlEventHandler and unregisterControlEventHandler join here with the controls.
void extend_extension_Control(lua_State*) {}
