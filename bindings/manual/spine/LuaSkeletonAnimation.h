// The skeleton node that the Lua row "create" makes, and the hand-written additions
// of "sp.SkeletonAnimation": create from files, the track-event handlers, setBlendFunc
// with two numbers, and addAnimation/setAnimation with an optional delay.
#pragma once
#include "engine/spine/SkeletonNodes.h"
#include <string>

struct lua_State;

// Releases every Lua handler recorded for the node before the node goes.
class LuaSkeletonAnimation : public spine::SkeletonAnimation {
public:
    ~LuaSkeletonAnimation() override;
    // Never null; autoreleased. The node owns the atlas it reads.
    static LuaSkeletonAnimation* createWithFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                float scale = 1);
};

// Sets the six rows into "sp.SkeletonAnimation" (when registered) and enters the type names.
void extend_spine_SkeletonAnimation(lua_State* L);
// Nothing for a null state; else extend_spine_SkeletonAnimation. Returns 0.
int extend_spine_bindings(lua_State* L);
