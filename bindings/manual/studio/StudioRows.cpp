// Hand-written studio rows: armature movement, frame and loading callbacks through
// LuaArmatureWrapper, the bone's ignore flag, the timeline cache singleton and the
// timeline's frame-event callback.
#include "bindings/manual/studio/LuaArmatureWrapper.h"
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/studio/lua_studio_bindings.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/ScriptEventRecords.h"
#include "bridge/ScriptHandlerMgr.h"
#include <memory>
#include <tolua++.h>

using cc::studio::ActionTimeline;
using cc::studio::ActionTimelineCache;
using cc::studio::ArmatureAnimation;
using cc::studio::ArmatureDataManager;
using cc::studio::Bone;

namespace {

constexpr ScriptHandlerKind kArmatureKind = ScriptHandlerKind::ArmatureEventHandler;

// Hands one armature event (its record names the wrapper) to the function recorded on the wrapper.
void dispatchArmatureEvent(const HandlerEvent& event) {
    if (LuaEngine* engine = LuaEngine::existingInstance()) engine->dispatchHandlerEvent(event);
}

// A new autoreleased wrapper with the function at `lo` recorded on it; the handler id through `handler`.
LuaArmatureWrapper* newWrapper(lua_State* L, int lo, int* handler) {
    *handler = lua_ref_function(L, lo);
    auto* wrapper = new LuaArmatureWrapper();
    wrapper->autorelease();
    ScriptHandlerMgr::getInstance()->registerScriptHandler(wrapper, *handler, kArmatureKind);
    return wrapper;
}

// @lua ccs.ArmatureAnimation:setMovementEventCallFunc(handler: function) -> nothing
// @does Calls a function as the armature's movements (its named animations) start and end;
//    a second function replaces the first.
// @calls handler(armature, kind, id): the ccs.Armature, the movement event (0 start,
//    1 complete, 2 loop complete; numbers.md, Armature movement kinds) and the movement's name.
//    Its return value is ignored.
int armature_setMovementEventCallFunc(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    auto* animation = static_cast<ArmatureAnimation*>(tolua_tousertype(L, 1, nullptr));
    if (argc != 1)
        return lua_raise_error(L, "'setMovementEventCallFunc' function of ArmatureAnimation has wrong number of arguments: %d, was expecting %d\n",
                               argc, 1);
    int handler = 0;
    cc::Vector<LuaArmatureWrapper*> holder;
    holder.pushBack(newWrapper(L, 2, &handler));
    if (animation) {
        animation->setMovementEventCallFunc(
            [handler, holder](cc::studio::Armature* armature, cc::studio::MovementEventType type, const std::string& id) {
                if (!handler) return;
                dispatchArmatureEvent(ArmatureMovementHandlerEvent{holder.front(), armature, static_cast<int>(type), id});
            });
    }
    return 0;
}

// @lua ccs.ArmatureAnimation:setFrameEventCallFunc(handler: function) -> nothing
// @does Calls a function when a bone reaches a frame that carries an event name.
// @calls handler(bone, name, originFrame, currentFrame): the ccs.Bone, the frame's event name,
//    the frame index the event stands at and the index being played. Its return value is ignored.
int armature_setFrameEventCallFunc(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    auto* animation = static_cast<ArmatureAnimation*>(tolua_tousertype(L, 1, nullptr));
    if (argc != 1)
        return lua_raise_error(L, "'setFrameEventCallFunc' function of ArmatureAnimation has wrong number of arguments: %d, was expecting %d\n",
                               argc, 1);
    int handler = 0;
    cc::Vector<LuaArmatureWrapper*> holder;
    holder.pushBack(newWrapper(L, 2, &handler));
    if (animation) {
        animation->setFrameEventCallFunc(
            [handler, holder](Bone* bone, const std::string& name, int origin, int current) {
                if (!handler) return;
                dispatchArmatureEvent(ArmatureFrameHandlerEvent{holder.front(), bone, name, origin, current});
            });
    }
    return 0;
}

// @lua ccs.ArmatureDataManager:addArmatureFileInfoAsync(configFile: string, handler: function) -> nothing
// @lua ccs.ArmatureDataManager:addArmatureFileInfoAsync(imageFile: string, plistFile: string, configFile: string, handler: function) -> nothing
// @does Reads an armature file (and a sprite sheet) for createArmature, reporting its progress.
// @calls handler(progress) with the share loaded so far, 0..1 (1 when done); its return value is ignored.
int armature_addArmatureFileInfoAsync(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    auto* manager = static_cast<ArmatureDataManager*>(tolua_tousertype(L, 1, nullptr));
    if (argc != 2 && argc != 4)
        return lua_raise_error(L, "'addArmatureFileInfoAsync' function of ArmatureDataManager has wrong number of arguments: %d, was expecting %d\n",
                               argc, 2);
    const auto progress = static_cast<ArmatureDataManager::ProgressSelector>(&LuaArmatureWrapper::onAsyncLoadProgress);
    int handler = 0;
    if (argc == 2) {
        const std::string config = tolua_tostring(L, 2, "");
        LuaArmatureWrapper* wrapper = newWrapper(L, 3, &handler);
        if (manager) manager->addArmatureFileInfoAsync(config, wrapper, progress);
    } else {
        const std::string image = tolua_tostring(L, 2, ""), plist = tolua_tostring(L, 3, ""),
                          config = tolua_tostring(L, 4, "");
        LuaArmatureWrapper* wrapper = newWrapper(L, 5, &handler);
        if (manager) manager->addArmatureFileInfoAsync(image, plist, config, wrapper, progress);
    }
    return 0;
}

// @lua ccs.Bone:setIgnoreMovementBoneData(ignore: bool) -> nothing
// @does Whether the bone stops following the movements' data (a script moves it).
int bone_setIgnoreMovementBoneData(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    auto* bone = static_cast<Bone*>(tolua_tousertype(L, 1, nullptr));
    if (argc != 1)
        return lua_raise_error(L, "'setIgnoreMovementBoneData' function of Bone  has wrong number of arguments: %d, was expecting %d\n",
                               argc, 1);
    if (bone) bone->setIgnoreMovementBoneData(tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

// @lua ccs.Bone:getIgnoreMovementBoneData() -> bool
// @does Whether the bone ignores the movements' data.
int bone_getIgnoreMovementBoneData(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    auto* bone = static_cast<Bone*>(tolua_tousertype(L, 1, nullptr));
    if (argc != 0)
        return lua_raise_error(L, "'getIgnoreMovementBoneData' function of Bone  has wrong number of arguments: %d, was expecting %d\n",
                               argc, 0);
    tolua_pushboolean(L, bone && bone->getIgnoreMovementBoneData());
    return 1;
}

// @lua static ccs.ActionTimelineCache:getInstance() -> ccs.ActionTimelineCache
// @does The cache of timelines read from files.
int timelineCache_getInstance(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ", "ccs.ActionTimelineCache:getInstance",
                               argc, 0);
    tolua_pushusertype(L, ActionTimelineCache::getInstance(), "ccs.ActionTimelineCache");
    return 1;
}

// The Lua function of a timeline's frame-event callback: released when the last copy
// of the callback goes (the timeline replaced, cleared or destroyed it).
struct TimelineHandler {
    explicit TimelineHandler(int id) : id(id) {}
    ~TimelineHandler() {
        if (LuaEngine* engine = LuaEngine::existingInstance(); engine && id) engine->releaseHandler(id);
    }
    TimelineHandler(const TimelineHandler&) = delete;
    TimelineHandler& operator=(const TimelineHandler&) = delete;
    int id;
};

// @lua ccs.ActionTimeline:setFrameEventCallFunc(handler: function) -> nothing
// @does Calls a function when the timeline plays an event frame; a second function replaces the first.
// @calls handler(frame): the ccs.EventFrame played (getEvent gives its text, getNode its node).
//    Its return value is ignored; it may remove the frame's node.
int timeline_setFrameEventCallFunc(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    auto* timeline = static_cast<ActionTimeline*>(tolua_tousertype(L, 1, nullptr));
    if (argc != 1)
        return lua_raise_error(L, "'setFrameEventCallFunc' function of ActionTimeline has wrong number of arguments: %d, was expecting %d\n",
                               argc, 1);
    if (!timeline) return 0;
    auto handler = std::make_shared<TimelineHandler>(lua_ref_function(L, 2));
    timeline->setFrameEventCallFunc([handler](cc::studio::Frame* frame) {
        LuaEngine* engine = LuaEngine::existingInstance();
        LuaStack* stack = engine ? engine->stack() : nullptr;
        if (!stack || !stack->state() || !frame) return;
        // The handler may drop the timeline and with it this callback: keep the frame.
        frame->retain();
        stack->pushRefObject(frame, "ccs.Frame");
        stack->callHandler(handler->id, 1);
        frame->release();
    });
    return 0;
}

} // namespace

LuaArmatureWrapper::~LuaArmatureWrapper() { ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this); }

void LuaArmatureWrapper::onAsyncLoadProgress(float progress) {
    if (ScriptHandlerMgr::getInstance()->findScriptHandler(this, kArmatureKind) == 0) return;
    dispatchArmatureEvent(ArmatureLoadHandlerEvent{this, progress});
}

void extend_studio_ArmatureAnimation(lua_State* L) {
    static const ManualRow rows[] = {{"setMovementEventCallFunc", armature_setMovementEventCallFunc},
                                     {"setFrameEventCallFunc", armature_setFrameEventCallFunc}};
    extend_class(L, "ccs.ArmatureAnimation", rows);
}

void extend_studio_ArmatureDataManager(lua_State* L) {
    static const ManualRow rows[] = {{"addArmatureFileInfoAsync", armature_addArmatureFileInfoAsync}};
    extend_class(L, "ccs.ArmatureDataManager", rows);
}

void extend_studio_Bone(lua_State* L) {
    static const ManualRow rows[] = {{"setIgnoreMovementBoneData", bone_setIgnoreMovementBoneData},
                                     {"getIgnoreMovementBoneData", bone_getIgnoreMovementBoneData}};
    extend_class(L, "ccs.Bone", rows);
}

void extend_studio_ActionTimelineCache(lua_State* L) {
    static const ManualRow rows[] = {{"getInstance", timelineCache_getInstance}};
    extend_class(L, "ccs.ActionTimelineCache", rows);
}

void extend_studio_ActionTimeline(lua_State* L) {
    static const ManualRow rows[] = {{"setFrameEventCallFunc", timeline_setFrameEventCallFunc}};
    extend_class(L, "ccs.ActionTimeline", rows);
}

int extend_studio_bindings(lua_State* L) {
    if (!L) return 0;
    extend_studio_ArmatureAnimation(L);
    extend_studio_ArmatureDataManager(L);
    extend_studio_Bone(L);
    extend_studio_ActionTimelineCache(L);
    extend_studio_ActionTimeline(L);
    return 0;
}
