// CCBProxy: the scripts' way into the builder reader (readers, reading a file into a
// tree, the Lua type of a node, Lua callbacks on menu items and controls).
#pragma once
#include "engine/builder/Builder.h"
#include "engine/nodes/Layer.h"

struct lua_State;

class CCBProxy : public cc::Layer {
public:
    static CCBProxy* create();
    // Releases the handlers recorded for the proxy itself.
    ~CCBProxy() override;

    // A new autoreleased reader with the shared node loader library and no helpers.
    static cc::ccb::CCBReader* createCCBReader();
    // The file's tree, read for this proxy as owner when setOwner; null for a null
    // reader or an empty file name.
    cc::Node* readCCBFromFile(const char* file, cc::ccb::CCBReader* reader, bool setOwner = false);
    // The Lua type of the node's class ("No Support" for the others); null for null.
    static const char* getNodeTypeName(cc::Node* node);
    // Records the handler for the node: as its menu tap handler (a menu item), or
    // under control event kind 7 + i for each bit i (0 to 8) of controlEvents (a
    // control), each kind with a reference of its own. A handler nothing records is
    // released.
    static void setCallback(cc::Node* node, int handler, int controlEvents);

protected:
    CCBProxy() = default;
};

// The class "cc.CCBProxy" (base "cc.Layer"); entered in the run-time type map only.
int register_builder_CCBProxy(lua_State* L);
// "cc.CCBProxy", then the rows "load" of "cc.CCBReader" and
// "setCallFuncForLuaCallbackNamed" of "cc.CCBAnimationManager".
int extend_builder_bindings(lua_State* L);
// The generated builder unit: "cc.CCBAnimationManager" and "cc.CCBReader".
int register_builder_bindings(lua_State* L);
