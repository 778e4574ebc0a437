// The optional binding modules in their fixed order. Each installer is the slot
// of its module: it runs the registrars that exist so far, and a module that is
// built later adds its registrars here, in the order its installer gives.
#include "bindings/ModuleInstallers.h"

#include <initializer_list>
#ifdef HOST_HAVE_NETWORK_BINDINGS
#include "bindings/manual/network/lua_network_bindings.h"
#endif
#ifdef HOST_HAVE_BUILDER_BINDINGS
#include "bindings/manual/builder/CCBProxy.h"
#endif
#ifdef HOST_HAVE_STUDIO_BINDINGS
#include "bindings/manual/studio/lua_studio_bindings.h"
#endif
#ifdef HOST_HAVE_UI_BINDINGS
#include "bindings/manual/ui/lua_ui_bindings.h"
#endif
#ifdef HOST_HAVE_3D_BINDINGS
#include "bindings/manual/three_d/ManualRows.h"
#include "engine/three_d/Scenery.h"
#endif
#ifdef HOST_HAVE_AUDIOENGINE_BINDINGS
#include "bindings/manual/audioengine/ManualRows.h"
#endif
#ifdef HOST_HAVE_PHYSICS3D_BINDINGS
#include "bindings/manual/physics3d/ManualRows.h"
#endif
#ifdef HOST_HAVE_NAVMESH_BINDINGS
#include "bindings/manual/navmesh/ManualRows.h"
#endif
#ifdef HOST_HAVE_EXTENSION_BINDINGS
#include "bindings/manual/extension/lua_extension_bindings.h"
#endif

namespace {

using Registrar = int (*)(lua_State*);

// Runs the registrars (in order) when _G is a table; the installers' common frame.
int install_when_globals(lua_State* L, std::initializer_list<Registrar> registrars) {
    // The value stays on the stack while the registrars run, so each must leave the stack as it
    // found it, or the pop below removes something else.
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        // Runs in list order and ignores what the registrars return. An empty list runs nothing,
        // which is how a module that is not built keeps its slot.
        for (Registrar r : registrars) r(L);
    }
    lua_pop(L, 1);
    // Also returned when _G is no table and nothing ran, so callers cannot read success from it.
    return 1;
}

} // namespace

#ifdef HOST_HAVE_SIMPLEAUDIO_BINDINGS
int register_simpleaudio_bindings(lua_State* L);  // generated: bindings/simpleaudio
int install_simpleaudio_module(lua_State* L) { return install_when_globals(L, {register_simpleaudio_bindings}); }
#else
// Still defined without the module, so register_all_module_bindings can call each installer with
// no #ifdef of its own.
int install_simpleaudio_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

// register_socket_preloads, register_network_WebSocket, extend_network_WebSocket,
// register_network_XMLHttpRequest
#ifdef HOST_HAVE_NETWORK_BINDINGS
int install_network_module(lua_State* L) {
    // The comma operator drops whatever register_socket_preloads returns and yields 0, and a
    // lambda without captures converts to a Registrar pointer. The class is registered before its
    // extender runs.
    return install_when_globals(L, {[](lua_State* S) { return register_socket_preloads(S), 0; },
                                    register_network_WebSocket, extend_network_WebSocket,
                                    register_network_XMLHttpRequest});
}
#else
int install_network_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

// register_builder_bindings, extend_builder_bindings
#ifdef HOST_HAVE_BUILDER_BINDINGS
int install_builder_module(lua_State* L) {
    // The order matters: addRow in CCBProxy.cpp stores a row only into a class table that is
    // already registered. If the extender ran first, "load" and "setCallFuncForLuaCallbackNamed"
    // would be left out with no error.
    return install_when_globals(L, {register_builder_bindings, extend_builder_bindings});
}
#else
int install_builder_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

#ifdef HOST_HAVE_STUDIO_BINDINGS
int install_studio_module(lua_State* L) {
    // Both registrations come before both extenders. Keep this order and the list in the #else
    // branch in step.
    return install_when_globals(L, {register_studio_bindings, register_csloader_bindings, extend_studio_bindings,
                                    extend_csloader_bindings, register_studio_CustomGUIReader});
}
#else
// register_studio_bindings, register_csloader_bindings, extend_studio_bindings,
// extend_csloader_bindings, register_studio_CustomGUIReader
int install_studio_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

#ifdef HOST_HAVE_UI_BINDINGS
int install_ui_module(lua_State* L) {
    // The extenders follow the registration, as in the other modules.
    return install_when_globals(L, {register_ui_bindings, extend_ui_bindings, extend_ui_EventListenerFocus});
}
#else
// register_ui_bindings, extend_ui_bindings, extend_ui_EventListenerFocus
int install_ui_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

#ifdef HOST_HAVE_EXTENSION_BINDINGS
int install_extension_module(lua_State* L) {
    // Registration first, then the hand-written rows.
    return install_when_globals(L, {register_extension_bindings, extend_extension_bindings});
}
#else
// register_extension_bindings, extend_extension_bindings
int install_extension_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

#ifdef HOST_HAVE_SPINE_BINDINGS
// Declared here because no spine header is included above. The signatures must match the
// definitions, and a wrong name shows up only at link time, in builds that have the module.
int register_spine_bindings(lua_State* L);  // generated: bindings/spine
int extend_spine_bindings(lua_State* L);    // bindings/manual/spine
int install_spine_module(lua_State* L) { return install_when_globals(L, {register_spine_bindings, extend_spine_bindings}); }
#else
// register_spine_bindings, extend_spine_bindings
int install_spine_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

#ifdef HOST_HAVE_3D_BINDINGS
int register_3d_bindings(lua_State* L);  // generated: bindings/three_d
int install_3d_module(lua_State* L) {
    // Stands outside install_when_globals, so it runs even when _G is no table and the bindings
    // are skipped.
    cc::installSkyBoxBrushDrawing();  // cameras' sky box brushes draw through the 3D objects
    // The three extenders are wrapped so that they fit Registrar whatever they return, while the
    // first and last entries already have that type and are passed as they are.
    return install_when_globals(L, {register_3d_bindings, [](lua_State* S) { return extend_3d_Sprite3D(S), 0; },
                                    [](lua_State* S) { return extend_3d_Terrain(S), 0; },
                                    [](lua_State* S) { return extend_3d_Bundle3D(S), 0; }, register_3d_geometry_bindings});
}
#else
// register_3d_bindings, the Sprite3D, Terrain and Bundle3D extenders, register_3d_geometry_bindings
int install_3d_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

#ifdef HOST_HAVE_AUDIOENGINE_BINDINGS
int register_audioengine_bindings(lua_State* L); // generated: bindings/audioengine
int install_audioengine_module(lua_State* L) {
    // The extender looks up "ccexp.AudioProfile" in the Lua registry and adds no variables when it
    // is not there, so the generated registration has to run before it.
    return install_when_globals(L, {register_audioengine_bindings, extend_audioengine_bindings});
}
#else
// register_audioengine_bindings, then the AudioProfile variables and AudioEngine "setFinishCallback"
int install_audioengine_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

#ifdef HOST_HAVE_PHYSICS3D_BINDINGS
int register_physics3d_bindings(lua_State* L);  // generated: bindings/physics3d
int install_physics3d_module(lua_State* L) {
    // Generated classes first, then the hand-written additions to them.
    return install_when_globals(L, {register_physics3d_bindings, extend_physics3d_bindings});
}
#else
// register_physics3d_bindings, extend_physics3d_bindings
int install_physics3d_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

#ifdef HOST_HAVE_NAVMESH_BINDINGS
int register_navmesh_bindings(lua_State* L);  // generated: bindings/navmesh
int install_navmesh_module(lua_State* L) {
    // The same two steps for navmesh, where the second extends a single class.
    return install_when_globals(L, {register_navmesh_bindings, extend_navmesh_NavMeshAgent});
}
#else
// register_navmesh_bindings, extend_navmesh_NavMeshAgent
int install_navmesh_module(lua_State* L) { return install_when_globals(L, {}); }
#endif

// Calls the installers one after another on the same state and ignores their results, so a module
// that is not built, or that registers nothing, does not stop the later ones. A new module needs
// its installer declared in the header, defined in both #ifdef branches and called here at its
// place in the order.
int register_all_module_bindings(lua_State* L) {
    install_simpleaudio_module(L);
    install_network_module(L);
    install_builder_module(L);
    install_studio_module(L);
    install_ui_module(L);
    install_extension_module(L);
    install_spine_module(L);
    install_3d_module(L);
    install_audioengine_module(L);
    install_physics3d_module(L);
    install_navmesh_module(L);
    return 1;
}
