// The hand-written rows of module "cc": each extender adds its class's rows after the generated registration.
#include "bindings/manual/cc/ManualRows.h"

// Runs the hand-written extenders one after another on a single Lua state, the one thing passed to
// each of them, and looks at no result from any.
int extend_cc_bindings(lua_State* L) {
    // A null state ends the call before any extender uses it and gives the same 0 as a full run,
    // so the return value cannot tell a caller whether rows were added.
    if (!L) return 0;
    extend_cc_Node(L);
    extend_cc_Scheduler(L);
    extend_cc_Texture2D(L);
    extend_cc_TextureCache(L);
    extend_cc_GLProgram(L);
    extend_cc_GLProgramState(L);
    extend_cc_RenderTexture(L);
    extend_cc_EventListenerKeyboard(L);
    extend_cc_EventListenerMouse(L);
    extend_cc_EventListenerTouchOneByOne(L);
    extend_cc_EventListenerTouchAllAtOnce(L);
    extend_cc_EventListenerAcceleration(L);
    extend_cc_EventListenerCustom(L);
    extend_cc_Sprite(L);
    extend_cc_SpriteBatchNode(L);
    extend_cc_Properties(L);
    extend_cc_AutoPolygon(L);
    extend_cc_PolygonInfo(L);
    extend_cc_Camera(L);
    extend_cc_Layer(L);
    // Takes its own table, apart from the one for cc.Layer, so this create row goes to
    // cc.LayerMultiplex.
    extend_cc_LayerMultiplex(L);
    extend_cc_DrawNode(L);
    extend_cc_blend_rows(L);
    extend_cc_Menu(L);
    extend_cc_MenuItem(L);
    extend_cc_MenuItemImage(L);
    extend_cc_MenuItemSprite(L);
    extend_cc_MenuItemToggle(L);
    extend_cc_MenuItemLabel(L);
    extend_cc_MenuItemFont(L);
    extend_cc_Label(L);
    extend_cc_TMXLayer(L);
    extend_cc_TMXTiledMap(L);
    extend_cc_OrbitCamera(L);
    extend_cc_GLView(L);
    extend_cc_Application(L);
    extend_cc_FileUtils(L);
    extend_cc_Console(L);
    // Read as a lua_CFunction result, 0 hands no values back to Lua.
    return 0;
}
