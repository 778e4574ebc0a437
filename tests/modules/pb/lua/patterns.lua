-- Patterns: records packed from Lua values and unpacked back.
local h = dofile(LUA_DIR .. "/helper.lua")
local c, env = h.c, h.env
h.register("enc")

h.eq(c._pattern_size("ibS"), 72, "size of i b S")
h.eq(c._pattern_size("dmsp"), 8 + 16 + 16 + 8, "sizes of 64-bit slots")

local p = c._pattern_new(env, "enc.PatMsg", "@id %d names %a")
h.eq(h.hex(c._pattern_pack(p, "iS", 68, 7, { "a", "b" })), "08 07 12 01 61 12 01 62", "pack i S")
local id, names = c._pattern_unpack(p, "iS", 68, h.unhex("08 07 12 01 61 12 01 62"))
h.eq(id, 7, "unpacked id")
h.eq(#names, 2, "unpacked names")
h.eq(names[2], "b", "second name")
h.eq(select("#", c._pattern_unpack(p, "iS", 68, h.unhex("08"))), 0, "bad bytes unpack to nothing")
h.eq(c._last_error(env), "Pattern unpack open context error", "context error")
h.eq(select("#", c._pattern_unpack(p, "iS", 68, h.unhex("0D 01 00 00 00 12 01 61 10 01"))), 0, "wrong wire type")
h.eq(c._last_error(env), "Pattern unpack field error", "field error")
-- A record too small for the pattern is refused before anything is written.
assert(h.raises(c._pattern_pack, p, "iS", 8, 7, {}):find("record size", 1, true))
assert(h.raises(c._pattern_unpack, p, "iS", 67, ""):find("record size", 1, true))
-- A value of the wrong type raises without leaving array storage behind.
assert(h.raises(c._pattern_pack, p, "iS", 68, 7, { "a", {} }):find("bad argument", 1, true))
c._pattern_delete(p)

-- Many kinds of slot at once; m values come back as {userdata, length} into the bytes.
local q = c._pattern_new(env, "enc.PatMsg",
  "@id %d title %s one %s big %D ratio %F nums %a flag %d stamp %D count %D subs %a")
local fmt = "ismdrIbxuM"
local size = c._pattern_size(fmt)
local sub = h.unhex("08 05")
local packed = c._pattern_pack(q, fmt, size, 150, "hi", sub, -2, 0.5, { 1, 300 }, true,
  h.unhex("08 07 06 05 04 03 02 01"), 2^40, { sub, h.unhex("08 06") })
local vid, title, one, big, ratio, nums, flag, stamp, count, subs = c._pattern_unpack(q, fmt, size, packed)
h.eq(vid, 150, "id")
h.eq(title, "hi", "title")
h.eq(type(one), "table", "m gives a table")
h.eq(one[2], 2, "m length")
h.eq(big, -2, "sint64")
h.eq(ratio, 0.5, "double")
h.eq(nums[2], 300, "packed array")
h.eq(flag, true, "bool")
h.eq(h.hex(stamp), "08 07 06 05 04 03 02 01", "fixed64 bytes")
h.eq(count, 2^40, "uint64")
h.eq(#subs, 2, "repeated messages")
-- The slices unpacked as {userdata, length} decode again through the same pattern machinery.
local inner = c._pattern_new(env, "enc.Sub", "@a %d")
h.eq(c._pattern_unpack(inner, "i", 4, one[1], one[2]), 5, "nested through m")
h.eq(c._pattern_unpack(inner, "i", 4, subs[2][1], subs[2][2]), 6, "nested through M")
h.eq(h.hex(c._pattern_pack(inner, "i", 4, 0)), "", "optional default left out")
-- and they can be packed again as m values
h.eq(h.hex(c._pattern_pack(q, "ismdrIbxuM", size, 0, "", one, 0, 0, {}, false, "\0\0\0\0\0\0\0\0", 0, {})),
  "2A 02 08 05", "m value from a table")
assert(h.raises(c._pattern_unpack, inner, "i", 4, one[1], one[2] + 100):find("not a byte range", 1, true))
assert(h.raises(c._pattern_pack, q, fmt, size, 0, "", "", 0, 0, {}, false, "short", 0, {}):find("8 length string", 1, true))
-- A format whose pointer-bearing values do not line up with the pattern's slots is refused.
local pn = c._pattern_new(env, "enc.PatMsg", "@id %d names %a")
assert(h.raises(c._pattern_pack, pn, "Si", 68, {}, 1):find("does not match", 1, true))
assert(h.raises(c._pattern_unpack, pn, "is", 68, ""):find("does not match", 1, true))
assert(h.raises(c._pattern_pack, c._pattern_new(env, "enc.PatMsg", "@title %s"), "ii", 16, 1, 2):find("does not match", 1, true))

-- Arrays sit only on array slots, with cells of the field's kind: an array where the pattern
-- has no slot would never be released, text cells in an integer field would pack their
-- addresses, and integer cells unpacked as texts would be read as addresses.
local ids = c._pattern_new(env, "enc.PatMsg", "@id %d")
local lists = c._pattern_new(env, "enc.PatMsg", "@id %d names %a")
local numbers = c._pattern_new(env, "enc.PatMsg", "@nums %a")
local refused = {
  { "array without a slot", c._pattern_pack, ids, "iS", 68, 1, { "a", "b", "c" }, "does not match" },
  { "slice without a slot", c._pattern_pack, ids, "is", 20, 1, "a", "does not match" },
  { "integers into texts", c._pattern_pack, lists, "iI", 68, 1, { 1, 2, 3 }, "does not suit field 2" },
  { "texts into integers", c._pattern_pack, numbers, "S", 64, { "a", "b", "c" }, "does not suit field 8" },
  { "reals into integers", c._pattern_pack, numbers, "R", 64, { 0.5 }, "does not suit field 8" },
  { "integers read as texts", c._pattern_unpack, numbers, "S", 64, h.unhex("42 02 01 02"), "does not suit field 8" },
  { "texts read as integers", c._pattern_unpack, lists, "iI", 68, h.unhex("12 01 61"), "does not suit field 2" },
}
for _, r in ipairs(refused) do
  local err = h.raises(r[2], unpack(r, 3, #r - 1))
  assert(err:find(r[#r], 1, true), r[1] .. ": " .. err)
end
-- Arrays of other letters carry nothing, and numbers in a text array are packed as their text.
h.eq(h.hex(c._pattern_pack(lists, "iZ", 68, 1, { 5 })), "08 01", "an array letter that carries nothing")
h.eq(h.hex(c._pattern_pack(lists, "iS", 68, 1, { 12, 3.5 })), "08 01 12 02 31 32 12 03 33 2E 35", "numbers as texts")
