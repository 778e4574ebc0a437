// Patterns: records packed into and unpacked from the wire format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "all_types.pb.h"
#include "modules/pb/internal/pb_internal.h"
#include "pb_test_util.h"

using namespace pbtest;

namespace {
struct PatternDeleter {
  void operator()(pbpattern* p) const { pbpattern_destroy(p); }
};
using Pattern = std::unique_ptr<pbpattern, PatternDeleter>;

// No offsets are passed, so a text that names fields has to start with "@", which makes the
// pattern lay out the record itself.
Pattern make(pbenv* env, const char* type, const char* text) {
  return Pattern(pbpattern_create(env, type, text, nullptr, 0));
}

// The slice length goes in as the room available and comes back as the bytes written. The result
// is hex text such as "28 96 01", or "<no room>" when packing reports a negative value.
std::string pack(pbpattern* p, const void* record, size_t room = 256) {
  std::string out(room, '\0');
  pbslice s{out.data(), static_cast<int32_t>(room)};
  int left = pbpattern_pack(p, record, &s);
  if (left < 0) return "<no room>";
  out.resize(s.len);
  return toHex(out);
}
}  // namespace

TEST(PbPattern, AtFormPlacesSlotsBackToBack) {
  Env env = envWith({"all_types"});
  Pattern p = make(env.get(), "test.AllTypes", "@f_int32 %d f_string %s r_int32 %a f_double %F");
  ASSERT_NE(p, nullptr);
  // By the offsets noted below, a slice takes 16 bytes and an array 64, so the record is 84 + 8 =
  // 92 bytes with no padding.
  EXPECT_EQ(pbpattern_record_size(p.get()), static_cast<size_t>(4 + PB_SLICE_SIZE + PB_ARRAY_SIZE + 8));
  // Sorted by number: f_double(1) at 84, f_int32(5) at 0, f_string(9) at 4, r_int32(21) at 20.
  EXPECT_EQ(p->f[0].id, 1);
  EXPECT_EQ(p->f[0].offset, 4 + PB_SLICE_SIZE + PB_ARRAY_SIZE);
  EXPECT_EQ(p->f[1].offset, 0);
  EXPECT_EQ(p->f[2].offset, 4);
  EXPECT_EQ(p->f[3].ctype, PB_CTYPE_ARRAY);
  Pattern packed = make(env.get(), "test.AllTypes", "@p_int32 %a");
  EXPECT_EQ(packed->f[0].ctype, PB_CTYPE_PACKED);
}

TEST(PbPattern, CreationErrors) {
  Env env = envWith({"all_types"});
  struct Row { const char* type; const char* text; const char* error; };
  // The last two rows have no "@" and no offsets. "nope" still reports the unknown field, so the
  // field lookup comes before the offset check.
  const Row rows[] = {
      {"test.Nope", "@a %d", "Pattern new can't find proto"},
      {"test.AllTypes", "@nope %d", "Pattern @new query none exist field"},
      {"test.AllTypes", "@f_int32 %q", "Pattern @new use an invalid ctype"},
      {"test.AllTypes", "@f_int32 %a", "Pattern @new ctype check error"},
      {"test.AllTypes", "@f_string %d", "Pattern @new ctype check error"},
      {"test.AllTypes", "@f_double %d", "Pattern @new ctype check error"},
      {"test.AllTypes", "@f_enum %b", "Pattern @new ctype check error"},
      {"test.AllTypes", "@r_int32 %d", "Pattern @new ctype check error"},
      {"test.AllTypes", "f_int32 %d", "Pattern new missing offset"},
      {"test.AllTypes", "nope %d", "Pattern new query none exist field"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(pbpattern_create(env.get(), r.type, r.text, nullptr, 0), nullptr) << r.text;
    // Reading the text also clears it, so no row can pass on what the one before left behind.
    EXPECT_STREQ(pbenv_error_text(env.get()), r.error) << r.text;
  }
  // Texts that do not end right after a slot type give a pattern without fields.
  for (const char* text : {"@f_int32 %d ", "@f_int32 %d f_string", ""}) {
    Pattern p = make(env.get(), "test.AllTypes", text);
    ASSERT_NE(p, nullptr) << text;
    EXPECT_EQ(p->count, 0) << text;
    char rec[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(pack(p.get(), rec), "");
    EXPECT_EQ(pbpattern_unpack(p.get(), slice(hex("28 01")), rec), 0);
  }
  // Offsets follow the order of the text: f_int32 is read at byte 8, which is rec[2], and f_sint32
  // at byte 0, where the zero is its default and is left out.
  int offsets[] = {8, 0};
  Pattern explicitOffsets(pbpattern_create(env.get(), "test.AllTypes", "f_int32 %d f_sint32 %d", offsets, 2));
  ASSERT_NE(explicitOffsets, nullptr);
  int32_t rec[3] = {0, 0, 0};
  rec[2] = 150;
  EXPECT_EQ(pack(explicitOffsets.get(), rec), "28 96 01");
}

TEST(PbPattern, PackingRows) {
  Env env = envWith({"all_types"});
  struct Row { const char* name; const char* text; std::string record; const char* bytes; };
  auto i32 = [](int32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
  auto i16 = [](int16_t v) { return std::string(reinterpret_cast<char*>(&v), 2); };
  // Tags are the field number times 8 plus the wire type: 40 * 8 = 320 gives C0 02. The sint32 row
  // zigzags -1 to 1, while -1 in an int64 field is extended to 64 bits and takes ten varint bytes.
  const Row rows[] = {
      {"optional int32 at its default is left out", "@f_int32 %d", i32(0), ""},
      {"required int32 at zero is written", "@req %d", i32(0), "C0 02 00"},
      {"int32 150", "@f_int32 %d", i32(150), "28 96 01"},
      {"int16 slot 300", "@f_int32 %h", i16(300), "28 AC 02"},
      {"sint32 slot", "@f_sint32 %d", i32(-1), "88 01 01"},
      {"int64 from a 32-bit slot keeps its sign", "@f_int64 %d", i32(-1), "18 FF FF FF FF FF FF FF FF FF 01"},
      {"bool byte", "@f_bool %b", std::string(1, '\1'), "40 01"},
      {"enum default BLUE left out", "@d_enum %d", i32(2), ""},
      {"enum non-default", "@d_enum %d", i32(1), "D8 02 01"},
  };
  for (const Row& r : rows) {
    Pattern p = make(env.get(), "test.AllTypes", r.text);
    ASSERT_NE(p, nullptr) << r.name;
    EXPECT_EQ(pack(p.get(), r.record.data()), r.bytes) << r.name;
  }
  // An empty text unpacked at the very end of the input is compared by length, not read.
  Pattern d = make(env.get(), "test.AllTypes", "@d_string %s");
  char slot[PB_SLICE_SIZE];
  ExactBytes empty(hex("D2 02 00"));
  ASSERT_EQ(pbpattern_unpack(d.get(), empty.slice(), slot), 0);
  // The field's default is "hello", so an empty text is not the default and is written: D2 02 is
  // field 42 with wire type 2, 00 the length.
  EXPECT_EQ(pack(d.get(), slot), "D2 02 00");
  Pattern p = make(env.get(), "test.AllTypes", "@f_int32 %d");
  int32_t v = 300;
  // 300 takes a tag byte and two varint bytes, one more than the room given.
  EXPECT_EQ(pack(p.get(), &v, 2), "<no room>");
}

TEST(PbPattern, ArraysAndStringsRoundTripThroughLibprotobuf) {
  int base = pbmem_count();
  {
    Env env = envWith({"all_types"});
    Pattern p = make(env.get(), "test.AllTypes",
                     "@f_string %s r_string %a p_int32 %a p_double %a r_inner %a f_float %f d_int32 %d");
    ASSERT_NE(p, nullptr);
    std::vector<char> rec(pbpattern_record_size(p.get()) + 3);  // deliberately unaligned start
    char* r = rec.data() + 3;
    std::memset(r, 0, pbpattern_record_size(p.get()));
    pbslice s{"text", 4};
    // p->f is sorted by field number, not by the order of the text, so slots are told apart by id.
    for (int i = 0; i < p->count; ++i) {
      char* slot = r + p->f[i].offset;
      pbarray a{};
      if (p->f[i].ctype == PB_CTYPE_ARRAY || p->f[i].ctype == PB_CTYPE_PACKED) std::memcpy(&a, slot, sizeof a);
      switch (p->f[i].id) {
        case 2: { float f = 0.75f; std::memcpy(slot, &f, 4); break; }
        case 9: std::memcpy(slot, &s, sizeof s); break;
        case 22: pbarray_append_slice(&a, pbslice{"x", 1}); pbarray_append_slice(&a, pbslice{"yz", 2}); break;
        // Inner messages are stored already encoded: 08 05 is field 1 with value 5, read back
        // below as a().
        case 23: pbarray_append_slice(&a, pbslice{"\x08\x05", 2}); break;
        case 31: for (int k = 0; k < 60; ++k) pbarray_append_int(&a, 100000 + k, 0); break;
        case 34: pbarray_append_real(&a, 0.5); pbarray_append_real(&a, -2); break;
        // 42 is the field's default, so packing leaves it out and has_d_int32 is false below.
        case 41: { int32_t d = 42; std::memcpy(slot, &d, 4); break; }
      }
      // The appends changed only the local copy, taken because the slot may be unaligned; without
      // this the record would keep its empty array.
      if (p->f[i].ctype == PB_CTYPE_ARRAY || p->f[i].ctype == PB_CTYPE_PACKED) std::memcpy(slot, &a, sizeof a);
    }
    std::string out(1024, '\0');
    pbslice o{out.data(), 1024};
    ASSERT_GE(pbpattern_pack(p.get(), r, &o), 0);
    out.resize(o.len);
    // The record is overwritten below, so its arrays must go first or their memory would be lost.
    pbpattern_free_arrays(p.get(), r);

    test::AllTypes m;
    // The partial calls are needed because the required field req is never packed.
    ASSERT_TRUE(m.ParsePartialFromString(out));
    EXPECT_EQ(m.f_string(), "text");
    EXPECT_EQ(m.f_float(), 0.75f);
    ASSERT_EQ(m.r_string_size(), 2);
    EXPECT_EQ(m.r_string(1), "yz");
    ASSERT_EQ(m.p_int32_size(), 60);  // three bytes each: the length moved to two bytes
    EXPECT_EQ(m.p_int32(59), 100059);
    ASSERT_EQ(m.p_double_size(), 2);
    EXPECT_EQ(m.p_double(1), -2);
    ASSERT_EQ(m.r_inner_size(), 1);
    EXPECT_EQ(m.r_inner(0).a(), 5);
    EXPECT_FALSE(m.has_d_int32());

    // And back: unpack what libprotobuf serializes.
    std::string wire = m.SerializePartialAsString();
    ExactBytes eb(wire);
    // Garbage in the record shows that unpacking does not rely on old contents, and that fields
    // absent from the input get their slots set too.
    std::memset(r, 0x5a, pbpattern_record_size(p.get()));
    ASSERT_EQ(pbpattern_unpack(p.get(), eb.slice(), r), 0);
    for (int i = 0; i < p->count; ++i) {
      char* slot = r + p->f[i].offset;
      pbarray a{};
      if (p->f[i].ctype == PB_CTYPE_ARRAY || p->f[i].ctype == PB_CTYPE_PACKED) std::memcpy(&a, slot, sizeof a);
      pbslice sl{};
      if (p->f[i].ctype == PB_CTYPE_SLICE) std::memcpy(&sl, slot, sizeof sl);
      switch (p->f[i].id) {
        case 2: { float f; std::memcpy(&f, slot, 4); EXPECT_EQ(f, 0.75f); break; }
        case 9: EXPECT_EQ(std::string(sl.buffer, sl.len), "text"); break;
        case 22: EXPECT_EQ(pbarray_count(&a), 2); EXPECT_EQ(pbarray_slice(&a, 1)->len, 2); break;
        case 31: EXPECT_EQ(pbarray_count(&a), 60); EXPECT_EQ(pbarray_int(&a, 59, nullptr), 100059u); break;
        case 34: EXPECT_EQ(pbarray_real(&a, 1), -2); break;
        case 41: { int32_t d; std::memcpy(&d, slot, 4); EXPECT_EQ(d, 42); break; }  // default
      }
    }
    pbpattern_free_arrays(p.get(), r);
  }
  EXPECT_EQ(pbmem_count(), base);
}

TEST(PbPattern, UnpackingRows) {
  Env env = envWith({"all_types"});
  Pattern p = make(env.get(), "test.AllTypes", "@f_sint64 %D f_int32 %h d_enum %D f_bool %b");
  struct Rec { int64_t s; int16_t h; int64_t e; char b; };
  // The slots lie at 0, 8, 10 and 18 with no padding, unlike the members of Rec, so read copies
  // them one at a time.
  char raw[8 + 2 + 8 + 1];
  auto read = [&](Rec& r) {
    std::memcpy(&r.s, raw + 0, 8);
    std::memcpy(&r.h, raw + 8, 2);
    std::memcpy(&r.e, raw + 10, 8);
    r.b = raw[18];
  };
  // 90 01 is field 18, whose 3 unzigzags to -2; AC 02 is 44 + 2 * 128 = 300; the bool's 5 is
  // stored as 1.
  ASSERT_EQ(pbpattern_unpack(p.get(), ExactBytes(hex("90 01 03 28 AC 02 40 05")).slice(), raw), 0);
  Rec r;
  read(r);
  EXPECT_EQ(r.s, -2);
  EXPECT_EQ(r.h, 300);
  EXPECT_EQ(r.e, 2);  // absent enum: its default number, high word 0
  EXPECT_EQ(r.b, 1);
  // 96 has its continuation bit set and nothing follows, so the input already fails to open.
  EXPECT_EQ(pbpattern_unpack(p.get(), ExactBytes(hex("28 96")).slice(), raw), -2);
  EXPECT_STREQ(pbenv_error_text(env.get()), "Pattern unpack open context error");
  // 2D is 5 * 8 + 5, field 5 sent as four fixed bytes, which the integer slot accepts.
  EXPECT_EQ(pbpattern_unpack(p.get(), ExactBytes(hex("28 01 2D 01 00 00 00")).slice(), raw), 0);  // int32 as fixed
  Pattern s = make(env.get(), "test.AllTypes", "@f_string %s r_int32 %a");
  char srec[PB_SLICE_SIZE + PB_ARRAY_SIZE];
  // Two elements of r_int32 come first; then 48 01 sends f_string, field 9, as a varint. The input
  // opens, but that field does not fit its type, hence -3 and not -2.
  EXPECT_EQ(pbpattern_unpack(s.get(), ExactBytes(hex("A8 01 01 A8 01 02 48 01")).slice(), srec), -3);
  EXPECT_STREQ(pbenv_error_text(env.get()), "Pattern unpack field error");
}
