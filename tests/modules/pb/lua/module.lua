-- The module's shape, its argument checks and error texts.
local h = dofile(LUA_DIR .. "/helper.lua")
local c, env = h.c, h.env

assert(package.loaded["protobuf.c"] == protobuf.c, "package.loaded and the global are one table")
local names = {}
for k, v in pairs(c) do
  assert(type(v) == "function", k)
  names[#names + 1] = k
end
h.eq(#names, 37, "function count")

h.eq(c._env_type(env, "google.protobuf.FileDescriptorSet"), true, "bootstrap type")
local kind, tn = c._env_type(env, "google.protobuf.FileDescriptorSet", "file")
h.eq(kind, 134, "kind of file")
h.eq(tn, "google.protobuf.FileDescriptorProto", "type of file")
h.eq(c._env_type(env, "no.Such"), false, "unknown type")
h.eq(c._env_type(env, "no.Such", "x"), 0, "unknown field")

h.register("all_types")
h.register("enc")
h.eq(c._env_enum_id(env, "test.Color", "BLUE"), 2, "enum id")
h.eq(select("#", c._env_enum_id(env, "test.Color", "MINUS")), 0, "negative enum id gives nothing")
h.eq(select("#", c._env_enum_id(env, "test.Color", "PINK")), 0, "unknown enum name gives nothing")

-- Error texts, row by row.
local wm = c._wmessage_new(env, "enc.Opt")
local rows = {
  { "nil handle", function() c._rmessage_new(nil) end, "userdata 1 is nil" },
  { "nil handle elsewhere", function() c._wmessage_integer(nil, "a", 1) end, "userdata 1 is nil" },
  { "bad descriptor set", function() c._env_register(env, "\10\5\1") end, "register fail" },
  { "unknown enum name", function() c._wmessage_string(wm, "k", "K9") end, "Write string error : K9" },
  { "int32 needs light userdata", function() c._wmessage_int32(wm, "a", 5) end, "Need a lightuserdata for int32" },
  { "int64 string length", function() c._wmessage_int64(wm, "a", "123") end, "Need an 8 length string for int64" },
  { "int64 type", function() c._wmessage_int64(wm, "a", 5) end, "Need an int64 type" },
  { "negative unsigned", function() c._wmessage_uint52(wm, "a", -1) end,
    "negative number : -1 passed to unsigned field" },
  { "pattern text", function() c._pattern_new(env, "enc.PatMsg", "id %d") end,
    "create patten enc.PatMsg (id %d) failed" },
  { "unknown lowercase format", function() c._pattern_pack(c._pattern_new(env, "enc.PatMsg", "@id %d"), "q", 64, 1) end,
    "unknown format q" },
  { "array needs a table", function() c._pattern_pack(c._pattern_new(env, "enc.PatMsg", "@names %a"), "S", 64, 1) end,
    "need table for array type" },
  { "unpack needs bytes", function() c._pattern_unpack(c._pattern_new(env, "enc.PatMsg", "@id %d"), "i", 4, 5) end,
    "Need a userdata" },
  { "decode needs a function", function() c._decode(env, 1, {}, "enc.Opt", "") end, "bad argument #2" },
  { "decode needs a table", function() c._decode(env, print, 1, "enc.Opt", "") end, "bad argument #3" },
  { "index must be a number", function() c._rmessage_integer(c._rmessage_new(env, "enc.Opt", ""), "a", "x") end,
    "bad argument #3" },
  { "field name must be a string", function() c._wmessage_integer(wm, {}, 1) end, "bad argument #2" },
  { "int52 out of range", function() c._wmessage_int52(wm, "a", 2^70) end, "out of range" },
}
for _, r in ipairs(rows) do
  local err = h.raises(r[2])
  assert(err:find(r[3], 1, true), r[1] .. ": " .. err)
end
c._wmessage_delete(wm)

-- Handles the module never handed out, or already deleted, are refused.
local forged = c._wmessage_new(env, "no.Such")  -- a null handle for an unknown type
assert(type(forged) == "userdata")
assert(h.raises(c._wmessage_integer, forged, "a", 1):find("userdata 1 is nil", 1, true))
local w = c._wmessage_new(env, "enc.Opt")
c._wmessage_delete(w)
assert(h.raises(c._wmessage_integer, w, "a", 1):find("not a live protobuf write message", 1, true))
local r = c._rmessage_new(env, "enc.Opt", h.unhex("08 01"))
assert(h.raises(c._wmessage_integer, r, "a", 1):find("not a live protobuf write message", 1, true))
c._rmessage_delete(r)
assert(h.raises(c._rmessage_integer, r, "a", 0):find("not a live protobuf read message", 1, true))
local int32ud = c._rmessage_int32(c._rmessage_new(env, "enc.Opt", h.unhex("08 05")), "a", 0)
assert(h.raises(c._rmessage_new, env, "enc.Opt", int32ud, 2):find("not a byte range", 1, true))
c._wmessage_delete(nil)
c._pattern_delete(nil)

-- The codec's own failures stay quiet and leave their reason.
local q = c._wmessage_new(env, "enc.Opt")
c._wmessage_integer(q, "nope", 1)
h.eq(c._last_error(env), "wmessage_interger query key error", "last error")
h.eq(c._last_error(env), "", "last error is cleared")
c._wmessage_real(q, "a", 1.5)
h.eq(c._last_error(env), "wmessage_real field type error", "wrong kind is reported")
h.eq(c._wmessage_buffer_string(q), "", "nothing written")
c._wmessage_delete(q)
h.eq(select("#", c._rmessage_new(env, "enc.Opt", h.unhex("08"))), 0, "bad bytes give nothing")
h.eq(c._last_error(env), "rmessage decode context error", "its reason")

-- Integer reads of texts, bytes, messages and reals give 0, never the address of the value.
local typed = c._rmessage_new(env, "enc.Opt", h.unhex("1A 03 61 62 63 2A 02 78 79 12 02 08 01 39 00 00 00 00 00 00 E0 3F"))
for _, key in ipairs({ "s", "b", "sub", "d" }) do
  h.eq(c._rmessage_integer(typed, key, 0), 0, "integer of " .. key)
  h.eq(c._rmessage_int52(typed, key, 0), 0, "int52 of " .. key)
  h.eq(c._rmessage_uint52(typed, key, 0), 0, "uint52 of " .. key)
  h.eq(h.hex(c._rmessage_int64(typed, key, 0)), "00 00 00 00 00 00 00 00", "int64 of " .. key)
end
h.eq(c._rmessage_string(typed, "s", 0), "abc", "the text itself")
c._rmessage_delete(typed)

-- Nesting stops where the reader stops: 100 levels below the top, then a null handle.
local empty = c._rmessage_new(env, "enc.Opt", "")
local null = c._rmessage_int32(empty, "a", 0)  -- a light userdata carrying 0
c._rmessage_delete(empty)
local tree = c._wmessage_new(env, "test.Tree")
local node, levels = tree, 0
while levels < 200000 do
  local child = c._wmessage_message(node, "child")
  if child == null then break end
  node, levels = child, levels + 1
end
h.eq(levels, 100, "nesting levels written")
h.eq(c._last_error(env), "wmessage nesting too deep", "why the next level was refused")
c._wmessage_integer(node, "v", 9)
local deep = c._rmessage_new(env, "test.Tree", c._wmessage_buffer_string(tree))
for _ = 1, 100 do deep = c._rmessage_message(deep, "child", 0) end
h.eq(c._rmessage_integer(deep, "v", 0), 9, "the deepest value reads back")
c._wmessage_delete(tree)
