// cc.Ref's hand-written part: the retains and releases a script may make.
#include "bindings/manual/cc/ManualRows.h"
#include "bridge/LuaRefMaps.h"
#include "engine/base/Ref.h"

void bind_retain_from_script(lua_State* L, cc::Ref* object) { lua_count_script_reference(L, object); }

void bind_release_from_script(lua_State* L, cc::Ref* object) {
    // The pool releases what it holds at the end of the frame; freeing the object
    // now would leave the pool to free it a second time.
    if (object->releaseWouldFreePooled())
        lua_raise_error(L, "cc.Ref:release: the autorelease pool still holds this object; releasing it now would free it "
                           "before the pool does (retain it first)");
    // A script releases only what it retained: anything more would free an object the engine
    // still holds (a sprite's texture, a cached object) and leave the engine using freed memory.
    if (lua_script_references(L, object) == 0)
        lua_raise_error(L, "cc.Ref:release: the script releases more than it retained of this object; releasing it "
                           "would free what the engine still uses (release only what retain kept)");
    lua_take_script_reference(L, object);
    object->release();
}
