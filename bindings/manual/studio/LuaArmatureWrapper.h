// The carrier object on which an armature row records its Lua function (kind 35), and
// the studio extenders that install the hand-written rows.
#pragma once
#include "engine/studio/Studio.h"

struct lua_State;

class LuaArmatureWrapper : public cc::Ref {
public:
    // Its recorded handlers go with it, so they never answer for a later object at its address.
    ~LuaArmatureWrapper() override;
    // The progress target of the asynchronous armature loading: calls the recorded function, if any.
    virtual void onAsyncLoadProgress(float progress);
};

void extend_studio_ArmatureAnimation(lua_State* L);
void extend_studio_ArmatureDataManager(lua_State* L);
void extend_studio_Bone(lua_State* L);
void extend_studio_ActionTimelineCache(lua_State* L);
void extend_studio_ActionTimeline(lua_State* L);
