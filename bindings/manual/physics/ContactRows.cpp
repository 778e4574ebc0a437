// Physics rows that hand Lua functions to the engine: contact handlers, the world's queries, and its scene.
// Every callback pushes on the script engine's main Lua state (a query may be called from a
// coroutine, whose state must not carry values into the main state's call).
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/physics/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_physics.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/scene/Node.h"

#include <cmath>

namespace {

LuaStack* main_stack() {
    LuaEngine* engine = LuaEngine::existingInstance();
    return engine ? engine->stack() : nullptr;
}

void forget_gone_object(void* object, const char* rootType) {
    if (LuaStack* stack = main_stack()) lua_detach_object(stack->state(), object, rootType);
}

// A solver record lives only for its callback: after the call its Lua value holds no
// object (a kept value raises instead of reading a dead record), and a later record at
// the same address gets a fresh value.
class TransientRecord {
public:
    TransientRecord(lua_State* L, void* record, const char* type) : _L(L), _record(record), _type(type) {
        tolua_pushusertype(L, record, type);
        _index = lua_gettop(L);
    }
    ~TransientRecord() {
        lua_detach_object(_L, _record, _type);
        lua_settop(_L, _index - 1);
    }
    // Pushes the record's value again, as an argument.
    void push() const { lua_pushvalue(_L, _index); }

private:
    lua_State* _L;
    void* _record;
    const char* _type;
    int _index = 0;
};

void push_contact(LuaStack* stack, cc::PhysicsContact& contact) { stack->pushRefObject(&contact, "cc.PhysicsContact"); }

// Installs the member of `kind` that calls `handler`; false for a kind that is no contact kind.
bool install_contact_handler(cc::EventListenerPhysicsContact* listener, int handler, ScriptHandlerKind kind) {
    switch (kind) {
    case ScriptHandlerKind::ContactBeginHandler:
        listener->onContactBegin = [handler](cc::PhysicsContact& contact) {
            LuaStack* stack = main_stack();
            if (!stack) return false;
            push_contact(stack, contact);
            return stack->callHandler(handler, 1) != 0;
        };
        return true;
    case ScriptHandlerKind::ContactPreSolveHandler:
        listener->onContactPreSolve = [handler](cc::PhysicsContact& contact, cc::PhysicsContactPreSolve& solve) {
            LuaStack* stack = main_stack();
            if (!stack) return false;
            TransientRecord record(stack->state(), &solve, "cc.PhysicsContactPreSolve");
            push_contact(stack, contact);
            record.push();
            return stack->callHandler(handler, 2) != 0;
        };
        return true;
    case ScriptHandlerKind::ContactPostSolveHandler:
        listener->onContactPostSolve = [handler](cc::PhysicsContact& contact, const cc::PhysicsContactPostSolve& solve) {
            LuaStack* stack = main_stack();
            if (!stack) return;
            TransientRecord record(stack->state(), const_cast<cc::PhysicsContactPostSolve*>(&solve),
                                   "cc.PhysicsContactPostSolve");
            push_contact(stack, contact);
            record.push();
            stack->callHandler(handler, 2);
        };
        return true;
    case ScriptHandlerKind::ContactSeparateHandler:
        listener->onContactSeparate = [handler](cc::PhysicsContact& contact) {
            LuaStack* stack = main_stack();
            if (!stack) return;
            push_contact(stack, contact);
            stack->callHandler(handler, 1);
        };
        return true;
    default: return false;
    }
}

// listener:registerScriptHandler(function, kind). The handler is the manager's: it is
// released when another one replaces it or when the listener is destroyed.
// @lua cc.EventListenerPhysicsContact:registerScriptHandler(handler: function, kind: int) -> nothing
// @does Gives the contact listener a function for contacts that begin (kind 53), are about to
//    be solved (54), were solved (55) or end (56); other kinds are ignored. A second function for
//    a kind replaces the first.
// @calls begin: handler(contact) returns true to let the two bodies collide; false, nothing or
//    an error rejects the contact (they pass through each other until it ends). pre-solve:
//    handler(contact, solve) returns true to keep the contact for this step, false to ignore
//    it; solve (cc.PhysicsContactPreSolve) may change the restitution, friction and surface
//    velocity. post-solve: handler(contact, solve) with the cc.PhysicsContactPostSolve; separate:
//    handler(contact) when the shapes part. The last two return values are ignored. contact is
//    the cc.PhysicsContact (getShapeA, getShapeB, getContactData). Contacts are reported only
//    between shapes where one's category bitmask meets the other's contact test bitmask (0 by
//    default: setContactTestBitmask switches the reports on).
int listener_registerScriptHandler(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return lua_raise_error(L, "'registerScriptHandler' has wrong number of arguments: %d, was expecting %d\n", argc, 2);
    auto* listener = bind_self<cc::EventListenerPhysicsContact>(
        L, bind_class_cc_EventListenerPhysicsContact, "lua_cc_physics_EventListenerPhysicsContact_registerScriptHandler");
    // A kind that is no number, or none of the contact kinds, changes nothing.
    const double number = lua_isnumber(L, 3) ? lua_tonumber(L, 3) : 0;
    const int kind = std::isfinite(number) && std::fabs(number) < 1e9 ? static_cast<int>(number) : 0;
    const auto handlerKind = static_cast<ScriptHandlerKind>(kind);
    if (kind < static_cast<int>(ScriptHandlerKind::ContactBeginHandler) ||
        kind > static_cast<int>(ScriptHandlerKind::ContactSeparateHandler))
        return 0;
    const int handler = lua_ref_function(L, 2);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(static_cast<cc::Ref*>(listener), handler, handlerKind);
    install_contact_handler(listener, handler, handlerKind);
    return 0;
}

cc::PhysicsWorld* world_self(lua_State* L, const char* bindingName) {
    return bind_self<cc::PhysicsWorld>(L, bind_class_cc_PhysicsWorld, bindingName);
}

// Calls the query's handler with the world and one hit; its true (or non-zero) goes on.
template <class PushHit>
bool call_query_handler(int handler, cc::PhysicsWorld& world, PushHit pushHit) {
    LuaStack* stack = main_stack();
    if (!stack) return false;
    lua_State* M = stack->state();
    lua_push_object(M, "cc.PhysicsWorld", &world);
    pushHit(M);
    return stack->callHandler(handler, 2) != 0;
}

// The shape queries: (function, area); the handler is let go when the row ends.
template <class Area, class Read, class Query>
int shape_query(lua_State* L, const char* row, const char* bindingName, Read read, Query query) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return bind_count_error(L, BIND_COUNT_METHOD, row, argc, 3);
    auto* world = world_self(L, bindingName);
    const int handler = lua_ref_function(L, 2);
    Area area;
    if (!read(L, &area)) {
        if (handler) lua_remove_function_ref(L, handler);
        return 0;
    }
    query(world,
          [handler](cc::PhysicsWorld& w, cc::PhysicsShape& shape, void*) {
              return call_query_handler(handler, w, [&shape](lua_State* M) { lua_push_object(M, "cc.PhysicsShape", &shape); });
          },
          area);
    if (handler) lua_remove_function_ref(L, handler);
    lua_settop(L, 1);
    return 1;
}

// @lua cc.PhysicsWorld:queryPoint(handler: function, point: Vec2) -> self
// @does Calls a function for each shape under a point, before the row returns.
// @calls handler(world, shape) with the cc.PhysicsWorld and a cc.PhysicsShape; true (or a
//    non-zero number) goes on to the next shape, anything else stops the query.
int world_queryPoint(lua_State* L) {
    return shape_query<cc::Vec2>(
        L, "queryPoint", "lua_cc_physics_PhysicsWorld_queryPoint",
        [](lua_State* L, cc::Vec2* point) { return lua_read_Vec2(L, 3, point, "cc.PhysicsWorld:queryPoint"); },
        [](cc::PhysicsWorld* world, const cc::PhysicsWorld::QueryPointFunc& f, const cc::Vec2& point) {
            world->queryPoint(f, point, nullptr);
        });
}

// @lua cc.PhysicsWorld:queryRect(handler: function, rect: Rect) -> self
// @does Calls a function for each shape whose bounding box meets a rectangle, before the row returns.
// @calls handler(world, shape) with the cc.PhysicsWorld and a cc.PhysicsShape; true (or a
//    non-zero number) goes on to the next shape, anything else stops the query.
int world_queryRect(lua_State* L) {
    return shape_query<cc::Rect>(
        L, "queryRect", "lua_cc_physics_PhysicsWorld_queryRect",
        [](lua_State* L, cc::Rect* rect) { return lua_read_Rect(L, 3, rect, "cc.PhysicsWorld:queryRect"); },
        [](cc::PhysicsWorld* world, const cc::PhysicsWorld::QueryRectFunc& f, const cc::Rect& rect) {
            world->queryRect(f, rect, nullptr);
        });
}

// @lua cc.PhysicsWorld:rayCast(handler: function, from: Vec2, to: Vec2) -> self
// @does Calls a function for each shape a segment crosses, before the row returns.
// @calls handler(world, hit): hit = {shape, start, ended, contact, normal, fraction} (the
//    point where the segment enters the shape, its normal there and the fraction of the
//    segment reached). true (or a non-zero number) goes on, anything else stops the cast.
int world_rayCast(lua_State* L) {
    static const char* const name = "cc.PhysicsWorld:rayCast";
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return bind_count_error(L, BIND_COUNT_METHOD, "rayCast", argc, 4);
    auto* world = world_self(L, "lua_cc_physics_PhysicsWorld_rayCast");
    const int handler = lua_ref_function(L, 2);
    cc::Vec2 start, end;
    const bool startRead = lua_read_Vec2(L, 3, &start, name);
    const bool endRead = lua_read_Vec2(L, 4, &end, name);
    if (!startRead || !endRead) {
        if (handler) lua_remove_function_ref(L, handler);
        return 0;
    }
    world->rayCast(
        [handler](cc::PhysicsWorld& w, const cc::PhysicsRayCastInfo& info, void*) {
            return call_query_handler(handler, w, [&info](lua_State* M) { lua_push_PhysicsRayCastInfo(M, info); });
        },
        start, end, nullptr);
    if (handler) lua_remove_function_ref(L, handler);
    lua_settop(L, 1);
    return 1;
}

// @lua cc.PhysicsWorld:getScene() -> cc.Scene
// @does The scene whose physics this world is.
int world_getScene(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, BIND_COUNT_METHOD, "getScene", argc, 0);
    auto* world = world_self(L, "lua_cc_physics_PhysicsWorld_getScene");
    lua_push_object(L, "cc.Scene", world->scene());
    return 1;
}

} // namespace

void extend_physics_world_rows(lua_State* L) {
    static const ManualRow rows[] = {{"getScene", world_getScene},
                                     {"queryPoint", world_queryPoint},
                                     {"queryRect", world_queryRect},
                                     {"rayCast", world_rayCast}};
    extend_class(L, "cc.PhysicsWorld", rows);
}

void extend_physics_contact_listener(lua_State* L) {
    cc::setPhysicsObjectGoneHook(forget_gone_object);
    static const ManualRow rows[] = {{"registerScriptHandler", listener_registerScriptHandler}};
    extend_class(L, "cc.EventListenerPhysicsContact", rows);
}
