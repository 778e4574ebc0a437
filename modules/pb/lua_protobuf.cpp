// The Lua module "protobuf.c": handles, value conversion and records between Lua and the codec.
#include "modules/pb/lua_protobuf.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "engine/base/Log.h"
#include "modules/pb/internal/pb_internal.h"

namespace {

// Handles reach Lua as light userdata, which a script can forge or keep after a
// delete. Every handle the module hands out is recorded here with its kind, so a
// stale or foreign pointer is refused with an error instead of being followed.
enum HandleKind { kEnv = 1, kReadMessage, kWriteMessage, kPattern };

// One entry of ModuleState::handles, keyed by the pointer the script holds. For a nested message,
// root names the top-level message rather than the direct parent, so one scan in dropDependents
// retires descendants of whatever depth.
struct Handle {
  int kind;
  void* root;    // top-level message that owns a nested one; nullptr for roots and env-owned messages
  pbenv* env;
  char* owned;   // a read message's own copy of its bytes
};

// Byte ranges a script may hand back as "light userdata followed by a length".
struct Range {
  // A range is the half-open span from p to p + len. Exactly one of owner and ref is meaningful:
  // an owned range goes when closeWrite runs for its message, a pinned one when pinInput evicts
  // its reference.
  const char* p;
  size_t len;
  void* owner;  // the write message whose heap holds the bytes, or nullptr for pinned Lua values
  int ref;      // registry reference that keeps a pinned Lua value alive
};

// Pinning a 257th value evicts the oldest pin, after which pointers into that value are refused by
// checkPointerRange.
constexpr size_t kMaxPinned = 256;
// 64 << 20 is 67108864 bytes. The limit applies to the record size a script passes to newRecord.
constexpr lua_Integer kMaxRecord = 64 << 20;

// State shared by the module's functions and its collection holders. It is reference counted
// because holders and the module's own userdata are finalized separately, and a holder's finalizer
// still needs the handle table to close what it collected.
struct ModuleState {
  int refs = 1;  // the module's own userdata plus one per collection holder
  // Number of `_decode` calls currently nested inside each other through script callbacks; 0 means
  // that the next one is outermost and resets the two fields below.
  int decodeDepth = 0;
  // Values of the outermost `_decode` under way, its nested calls' included, and whether one of
  // them was refused by a limit (the rest of that decode then fails at once, logged once).
  size_t decodeElements = 0;
  bool decodeRefused = false;
  const char* decodeRefusal = "";  // the codec's text for it
  // Module calls under way. Script code runs inside them (decode callbacks, and finalizers
  // at any allocation, such as a collection holder's), and may delete what the call still
  // reads: while one runs, handles die at once but their memory is freed when it returns.
  int busy = 0;
  // A deferred free. The handle entry is already erased by the time this is queued, so the record
  // must carry the kind and the owned bytes itself.
  struct Doomed { int kind; void* p; char* owned; };
  std::vector<Doomed> doomed;
  // A pointer missing from this map is dead to scripts, even while its memory still waits in
  // doomed.
  std::unordered_map<void*, Handle> handles;
  std::vector<Range> ranges;
  std::deque<int> pinnedOrder;  // registry refs of pinned values, oldest first

  // Frees the object itself and touches neither handles nor ranges; the close functions have dealt
  // with those beforehand. A read message is closed before its byte copy is freed, because the
  // message points into that copy.
  static void destroyNow(const Doomed& d) {
    switch (d.kind) {
      case kReadMessage:
        pbread_close(static_cast<pbrmessage*>(d.p));
        pbmem_free(d.owned);
        break;
      case kWriteMessage: pbwrite_close(static_cast<pbwmessage*>(d.p)); break;
      case kPattern: pbpattern_destroy(static_cast<pbpattern*>(d.p)); break;
      default: pbenv_destroy(static_cast<pbenv*>(d.p)); break;
    }
  }
  // Environments are queued after what is built on them, so the queue frees in a safe order.
  void destroy(int kind, void* p, char* owned = nullptr) {
    Doomed d{kind, p, owned};
    // Functions entered through guarded run with busy at 1 or more, so an explicit delete from a
    // script is queued here and carried out by leave as that call ends. The immediate path serves
    // a holder finalizer that runs outside a module call, and the destructor below.
    if (busy > 0) doomed.push_back(d);
    else destroyNow(d);
  }
  // Ends one module call. If a decode callback calls back into the module, busy goes 1, 2, 1, and
  // the inner return frees nothing; the queue is emptied when the outer call brings the count to
  // 0.
  void leave() {
    if (--busy > 0 || doomed.empty()) return;
    std::vector<Doomed> list;
    // Swapping first leaves doomed empty and the loop working on a private list, in the order in
    // which things were queued.
    list.swap(doomed);
    for (const Doomed& d : list) destroyNow(d);
  }

  // Retires a top-level read message. An unknown pointer is ignored, which lets a holder close a
  // message that the script has already deleted.
  void closeRead(pbrmessage* m) {
    auto it = handles.find(m);
    if (it == handles.end()) return;
    // The owned pointer must be taken before the erase below, since the map entry that holds it
    // disappears there.
    char* owned = it->second.owned;
    dropDependents(m);
    handles.erase(m);
    destroy(kReadMessage, m, owned);
  }
  // Retires a top-level write message, its nested handles, and the byte ranges given out from its
  // heap. Without the range removal a script could pass an old buffer pointer back and have
  // checkPointerRange accept it after the memory is gone.
  void closeWrite(pbwmessage* m) {
    if (!handles.count(m)) return;
    dropDependents(m);
    handles.erase(m);
    // The index advances only when nothing was erased, because an erase moves the next element
    // into position i.
    for (size_t i = 0; i < ranges.size();)
      if (ranges[i].owner == m) ranges.erase(ranges.begin() + static_cast<long>(i));
      else ++i;
    destroy(kWriteMessage, m);
  }
  // The erase count doubles as the liveness test: a pattern closed earlier gives 0 and is not
  // destroyed a second time.
  void closePattern(pbpattern* p) {
    if (handles.erase(p)) destroy(kPattern, p);
  }
  // Drops the handles of messages nested under root. Nothing is freed here, as nested messages
  // belong to the root's own memory.
  void dropDependents(void* root) {
    for (auto it = handles.begin(); it != handles.end();)
      if (it->second.root == root) it = handles.erase(it);
      else ++it;
  }
  // Everything built on an environment dies with it.
  void closeEnv(pbenv* env) {
    // An environment that was already closed is ignored, for example when a holder outlives an
    // earlier close.
    if (!handles.count(env)) return;
    // Roots are collected first because the close functions erase from handles, which would
    // invalidate the iterator of a loop running over it.
    std::vector<std::pair<void*, int>> roots;
    for (auto& h : handles)
      if (h.second.env == env && h.first != env && h.second.root == nullptr) roots.push_back({h.first, h.second.kind});
    // Default messages match the root test too, since they are recorded with a null root, but the
    // environment owns them. They are left out of this loop, and the sweep below drops their
    // handles.
    for (auto& r : roots) {
      if (r.second == kReadMessage && !pbread_is_default(static_cast<pbrmessage*>(r.first)))
        closeRead(static_cast<pbrmessage*>(r.first));
      else if (r.second == kWriteMessage) closeWrite(static_cast<pbwmessage*>(r.first));
      else if (r.second == kPattern) closePattern(static_cast<pbpattern*>(r.first));
    }
    // What remains is the environment's own entry, whose env field is itself, and the default
    // messages it owns.
    for (auto it = handles.begin(); it != handles.end();)
      if (it->second.env == env) it = handles.erase(it);
      else ++it;
    // Queued last, so that messages and patterns closed above are freed while their environment
    // still exists.
    destroy(kEnv, env);
  }
  // Runs when the last reference is released. Environments are gathered before closing for the
  // same iterator reason as in closeEnv.
  ~ModuleState() {
    std::vector<pbenv*> envs;
    for (auto& h : handles)
      if (h.second.kind == kEnv) envs.push_back(static_cast<pbenv*>(h.first));
    // With the count at zero, the closes below free at once instead of queueing again.
    busy = 0;
    for (pbenv* e : envs) closeEnv(e);
    for (const Doomed& d : doomed) destroyNow(d);
  }
};

// Marks a module call under way; the destructor also runs when a Lua error unwinds the call.
class BusyScope {
 public:
  explicit BusyScope(ModuleState* st) : st_(st) { ++st_->busy; }
  ~BusyScope() { st_->leave(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  ModuleState* st_;
};

// The count starts at 1 for the module's userdata and gains 1 per holder, so with two holders the
// third release deletes the state, whichever finalizer comes last.
void releaseState(ModuleState* st) {
  if (--st->refs == 0) delete st;
}

// Reads the first upvalue, so it works only in functions registered with the state userdata as a
// closure upvalue, as register_protobuf_c_module does for the kFunctions table.
ModuleState* state(lua_State* L) {
  return *static_cast<ModuleState**>(lua_touserdata(L, lua_upvalueindex(1)));
}

const char* kindName(int kind) {
  switch (kind) {
    case kEnv: return "environment";
    case kReadMessage: return "read message";
    case kWriteMessage: return "write message";
    default: return "pattern";
  }
}

// Turns a stack argument into a live pointer of the wanted kind, or raises a Lua error, which does
// not return. The lookup compares the address alone, so a forged or deleted pointer is rejected
// without being dereferenced. The optional out points into the map entry and holds until that
// entry is erased.
void* checkHandle(lua_State* L, int idx, int kind, Handle** out = nullptr) {
  void* p = lua_isuserdata(L, idx) ? lua_touserdata(L, idx) : nullptr;
  if (!p) luaL_error(L, "userdata %d is nil", idx);
  ModuleState* st = state(L);
  auto it = st->handles.find(p);
  if (it == st->handles.end() || it->second.kind != kind)
    luaL_error(L, "userdata %d is not a live protobuf %s", idx, kindName(kind));
  if (out) *out = &it->second;
  return p;
}

pbenv* checkEnv(lua_State* L, int idx) { return static_cast<pbenv*>(checkHandle(L, idx, kEnv)); }
pbrmessage* checkRead(lua_State* L, int idx) { return static_cast<pbrmessage*>(checkHandle(L, idx, kReadMessage)); }
pbwmessage* checkWrite(lua_State* L, int idx) { return static_cast<pbwmessage*>(checkHandle(L, idx, kWriteMessage)); }
pbpattern* checkPattern(lua_State* L, int idx) { return static_cast<pbpattern*>(checkHandle(L, idx, kPattern)); }

// Assigning through operator[] means that fetching the same nested message twice refreshes one
// entry rather than adding a second.
void addHandle(lua_State* L, void* p, int kind, void* root, pbenv* env, char* owned = nullptr) {
  state(L)->handles[p] = Handle{kind, root, env, owned};
}

void pushHandle(lua_State* L, void* p) { lua_pushlightuserdata(L, p); }

// ---- byte ranges ----

void addRange(ModuleState* st, const char* p, size_t len, void* owner, int ref) {
  // A write message that gives out its buffer again at the same address gets its length updated in
  // place: first 10 bytes, then 25 after more fields, still one entry. The trailing owner test
  // keeps pinned values out of this path, because each of those carries its own registry
  // reference.
  for (Range& r : st->ranges)
    if (r.p == p && r.owner == owner && owner) {
      r.len = len;
      return;
    }
  st->ranges.push_back(Range{p, len, owner, ref});
}

// Keeps the Lua value at idx (a string or full userdata) alive while slices into it are out.
void pinInput(lua_State* L, int idx, const char* p, size_t len) {
  ModuleState* st = state(L);
  // The same bytes unpacked repeatedly need one pin, so a hit here takes no further reference and
  // leaves the eviction order as it was.
  for (const Range& r : st->ranges)
    if (r.p == p && r.len == len && !r.owner) return;
  // The range is removed before its registry reference is released, so no recorded range points at
  // a value that Lua may collect.
  if (st->pinnedOrder.size() >= kMaxPinned) {
    int old = st->pinnedOrder.front();
    st->pinnedOrder.pop_front();
    for (size_t i = 0; i < st->ranges.size(); ++i)
      if (st->ranges[i].ref == old) {
        st->ranges.erase(st->ranges.begin() + static_cast<long>(i));
        break;
      }
    luaL_unref(L, LUA_REGISTRYINDEX, old);
  }
  // luaL_ref pops the value it stores, so a copy is pushed and the caller's argument stays in
  // place.
  lua_pushvalue(L, idx);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  st->pinnedOrder.push_back(ref);
  addRange(st, p, len, nullptr, ref);
}

// Finds a recorded range that contains the whole request. Testing len <= r.len first keeps the
// subtraction from wrapping. In a 100-byte range, a pointer at offset 90 passes with length 10 (90
// <= 90) and fails with 11 (90 <= 89). The result points into a vector and is invalidated when
// ranges changes.
const Range* findRange(ModuleState* st, const char* p, size_t len) {
  for (const Range& r : st->ranges)
    if (p >= r.p && len <= r.len && static_cast<size_t>(p - r.p) <= r.len - len) return &r;
  return nullptr;
}

bool rangeKnown(ModuleState* st, const char* p, size_t len) { return findRange(st, p, len) != nullptr; }

// A light userdata and a length must lie inside bytes this module handed out.
const char* checkPointerRange(lua_State* L, int idx, const void* p, lua_Integer len) {
  // The upper bound is the largest int32_t, the type in which a pbslice keeps its length.
  if (len < 0 || len > 0x7fffffff) luaL_error(L, "length %d of userdata %d is out of range", static_cast<int>(len), idx);
  // An empty range reads no bytes, so its pointer may be anything, null included.
  if (len == 0) return static_cast<const char*>(p);
  if (!p || !rangeKnown(state(L), static_cast<const char*>(p), static_cast<size_t>(len)))
    luaL_error(L, "userdata %d is not a byte range handed out by protobuf.c", idx);
  return static_cast<const char*>(p);
}

// Bytes given as a string, or as a userdata followed by a length.
bool getBytes(lua_State* L, int idx, pbslice* out) {
  // The exact type is compared because lua_tolstring would turn a number into a string in place;
  // here a number is rejected instead.
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t len;
    out->buffer = lua_tolstring(L, idx, &len);
    if (len > 0x7fffffff) luaL_error(L, "string %d is too long", idx);
    out->len = static_cast<int32_t>(len);
    return true;
  }
  if (lua_type(L, idx) == LUA_TUSERDATA) {
    lua_Integer len = luaL_checkinteger(L, idx + 1);
    // Full userdata knows its own size, so the stated length is checked against that and no
    // recorded range is needed.
    if (len < 0 || static_cast<size_t>(len) > lua_objlen(L, idx))
      luaL_error(L, "length %d is outside userdata %d", static_cast<int>(len), idx);
    out->buffer = static_cast<const char*>(lua_touserdata(L, idx));
    out->len = static_cast<int32_t>(len);
    return true;
  }
  if (lua_type(L, idx) == LUA_TLIGHTUSERDATA) {
    lua_Integer len = luaL_checkinteger(L, idx + 1);
    out->buffer = checkPointerRange(L, idx, lua_touserdata(L, idx), len);
    out->len = static_cast<int32_t>(len);
    // Bytes of a pinned value: script code run by the caller may unpin it (an unpack pins
    // the newest 256), so the value stays on the stack until the call returns.
    const Range* r = len > 0 ? findRange(state(L), out->buffer, static_cast<size_t>(len)) : nullptr;
    // This leaves an extra value on the stack, so callers must not assume that the top is
    // unchanged afterwards.
    if (r && r->ref != LUA_NOREF) lua_rawgeti(L, LUA_REGISTRYINDEX, r->ref);
    return true;
  }
  return false;
}

void checkBytes(lua_State* L, int idx, pbslice* out) {
  if (!getBytes(L, idx, out)) luaL_argerror(L, idx, "string or userdata expected");
}

// ---- numbers ----

int64_t checkInt64(lua_State* L, int idx, double v, const char* what) {
  // Both limits are powers of two and exact as doubles: -2^63 is accepted and 2^63 is refused. The
  // test is written as a negated range so that NaN, for which comparisons are false, ends in the
  // error as well. A fraction is cut toward zero.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    luaL_error(L, "number %f out of range for %s (argument %d)", v, what, idx);
  return static_cast<int64_t>(v);
}

// A negative number is taken as its signed 64-bit pattern: -1 gives 0xffffffffffffffff. Values
// from 2^64 up and NaN raise an error, since the cast would be undefined for them.
uint64_t checkUInt64(lua_State* L, int idx, double v) {
  if (v < 0) return static_cast<uint64_t>(checkInt64(L, idx, v, "unsigned"));
  if (!(v < 18446744073709551616.0)) luaL_error(L, "number %f out of range for unsigned (argument %d)", v, idx);
  return static_cast<uint64_t>(v);
}

// The script form of a full 64-bit integer is an 8-byte string, which keeps bits that a double
// would round away above 2^53. readInt64String is the inverse and takes the low word from the
// first four bytes.
void pushInt64String(lua_State* L, uint32_t low, uint32_t high) {
  uint8_t b[8];
  pbwrite_le64(b, low, high);
  lua_pushlstring(L, reinterpret_cast<const char*>(b), 8);
}

void readInt64String(const char* s, uint32_t* low, uint32_t* high) {
  *low = pbread_le32(reinterpret_cast<const uint8_t*>(s));
  *high = pbread_le32(reinterpret_cast<const uint8_t*>(s) + 4);
}

// ---- environment ----

int l_env_new(lua_State* L) {
  pbenv* env = pbenv_create();
  // An environment is recorded with itself as env, which is how the final sweep in closeEnv finds
  // its entry.
  addHandle(L, env, kEnv, nullptr, env);
  pushHandle(L, env);
  return 1;
}

int l_env_register(lua_State* L) {
  pbenv* env = checkEnv(L, 1);
  size_t len;
  const char* s = luaL_checklstring(L, 2, &len);
  // The length is tested before the narrowing cast, and the short-circuit keeps an oversized set
  // from reaching the codec.
  if (len > 0x7fffffff || pbenv_register_set(env, pbslice{s, static_cast<int32_t>(len)}) != 0)
    return luaL_error(L, "register fail");
  return 0;
}

// Answers two questions. Without a field it returns one boolean, whether the type is known; with a
// field it returns the kind number, followed by a type name when the query supplied one.
int l_env_type(lua_State* L) {
  pbenv* env = checkEnv(L, 1);
  const char* type = luaL_checkstring(L, 2);
  if (lua_isnoneornil(L, 3)) {
    lua_pushboolean(L, pbenv_query_type(env, type, nullptr, nullptr) != 0);
    return 1;
  }
  const char* field = luaL_checkstring(L, 3);
  const char* tn = nullptr;
  int kind = pbenv_query_type(env, type, field, &tn);
  lua_pushinteger(L, kind);
  if (tn) {
    lua_pushstring(L, tn);
    return 2;
  }
  return 1;
}

int l_env_enum_id(lua_State* L) {
  pbenv* env = checkEnv(L, 1);
  int id = pbenv_enum_value(env, luaL_checkstring(L, 2), luaL_checkstring(L, 3));
  // A negative id returns no value at all, which a script sees as nil in an assignment.
  if (id < 0) return 0;
  lua_pushinteger(L, id);
  return 1;
}

int l_last_error(lua_State* L) {
  lua_pushstring(L, pbenv_error_text(checkEnv(L, 1)));
  return 1;
}

// ---- read messages ----

int l_rmessage_new(lua_State* L) {
  pbenv* env = checkEnv(L, 1);
  const char* type = luaL_checkstring(L, 2);
  pbslice bytes;
  checkBytes(L, 3, &bytes);
  // The message keeps its own copy, so it never outlives the bytes it points into.
  char* copy = static_cast<char*>(pbmem_alloc(bytes.len > 0 ? static_cast<size_t>(bytes.len) : 1));
  // The copy is at least one byte long, so an empty message still has a buffer to point at; memcpy
  // is skipped because there is nothing to copy.
  if (bytes.len > 0) std::memcpy(copy, bytes.buffer, static_cast<size_t>(bytes.len));
  pbrmessage* m = pbread_open(env, type, pbslice{copy, bytes.len});
  if (!m) {
    pbmem_free(copy);
    if (pbenv_error_is_limit(env)) cc::log("protobuf.c: %s of %d bytes refused: %s", type, bytes.len, env->error);
    return 0;
  }
  addHandle(L, m, kReadMessage, nullptr, env, copy);
  pushHandle(L, m);
  return 1;
}

int l_rmessage_delete(lua_State* L) {
  Handle* h;
  pbrmessage* m = static_cast<pbrmessage*>(checkHandle(L, 1, kReadMessage, &h));
  // Nested and default messages belong to their owners; deleting them is a no-op.
  if (h->root == nullptr && !pbread_is_default(m)) state(L)->closeRead(m);
  return 0;
}

// Shared front end of the integer readers: message, key and index come from arguments 1 to 3. The
// low word is returned and the high word goes through high, which may be null when the caller
// needs 32 bits.
uint32_t readIntArg(lua_State* L, uint32_t* high) {
  pbrmessage* m = checkRead(L, 1);
  const char* key = luaL_checkstring(L, 2);
  int index = static_cast<int>(luaL_checkinteger(L, 3));
  return pbread_int(m, key, index, high);
}

int l_rmessage_integer(lua_State* L) {
  lua_pushinteger(L, static_cast<int32_t>(readIntArg(L, nullptr)));
  return 1;
}

// Carries the 32 bits in the pointer value of a light userdata. It is a number in disguise and is
// not recorded as a handle, so passing it where a message is expected is refused by checkHandle
// unless it equals a live handle's address.
int l_rmessage_int32(lua_State* L) {
  lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(readIntArg(L, nullptr))));
  return 1;
}

int l_rmessage_int64(lua_State* L) {
  uint32_t high = 0;
  uint32_t low = readIntArg(L, &high);
  pushInt64String(L, low, high);
  return 1;
}

int l_rmessage_int52(lua_State* L) {
  uint32_t high = 0;
  uint32_t low = readIntArg(L, &high);
  // The words are joined unsigned and then read as signed: high and low both 0xffffffff give -1.
  // The double holds integers exactly up to 2^53 and rounds beyond that.
  lua_pushnumber(L, static_cast<double>(static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low)));
  return 1;
}

int l_rmessage_uint52(lua_State* L) {
  uint32_t high = 0;
  uint32_t low = readIntArg(L, &high);
  lua_pushnumber(L, static_cast<double>((static_cast<uint64_t>(high) << 32) | low));
  return 1;
}

int l_rmessage_real(lua_State* L) {
  pbrmessage* m = checkRead(L, 1);
  const char* key = luaL_checkstring(L, 2);
  lua_pushnumber(L, pbread_real(m, key, static_cast<int>(luaL_checkinteger(L, 3))));
  return 1;
}

int l_rmessage_string(lua_State* L) {
  pbrmessage* m = checkRead(L, 1);
  const char* key = luaL_checkstring(L, 2);
  int len = 0;
  // lua_tointeger gives 0 for a missing index, so a script may leave the argument out and read
  // element 0.
  const char* s = pbread_string(m, key, static_cast<int>(lua_tointeger(L, 3)), &len);
  lua_pushlstring(L, s ? s : "", s ? static_cast<size_t>(len) : 0);
  return 1;
}

int l_rmessage_message(lua_State* L) {
  Handle* h;
  pbrmessage* m = static_cast<pbrmessage*>(checkHandle(L, 1, kReadMessage, &h));
  const char* key = luaL_checkstring(L, 2);
  // A message reached through a nested one inherits that one's root. With a top-level A, its child
  // B and B's child C, both B and C record A.
  void* root = h->root ? h->root : m;
  pbenv* env = h->env;
  pbrmessage* c = pbread_message(m, key, static_cast<int>(lua_tointeger(L, 3)));
  // A default message gets a null root because the environment owns it; closing the message it was
  // read from must leave its handle alive.
  if (c) addHandle(L, c, kReadMessage, pbread_is_default(c) ? nullptr : root, env);
  // When no message was found this pushes a null light userdata, which checkHandle rejects if the
  // script passes it on.
  lua_pushlightuserdata(L, c);
  return 1;
}

int l_rmessage_size(lua_State* L) {
  pbrmessage* m = checkRead(L, 1);
  lua_pushinteger(L, pbread_count(m, luaL_checkstring(L, 2)));
  return 1;
}

// ---- write messages ----

int l_wmessage_new(lua_State* L) {
  pbenv* env = checkEnv(L, 1);
  pbwmessage* m = pbwrite_open(env, luaL_checkstring(L, 2));
  if (m) addHandle(L, m, kWriteMessage, nullptr, env);
  lua_pushlightuserdata(L, m);
  return 1;
}

int l_wmessage_delete(lua_State* L) {
  if (lua_isnoneornil(L, 1)) return 0;
  Handle* h;
  pbwmessage* m = static_cast<pbwmessage*>(checkHandle(L, 1, kWriteMessage, &h));
  // A nested message lives in its root's memory, so deleting it on its own does nothing; it goes
  // when the root is closed.
  if (h->root == nullptr) state(L)->closeWrite(m);
  return 0;
}

int l_wmessage_integer(lua_State* L) {
  pbwmessage* m = checkWrite(L, 1);
  const char* key = luaL_checkstring(L, 2);
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(luaL_checkinteger(L, 3)));
  // The value is sign-extended to 64 bits by hand: -5 is written as low 0xfffffffb and high
  // 0xffffffff, while 5 has a high word of 0.
  pbwrite_int(m, key, static_cast<uint32_t>(v), v < 0 ? 0xffffffffu : 0);
  return 0;
}

int l_wmessage_real(lua_State* L) {
  pbwmessage* m = checkWrite(L, 1);
  const char* key = luaL_checkstring(L, 2);
  pbwrite_real(m, key, luaL_checknumber(L, 3));
  return 0;
}

int l_wmessage_string(lua_State* L) {
  pbwmessage* m = checkWrite(L, 1);
  const char* key = luaL_checkstring(L, 2);
  size_t len;
  const char* s = luaL_checklstring(L, 3, &len);
  if (len > 0x7fffffff || pbwrite_string(m, key, s, static_cast<int>(len)) != 0)
    return luaL_error(L, "Write string error : %s", s);
  return 0;
}

int l_wmessage_message(lua_State* L) {
  Handle* h;
  pbwmessage* m = static_cast<pbwmessage*>(checkHandle(L, 1, kWriteMessage, &h));
  void* root = h->root ? h->root : m;
  pbenv* env = h->env;
  // Both root and env were copied out of the handle before this point, so nothing below depends on
  // the map entry while addHandle changes the map.
  pbwmessage* c = pbwrite_message(m, luaL_checkstring(L, 2));
  if (c) addHandle(L, c, kWriteMessage, root, env);
  lua_pushlightuserdata(L, c);
  return 1;
}

int l_wmessage_int32(lua_State* L) {
  pbwmessage* m = checkWrite(L, 1);
  const char* key = luaL_checkstring(L, 2);
  if (lua_type(L, 3) != LUA_TLIGHTUSERDATA) return luaL_error(L, "Need a lightuserdata for int32");
  // The pointer value is the 32-bit number itself, the form that l_rmessage_int32 produces. The
  // high word is 0, so there is no sign extension here.
  pbwrite_int(m, key, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, 3))), 0);
  return 0;
}

// Accepts either form of a 64-bit value: a light userdata supplies the low word with the high word
// left at 0, and an 8-byte string supplies both.
int l_wmessage_int64(lua_State* L) {
  pbwmessage* m = checkWrite(L, 1);
  const char* key = luaL_checkstring(L, 2);
  uint32_t low = 0, high = 0;
  switch (lua_type(L, 3)) {
    case LUA_TLIGHTUSERDATA:
      low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, 3)));
      break;
    case LUA_TSTRING: {
      size_t len;
      const char* s = lua_tolstring(L, 3, &len);
      if (len != 8) return luaL_error(L, "Need an 8 length string for int64");
      readInt64String(s, &low, &high);
      break;
    }
    default:
      return luaL_error(L, "Need an int64 type");
  }
  pbwrite_int(m, key, low, high);
  return 0;
}

int l_wmessage_int52(lua_State* L) {
  pbwmessage* m = checkWrite(L, 1);
  const char* key = luaL_checkstring(L, 2);
  uint64_t v = static_cast<uint64_t>(checkInt64(L, 3, luaL_checknumber(L, 3), "int52"));
  pbwrite_int(m, key, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
  return 0;
}

int l_wmessage_uint52(lua_State* L) {
  pbwmessage* m = checkWrite(L, 1);
  const char* key = luaL_checkstring(L, 2);
  double d = luaL_checknumber(L, 3);
  // Negative numbers are refused before checkUInt64, which would otherwise wrap them into large
  // unsigned values.
  if (d < 0) return luaL_error(L, "negative number : %f passed to unsigned field", d);
  uint64_t v = checkUInt64(L, 3, d);
  pbwrite_int(m, key, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
  return 0;
}

int l_wmessage_buffer(lua_State* L) {
  Handle* h;
  pbwmessage* m = static_cast<pbwmessage*>(checkHandle(L, 1, kWriteMessage, &h));
  pbslice s;
  pbwrite_output(m, &s);
  // The range is filed under the top-level message even when a nested one is asked, because
  // closeWrite is called with the root and removes ranges by that owner.
  addRange(state(L), s.buffer, static_cast<size_t>(s.len), h->root ? h->root : m, LUA_NOREF);
  lua_pushlightuserdata(L, const_cast<char*>(s.buffer));
  lua_pushinteger(L, s.len);
  return 2;
}

// Returns a Lua string, so the result stays valid after the message is deleted, unlike the pointer
// from l_wmessage_buffer.
int l_wmessage_buffer_string(lua_State* L) {
  pbslice s;
  pbwrite_output(checkWrite(L, 1), &s);
  lua_pushlstring(L, s.buffer, static_cast<size_t>(s.len));
  return 1;
}

// ---- patterns and records ----

int letterSize(char c) {
  switch (c) {
    case 'b': case 'i': return 4;
    case 'p': return PB_POINTER_SIZE;
    case 'd': case 'u': case 'r': case 'x': return 8;
    case 's': case 'm': return PB_SLICE_SIZE;
    // Uppercase letters land here, as do unknown ones; packRecord and l_pattern_unpack reject
    // unknown lowercase letters themselves.
    default: return PB_ARRAY_SIZE;
  }
}

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
// strchr also finds the terminating zero of the set, hence the separate test for '\0'.
bool isSingle(char c) { return std::strchr("bipdurxsm", c) != nullptr && c != '\0'; }

size_t formatSize(const char* fmt) {
  size_t n = 0;
  for (const char* c = fmt; *c; ++c) n += static_cast<size_t>(letterSize(*c));
  return n;
}

int l_pattern_new(lua_State* L) {
  pbenv* env = checkEnv(L, 1);
  const char* type = luaL_checkstring(L, 2);
  const char* text = luaL_checkstring(L, 3);
  pbpattern* p = pbpattern_create(env, type, text, nullptr, 0);
  if (!p) return luaL_error(L, "create patten %s (%s) failed", type, text);
  addHandle(L, p, kPattern, nullptr, env);
  pushHandle(L, p);
  return 1;
}

int l_pattern_delete(lua_State* L) {
  if (lua_isnoneornil(L, 1)) return 0;
  state(L)->closePattern(checkPattern(L, 1));
  return 0;
}

int l_pattern_size(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(formatSize(luaL_checkstring(L, 1))));
  return 1;
}

// Slots that hold pointers (slices, arrays) must sit exactly where the format puts
// values of the same class; otherwise one side would read the other's bytes as a pointer,
// or array storage would be made where the pattern never releases it. The cells of an
// array must also be of the field's kind: texts for texts, reals for reals, integers for
// integers, or an address would be packed as a number and a number read as an address.
struct SlotSpan { size_t off, size; int cls; };

// The kinds are compared between a format letter and a pattern field in checkLayout; kNoCell marks
// a letter or field type that has no array cell.
enum CellKind { kNoCell, kIntegerCell, kRealCell, kSliceCell };

// Classes are 0 for plain numbers, 1 for slices and 2 for arrays. slotClass uses the same numbers
// for pattern fields, and the two must stay in step because checkLayout compares them directly.
int letterClass(char c) {
  if (c == 's' || c == 'm') return 1;
  return isLower(c) ? 0 : 2;
}

int slotClass(int ctype) {
  if (ctype == PB_CTYPE_SLICE) return 1;
  return ctype == PB_CTYPE_ARRAY || ctype == PB_CTYPE_PACKED ? 2 : 0;
}

// The kind of cell an array letter carries; kNoCell for letters that carry nothing.
int letterCellKind(char c) {
  switch (c) {
    case 'B': case 'I': case 'P': case 'D': case 'U': case 'X': return kIntegerCell;
    case 'R': return kRealCell;
    case 'S': case 'M': return kSliceCell;
    default: return kNoCell;
  }
}

int fieldCellKind(int ptype) {
  switch (ptype) {
    case PB_TYPE_DOUBLE: case PB_TYPE_FLOAT: return kRealCell;
    case PB_TYPE_STRING: case PB_TYPE_BYTES: case PB_TYPE_MESSAGE: return kSliceCell;
    case PB_TYPE_GROUP: return kNoCell;
    default: return kIntegerCell;
  }
}

// Walks the format with a running offset and compares each slot with the pattern fields it
// touches. Plain slots may overlap plain slots freely; as soon as either side is a slice or array,
// offset and class must agree exactly.
void checkLayout(lua_State* L, pbpattern* p, const char* fmt) {
  size_t off = 0;
  for (const char* c = fmt; *c; ++c) {
    SlotSpan x{off, static_cast<size_t>(letterSize(*c)), letterClass(*c)};
    off += x.size;
    // A plain letter needs no matching field, but a slice or array letter starts as unplaced and
    // must find one.
    bool placed = x.cls == 0;
    for (int i = 0; i < p->count; ++i) {
      const pbpattern_field& f = p->f[i];
      SlotSpan ps{static_cast<size_t>(f.offset), static_cast<size_t>(pbpattern_slot_size(f.ctype)), slotClass(f.ctype)};
      // This is the half-open overlap test: slots at 0 to 4 and 4 to 12 touch without overlapping.
      bool overlap = x.off < ps.off + ps.size && ps.off < x.off + x.size;
      if (!overlap || (!x.cls && !ps.cls)) continue;
      if (x.off != ps.off || x.cls != ps.cls) luaL_error(L, "format %s does not match the pattern's record layout", fmt);
      int kind = letterCellKind(*c);
      if (x.cls == 2 && kind != kNoCell && kind != fieldCellKind(f.ptype))
        luaL_error(L, "format %s: array %c does not suit field %d", fmt, *c, static_cast<int>(f.id));
      placed = true;
    }
    if (!placed) luaL_error(L, "format %s does not match the pattern's record layout", fmt);
  }
}

// The record must hold both the pattern's slots and the format's values.
char* newRecord(lua_State* L, pbpattern* p, const char* fmt, int sizeArg) {
  checkLayout(L, p, fmt);
  lua_Integer size = luaL_checkinteger(L, sizeArg);
  size_t need = pbpattern_record_size(p);
  size_t fsize = formatSize(fmt);
  if (fsize > need) need = fsize;
  if (size < 0 || size > kMaxRecord || static_cast<size_t>(size) < need)
    luaL_error(L, "record size %d does not hold the pattern's %d bytes", static_cast<int>(size), static_cast<int>(need));
  char* rec = static_cast<char*>(lua_newuserdata(L, static_cast<size_t>(size ? size : 1)));
  // Zeroed slots matter: the packers copy each array header out of the record before pushing into
  // it, so it must start empty, and fields that the format does not cover read as zero.
  std::memset(rec, 0, static_cast<size_t>(size));
  return rec;
}

// Accepts a string or a table {light userdata, length}, the form that pushValue makes for m. idx
// must be absolute, because the two values pushed below would shift a relative index. The stack is
// balanced again on return.
bool sliceFromLua(lua_State* L, int idx, pbslice* s) {
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t len;
    s->buffer = lua_tolstring(L, idx, &len);
    s->len = static_cast<int32_t>(len);
    return true;
  }
  if (lua_type(L, idx) == LUA_TTABLE) {
    lua_rawgeti(L, idx, 1);
    lua_rawgeti(L, idx, 2);
    bool ok = lua_type(L, -2) == LUA_TLIGHTUSERDATA && lua_type(L, -1) == LUA_TNUMBER;
    if (ok) {
      lua_Integer len = lua_tointeger(L, -1);
      // The same ownership check as for direct arguments; on a bad range it raises an error
      // instead of returning false.
      s->buffer = checkPointerRange(L, idx, lua_touserdata(L, -2), len);
      s->len = static_cast<int32_t>(len);
    }
    lua_pop(L, 2);
    return ok;
  }
  return false;
}

// One value for letter c from the Lua value at idx into v (64-bit cell); errors only when !fill.
void valueFromLua(lua_State* L, int idx, char c, pbvalue* v) {
  std::memset(v, 0, sizeof *v);
  switch (c) {
    case 'b': case 'B': v->i.low = lua_toboolean(L, idx) ? 1 : 0; break;
    case 'i': case 'I': {
      int32_t x = static_cast<int32_t>(static_cast<uint32_t>(luaL_checkinteger(L, idx)));
      v->i.low = static_cast<uint32_t>(x);
      if (c == 'I' && x < 0) v->i.high = 0xffffffffu;
      break;
    }
    case 'p': case 'P':
      // nil counts as a null pointer, since lua_touserdata returns null for it.
      if (lua_type(L, idx) != LUA_TLIGHTUSERDATA && !lua_isnil(L, idx))
        luaL_error(L, "Need a lightuserdata for format %c", c);
      v->p = lua_touserdata(L, idx);
      break;
    case 'd': case 'D': {
      uint64_t x = static_cast<uint64_t>(checkInt64(L, idx, luaL_checknumber(L, idx), "format d"));
      v->i.low = static_cast<uint32_t>(x);
      v->i.high = static_cast<uint32_t>(x >> 32);
      break;
    }
    case 'u': case 'U': {
      uint64_t x = checkUInt64(L, idx, luaL_checknumber(L, idx));
      v->i.low = static_cast<uint32_t>(x);
      v->i.high = static_cast<uint32_t>(x >> 32);
      break;
    }
    case 'r': case 'R': v->real = luaL_checknumber(L, idx); break;
    case 'x': case 'X': {
      size_t len;
      const char* s = luaL_checklstring(L, idx, &len);
      if (len != 8) luaL_error(L, "Need an 8 length string for format %c", c);
      readInt64String(s, &v->i.low, &v->i.high);
      break;
    }
    case 's': case 'S': {
      size_t len;
      v->s.buffer = luaL_checklstring(L, idx, &len);
      v->s.len = static_cast<int32_t>(len);
      break;
    }
    case 'm': case 'M':
      if (!sliceFromLua(L, idx, &v->s)) luaL_error(L, "Need a string or {userdata, length} for format %c", c);
      break;
    default: break;
  }
}

// Two passes over the values: the first only checks them (and may raise), the second
// fills the record, so an error never leaves array storage behind.
void packRecord(lua_State* L, const char* fmt, char* rec, bool fill) {
  int anchor = 0;
  size_t off = 0;
  // Arguments 1 to 3 are the pattern, the format and the record size; the values follow in format
  // order.
  int arg = 4;
  for (const char* c = fmt; *c; ++c, ++arg) {
    int size = letterSize(*c);
    if (isLower(*c)) {
      if (!isSingle(*c)) luaL_error(L, "unknown format %c", *c);
      pbvalue v;
      valueFromLua(L, arg, *c, &v);
      if (fill) {
        char* slot = rec + off;
        switch (*c) {
          case 'b': case 'i': std::memcpy(slot, &v.i.low, 4); break;
          case 'p': std::memcpy(slot, &v.p, PB_POINTER_SIZE); break;
          case 'r': std::memcpy(slot, &v.real, 8); break;
          case 's': case 'm': std::memcpy(slot, &v.s, PB_SLICE_SIZE); break;
          default: std::memcpy(slot, &v.i.low, 4); std::memcpy(slot + 4, &v.i.high, 4); break;
        }
      }
    } else {
      // The test is repeated in the filling pass, but the checking pass has already raised for a
      // wrong type by then.
      if (lua_type(L, arg) != LUA_TTABLE) luaL_error(L, "need table for array type");
      char elem = static_cast<char>(*c + ('a' - 'A'));
      bool known = *c >= 'A' && *c <= 'Z' && isSingle(elem);
      pbarray a;
      // The header is copied out, grown by the pushes and copied back after the loop. Leaving out
      // the copy back would lose the storage that pbarray_push attached.
      if (fill) std::memcpy(&a, rec + off, sizeof a);
      size_t n = lua_objlen(L, arg);
      for (size_t i = 1; known && i <= n; ++i) {
        lua_rawgeti(L, arg, static_cast<int>(i));
        // This must be decided before valueFromLua, which turns a number on the stack into a
        // string in place and so hides its original type. The table still holds the number, so the
        // new string has no other owner.
        bool converted = *c == 'S' && lua_type(L, -1) == LUA_TNUMBER;
        pbvalue v;
        // An absolute index is passed because sliceFromLua pushes values of its own while reading
        // the element.
        valueFromLua(L, lua_gettop(L), *c, &v);
        if (fill) pbarray_push(&a, &v);
        if (fill && converted) {
          // A number made into text lives only on the stack: keep it until the bytes are packed.
          if (!anchor) {
            lua_newtable(L);
            // The anchor table goes below the current element, so the pop at the end of the round
            // removes the element and leaves the table.
            lua_insert(L, -2);
            anchor = lua_gettop(L) - 1;
          }
          lua_pushvalue(L, -1);
          lua_rawseti(L, anchor, static_cast<int>(lua_objlen(L, anchor)) + 1);
        }
        lua_pop(L, 1);
      }
      if (fill) std::memcpy(rec + off, &a, sizeof a);
    }
    off += static_cast<size_t>(size);
  }
}

// Packs script values into bytes in three steps: check and fill the record, let the codec encode
// it into a growing buffer, then copy the result into a Lua string. Array storage is released on
// both the success and the too-large path.
int l_pattern_pack(lua_State* L) {
  pbpattern* p = checkPattern(L, 1);
  const char* fmt = luaL_checkstring(L, 2);
  int nvalues = static_cast<int>(std::strlen(fmt));
  // Padding with nil fixes the position of the record above the values; otherwise a missing value
  // would be read from the record's own stack slot.
  if (lua_gettop(L) < 3 + nvalues) lua_settop(L, 3 + nvalues);  // missing values read as nil
  char* rec = newRecord(L, p, fmt, 3);  // pushed above the values
  packRecord(L, fmt, rec, false);
  packRecord(L, fmt, rec, true);
  size_t room = 128;
  for (;;) {
    char* buf = static_cast<char*>(lua_newuserdata(L, room));
    pbslice s{buf, static_cast<int32_t>(room)};
    // The codec reports a failure to fit as a negative result, and the buffer is doubled for
    // another try from the same record. A 300-byte result takes the sizes 128, 256 and 512.
    if (pbpattern_pack(p, rec, &s) >= 0) {
      lua_pushlstring(L, buf, static_cast<size_t>(s.len));
      break;
    }
    lua_pop(L, 1);
    if (room > (1u << 30)) {
      pbpattern_free_arrays(p, rec);
      return luaL_error(L, "pattern pack output too large");
    }
    room *= 2;
  }
  pbpattern_free_arrays(p, rec);
  return 1;
}

void pushSlice(lua_State* L, const pbslice& s) { lua_pushlstring(L, s.buffer ? s.buffer : "", s.buffer ? static_cast<size_t>(s.len) : 0); }

// The reverse of valueFromLua: pushes exactly one Lua value for each cell, nil for an unknown
// letter, so the result count in l_pattern_unpack stays equal to the format length.
void pushValue(lua_State* L, char c, const pbvalue& v) {
  switch (c) {
    case 'b': case 'B': lua_pushboolean(L, v.i.low != 0); break;
    case 'i': case 'I': lua_pushinteger(L, static_cast<int32_t>(v.i.low)); break;
    case 'p': case 'P': lua_pushlightuserdata(L, v.p); break;
    case 'd': case 'D':
      lua_pushnumber(L, static_cast<double>(static_cast<int64_t>((static_cast<uint64_t>(v.i.high) << 32) | v.i.low)));
      break;
    case 'u': case 'U': lua_pushnumber(L, static_cast<double>((static_cast<uint64_t>(v.i.high) << 32) | v.i.low)); break;
    case 'r': case 'R': lua_pushnumber(L, v.real); break;
    case 'x': case 'X': pushInt64String(L, v.i.low, v.i.high); break;
    case 's': case 'S': pushSlice(L, v.s); break;
    // The script gets a pointer into the input, not a copy, which is why l_pattern_unpack pins
    // string and userdata inputs for these letters.
    case 'm': case 'M':
      lua_createtable(L, 2, 0);
      lua_pushlightuserdata(L, const_cast<char*>(v.s.buffer));
      lua_rawseti(L, -2, 1);
      lua_pushinteger(L, v.s.len);
      lua_rawseti(L, -2, 2);
      break;
    default: lua_pushnil(L); break;
  }
}

// Decodes bytes into a record, then returns one value per format letter: a single value for a
// lowercase letter, a table for an uppercase one. A codec failure returns no values.
int l_pattern_unpack(lua_State* L) {
  pbpattern* p = checkPattern(L, 1);
  const char* fmt = luaL_checkstring(L, 2);
  luaL_checkinteger(L, 3);
  pbslice bytes;
  if (!getBytes(L, 4, &bytes)) return luaL_error(L, "Need a userdata");
  // Unknown letters are refused before unpacking, while there is no array storage to release.
  for (const char* c = fmt; *c; ++c)
    if (isLower(*c) && !isSingle(*c)) return luaL_error(L, "unknown format %c", *c);
  char* rec = newRecord(L, p, fmt, 3);
  if (pbpattern_unpack(p, bytes, rec) < 0) {
    pbenv* env = pbpattern_env(p);
    if (pbenv_error_is_limit(env)) cc::log("protobuf.c: _pattern_unpack of %d bytes refused: %s", bytes.len, env->error);
    return 0;
  }
  bool slices = std::strpbrk(fmt, "mM") != nullptr;
  // A light userdata argument already passed the range check in getBytes and has an owner, so
  // pinning is for strings and full userdata. With no bytes there is nothing to point into.
  if (slices && lua_type(L, 4) != LUA_TLIGHTUSERDATA && bytes.len > 0)
    pinInput(L, 4, bytes.buffer, static_cast<size_t>(bytes.len));
  int n = static_cast<int>(std::strlen(fmt));
  // The results stay on the stack together until the return, so room is reserved for n of them
  // plus 3 working slots for nested tables.
  if (!lua_checkstack(L, n + 3)) {
    pbpattern_free_arrays(p, rec);
    return luaL_error(L, "format too long");
  }
  size_t off = 0;
  for (const char* c = fmt; *c; ++c) {
    char* slot = rec + off;
    pbvalue v;
    std::memset(&v, 0, sizeof v);
    if (isLower(*c)) {
      switch (*c) {
        case 'b': case 'i': std::memcpy(&v.i.low, slot, 4); break;
        case 'p': std::memcpy(&v.p, slot, PB_POINTER_SIZE); break;
        case 'r': std::memcpy(&v.real, slot, 8); break;
        case 's': case 'm': std::memcpy(&v.s, slot, PB_SLICE_SIZE); break;
        default: std::memcpy(&v.i.low, slot, 4); std::memcpy(&v.i.high, slot + 4, 4); break;
      }
      pushValue(L, *c, v);
    } else {
      pbarray a;
      std::memcpy(&a, slot, sizeof a);
      char elem = static_cast<char>(*c + ('a' - 'A'));
      bool known = *c >= 'A' && *c <= 'Z' && isSingle(elem);
      int count = known ? pbarray_count(&a) : 0;
      lua_createtable(L, count, 0);
      for (int i = 0; i < count; ++i) {
        pushValue(L, *c, *pbarray_at(&a, i));
        lua_rawseti(L, -2, i + 1);
      }
    }
    off += static_cast<size_t>(letterSize(*c));
  }
  // Elements were converted into Lua values above, so the arrays can go. Slices still point into
  // the input bytes and are unaffected.
  pbpattern_free_arrays(p, rec);
  return n;
}

// ---- callback decoding into Lua tables ----

struct DecodeContext {
  lua_State* L;
  int callback, result, cache;
  bool failed;
};

// Converts one decoded field and stores it in the result table under its name. Returning 0
// continues the decode and 1 stops it; with failed set, the error value is left on top of the
// stack for l_decode to raise.
int decodeField(void* ud, int kind, const char* type, const pbvalue* v, int id, const char* name) {
  DecodeContext* ctx = static_cast<DecodeContext*>(ud);
  lua_State* L = ctx->L;
  // A field without a name has no key to be stored under, so it is skipped and decoding continues.
  if (!name) return 0;
  // The low seven bits select the kind; the PB_KIND_REPEATED flag is tested separately further
  // down.
  switch (kind & 127) {
    case PB_KIND_INTEGER: lua_pushinteger(L, static_cast<int32_t>(v->i.low)); break;
    case PB_KIND_REAL: lua_pushnumber(L, v->real); break;
    case PB_KIND_BOOLEAN: lua_pushboolean(L, v->i.low != 0); break;
    case PB_KIND_ENUM:
      // An enum number without a name becomes nil. In a repeated field the nil is stored past the
      // end and leaves the list's length unchanged.
      if (v->e.name) lua_pushstring(L, v->e.name);
      else lua_pushnil(L);
      break;
    case PB_KIND_STRING: case PB_KIND_BYTES: lua_pushlstring(L, v->s.buffer, static_cast<size_t>(v->s.len)); break;
    case PB_KIND_MESSAGE:
      // The script callback is called with the type name and the nested bytes, and its single
      // result becomes the field's value. The callback usually runs `_decode` again, which is what
      // decodeDepth counts.
      lua_pushvalue(L, ctx->callback);
      lua_pushstring(L, type);
      lua_pushlstring(L, v->s.buffer, static_cast<size_t>(v->s.len));
      // A script error is carried out of the decoder and raised once the decoder has cleaned up.
      if (lua_pcall(L, 2, 1, 0) != 0) {
        ctx->failed = true;
        return 1;
      }
      break;
    case PB_KIND_FIXED64: pushInt64String(L, v->i.low, v->i.high); break;
    case PB_KIND_FIXED32: lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(v->i.low))); break;
    case PB_KIND_INT64:
      lua_pushnumber(L, static_cast<double>(static_cast<int64_t>((static_cast<uint64_t>(v->i.high) << 32) | v->i.low)));
      break;
    case PB_KIND_UINT: lua_pushnumber(L, static_cast<double>((static_cast<uint64_t>(v->i.high) << 32) | v->i.low)); break;
    default:
      lua_pushfstring(L, "Unknown type %s", type);
      ctx->failed = true;
      return 1;
  }
  if (kind & PB_KIND_REPEATED) {
    if (lua_isnil(L, ctx->cache)) {
      // Made at the first list only: most messages, and every empty one, need none.
      lua_newtable(L);
      lua_replace(L, ctx->cache);
    }
    // The cache maps a field id to its list table. The first element creates the list and stores
    // it both in the result and in the cache; later elements find it by id and append.
    lua_rawgeti(L, ctx->cache, id);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushstring(L, name);
      lua_pushvalue(L, -2);
      lua_rawset(L, ctx->result);
      lua_pushvalue(L, -1);
      lua_rawseti(L, ctx->cache, id);
    }
    // Puts the list below the value, so that rawseti consumes the value, and the list is then
    // popped.
    lua_insert(L, -2);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
  } else {
    // Raw sets: a metamethod of the script's table must not raise through the decoder.
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, ctx->result);
  }
  return 0;
}

// Counts one decode level for the lifetime of the scope, so that early exits also restore the
// depth.
struct DepthScope {
  explicit DepthScope(ModuleState* s) : st(s) { ++st->decodeDepth; }
  ~DepthScope() { --st->decodeDepth; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  ModuleState* st;
};

// Decodes one message level into the table at argument 3. Nested levels arrive through the script
// callback as new calls on the same state, so they share one element count and one refused flag
// with the outermost call.
int l_decode(lua_State* L) {
  pbenv* env = checkEnv(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  luaL_checktype(L, 3, LUA_TTABLE);
  const char* type = luaL_checkstring(L, 4);
  pbslice bytes;
  checkBytes(L, 5, &bytes);
  ModuleState* st = state(L);
  // Level 0 is the outermost message: the same levels as the read message accepts.
  if (st->decodeDepth > PB_MAX_DEPTH) return luaL_error(L, "protobuf.c: messages nested too deeply");
  // Both are reset by the outermost call alone; resetting them in a nested call would let a deep
  // tree start its element budget afresh at each level.
  if (st->decodeDepth == 0) {
    st->decodeElements = 0;
    st->decodeRefused = false;
  } else if (st->decodeRefused) {
    // A callback that went on after its nested decode was refused: the tree is refused already.
    pbenv_set_error(env, st->decodeRefusal);
    lua_pushboolean(L, 0);
    return 1;
  }
  DecodeContext ctx{L, 0, 0, 0, false};
  lua_pushvalue(L, 2);
  // Positions are taken from the current top rather than fixed, because checkBytes may have pushed
  // a pinned value.
  ctx.callback = lua_gettop(L);
  lua_pushvalue(L, 3);
  ctx.result = lua_gettop(L);
  lua_pushnil(L);
  // This slot starts as nil and is replaced in place by decodeField when the first repeated field
  // arrives.
  ctx.cache = lua_gettop(L);
  int r;
  {
    DepthScope depth(st);
    r = pbdecode_message_counted(env, type, bytes, decodeField, &ctx, &st->decodeElements);
  }
  // Nested calls return before their callers, so the innermost refused level logs and sets the
  // flag; the outer levels see the flag and stay silent.
  if (r < 0 && !st->decodeRefused && pbenv_error_is_limit(env)) {
    st->decodeRefused = true;
    st->decodeRefusal = env->error;
    cc::log("protobuf.c: _decode of %s (%d bytes) refused: %s", type, bytes.len, env->error);
  }
  // The error value that decodeField left on top is raised here, after the codec has returned and
  // the depth has been restored.
  if (ctx.failed) return lua_error(L);
  // An outer decode whose nested one was refused fails too, whatever its callback returned.
  lua_pushboolean(L, r >= 0 && !st->decodeRefused);
  return 1;
}

// ---- collection holders ----

const char* const kHolderMeta = "protobuf.c.holder";

// Full userdata that closes a set of patterns, read messages and optionally an environment when
// Lua collects it. It holds one reference on the module state; a null st marks it as finalized.
struct pbholder {
  ModuleState* st;
  pbenv* env;
  int npatterns, cappatterns;
  pbpattern** patterns;
  int nreads, capreads;
  pbrmessage** reads;
};

int l_gc_finalize(lua_State* L) {
  pbholder* h = static_cast<pbholder*>(luaL_checkudata(L, 1, kHolderMeta));
  // A second run finds st cleared and does nothing, which matters because a script can reach
  // `__gc` through the metatable.
  if (!h->st) return 0;
  // Patterns and messages go before the environment they were built on. Items that a script has
  // deleted meanwhile are no longer in handles, so the close calls skip them.
  for (int i = 0; i < h->npatterns; ++i) h->st->closePattern(h->patterns[i]);
  for (int i = 0; i < h->nreads; ++i) h->st->closeRead(h->reads[i]);
  std::free(h->patterns);
  std::free(h->reads);
  if (h->env) h->st->closeEnv(h->env);
  releaseState(h->st);
  h->st = nullptr;
  return 0;
}

// Makes a holder. With an environment argument the holder also closes that environment on
// collection; without one it closes just what was added to it.
int l_gc(lua_State* L) {
  pbenv* env = lua_isnoneornil(L, 1) ? nullptr : checkEnv(L, 1);
  pbholder* h = static_cast<pbholder*>(lua_newuserdata(L, sizeof(pbholder)));
  std::memset(h, 0, sizeof *h);
  h->env = env;
  h->cappatterns = h->capreads = 4;
  h->patterns = static_cast<pbpattern**>(std::malloc(sizeof(pbpattern*) * 4));
  h->reads = static_cast<pbrmessage**>(std::malloc(sizeof(pbrmessage*) * 4));
  if (!h->patterns || !h->reads) std::abort();
  h->st = state(L);
  ++h->st->refs;
  luaL_getmetatable(L, kHolderMeta);
  // The metatable is set last, so the finalizer cannot meet a holder whose lists and state are not
  // yet filled in.
  lua_setmetatable(L, -2);
  return 1;
}

template <typename T>
void holderAppend(T**& list, int& n, int& cap, T* item) {
  // The capacity doubles from the 4 that l_gc sets: the fifth item makes it 8. It must not start
  // at 0, as doubling would then keep it there.
  if (n == cap) {
    cap *= 2;
    list = static_cast<T**>(std::realloc(list, sizeof(T*) * static_cast<size_t>(cap)));
    if (!list) std::abort();
  }
  list[n++] = item;
}

int l_add_pattern(lua_State* L) {
  pbholder* h = static_cast<pbholder*>(luaL_checkudata(L, 1, kHolderMeta));
  pbpattern* p = checkPattern(L, 2);
  // On a finalized holder the lists are already freed, so the item is ignored.
  if (h->st) holderAppend(h->patterns, h->npatterns, h->cappatterns, p);
  return 0;
}

int l_add_rmessage(lua_State* L) {
  pbholder* h = static_cast<pbholder*>(luaL_checkudata(L, 1, kHolderMeta));
  pbrmessage* m = checkRead(L, 2);
  if (h->st) holderAppend(h->reads, h->nreads, h->capreads, m);
  return 0;
}

// Finalizer of the module's userdata. It drops the module's own reference; the state lives on
// while holders still count on it.
int l_state_gc(lua_State* L) {
  ModuleState** st = static_cast<ModuleState**>(lua_touserdata(L, 1));
  if (*st) releaseState(*st);
  *st = nullptr;
  return 0;
}

// Every function runs as a module call under way (see ModuleState::busy).
template <lua_CFunction F>
int guarded(lua_State* L) {
  // The scope is opened before the function checks its arguments, so a pointer it obtains stays
  // allocated until it returns, even if script code deletes the handle in between.
  BusyScope scope(state(L));
  return F(L);
}

const luaL_Reg kFunctions[] = {
    {"_env_new", guarded<l_env_new>},
    {"_env_register", guarded<l_env_register>},
    {"_env_type", guarded<l_env_type>},
    {"_rmessage_new", guarded<l_rmessage_new>},
    {"_rmessage_delete", guarded<l_rmessage_delete>},
    {"_rmessage_integer", guarded<l_rmessage_integer>},
    {"_rmessage_int32", guarded<l_rmessage_int32>},
    {"_rmessage_int64", guarded<l_rmessage_int64>},
    {"_rmessage_int52", guarded<l_rmessage_int52>},
    {"_rmessage_uint52", guarded<l_rmessage_uint52>},
    {"_rmessage_real", guarded<l_rmessage_real>},
    {"_rmessage_string", guarded<l_rmessage_string>},
    {"_rmessage_message", guarded<l_rmessage_message>},
    {"_rmessage_size", guarded<l_rmessage_size>},
    {"_wmessage_new", guarded<l_wmessage_new>},
    {"_wmessage_delete", guarded<l_wmessage_delete>},
    {"_wmessage_integer", guarded<l_wmessage_integer>},
    {"_wmessage_real", guarded<l_wmessage_real>},
    {"_wmessage_string", guarded<l_wmessage_string>},
    {"_wmessage_message", guarded<l_wmessage_message>},
    {"_wmessage_int32", guarded<l_wmessage_int32>},
    {"_wmessage_int64", guarded<l_wmessage_int64>},
    {"_wmessage_int52", guarded<l_wmessage_int52>},
    {"_wmessage_uint52", guarded<l_wmessage_uint52>},
    {"_wmessage_buffer", guarded<l_wmessage_buffer>},
    {"_wmessage_buffer_string", guarded<l_wmessage_buffer_string>},
    {"_pattern_new", guarded<l_pattern_new>},
    {"_pattern_delete", guarded<l_pattern_delete>},
    {"_pattern_size", guarded<l_pattern_size>},
    {"_pattern_unpack", guarded<l_pattern_unpack>},
    {"_pattern_pack", guarded<l_pattern_pack>},
    {"_last_error", guarded<l_last_error>},
    {"_decode", guarded<l_decode>},
    {"_gc", guarded<l_gc>},
    {"_add_pattern", guarded<l_add_pattern>},
    {"_add_rmessage", guarded<l_add_rmessage>},
    {"_env_enum_id", guarded<l_env_enum_id>},
    {nullptr, nullptr},
};

}  // namespace

// Creates one ModuleState for this Lua state, wraps it in a userdata with a finalizer, and
// attaches that userdata to the module's functions.
int register_protobuf_c_module(lua_State* L) {
  ModuleState** slot = static_cast<ModuleState**>(lua_newuserdata(L, sizeof(ModuleState*)));
  *slot = new ModuleState();
  lua_newtable(L);
  lua_pushcfunction(L, l_state_gc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  int stateIdx = lua_gettop(L);

  luaL_newmetatable(L, kHolderMeta);
  // The finalizer closure also refers to the state userdata, which keeps it reachable as long as
  // the holder metatable is.
  lua_pushvalue(L, stateIdx);
  lua_pushcclosure(L, l_gc_finalize, 1);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);

  // luaL_openlib treats the dot as nesting, so the functions appear as field c of the global table
  // protobuf. It pops the userdata and leaves the library table on top as the return value.
  luaL_openlib(L, "protobuf.c", kFunctions, 1);  // the state userdata becomes every function's upvalue
  return 1;
}
