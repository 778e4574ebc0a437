// Hand-written rows of "sp.SkeletonAnimation" and the delivery of track events to Lua.
#include "bindings/manual/spine/LuaSkeletonAnimation.h"
#include "bindings_spine.h"
#include "bridge/LuaEngine.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaTaggedValue.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"
#include "bridge/ScriptHandlerMgr.h"
#include <cmath>
#include <cstdio>
#include <lua.hpp>
#include <tolua++.h>

using spine::SkeletonAnimation;
using spine::TrackEntry;

namespace {

constexpr const char* kType = "sp.SkeletonAnimation";

// Lua event number -> the "type" text, the kind registerSpineEventHandler records its
// function under ("complete" and "dispose" run the other way from the numbers), and the
// kind the event's listener row records its function under.
// The listener row's Lua and binding names come last.
struct TrackEventKind {
    const char* type;
    ScriptHandlerKind kind;
    ScriptHandlerKind listenerKind;
    const char* listenerRow;
    const char* listenerBinding;
};
using Kind = ScriptHandlerKind;
constexpr TrackEventKind kTrackEvents[] = {
    {"start", Kind::SpineStartHandler, Kind::SpineStartListenerHandler, "sp.SkeletonAnimation:setStartListener",
     "lua_cc_spine_SkeletonAnimation_setStartListener"},
    {"interrupt", Kind::SpineInterruptHandler, Kind::SpineInterruptListenerHandler,
     "sp.SkeletonAnimation:setInterruptListener", "lua_cc_spine_SkeletonAnimation_setInterruptListener"},
    {"end", Kind::SpineEndHandler, Kind::SpineEndListenerHandler, "sp.SkeletonAnimation:setEndListener",
     "lua_cc_spine_SkeletonAnimation_setEndListener"},
    {"complete", Kind::SpineCompleteHandler, Kind::SpineCompleteListenerHandler,
     "sp.SkeletonAnimation:setCompleteListener", "lua_cc_spine_SkeletonAnimation_setCompleteListener"},
    {"dispose", Kind::SpineDisposeHandler, Kind::SpineDisposeListenerHandler, "sp.SkeletonAnimation:setDisposeListener",
     "lua_cc_spine_SkeletonAnimation_setDisposeListener"},
    {"event", Kind::SpineEventHandler, Kind::SpineEventListenerHandler, "sp.SkeletonAnimation:setEventListener",
     "lua_cc_spine_SkeletonAnimation_setEventListener"},
};
constexpr int kTrackEventCount = 6;

// One call of a Lua function for a track event: node (not retained), handler id, Lua event number.
struct SpineTrackListener {
    SkeletonAnimation* node;
    int handler;
    int event;
};

int dispatchSpineTrackEvent(const SpineTrackListener& l, TrackEntry* entry, spine::Event* fired) {
    if (!l.node || !l.handler || !entry) return 0;
    LuaEngine* engine = LuaEngine::getInstance();
    LuaStack* stack = engine ? engine->stack() : nullptr;
    if (!stack || !stack->state()) return 0;
    LuaTaggedValueMap table;
    table["type"] = LuaTaggedValue::fromCString(l.event >= 0 && l.event < kTrackEventCount ? kTrackEvents[l.event].type : "");
    table["trackIndex"] = LuaTaggedValue::fromInt(entry->trackIndex);
    table["animation"] = LuaTaggedValue::fromString(entry->animation ? entry->animation->name : std::string());
    table["loopCount"] = LuaTaggedValue::fromInt(spine::completedLoops(*entry));
    if (fired) {
        LuaTaggedValueMap data;
        data["name"] = LuaTaggedValue::fromString(fired->data ? fired->data->name : std::string());
        data["intValue"] = LuaTaggedValue::fromInt(fired->intValue);
        data["floatValue"] = LuaTaggedValue::fromFloat(fired->floatValue);
        data["stringValue"] = LuaTaggedValue::fromString(fired->stringValue);
        table["eventData"] = LuaTaggedValue::fromMap(data);
    }
    stack->pushTaggedValueMap(table);
    return stack->callHandler(l.handler, 1);
}

// The node's runtime listener of one event: it calls the function registerSpineEventHandler
// recorded for the event, then the one the event's listener row set, each looked up when
// the event fires, so that either row leaves the other's function in place.
void dispatchToScripts(SkeletonAnimation* node, int event, TrackEntry* entry, spine::Event* fired) {
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    if (const int handler = handlers->findScriptHandler(node, kTrackEvents[event].kind))
        dispatchSpineTrackEvent(SpineTrackListener{node, handler, event}, entry, fired);
    if (const int handler = handlers->findScriptHandler(node, kTrackEvents[event].listenerKind))
        dispatchSpineTrackEvent(SpineTrackListener{node, handler, event}, entry, fired);
}

void installListener(SkeletonAnimation* node, int event) {
    auto plain = [node, event](TrackEntry* entry) { dispatchToScripts(node, event, entry, nullptr); };
    switch (event) {
    case 0: node->setStartListener(plain); break;
    case 1: node->setInterruptListener(plain); break;
    case 2: node->setEndListener(plain); break;
    case 3: node->setCompleteListener(plain); break;
    case 4: node->setDisposeListener(plain); break;
    default:
        node->setEventListener(
            [node, event](TrackEntry* entry, spine::Event* e) { dispatchToScripts(node, event, entry, e); });
        break;
    }
}

// setStartListener ... setEventListener (function, or anything else): the function hears every
// such event with the table registerSpineEventHandler's handlers get; any other value (nil, a
// number, a table, even a callable one) takes the listener away and installs none.
int setScriptListener(lua_State* L, int event) {
    const char* bindingName = kTrackEvents[event].listenerBinding;
    auto* node = bind_self<SkeletonAnimation>(L, bind_class_sp_SkeletonAnimation, bindingName);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, BIND_COUNT_METHOD, kTrackEvents[event].listenerRow, argc, 1);
    const ScriptHandlerKind kind = kTrackEvents[event].listenerKind;
    const int handler = lua_ref_function(L, 2);
    if (handler == 0) {
        ScriptHandlerMgr::getInstance()->unregisterScriptHandler(node, kind);
    } else {
        ScriptHandlerMgr::getInstance()->registerScriptHandler(node, handler, kind);
        installListener(node, event);
    }
    lua_settop(L, 1);
    return 1;
}

int truncatedNumber(lua_State* L, int index) {
    const double v = std::trunc(tolua_tonumber(L, index, 0));
    return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int>(v) : -1;
}

// create(skeleton file, atlas file[, scale])
// @lua static sp.SkeletonAnimation:create(skeletonFile: string, atlasFile: string[, scale: number]) -> sp.SkeletonAnimation or nil
// @does A skeleton node from the skeleton editor's JSON file and its texture atlas, scaled
//    (1 by default); nil when the skeleton file cannot be read (one log line says why). A name
//    that is no string names no file: no skeleton gives nil, no atlas a node without its images.
int sp_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) {
        return lua_raise_error(L, "'createWithFile' function of SkeletonAnimation has wrong number of arguments: %d, was expecting %d\n",
                               argc, 2);
    }
    // A name that is neither string nor number is the empty name, which names no file: the
    // loader logs it, as for any file that does not load.
    const std::string skeleton = bind_to_string(L, 2);
    const std::string atlas = bind_to_string(L, 3);
    const float scale = argc == 3 ? static_cast<float>(lua_tonumber(L, 4)) : 1.0f;
    LuaSkeletonAnimation* node = LuaSkeletonAnimation::createWithFile(skeleton, atlas, scale);
    // A file that did not load gives no node (the loader logged why).
    if (!node->getSkeleton()) {
        lua_pushnil(L);
        return 1;
    }
    lua_push_ref_object(L, node->_ID, &node->_luaID, node, kType);
    return 1;
}

// @lua sp.SkeletonAnimation:registerSpineEventHandler(handler: function, eventType: int) -> nothing
// @does Calls a function for one kind of track event: 0 start, 1 interrupt, 2 end, 3 complete,
//    4 dispose, 5 event (numbers.md, Skeleton event types); another number is ignored. A second
//    function for a type replaces the first.
// @calls handler(event) with one table: event.type ("start", "interrupt", "end", "complete",
//    "dispose" or "event"), event.trackIndex, event.animation (the animation's name),
//    event.loopCount (loops completed so far) and, for type 5, event.eventData = {name, intValue,
//    floatValue, stringValue} of the event the animation fired. Its return value is ignored.
int sp_registerSpineEventHandler(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kType, 0, &err) || !lua_check_function_arg(L, 2, "LUA_FUNCTION", 0, &err) ||
        !tolua_isnumber(L, 3, 0, &err) || !tolua_isnoobj(L, 4, &err))
        return bind_type_error(L, "registerSpineEventHandler", &err);
    auto* node = static_cast<SkeletonAnimation*>(tolua_tousertype(L, 1, nullptr));
    if (!node) return 0;
    const int event = truncatedNumber(L, 3);
    // An unknown event takes no reference on the function: nothing would ever release it.
    if (event < 0 || event >= kTrackEventCount) return 0;
    const int handler = lua_ref_function(L, 2);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(node, handler, kTrackEvents[event].kind);
    installListener(node, event);
    return 0;
}

// @lua sp.SkeletonAnimation:unregisterSpineEventHandler(eventType: int) -> nothing
// @does Lets go of the function of one event type (0-5); any other number lets go of the start
//    function (type 0).
int sp_unregisterSpineEventHandler(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kType, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnoobj(L, 3, &err))
        return bind_type_error(L, "unregisterSpineEventHandler", &err);
    auto* node = static_cast<SkeletonAnimation*>(tolua_tousertype(L, 1, nullptr));
    if (!node) return 0;
    int event = truncatedNumber(L, 2);
    // Every number that names no event type lets go of the start function, as 0 does.
    if (event < 0 || event >= kTrackEventCount) event = 0;
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(node, kTrackEvents[event].kind);
    return 0;
}

// Two numbers (source, destination) from "<class name>:setBlendFunc"; no results.
int setBlendFuncFromNumbers(lua_State* L, const char* className) {
    if (!L || !className || !*className) return 0;
    auto* node = bind_self<SkeletonAnimation>(L, bind_class_sp_SkeletonAnimation, "sp.SkeletonAnimation:setBlendFunc");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return lua_raise_error(L, "'setBlendFunc' has wrong number of arguments: %d, was expecting %d\n", argc, 2);
    const std::string name = std::string(className) + ":setBlendFunc";
    int src = 0, dst = 0;
    if (!lua_read_int32(L, 2, &src, name.c_str()) || !lua_read_int32(L, 3, &dst, name.c_str())) return 0;
    cc::BlendFunc blend;
    blend.src = static_cast<unsigned int>(src);
    blend.dst = static_cast<unsigned int>(dst);
    node->setBlendFunc(blend);
    return 0;
}

// @lua sp.SkeletonAnimation:setBlendFunc(blend: BlendFunc) -> self
// @lua sp.SkeletonAnimation:setBlendFunc(src: int, dst: int) -> nothing
// @does Sets how the skeleton's pixels mix with what is below.
int sp_setBlendFunc(lua_State* L) {
    if (lua_gettop(L) - 1 == 2) return setBlendFuncFromNumbers(L, kType);
    return lua_cc_spine_SkeletonRenderer_setBlendFunc(L);
}

// Reads (track, name, loop[, delay]) of "sp.SkeletonAnimation:<row>"; false when one does not convert.
bool readTrackArguments(lua_State* L, const char* name, int* track, std::string* animation, bool* loop) {
    return lua_read_int32(L, 2, track, name) && lua_read_string(L, 3, animation, name) && lua_read_bool(L, 4, loop, name);
}

// @lua sp.SkeletonAnimation:addAnimation(track: int, name: string, loop: bool[, delay: number]) -> self
// @does Queues an animation on a track after the one queued last: delay seconds after that one
//    starts, or (0 or less) when it ends.
int sp_addAnimation(lua_State* L) {
    constexpr const char* name = "sp.SkeletonAnimation:addAnimation";
    auto* node = bind_self<SkeletonAnimation>(L, bind_class_sp_SkeletonAnimation, name);
    const int argc = lua_gettop(L) - 1;
    if (argc != 3 && argc != 4)
        return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "addAnimation", argc, 3);
    int track = 0;
    std::string animation;
    bool loop = false;
    double delay = 0;
    if (!readTrackArguments(L, name, &track, &animation, &loop)) return 0;
    if (argc == 4 && !lua_read_number(L, 5, &delay, name)) return 0;
    node->addAnimation(track, animation, loop, static_cast<float>(delay));
    lua_settop(L, 1);
    return 1;
}

// @lua sp.SkeletonAnimation:setAnimation(track: int, name: string, loop: bool) -> self
// @does Plays an animation on a track at once, replacing what the track played; loop repeats it.
int sp_setAnimation(lua_State* L) {
    constexpr const char* name = "sp.SkeletonAnimation:setAnimation";
    auto* node = bind_self<SkeletonAnimation>(L, bind_class_sp_SkeletonAnimation, name);
    const int argc = lua_gettop(L) - 1;
    if (argc != 3)
        return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "setAnimation", argc, 3);
    int track = 0;
    std::string animation;
    bool loop = false;
    if (!readTrackArguments(L, name, &track, &animation, &loop)) return 0;
    node->setAnimation(track, animation, loop);
    lua_settop(L, 1);
    return 1;
}

} // namespace

// The node's listener rows, registered in the generated rows' places. Each keeps its function
// beside the one registerSpineEventHandler gave the same event type, which is called first.

// @lua sp.SkeletonAnimation:setStartListener(handler: function or nil) -> self
// @does Calls a function whenever an animation starts on a track; nil (or any value that is no
//    function) takes it away.
// @calls handler(event) with the table of registerSpineEventHandler's functions: event.type
//    ("start"), event.trackIndex, event.animation, event.loopCount. Its return value is ignored.
int lua_cc_spine_SkeletonAnimation_setStartListener(lua_State* L) { return setScriptListener(L, 0); }

// @lua sp.SkeletonAnimation:setInterruptListener(handler: function or nil) -> self
// @does Calls a function whenever another animation set on a track interrupts the one it played;
//    nil (or any value that is no function) takes it away.
// @calls handler(event) with the table of registerSpineEventHandler's functions: event.type
//    ("interrupt"), event.trackIndex, event.animation, event.loopCount. Its return value is ignored.
int lua_cc_spine_SkeletonAnimation_setInterruptListener(lua_State* L) { return setScriptListener(L, 1); }

// @lua sp.SkeletonAnimation:setEndListener(handler: function or nil) -> self
// @does Calls a function whenever an animation leaves its track (replaced or cleared); nil (or any
//    value that is no function) takes it away.
// @calls handler(event) with the table of registerSpineEventHandler's functions: event.type
//    ("end"), event.trackIndex, event.animation, event.loopCount. Its return value is ignored.
int lua_cc_spine_SkeletonAnimation_setEndListener(lua_State* L) { return setScriptListener(L, 2); }

// @lua sp.SkeletonAnimation:setCompleteListener(handler: function or nil) -> self
// @does Calls a function whenever an animation reaches its end (at each loop of a looping one);
//    nil (or any value that is no function) takes it away.
// @calls handler(event) with the table of registerSpineEventHandler's functions: event.type
//    ("complete"), event.trackIndex, event.animation, event.loopCount. Its return value is ignored.
int lua_cc_spine_SkeletonAnimation_setCompleteListener(lua_State* L) { return setScriptListener(L, 3); }

// @lua sp.SkeletonAnimation:setDisposeListener(handler: function or nil) -> self
// @does Calls a function whenever an animation's track entry is let go (after its end, or a
//    queued one dropped); nil (or any value that is no function) takes it away.
// @calls handler(event) with the table of registerSpineEventHandler's functions: event.type
//    ("dispose"), event.trackIndex, event.animation, event.loopCount. Its return value is ignored.
int lua_cc_spine_SkeletonAnimation_setDisposeListener(lua_State* L) { return setScriptListener(L, 4); }

// @lua sp.SkeletonAnimation:setEventListener(handler: function or nil) -> self
// @does Calls a function whenever an animation fires one of its events; nil (or any value that is
//    no function) takes it away.
// @calls handler(event) with the table of registerSpineEventHandler's functions: event.type
//    ("event"), event.trackIndex, event.animation, event.loopCount and event.eventData = {name,
//    intValue, floatValue, stringValue}. Its return value is ignored.
int lua_cc_spine_SkeletonAnimation_setEventListener(lua_State* L) { return setScriptListener(L, 5); }

LuaSkeletonAnimation::~LuaSkeletonAnimation() { ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this); }

LuaSkeletonAnimation* LuaSkeletonAnimation::createWithFile(const std::string& skeletonFile,
                                                           const std::string& atlasFile, float scale) {
    auto* node = new LuaSkeletonAnimation();
    node->initWithJsonFile(skeletonFile, spine::Atlas::readFile(atlasFile).release(), scale);
    node->autorelease();
    return node;
}

void extend_spine_SkeletonAnimation(lua_State* L) {
    lua_pushstring(L, kType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        const struct {
            const char* name;
            lua_CFunction row;
        } rows[] = {{"create", sp_create},
                    {"registerSpineEventHandler", sp_registerSpineEventHandler},
                    {"unregisterSpineEventHandler", sp_unregisterSpineEventHandler},
                    {"setBlendFunc", sp_setBlendFunc},
                    {"addAnimation", sp_addAnimation},
                    {"setAnimation", sp_setAnimation}};
        for (const auto& r : rows) {
            lua_pushstring(L, r.name);
            lua_pushcclosure(L, r.row, 0);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
    lua_register_class_type<LuaSkeletonAnimation>("SkeletonAnimation", kType);
}

int extend_spine_bindings(lua_State* L) {
    if (L) extend_spine_SkeletonAnimation(L);
    return 0;
}
