// cc.Ref's hand-written part: the release a script may make.
#include "bindings/manual/cc/ManualRows.h"
#include "engine/base/Ref.h"

void bind_release_from_script(lua_State* L, cc::Ref* object) {
    // The pool releases what it holds at the end of the frame; freeing the object
    // now would leave the pool to free it a second time.
    if (object->releaseWouldFreePooled())
        luaL_error(L, "cc.Ref:release: the autorelease pool still holds this object; releasing it now would free it "
                      "before the pool does (retain it first)");
    object->release();
}
