// The agent parameter table and the off-mesh link table of the navmesh unit (generated from its records).
#include "bindings_navmesh.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Lua {
    std::unique_ptr<lua_State, void (*)(lua_State*)> state{luaL_newstate(), lua_close};
    lua_State* L() { return state.get(); }
    // Runs `chunk`, which leaves one value on the stack.
    void push(const char* chunk) {
        luaL_openlibs(L());
        ASSERT_EQ(luaL_dostring(L(), chunk), 0) << lua_tostring(L(), -1);
    }
};

TEST(NavMeshRows, AgentParameterTablesTakeDefaultsRangesAndLowBits) {
    const struct {
        const char* table;
        cc::NavMeshAgentParam want;
    } cases[] = {
        {"return {}", {0.6f, 2.0f, 8.0f, 3.5f, 7.2f, 18.0f, 2.0f, 27, 3, 0}},
        {"return {radius = 1}", {1.0f, 2.0f, 8.0f, 3.5f, 12.0f, 30.0f, 2.0f, 27, 3, 0}},
        {"return {updateFlags = 300, maxSpeed = '5', obstacleAvoidanceType = -1, queryFilterType = 2.9}",
         {0.6f, 2.0f, 8.0f, 5.0f, 7.2f, 18.0f, 2.0f, 44, 255, 2}},
        // Numbers follow the converters' one policy: a float by rounding (beyond the float
        // range that is an infinity), a byte the low 8 bits of the integer rule, which gives
        // -2147483648 outside the 32-bit range (so 2^32 + 1 keeps no bit, where the low bits
        // of the whole number would be 1).
        {"return {radius = 'wide', height = 1e300, collisionQueryRange = 4, updateFlags = 1/0, "
         "obstacleAvoidanceType = 4294967297}",
         {0.6f, std::numeric_limits<float>::infinity(), 8.0f, 3.5f, 4.0f, 18.0f, 2.0f, 0, 0, 0}},
        {"return setmetatable({}, {__index = function(_, k) if k == 'radius' then return 2 end end})",
         {2.0f, 2.0f, 8.0f, 3.5f, 24.0f, 60.0f, 2.0f, 27, 3, 0}},
    };
    for (const auto& c : cases) {
        Lua lua;
        lua.push(c.table);
        cc::NavMeshAgentParam got;
        got.radius = -1;
        ASSERT_TRUE(lua_read_NavMeshAgentParam(lua.L(), -1, &got)) << c.table;
        EXPECT_FLOAT_EQ(got.radius, c.want.radius) << c.table;
        EXPECT_FLOAT_EQ(got.height, c.want.height) << c.table;
        EXPECT_FLOAT_EQ(got.maxAcceleration, c.want.maxAcceleration) << c.table;
        EXPECT_FLOAT_EQ(got.maxSpeed, c.want.maxSpeed) << c.table;
        EXPECT_FLOAT_EQ(got.collisionQueryRange, c.want.collisionQueryRange) << c.table;
        EXPECT_FLOAT_EQ(got.pathOptimizationRange, c.want.pathOptimizationRange) << c.table;
        EXPECT_FLOAT_EQ(got.separationWeight, c.want.separationWeight) << c.table;
        EXPECT_EQ(got.updateFlags, c.want.updateFlags) << c.table;
        EXPECT_EQ(got.obstacleAvoidanceType, c.want.obstacleAvoidanceType) << c.table;
        EXPECT_EQ(got.queryFilterType, c.want.queryFilterType) << c.table;
        EXPECT_EQ(lua_gettop(lua.L()), 1) << "the stack is left as it was";
    }

    Lua lua;
    lua.push("return 5");
    cc::NavMeshAgentParam untouched;
    untouched.radius = 9;
    EXPECT_FALSE(lua_read_NavMeshAgentParam(lua.L(), -1, &untouched));
    EXPECT_EQ(untouched.radius, 9) << "nothing is read from a non-table";
    EXPECT_FALSE(lua_read_NavMeshAgentParam(lua.L(), -1, nullptr));
    EXPECT_FALSE(lua_read_NavMeshAgentParam(nullptr, -1, &untouched));
}

TEST(NavMeshRows, OffMeshLinksArePushedAsTwoPointTables) {
    Lua lua;
    luaL_openlibs(lua.L());
    lua_push_OffMeshLinkData(lua.L(), {cc::Vec3(1, 2, 3), cc::Vec3(4, 5, 6)});
    lua_setglobal(lua.L(), "link");
    ASSERT_EQ(luaL_dostring(lua.L(), "local s, e = link.startPosition, link.endPosition\n"
                                     "return s.x .. ',' .. s.y .. ',' .. s.z .. ';' .. e.x .. ',' .. e.y .. ',' .. e.z"),
              0);
    EXPECT_STREQ(lua_tostring(lua.L(), -1), "1,2,3;4,5,6");
    lua_push_OffMeshLinkData(nullptr, {});  // nothing happens without a state
}

} // namespace
