// Hand-written rows of the scroll and table views: delegates, data source and script handlers.
#include "bindings/manual/extension/lua_extension_bindings.h"

// The rows join here with the scroll and table views.
void extend_extension_ScrollView(lua_State*) {}
void extend_extension_TableView(lua_State*) {}
