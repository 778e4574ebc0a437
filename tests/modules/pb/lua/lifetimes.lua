-- Script code run inside a module call (decode callbacks, finalizers) deletes what the call
-- still reads: the call finishes on intact memory and the handles are dead afterwards.
local h = dofile(LUA_DIR .. "/helper.lua")
local c, env = h.c, h.env
h.register("all_types")

-- f_inner {a: 1} first, then f_int32 7 and f_string "tail": the decoder still looks fields
-- up in the environment and reads the bytes after the callback has run.
local inner_first = h.unhex("5A 02 08 01 28 07 4A 04 74 61 69 6C")

-- 1. The environment's holder is dropped and collected inside the callback.
do
  local env2 = c._env_new()
  local holder2 = c._gc(env2)
  c._env_register(env2, h.readfile(DATA_DIR .. "/all_types.pb"))
  local result = {}
  local ok = c._decode(env2, function(typename, bytes)
    holder2 = nil
    collectgarbage()
    collectgarbage()
    return typename
  end, result, "test.AllTypes", inner_first)
  h.eq(ok, true, "decode with its environment collected in the callback")
  h.eq(result.f_inner, "test.Inner", "the callback's result")
  h.eq(result.f_int32, 7, "a field after the callback")
  h.eq(result.f_string, "tail", "a text after the callback")
  assert(h.raises(c._env_type, env2, "test.AllTypes"):find("not a live protobuf environment", 1, true))
end

-- 2. The write message whose buffer is being decoded is deleted in the callback.
do
  local w = c._wmessage_new(env, "test.AllTypes")
  for _, a in ipairs({ 1, 2, 3 }) do c._wmessage_integer(c._wmessage_message(w, "r_inner"), "a", a) end
  local ud, len = c._wmessage_buffer(w)
  local seen = {}
  local ok = c._decode(env, function(typename, bytes)
    if w then
      c._wmessage_delete(w)
      w = nil
      collectgarbage()
    end
    seen[#seen + 1] = h.decode(typename, bytes).a
    return #seen
  end, {}, "test.AllTypes", ud, len)
  h.eq(ok, true, "decode of a buffer deleted in the callback")
  h.eq(table.concat(seen, ","), "1,2,3", "every nested message read intact")
  assert(h.raises(c._decode, env, print, {}, "test.AllTypes", ud, len):find("not a byte range", 1, true))
end

-- 3. The pinned input of an m slice is let go (newer unpacks push it out) and collected
-- inside the callback.
do
  local files = c._pattern_new(env, "google.protobuf.FileDescriptorSet", "@file %a")
  -- One file whose two message types are both read after the first callback.
  -- An unknown field with a text nobody else holds makes each input a string of its own.
  local function unique(prefix, i)
    local u = tostring(i) .. tostring({})
    return h.unhex(prefix) .. "\122" .. string.char(#u) .. u
  end
  local input = unique("0A 0A 22 03 0A 01 41 22 03 0A 01 42", 0)
  local slices = c._pattern_unpack(files, "M", 64, input)
  local size = #input
  input = nil
  local names = {}
  local ok = c._decode(env, function(typename, bytes)
    if #names == 0 then
      for i = 1, 300 do assert(c._pattern_unpack(files, "M", 64, unique("0A 01 00", i))) end
      collectgarbage()
      collectgarbage()
      -- Fresh texts of the same size take the freed room, so a stale read would show.
      for i = 1, 20000 do local _ = string.format("%0" .. (size - 16 + i % 32) .. "d", i) end
    end
    names[#names + 1] = h.decode(typename, bytes).name
    return names[#names]
  end, {}, "google.protobuf.FileDescriptorProto", slices[1][1], slices[1][2])
  h.eq(ok, true, "decode of a pinned slice")
  h.eq(table.concat(names, ","), "A,B", "both message types read intact")
  c._pattern_delete(files)
end

-- 4. A pattern and its environment go while an unpack pushes its values.
do
  local env3 = c._env_new()
  local holder3 = c._gc(env3)
  c._env_register(env3, h.readfile(DATA_DIR .. "/all_types.pb"))
  local p = c._pattern_new(env3, "test.AllTypes", "@r_string %a f_int32 %d")
  c._add_pattern(holder3, p)
  local bytes = h.encode("test.AllTypes", { f_int32 = 5, r_string = { "x", "y", "z" } })
  holder3 = nil
  -- Enough garbage that the holder is finalized during the unpack's own allocations.
  collectgarbage("setpause", 1)
  for _ = 1, 20 do
    local ok, list = pcall(c._pattern_unpack, p, "Si", 68, bytes)
    if not ok then
      assert(list:find("not a live protobuf pattern", 1, true), list)
      break
    end
    h.eq(#list, 3, "unpacked list")
    for _ = 1, 200 do local _ = {} end
  end
  collectgarbage("setpause", 200)
  collectgarbage()
end
