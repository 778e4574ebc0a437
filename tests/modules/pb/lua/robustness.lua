-- Mangled bytes through every decoding entry of the module: errors and false, never a crash.
local h = dofile(LUA_DIR .. "/helper.lua")
local c, env = h.c, h.env
h.register("all_types")
h.register("enc")

local good = h.encode("test.AllTypes", {
  f_int32 = -7, f_string = "text", f_inner = { a = 1, r = { 1, 2, 3 } }, r_string = { "a", "b" },
  p_int32 = { 1, 300, -1 }, p_enum = { "BLUE" }, f_double = 0.5, req = 1, f_nested = { kind = "ONE" },
})
local pattern = c._pattern_new(env, "test.AllTypes", "@f_int32 %d f_string %s f_inner %s r_string %a p_int32 %a f_double %F")
local fmt = "imsSIr"
local size = c._pattern_size(fmt)

local seed = 12345
local function rand(n)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed % n
end

local function mangle(s)
  local bytes = { s:byte(1, -1) }
  for _ = 1, 1 + rand(4) do
    local op = rand(3)
    local i = 1 + rand(#bytes + 1)
    if op == 0 and #bytes > 0 then
      bytes[math.min(i, #bytes)] = rand(256)
    elseif op == 1 then
      table.insert(bytes, math.min(i, #bytes + 1), rand(256))
    elseif #bytes > 0 then
      table.remove(bytes, math.min(i, #bytes))
    end
  end
  return string.char(unpack(bytes))
end

local decoded = 0
for _ = 1, 3000 do
  local bytes = mangle(good)
  local ok = pcall(h.decode, "test.AllTypes", bytes)
  if ok then decoded = decoded + 1 end
  local r = c._rmessage_new(env, "test.AllTypes", bytes)
  if r then
    c._rmessage_string(r, "f_string", 0)
    c._rmessage_integer(c._rmessage_message(r, "f_inner", 0), "a", 0)
    c._rmessage_size(r, "r_string")
    c._rmessage_delete(r)
  end
  local values = { c._pattern_unpack(pattern, fmt, size, bytes) }
  if #values == #fmt then
    local again = c._pattern_pack(pattern, fmt, size, values[1], values[2], values[3], values[4], values[5], values[6])
    assert(type(again) == "string")
  end
end
assert(decoded > 100, "some mangled messages still decode")
