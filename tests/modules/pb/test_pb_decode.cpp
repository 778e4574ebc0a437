// Decoding: atoms, the callback decoder and the read message, checked against libprotobuf's encodings.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "all_types.pb.h"
#include "all_types_sample.h"
#include "modules/pb/internal/pb_internal.h"
#include "pb_test_util.h"

using namespace pbtest;

namespace {

// Feeds hand-written wire bytes and libprotobuf's own encodings to two decoders and compares what
// comes out. The callback decoder reports values one at a time to collect, which stores them as
// records in the vector passed along as user data. The read message is opened on a byte slice and
// then asked for values by field name and index. Both look types up in an environment, so the
// schema has to be registered there first. Read messages that open are closed by the test that
// opened them, and one test compares the codec's memory count before and after.
struct Seen {
  int kind;
  std::string type;
  pbvalue v;
  int id;
  std::string name;
  bool named;
  std::string text;
};

// The low seven bits of kind select the member of the value union to read; adding 128 marks a
// value of a repeated field. Type and name may be null, which std::string can't take, so named
// keeps a null name apart from an empty one. Text is copied by length, so zero bytes inside it
// survive. With 0 returned from each call, the decoder goes on to the next value.
int collect(void* ud, int kind, const char* type, const pbvalue* v, int id, const char* name) {
  Seen s{kind, type ? type : "", *v, id, name ? name : "", name != nullptr, ""};
  int k = kind & 127;
  if (k == PB_KIND_STRING || k == PB_KIND_BYTES || k == PB_KIND_MESSAGE) s.text.assign(v->s.buffer, v->s.len);
  if (k == PB_KIND_ENUM && v->e.name) s.text = v->e.name;
  static_cast<std::vector<Seen>*>(ud)->push_back(s);
  return 0;
}

// A null result becomes "<null>", so a test can tell it from a present but empty text.
std::string readStr(pbrmessage* m, const char* key, int index) {
  int len = 0;
  const char* s = pbread_string(m, key, index, &len);
  return s ? std::string(s, len) : std::string("<null>");
}

// The high word is widened to unsigned 64 bits before the shift, which would otherwise lose it.
// High 0xFFFFFFFF with low 0xFFFFFFFA gives -6.
int64_t i64(const pbvalue& v) { return static_cast<int64_t>((static_cast<uint64_t>(v.i.high) << 32) | v.i.low); }


}  // namespace

TEST(PbDecode, SingleVarintField) {
  Env env = envWith({"all_types"});
  // 0x28 is 5 * 8 + 0, field 5 as a varint. 96 01 carries 0x16 + (1 << 7) = 22 + 128 = 150.
  ExactBytes b(hex("28 96 01"));  // field 5, f_int32
  std::vector<Seen> seen;
  // The result is the number of values reported, so it matches the size of seen.
  EXPECT_EQ(pbdecode_message(env.get(), "test.AllTypes", b.slice(), collect, &seen), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, PB_KIND_INTEGER);
  EXPECT_EQ(seen[0].type, "integer");
  EXPECT_EQ(seen[0].v.i.low, 150u);
  EXPECT_EQ(seen[0].id, 5);
  EXPECT_EQ(seen[0].name, "f_int32");
}

TEST(PbDecode, MalformedInputsFailCleanly) {
  Env env = envWith({"all_types"});
  struct Row { const char* name; std::string bytes; int result; const char* error; };
  // Bytes that break the wire format give -2 with a context error, while a payload that doesn't
  // suit the declared field type gives -1 with no text. For example, 4A 05 announces five bytes
  // where two follow, and ten FF bytes push a varint past its ten-byte maximum. 8A 02 is 266 = 33
  // * 8 + 2, a packed fixed32 field whose three bytes are no multiple of four.
  const Row rows[] = {
      {"empty bytes", "", 0, ""},
      {"truncated varint", hex("28 96"), -2, "decode context error"},
      {"truncated tag", hex("80"), -2, "decode context error"},
      {"length past the end", hex("4A 05 61 62"), -2, "decode context error"},
      {"varint that never ends", hex("28 FF FF FF FF FF FF FF FF FF FF 01"), -2, "decode context error"},
      {"wire type 3", hex("2B"), -2, "decode context error"},
      {"fixed64 cut short", hex("31 01 02 03"), -2, "decode context error"},
      {"tag above 32 bits", hex("F8 FF FF FF FF 01 00"), -2, "decode context error"},
      {"string sent as varint", hex("48 01"), -1, ""},
      {"packed payload cut", hex("FA 01 01 96"), -1, ""},
      {"packed fixed32 odd length", hex("8A 02 03 01 00 00"), -1, ""},
      {"unknown type", "", -1, "Proto not found"},
  };
  for (const Row& r : rows) {
    ExactBytes b(r.bytes);
    std::vector<Seen> seen;
    // The name is wrapped in std::string because comparing two const char pointers would compare
    // addresses.
    const char* type = std::string(r.name) == "unknown type" ? "test.Nope" : "test.AllTypes";
    EXPECT_EQ(pbdecode_message(env.get(), type, b.slice(), collect, &seen), r.result) << r.name;
    // The rows share one environment, and rows expecting an empty text come after rows that set
    // one, so an old error must not show up in a later row.
    EXPECT_STREQ(pbenv_error_text(env.get()), r.error) << r.name;
  }
}

TEST(PbDecode, UnknownFieldsReachTheCallbackWithoutAName) {
  Env env = envWith({"all_types"});
  // The tags hold fields 1001 to 1004 with wire types 0, 1, 2 and 5. C8 3E is 72 + 62 * 128 = 8008
  // = 1001 * 8 + 0.
  ExactBytes b(hex("C8 3E 05 D1 3E 01 00 00 00 00 00 00 00 DA 3E 01 41 E5 3E 02 00 00 00"));
  std::vector<Seen> seen;
  EXPECT_EQ(pbdecode_message(env.get(), "test.AllTypes", b.slice(), collect, &seen), 4);
  ASSERT_EQ(seen.size(), 4u);
  // With no schema entry the wire type alone decides the kind, so length-delimited data is
  // reported as bytes, even when it may have been text or a message.
  const int kinds[] = {PB_KIND_INTEGER, PB_KIND_FIXED64, PB_KIND_BYTES, PB_KIND_FIXED32};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].kind, kinds[i]);
    EXPECT_FALSE(seen[i].named);
    EXPECT_EQ(seen[i].id, 1001 + i);
  }
  EXPECT_EQ(seen[2].text, "A");
}

TEST(PbDecode, CallbackDecoderMatchesLibprotobuf) {
  Env env = envWith({"all_types"});
  std::string wire = fullMessage().SerializeAsString();
  ExactBytes b(wire);
  std::vector<Seen> seen;
  ASSERT_GT(pbdecode_message(env.get(), "test.AllTypes", b.slice(), collect, &seen), 0);
  std::map<std::string, std::vector<Seen>> by;
  // Appending keeps arrival order within a name, so index i is the i-th value of that field.
  for (auto& s : seen) by[s.name].push_back(s);
  EXPECT_EQ(by["f_double"][0].v.real, 3.25);
  EXPECT_EQ(by["f_float"][0].v.real, 1.5);
  EXPECT_EQ(i64(by["f_int64"][0].v), -1234567890123LL);
  EXPECT_EQ(static_cast<uint64_t>(i64(by["f_uint64"][0].v)), 0xfedcba9876543210ULL);
  // A negative int32 travels sign extended to 64 bits; its low word, 0xFFFFFFF9 here, is enough to
  // get -7 back.
  EXPECT_EQ(static_cast<int32_t>(by["f_int32"][0].v.i.low), -7);
  EXPECT_EQ(by["f_fixed64"][0].kind, PB_KIND_FIXED64);
  EXPECT_EQ(static_cast<uint64_t>(i64(by["f_fixed64"][0].v)), 0x0102030405060708ULL);
  EXPECT_EQ(by["f_fixed32"][0].v.i.low, 0xdeadbeefu);
  EXPECT_EQ(by["f_bool"][0].kind, PB_KIND_BOOLEAN);
  EXPECT_EQ(by["f_string"][0].text, "héllo");
  EXPECT_EQ(by["f_inner"][0].kind, PB_KIND_MESSAGE);
  EXPECT_EQ(by["f_inner"][0].type, "test.Inner");
  // The explicit length is needed, because building the string from the literal alone would stop
  // at the leading zero byte.
  EXPECT_EQ(by["f_bytes"][0].text, std::string("\0\1\2", 3));
  EXPECT_EQ(by["f_uint32"][0].v.i.low, 4000000000u);
  EXPECT_EQ(by["f_enum"][0].text, "BLUE");
  EXPECT_EQ(by["f_enum"][0].type, "test.Color");
  EXPECT_EQ(static_cast<int32_t>(by["f_sfixed32"][0].v.i.low), -5);
  EXPECT_EQ(i64(by["f_sfixed64"][0].v), -6);
  // Zigzag is already undone when the callback runs: -123456 travels as 246911 and arrives as the
  // signed value.
  EXPECT_EQ(static_cast<int32_t>(by["f_sint32"][0].v.i.low), -123456);
  EXPECT_EQ(i64(by["f_sint64"][0].v), -9876543210LL);
  ASSERT_EQ(by["r_int32"].size(), 3u);
  // 128 is added for a repeated field, which is why collect masks the kind before testing it.
  EXPECT_EQ(by["r_int32"][0].kind, PB_KIND_INTEGER + 128);
  EXPECT_EQ(static_cast<int32_t>(by["r_int32"][1].v.i.low), -2);
  EXPECT_EQ(by["r_string"][1].text, "bc");
  EXPECT_EQ(by["r_inner"].size(), 2u);
  EXPECT_EQ(by["r_enum"][0].text, "GREEN");
  EXPECT_EQ(i64(by["r_sint64"][0].v), -3);
  // A packed field is one length-delimited block on the wire, yet the callback runs once per value
  // in it.
  ASSERT_EQ(by["p_int32"].size(), 4u);
  EXPECT_EQ(by["p_int32"][2].v.i.low, 300u);
  EXPECT_EQ(static_cast<int32_t>(by["p_int32"][3].v.i.low), -1);
  ASSERT_EQ(by["p_sint32"].size(), 3u);
  EXPECT_EQ(static_cast<int32_t>(by["p_sint32"][1].v.i.low), -2);
  EXPECT_EQ(by["p_sint32"][2].v.i.low, 70000u);
  EXPECT_EQ(by["p_fixed32"][1].v.i.low, 2u);
  EXPECT_EQ(by["p_double"][0].v.real, -0.25);
  EXPECT_EQ(by["p_enum"][0].text, "BLUE");
  EXPECT_EQ(by["p_float"][0].v.real, 2.5);
  EXPECT_EQ(static_cast<uint64_t>(i64(by["p_uint64"][0].v)), 1ULL << 40);
  EXPECT_EQ(by["p_bool"].size(), 2u);
  EXPECT_EQ(by["req"][0].v.i.low, 77u);
}

TEST(PbDecode, ReadMessageMatchesLibprotobuf) {
  // Taken before the environment exists, so the comparison at the end covers the environment as
  // well as the read message.
  int base = pbmem_count();
  Env env = envWith({"all_types"});
  std::string wire = fullMessage().SerializeAsString();
  ExactBytes b(wire);
  pbrmessage* m = pbread_open(env.get(), "test.AllTypes", b.slice());
  ASSERT_NE(m, nullptr);
  uint32_t high;
  EXPECT_EQ(pbread_real(m, "f_double", 0), 3.25);
  EXPECT_EQ(pbread_real(m, "f_float", 0), 1.5);
  // The call returns the low 32 bits and stores the high 32 through the pointer.
  EXPECT_EQ(pbread_int(m, "f_int64", 0, &high), static_cast<uint32_t>(-1234567890123LL));
  EXPECT_EQ(high, static_cast<uint32_t>(static_cast<uint64_t>(-1234567890123LL) >> 32));
  EXPECT_EQ(readStr(m, "f_string", 0), "héllo");
  EXPECT_EQ(readStr(m, "f_enum", 0), "BLUE");
  // An enum field can be read both ways, as its name through the string call and as its number
  // through the integer call.
  EXPECT_EQ(pbread_int(m, "f_enum", 0, &high), 2u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(pbread_int(m, "f_sint32", 0, &high), static_cast<uint32_t>(-123456));
  // A negative 32-bit value fills the high word with ones, so joining both words gives the right
  // 64-bit number.
  EXPECT_EQ(high, 0xffffffffu);
  pbrmessage* inner = pbread_message(m, "f_inner", 0);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(pbread_int(inner, "a", 0, nullptr), 9u);
  EXPECT_EQ(pbread_count(m, "r_int32"), 3);
  EXPECT_EQ(pbread_int(m, "r_int32", 2, nullptr), 300u);
  EXPECT_EQ(pbread_int(m, "r_int32", 3, nullptr), 0u);  // outside the values: the default
  EXPECT_EQ(pbread_int(m, "r_int32", -1, nullptr), 0u);
  EXPECT_EQ(pbread_count(m, "r_inner"), 2);
  EXPECT_EQ(pbread_int(pbread_message(m, "r_inner", 1), "a", 0, nullptr), 2u);
  // An index past the end of a repeated message field gives null, unlike the integer reads above,
  // which fall back to a default.
  EXPECT_EQ(pbread_message(m, "r_inner", 2), nullptr);
  EXPECT_EQ(pbread_count(m, "p_int32"), 4);
  EXPECT_EQ(readStr(m, "p_enum", 1), "GREEN");
  EXPECT_EQ(pbread_count(m, "p_bool"), 2);
  EXPECT_EQ(pbread_count(m, "f_string"), 1);
  // Count tells presence and the readers supply defaults: an absent field counts 0 but still reads
  // as its declared 42.
  EXPECT_EQ(pbread_count(m, "d_int32"), 0);
  EXPECT_EQ(pbread_int(m, "d_int32", 0, nullptr), 42u);
  EXPECT_EQ(readStr(m, "d_string", 0), "hello");
  EXPECT_EQ(readStr(m, "d_enum", 0), "BLUE");
  pbrmessage* nested = pbread_message(m, "f_nested", 0);
  EXPECT_EQ(readStr(nested, "kind", 0), "TWO");
  // Every present field is walked once.
  int fields = 0;
  // A null key starts the walk; pbread_next then moves it from field to field until it returns
  // false.
  const char* key = nullptr;
  while (pbread_next(m, &key)) ++fields;
  EXPECT_EQ(fields, 34);
  pbread_close(m);
  // Released by hand because the environment would otherwise live until the end of the scope,
  // after the count is compared.
  env.reset();
  EXPECT_EQ(pbmem_count(), base);
}

TEST(PbDecode, ReadMessageEdgeCases) {
  Env env = envWith({"all_types"});
  // Field 9 is f_string: "abc" without a terminator and "ab\0" with one.
  ExactBytes b(hex("4A 03 61 62 63 B2 01 03 61 62 00 90 01 01 90 01 02 15 00 00 C0 3F"));
  pbrmessage* m = pbread_open(env.get(), "test.AllTypes", b.slice());
  ASSERT_NE(m, nullptr);
  int len = 0;
  const char* s = pbread_string(m, "f_string", 0, &len);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::string(s, len), "abc");
  // The reader puts a zero after the text although the wire has none, and leaves it out of len.
  EXPECT_EQ(s[3], '\0');
  s = pbread_string(m, "r_string", 0, &len);
  EXPECT_EQ(len, 3);
  // A zero byte that was sent belongs to the value, so it is counted and len stays 3.
  EXPECT_EQ(std::string(s, len), std::string("ab\0", 3));
  // The tag 90 01 in the bytes is 144 = 18 * 8, field 18, so r_int32 at field 21 remains absent.
  EXPECT_EQ(pbread_count(m, "r_int32"), 0);
  EXPECT_EQ(pbread_real(m, "f_float", 0), 1.5);
  // An absent message field gives the same empty message every time, reading defaults.
  pbrmessage* d1 = pbread_message(m, "f_nested", 0);
  pbrmessage* d2 = pbread_message(m, "f_nested", 0);
  EXPECT_EQ(d1, d2);
  // An absent message is not null, so callers need this check to tell it from one that was sent.
  EXPECT_TRUE(pbread_is_default(d1));
  EXPECT_EQ(pbread_int(d1, "x", 0, nullptr), 0u);
  EXPECT_EQ(pbread_message(m, "no_such", 0), nullptr);
  EXPECT_STREQ(pbenv_error_text(env.get()), "Invalid key for sub-message");
  // A field that exists but isn't a message gives null too, not a default message.
  EXPECT_EQ(pbread_message(m, "f_int32", 0), nullptr);
  pbread_close(m);

  // A repeated int32 sent as 08 01 08 02 style (field 21) and a packed sint32 (field 32) holding 01 03.
  ExactBytes r(hex("A8 01 01 A8 01 02 82 02 02 01 03"));
  m = pbread_open(env.get(), "test.AllTypes", r.slice());
  EXPECT_EQ(pbread_count(m, "r_int32"), 2);
  EXPECT_EQ(pbread_int(m, "r_int32", 1, nullptr), 2u);
  // Zigzag maps 1 to -1 and 3 to -2, so the raw bytes 01 03 read as these two values.
  EXPECT_EQ(static_cast<int32_t>(pbread_int(m, "p_sint32", 0, nullptr)), -1);
  EXPECT_EQ(static_cast<int32_t>(pbread_int(m, "p_sint32", 1, nullptr)), -2);
  pbread_close(m);

  // A packed enum in two pieces keeps every name.
  ExactBytes e(hex("9A 02 01 02 9A 02 02 01 00"));
  m = pbread_open(env.get(), "test.AllTypes", e.slice());
  // Later pieces of a packed field append to earlier ones: one value from the first and two from
  // the second make 3.
  ASSERT_EQ(pbread_count(m, "p_enum"), 3);
  const char* names[] = {"BLUE", "GREEN", "RED"};
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(pbread_string(m, "p_enum", i, &len), names[i]);
  pbread_close(m);

  // Unknown enum numbers read as a null text.
  ExactBytes u(hex("70 09"));
  m = pbread_open(env.get(), "test.AllTypes", u.slice());
  // A number without a name gives no text, but the integer read below still returns the 9 that was
  // sent.
  EXPECT_EQ(pbread_string(m, "f_enum", 0, &len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(pbread_int(m, "f_enum", 0, nullptr), 9u);
  pbread_close(m);

  EXPECT_EQ(pbread_open(env.get(), "test.AllTypes", ExactBytes(hex("28 96")).slice()), nullptr);
  EXPECT_STREQ(pbenv_error_text(env.get()), "rmessage decode context error");
  EXPECT_EQ(pbread_open(env.get(), "test.Nope", ExactBytes("").slice()), nullptr);
  EXPECT_STREQ(pbenv_error_text(env.get()), "Proto not found");
}

TEST(PbDecode, DeepNestingFailsCleanly) {
  Env env = envWith({"all_types"});
  // 100,000 levels of Tree.child: sizes from the inside out, then the bytes front to back.
  const int levels = 100000;
  // Each varint byte carries seven bits, so 127 takes one byte and 128 takes two.
  auto varintLen = [](size_t n) { size_t k = 1; while (n >= 0x80) { n >>= 7; ++k; } return k; };
  std::vector<size_t> size(levels + 1, 0);
  // A level's size is its child's tag, the child's length varint and the child's body. The
  // innermost body is 0, the one around it 2, the next 4; a child body of 128 gives 1 + 2 + 128 =
  // 131.
  for (int i = levels - 1; i >= 0; --i) size[i] = 1 + varintLen(size[i + 1]) + size[i + 1];
  std::string wire;
  wire.reserve(size[0]);
  for (int i = 0; i < levels; ++i) {
    wire.push_back('\x0A');
    size_t n = size[i + 1];
    // The test comes at the end so that the innermost length of 0 still writes its one byte.
    do {
      wire.push_back(static_cast<char>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0)));
      n >>= 7;
    } while (n);
  }
  test::Tree oracle;
  EXPECT_FALSE(oracle.ParseFromString(wire));  // libprotobuf refuses it as well
  ExactBytes b(wire);
  pbrmessage* m = pbread_open(env.get(), "test.Tree", b.slice());
  ASSERT_NE(m, nullptr);  // the top level parses; the over-deep child is left out
  int depth = 0;
  // The walk ends at a null, a default or a childless message, so depth counts just the levels the
  // reader really built.
  for (pbrmessage* c = m; c && !pbread_is_default(c) && pbread_count(c, "child"); c = pbread_message(c, "child", 0))
    ++depth;
  EXPECT_LE(depth, PB_MAX_DEPTH);
  // Opening succeeded, yet the error text stays set, which is how a caller can learn that a child
  // was dropped.
  EXPECT_STREQ(pbenv_error_text(env.get()), "rmessage decode data error");
  pbread_close(m);
}

// Integer reads of texts, bytes, messages and reals give 0: their cells hold addresses or bits.
TEST(PbDecode, IntegerReadsOfOtherKindsGiveZero) {
  Env env = envWith({"all_types"});
  // f_string "abc", f_bytes "xy", f_inner {a: 1}, f_double 0.5, r_string "q", r_inner {}
  ExactBytes b(hex("4A 03 61 62 63 62 02 78 79 5A 02 08 01 09 00 00 00 00 00 00 E0 3F B2 01 01 71 BA 01 00"));
  pbrmessage* m = pbread_open(env.get(), "test.AllTypes", b.slice());
  ASSERT_NE(m, nullptr);
  // Present values, and absent ones whose defaults are a text ("hello") or a real (2.5).
  for (const char* key : {"f_string", "f_bytes", "f_inner", "f_double", "r_string", "r_inner", "d_string", "d_double"}) {
    // Starting from 99 shows that the call itself writes the zero to the high word.
    uint32_t high = 99;
    EXPECT_EQ(pbread_int(m, key, 0, &high), 0u) << key;
    EXPECT_EQ(high, 0u) << key;
  }
  EXPECT_EQ(readStr(m, "f_string", 0), "abc");  // the texts themselves are still there
  EXPECT_EQ(pbread_real(m, "f_double", 0), 0.5);
  pbread_close(m);
}

// One message type registered from two files with a field name in both: each read-message
// cell belongs to one field, and a later occurrence of the other field replaces it.
TEST(PbDecode, SameNamedFieldsOfATypeRegisteredTwiceKeepTheirCellsApart) {
  google::protobuf::FileDescriptorSet set;
  using FD = google::protobuf::FieldDescriptorProto;
  // Both files declare the full name t.M, each adding a field called "a" with its own number,
  // label and type.
  auto addFile = [&](const char* file, int number, FD::Label label, FD::Type type) {
    auto* f = set.add_file();
    f->set_name(file);
    f->set_package("t");
    auto* msg = f->add_message_type();
    msg->set_name("M");
    auto* field = msg->add_field();
    field->set_name("a");
    field->set_number(number);
    field->set_label(label);
    field->set_type(type);
  };
  addFile("one.proto", 1, FD::LABEL_REPEATED, FD::TYPE_INT32);
  addFile("two.proto", 2, FD::LABEL_OPTIONAL, FD::TYPE_STRING);
  std::string set_bytes = set.SerializeAsString();
  Env env(pbenv_create());
  ASSERT_EQ(pbenv_register_set(env.get(), slice(set_bytes)), 0) << pbenv_error_text(env.get());

  struct Row { const char* wire; int count; uint32_t last; const char* text; };
  // In the third row the text discards the first list, so the new one holds just 2 and the earlier
  // 1 doesn't return.
  const Row rows[] = {
      {"12 03 78 79 7A 08 01 08 02", 2, 2, "<null>"},  // a text, then a list that replaces it
      {"08 01 08 02 12 03 78 79 7A", 1, 0, "xyz"},     // a list, then a text that replaces it
      {"08 01 12 03 78 79 7A 08 02", 1, 2, "<null>"},  // a new list after the text
  };
  for (const Row& r : rows) {
    ExactBytes b(hex(r.wire));
    pbrmessage* m = pbread_open(env.get(), "t.M", b.slice());
    ASSERT_NE(m, nullptr) << r.wire;
    EXPECT_EQ(pbread_count(m, "a"), r.count) << r.wire;
    // For the text row this is index 0, and an integer read of a text gives 0.
    EXPECT_EQ(pbread_int(m, "a", r.count - 1, nullptr), r.last) << r.wire;
    EXPECT_EQ(readStr(m, "a", 0), r.text) << r.wire;
    pbread_close(m);
    std::vector<Seen> seen;
    // The callback decoder reports occurrences as they come and replaces nothing, so each row
    // gives 3 values whatever the order.
    EXPECT_EQ(pbdecode_message(env.get(), "t.M", b.slice(), collect, &seen), 3) << r.wire;
  }
}
