-- Test-side message layer over "protobuf.c", shaped like a game's protocol-buffer library.
local c = require "protobuf.c"

local M = {}

local env = c._env_new()
local holder = c._gc(env)
M.c, M.env, M.holder = c, env, holder

function M.readfile(path)
  local f = assert(io.open(path, "rb"))
  local data = f:read("*a")
  f:close()
  return data
end

function M.register(name)
  c._env_register(env, M.readfile(DATA_DIR .. "/" .. name .. ".pb"))
end

local KIND_MESSAGE, KIND_ENUM, REPEATED = 6, 4, 128

-- Writes a Lua table into a write message, choosing the writer by the field's kind.
local function encode_into(msg, typename, t)
  for k, v in pairs(t) do
    local kind, sub = c._env_type(env, typename, k)
    assert(kind ~= 0, "no field " .. typename .. "." .. tostring(k))
    local base = kind % 128
    local list = kind >= REPEATED and v or { v }
    for _, item in ipairs(list) do
      if base == KIND_MESSAGE then
        encode_into(c._wmessage_message(msg, k), sub, item)
      elseif base == KIND_ENUM or base == 5 or base == 9 then
        c._wmessage_string(msg, k, item)
      elseif base == 2 then
        c._wmessage_real(msg, k, item)
      elseif base == 3 then
        c._wmessage_integer(msg, k, item and 1 or 0)
      elseif base == 10 or base == 11 then
        c._wmessage_int52(msg, k, item)
      elseif base == 7 then
        c._wmessage_int64(msg, k, item)
      else
        c._wmessage_integer(msg, k, item)
      end
    end
  end
end

function M.encode(typename, t)
  local msg = c._wmessage_new(env, typename)
  encode_into(msg, typename, t)
  local bytes = c._wmessage_buffer_string(msg)
  c._wmessage_delete(msg)
  return bytes
end

local function decode_message(typename, bytes)
  local result = {}
  assert(c._decode(env, decode_message, result, typename, bytes), c._last_error(env))
  return result
end

function M.decode(typename, bytes)
  return decode_message(typename, bytes)
end

function M.hex(s)
  return (s:gsub(".", function(ch) return string.format("%02X ", ch:byte()) end):gsub(" $", ""))
end

function M.unhex(h)
  return (h:gsub("%s", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end))
end

function M.eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value", tostring(expected), tostring(actual)), 2)
  end
end

-- Runs f and returns the error text it raised (fails when it did not raise).
function M.raises(f, ...)
  local ok, err = pcall(f, ...)
  if ok then error("expected an error", 2) end
  return tostring(err)
end

function M.deep_eq(a, b, path)
  path = path or "value"
  if type(a) ~= "table" or type(b) ~= "table" then
    M.eq(a, b, path)
    return
  end
  for k, v in pairs(a) do M.deep_eq(v, b[k], path .. "." .. tostring(k)) end
  for k in pairs(b) do
    if a[k] == nil then error(path .. "." .. tostring(k) .. " is missing", 2) end
  end
end

return M
