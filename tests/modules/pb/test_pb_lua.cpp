// The Lua module "protobuf.c", driven from Lua scripts through a test-side message layer.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "modules/pb/lua_protobuf.h"
#include "modules/pb/pb.h"

namespace {

// Gives back the error text of the script, or an empty string when it ran through. The state is
// closed before the return, so a caller can compare allocation counts straight after the call.
std::string runScript(const std::string& name) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  EXPECT_EQ(register_protobuf_c_module(L), 1);
  EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
  lua_settop(L, 0);
  lua_pushstring(L, PB_TEST_DATA_DIR);
  lua_setglobal(L, "DATA_DIR");
  lua_pushstring(L, PB_TEST_SOURCE_DIR "/lua");
  lua_setglobal(L, "LUA_DIR");
  std::string path = std::string(PB_TEST_SOURCE_DIR) + "/lua/" + name;
  std::string error;
  // The message belongs to the state, so it is copied into a std::string before lua_close frees
  // it.
  if (luaL_dofile(L, path.c_str()) != 0) error = lua_tostring(L, -1);
  lua_close(L);
  return error;
}

class PbLuaScript : public ::testing::TestWithParam<const char*> {};

TEST_P(PbLuaScript, RunsCleanAndReleasesEverything) {
  // Taken before the state exists, so whatever the script leaves to finalizers must also be gone
  // once lua_close has run them.
  int base = pbmem_count();
  EXPECT_EQ(runScript(GetParam()), "");
  EXPECT_EQ(pbmem_count(), base) << "codec allocations left after the state closed";
}

INSTANTIATE_TEST_SUITE_P(Scripts, PbLuaScript, ::testing::Values("module.lua", "message_layer.lua", "patterns.lua", "robustness.lua",
                                                           "lifetimes.lua"),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // "module.lua" becomes "module".
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

TEST(PbLua, CollectedHolderReturnsTheAllocationCountToItsBaseline) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  register_protobuf_c_module(L);
  lua_settop(L, 0);
  int base = pbmem_count();
  const char* script =
      "local c = require 'protobuf.c'\n"
      "local env = c._env_new()\n"
      "local holder = c._gc(env)\n"
      "for i = 1, 10 do c._add_rmessage(holder, c._rmessage_new(env, 'google.protobuf.FileDescriptorSet', '')) end\n"
      "holder = nil\n";
  ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
  EXPECT_GT(pbmem_count(), base);
  lua_gc(L, LUA_GCCOLLECT, 0);
  // An object with a finalizer outlives the cycle that calls it, so a second full collection
  // clears what the first one only finalized.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(pbmem_count(), base);
  lua_close(L);
}

// A callback deletes a write message and raises: the error leaves the decode, and the
// deletion, put off while the decode ran, still happens.
TEST(PbLua, AnErrorLeavingACallStillFreesWhatItsCallbackDeleted) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  register_protobuf_c_module(L);
  lua_settop(L, 0);
  // c, env and w are globals because the second chunk below still needs them.
  ASSERT_EQ(luaL_dostring(L,
                          "c = require 'protobuf.c'\n"
                          "env = c._env_new()\n"
                          "w = c._wmessage_new(env, 'google.protobuf.FileDescriptorSet')\n"
                          "c._wmessage_message(w, 'file')\n"),
            0)
      << lua_tostring(L, -1);
  int live = pbmem_count();
  // Lua reads the last argument as the bytes 0A 00, field 1 with a length of zero: one empty file
  // entry, enough to make the decoder call the function.
  ASSERT_EQ(luaL_dostring(L,
                          "local ok, err = pcall(c._decode, env, function() c._wmessage_delete(w) error('boom') end, {},\n"
                          "                      'google.protobuf.FileDescriptorSet', '\\10\\0')\n"
                          "assert(not ok and err:find('boom'), tostring(err))\n"),
            0)
      << lua_tostring(L, -1);
  // Only a drop is asked for, since env stays alive until lua_close.
  EXPECT_LT(pbmem_count(), live) << "the write message is freed once the call has left";
  lua_close(L);
}

}  // namespace
