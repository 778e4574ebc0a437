-- Encoding and decoding through a game-style message layer, and the field-by-field functions.
local h = dofile(LUA_DIR .. "/helper.lua")
local c, env = h.c, h.env
h.register("all_types")
h.register("enc")

-- Round trip of a message with nested, repeated, packed and enum parts.
local value = {
  f_double = 3.25, f_float = 1.5, f_int64 = -1234567890123, f_uint64 = 2^40, f_int32 = -7,
  f_bool = true, f_string = "héllo", f_bytes = "\0\1\2", f_uint32 = 4000000000, f_enum = "BLUE",
  f_sint32 = -123456, f_sint64 = -9876543210,
  f_inner = { a = 9, s = "in", r = { 1, 2 } },
  r_int32 = { 1, -2, 300 }, r_string = { "a", "bc" }, r_inner = { { a = 1 }, { s = "two" } },
  r_enum = { "GREEN", "RED" }, r_double = { 0.5 }, r_sint64 = { -3 },
  p_int32 = { 1, 2, 300, -1 }, p_sint32 = { -1, -2, 70000 }, p_enum = { "BLUE", "MINUS" },
  p_double = { -0.25, 8 }, p_uint64 = { 2^40 }, p_bool = { true, false },
  req = 77, d_string = "bye",
  f_nested = { x = 5, kind = "TWO" },
}
local bytes = h.encode("test.AllTypes", value)
local back = h.decode("test.AllTypes", bytes)
h.deep_eq(back, value, "round trip")
-- Encoding again what was decoded gives the same values (table order decides the byte order).
h.deep_eq(h.decode("test.AllTypes", h.encode("test.AllTypes", back)), value, "second round trip")

-- A second decode into the same table replaces the repeated lists.
local result = {}
c._decode(env, function() end, result, "test.AllTypes", h.unhex("A8 01 01 A8 01 02"))
h.eq(#result.r_int32, 2, "first list")
c._decode(env, function() end, result, "test.AllTypes", h.unhex("A8 01 07"))
h.eq(#result.r_int32, 1, "replaced list")
h.eq(result.r_int32[1], 7, "replaced value")

-- Nested messages go through the callback with their type name and payload.
local seen = {}
local ok = c._decode(env, function(typename, payload)
  seen[#seen + 1] = typename .. ":" .. h.hex(payload)
  return "decoded"
end, result, "test.AllTypes", h.unhex("5A 02 08 09"))
assert(ok)
h.eq(seen[1], "test.Inner:08 09", "callback arguments")
h.eq(result.f_inner, "decoded", "callback result is stored")
-- An error raised by the callback reaches the caller.
local err = h.raises(c._decode, env, function() error("boom") end, {}, "test.AllTypes", h.unhex("5A 00"))
assert(err:find("boom"), err)
h.eq(c._decode(env, print, {}, "test.AllTypes", h.unhex("28")), false, "bad bytes decode to false")
-- Other kinds as the module hands them out.
local kinds = {}
c._decode(env, print, kinds, "test.AllTypes", h.unhex("31 01 00 00 00 00 00 00 00 3D 05 00 00 00 70 09"))
h.eq(h.hex(kinds.f_fixed64), "01 00 00 00 00 00 00 00", "fixed64 as 8 bytes")
h.eq(type(kinds.f_fixed32), "userdata", "fixed32 as light userdata")
h.eq(kinds.f_enum, nil, "enum number without a name")

-- Exact encodings of the integer writers.
local function written(f)
  local m = c._wmessage_new(env, "enc.Opt")
  f(m)
  local s = c._wmessage_buffer_string(m)
  c._wmessage_delete(m)
  return h.hex(s)
end
h.eq(written(function(m) c._wmessage_integer(m, "a", -1) end), "08 FF FF FF FF FF FF FF FF FF 01", "integer -1")
h.eq(written(function(m) c._wmessage_int32(m, "a", c._rmessage_int32(c._rmessage_new(env, "enc.PatMsg",
  h.unhex("51 FF FF FF FF 00 00 00 00")), "stamp", 0)) end), "08 FF FF FF FF 0F", "int32 from light userdata")
h.eq(written(function(m) c._wmessage_int64(m, "a", h.unhex("01 00 00 00 02 00 00 00")) end),
  "08 81 80 80 80 20", "int64 from 8 bytes")
h.eq(written(function(m) c._wmessage_real(m, "d", 1) end), "39 00 00 00 00 00 00 F0 3F", "real")
h.eq(written(function(m)
  c._wmessage_integer(c._wmessage_message(m, "sub"), "a", 1)
  c._wmessage_integer(m, "a", 5)
end), "08 05 12 02 08 01", "nested after scalars")

-- Taking the buffer and then the string of one message gives the same bytes once.
local m = c._wmessage_new(env, "test.AllTypes")
c._wmessage_integer(m, "p_int32", 1)
c._wmessage_integer(c._wmessage_message(m, "f_inner"), "a", 2)
local ptr, len = c._wmessage_buffer(m)
h.eq(len, 8, "buffer length")
local s = c._wmessage_buffer_string(m)
h.eq(#s, 8, "string after buffer")
-- The buffer reads back through a userdata and its length.
local rm = c._rmessage_new(env, "test.AllTypes", ptr, len)
h.eq(c._rmessage_integer(c._rmessage_message(rm, "f_inner", 0), "a", 0), 2, "nested through buffer")
c._rmessage_delete(rm)
assert(h.raises(c._rmessage_new, env, "test.AllTypes", ptr, len + 1):find("not a byte range", 1, true))
c._wmessage_delete(m)
assert(h.raises(c._rmessage_new, env, "test.AllTypes", ptr, len):find("not a byte range", 1, true))

-- The read-message functions.
local r = c._rmessage_new(env, "enc.PatMsg",
  h.unhex("08 96 01 12 01 61 12 02 62 63 30 03 39 00 00 00 00 00 00 F8 3F 58 80 80 80 80 80 20 2A 02 08 07"))
h.eq(c._rmessage_integer(r, "id", 0), 150, "integer")
h.eq(c._rmessage_size(r, "names"), 2, "size")
h.eq(c._rmessage_string(r, "names", 1), "bc", "string by index")
h.eq(c._rmessage_string(r, "names", "x"), "a", "a non-number index reads as 0")
h.eq(c._rmessage_int52(r, "big", 0), -2, "int52")
h.eq(c._rmessage_real(r, "ratio", 0), 1.5, "real")
h.eq(h.hex(c._rmessage_int64(r, "count", 0)), "00 00 00 00 00 01 00 00", "int64 of 2^40")
h.eq(c._rmessage_uint52(r, "count", 0), 2^40, "uint52")
h.eq(c._rmessage_integer(c._rmessage_message(r, "one", 0), "a", 0), 7, "nested")
local absent = c._rmessage_message(r, "subs", 0)
assert(absent ~= nil)
h.eq(c._rmessage_integer(absent, "a", 0), 0, "absent nested reads defaults")
h.eq(c._rmessage_integer(r, "id", 5), 150, "index ignored for a single field")
c._rmessage_delete(r)

-- Holders own what they are given; the test checks the allocation count after collection.
local env2 = c._env_new()
c._env_register(env2, h.readfile(DATA_DIR .. "/enc.pb"))
local holder = c._gc(env2)
c._add_rmessage(holder, c._rmessage_new(env2, "enc.Opt", h.unhex("08 01")))
c._add_pattern(holder, c._pattern_new(env2, "enc.PatMsg", "@id %d"))
c._wmessage_new(env2, "enc.Opt")  -- never deleted: goes with its environment
holder = nil
collectgarbage()
collectgarbage()
assert(h.raises(c._wmessage_new, env2, "enc.Opt"):find("not a live protobuf environment", 1, true))
