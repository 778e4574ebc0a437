// What one decode may cost: a small payload of empty repeated messages is refused before
// anything is built, and whatever is decoded holds C-side memory in proportion to its bytes.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "modules/pb/internal/pb_internal.h"
#include "modules/pb/lua_protobuf.h"
#include "pb_test_util.h"

namespace {

using pbtest::slice;

// `count` empty messages in field 3 (tag 1a, length 0): two bytes each.
std::string emptyKids(size_t count) {
  std::string s;
  s.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) s.append("\x1a\x00", 2);
  return s;
}

std::string varint(uint64_t v) {
  std::string s;
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    s.push_back(static_cast<char>(v ? b | 0x80 : b));
  } while (v);
  return s;
}

std::string field(int id, int wire, const std::string& payload = "") {
  std::string s = varint(static_cast<uint64_t>(id) << 3 | static_cast<uint64_t>(wire));
  if (wire == 2) s += varint(payload.size());
  return s + payload;
}

// A Lua state with the module, the test schemas registered and a message layer in globals:
// `read(type, bytes)` opens a read message (nil and the reason when refused), and
// `decode(type, bytes)` decodes into tables through a callback, as a game's library does.
class LuaCodec {
 public:
  LuaCodec() : L(luaL_newstate()) {
    luaL_openlibs(L);
    register_protobuf_c_module(L);
    lua_settop(L, 0);
    for (const char* set : {"limits", "all_types"}) {
      std::string bytes = pbtest::descriptorSet(set);
      lua_pushlstring(L, bytes.data(), bytes.size());
      lua_setglobal(L, set);
    }
    run("c = require 'protobuf.c'\n"
        "env = c._env_new()\n"
        "holder = c._gc(env)\n"
        "c._env_register(env, limits)\n"
        "c._env_register(env, all_types)\n"
        "function read(t, b)\n"
        "  local m = c._rmessage_new(env, t, b)\n"
        "  if not m then return nil, c._last_error(env) end\n"
        "  return m\n"
        "end\n"
        "local function callback(t, b)\n"
        "  local r = {}\n"
        "  if not c._decode(env, callback, r, t, b) then error(c._last_error(env), 0) end\n"
        "  return r\n"
        "end\n"
        "function decode(t, b)\n"
        "  local ok, r = pcall(callback, t, b)\n"
        "  if ok then return r end\n"
        "  return nil, r\n"
        "end\n");
  }
  ~LuaCodec() { lua_close(L); }
  LuaCodec(const LuaCodec&) = delete;
  LuaCodec& operator=(const LuaCodec&) = delete;

  void run(const std::string& code) {
    ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
  }
  void setBytes(const std::string& bytes) {
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, "payload");
  }
  std::string global(const char* name) {
    lua_getglobal(L, name);
    std::string s = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    return s;
  }

  lua_State* L;
};

// The C-side bytes a call holds at its peak beyond what was live before it.
template <typename F>
size_t peakDuring(F&& f) {
  size_t before = pbmem_bytes();
  pbmem_reset_peak();
  f();
  return pbmem_peak_bytes() - before;
}

constexpr size_t kHostileCount = 3000000;  // 6 MB of `1a 00`

TEST(PbLimits, SixMegabytesOfEmptyRepeatedMessagesAreRefusedBeforeAnythingIsBuilt) {
  LuaCodec lua;
  std::string bytes = emptyKids(kHostileCount);
  lua.setBytes(bytes);
  size_t peak = peakDuring([&] { lua.run("m, why = read('limits.N', payload)"); });
  EXPECT_EQ(lua.global("m"), "nil");
  EXPECT_NE(lua.global("why").find("repeated field holds more values"), std::string::npos) << lua.global("why");
  // The read message's own copy of the bytes, and little else.
  EXPECT_LE(peak, bytes.size() + 2 * PB_READ_PAGE) << "C-side bytes held while refusing";

  double luaBefore = 0;
  peak = peakDuring([&] {
    lua_gc(lua.L, LUA_GCCOLLECT, 0);
    luaBefore = lua_gc(lua.L, LUA_GCCOUNT, 0);
    lua.run("t, why = decode('limits.N', payload)");
  });
  EXPECT_EQ(lua.global("t"), "nil");
  EXPECT_NE(lua.global("why").find("repeated field holds more values"), std::string::npos) << lua.global("why");
  EXPECT_LE(peak, 65536u) << "C-side bytes held by _decode";
  EXPECT_LT(lua_gc(lua.L, LUA_GCCOUNT, 0) - luaBefore, 1024) << "KiB of Lua heap built before the refusal";
}

TEST(PbLimits, ElementsPerDecodeCountNestedMessagesTooAndAreRefusedFromTheTop) {
  // Four fields' worth of values, each field within its own limit: 2^20 kids in each of
  // 3 kids, so the tree holds 3 * 2^20 + 3 values, past the limit per decode.
  const size_t per = PB_MAX_REPEATED;
  std::string inner = emptyKids(per);
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += field(3, 2, inner);
  LuaCodec lua;
  lua.setBytes(bytes);
  lua.run("m, why = read('limits.N', payload)");
  EXPECT_EQ(lua.global("m"), "nil");
  EXPECT_NE(lua.global("why").find("message holds more values"), std::string::npos) << lua.global("why");
  lua.run("t, why = decode('limits.N', payload)");
  EXPECT_EQ(lua.global("t"), "nil");
  EXPECT_NE(lua.global("why").find("message holds more values"), std::string::npos) << lua.global("why");
}

// The limit per field is exact, and the same whichever way the values come (one per field
// occurrence, or packed), through the read message, the table decoder and a pattern.
TEST(PbLimits, RepeatedFieldsHoldUpToTheirLimitInEveryDecoder) {
  LuaCodec lua;
  lua.run("p = c._pattern_new(env, 'test.AllTypes', '@p_int32 %a')");
  struct Row { const char* name; size_t values; bool packed; bool decodes; };
  const Row rows[] = {
      {"packed, at the limit", PB_MAX_REPEATED, true, true},
      {"packed, one past it", PB_MAX_REPEATED + 1, true, false},
      {"one per occurrence, one past it", PB_MAX_REPEATED + 1, false, false},
  };
  for (const Row& r : rows) {
    std::string bytes = field(40, 0) + varint(1);
    if (r.packed) bytes += field(31, 2, std::string(r.values, '\x01'));
    else for (size_t i = 0; i < r.values; ++i) bytes += field(31, 0) + varint(1);
    lua.setBytes(bytes);
    lua.run("m, why = read('test.AllTypes', payload)\n"
            "n = m and c._rmessage_size(m, 'p_int32')\n"
            "if m then c._rmessage_delete(m) end\n"
            "t, dwhy = decode('test.AllTypes', payload)\n"
            "dn = t and #t.p_int32\n"
            "t = nil\n"
            "pn = select('#', c._pattern_unpack(p, 'I', 64, payload))\n"
            "pwhy = c._last_error(env)\n");
    std::string count = r.decodes ? std::to_string(r.values) : "nil";
    EXPECT_EQ(lua.global("n"), count) << r.name << ": " << lua.global("why");
    EXPECT_EQ(lua.global("dn"), count) << r.name << ": " << lua.global("dwhy");
    EXPECT_EQ(lua.global("pn"), r.decodes ? "1" : "0") << r.name;
    if (!r.decodes) {
      for (const char* why : {"why", "dwhy", "pwhy"})
        EXPECT_NE(lua.global(why).find("repeated field holds more values"), std::string::npos) << r.name << " " << why;
    }
  }
}

// Within the limits the same shape decodes, holding a bounded few bytes per payload byte
// (it held about 95 before empty messages shared one map and lists got their room at once).
TEST(PbLimits, EmptyRepeatedMessagesWithinTheLimitsDecodeInProportionToTheirBytes) {
  const size_t count = 300000;
  std::string bytes = emptyKids(count);
  LuaCodec lua;
  lua.setBytes(bytes);
  size_t peak = peakDuring([&] { lua.run("m = assert(read('limits.N', payload))"); });
  lua.run("n = c._rmessage_size(m, 'kids')\n"
          "x = c._rmessage_integer(c._rmessage_message(m, 'kids', 299999), 'x', 0)");
  EXPECT_EQ(lua.global("n"), std::to_string(count));
  EXPECT_EQ(lua.global("x"), "0");
  EXPECT_LE(peak, bytes.size() * 24 + PB_READ_FIXED_BYTES) << "C-side bytes for " << bytes.size() << " bytes";
  lua.run("c._rmessage_delete(m)");

  peak = peakDuring([&] { lua.run("t = assert(decode('limits.N', payload)); n = #t.kids"); });
  EXPECT_EQ(lua.global("n"), std::to_string(count));
  EXPECT_LE(peak, 65536u) << "C-side bytes held by _decode besides its tables";
}

TEST(PbLimits, ANormalRepeatedFieldOfTenThousandValuesStillDecodes) {
  // r_inner: 10,000 messages {a = i}; p_int32: 10,000 packed values; r_string: 10,000 texts.
  std::string packed, bytes;
  for (int i = 0; i < 10000; ++i) {
    bytes += field(23, 2, field(1, 0) + varint(static_cast<uint64_t>(i)));
    bytes += field(22, 2, "s" + std::to_string(i));
    packed += varint(static_cast<uint64_t>(i) * 1000);
  }
  bytes += field(31, 2, packed);
  bytes += field(40, 0) + varint(1);
  LuaCodec lua;
  lua.setBytes(bytes);
  lua.run("m = assert(read('test.AllTypes', payload))\n"
          "ri = c._rmessage_size(m, 'r_inner'); rs = c._rmessage_size(m, 'r_string'); pi = c._rmessage_size(m, 'p_int32')\n"
          "last = c._rmessage_integer(c._rmessage_message(m, 'r_inner', 9999), 'a', 0)\n"
          "text = c._rmessage_string(m, 'r_string', 4321)\n"
          "big = c._rmessage_integer(m, 'p_int32', 9999)\n"
          "t = assert(decode('test.AllTypes', payload))\n"
          "dri, drs, dpi = #t.r_inner, #t.r_string, #t.p_int32\n"
          "dlast, dtext, dbig = t.r_inner[10000].a, t.r_string[4322], t.p_int32[10000]\n");
  for (const char* n : {"ri", "rs", "pi", "dri", "drs", "dpi"}) EXPECT_EQ(lua.global(n), "10000") << n;
  EXPECT_EQ(lua.global("last"), "9999");
  EXPECT_EQ(lua.global("dlast"), "9999");
  EXPECT_EQ(lua.global("text"), "s4321");
  EXPECT_EQ(lua.global("dtext"), "s4321");
  EXPECT_EQ(lua.global("big"), "9999000");
  EXPECT_EQ(lua.global("dbig"), "9999000");
}

// Ordinary shapes, the costliest per byte among them, stay well within the read budget; the
// budget is what a read message's heap may hold, checked as its nodes are made.
TEST(PbLimits, ReadMessagesStayWithinTheirBudgetForEveryShape) {
  pbtest::Env env = pbtest::envWith({"limits", "all_types"});
  std::string oneKid = field(3, 2, "");               // a node with one empty child
  std::string chain;                                  // nodes of one child each, 90 deep
  for (int i = 0; i < 90; ++i) chain = field(3, 2, chain);
  std::string inner;
  for (int i = 0; i < 20000; ++i) inner += field(23, 2, field(1, 0) + varint(static_cast<uint64_t>(i % 100)));
  std::string packed;
  for (int i = 0; i < 100000; ++i) packed += varint(static_cast<uint64_t>(i % 100));
  std::string same;
  for (int i = 0; i < 100000; ++i) same += field(5, 0) + varint(1);  // one field given again and again
  struct Row { const char* name; const char* type; std::string bytes; };
  Row rows[] = {
      {"nodes with one empty child", "limits.N", [&] { std::string s; for (int i = 0; i < 50000; ++i) s += field(3, 2, oneKid); return s; }()},
      {"chains 90 deep", "limits.N", [&] { std::string s; for (int i = 0; i < 500; ++i) s += field(3, 2, chain); return s; }()},
      {"small nested messages", "test.AllTypes", inner},
      {"packed one-byte varints", "test.AllTypes", field(31, 2, packed)},
      {"a field given again", "test.AllTypes", same},
      // Each piece is malformed at its end, so the list is emptied again and again: its
      // counted room is handed out once, not at every new start.
      {"malformed packed pieces", "test.AllTypes", [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += field(31, 2, std::string(999, '\x01') + "\x80");
         return s;
       }()},
  };
  for (const Row& r : rows) {
    pbrmessage* m = pbread_open(env.get(), r.type, slice(r.bytes));
    ASSERT_NE(m, nullptr) << r.name << ": " << pbenv_error_text(env.get());
    double perByte = static_cast<double>(m->heap->held) / static_cast<double>(r.bytes.size());
    EXPECT_LE(m->heap->held, m->heap->limit) << r.name;
    EXPECT_LT(perByte, PB_READ_BYTES_PER_BYTE * 0.9) << r.name;
    std::printf("%-28s %9zu bytes -> %10zu held (%.1f per byte)\n", r.name, r.bytes.size(), m->heap->held, perByte);
    pbread_close(m);
  }
}

}  // namespace
