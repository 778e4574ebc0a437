// Encoding: exact bytes for small messages, and libprotobuf parsing what we write.
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <string>

#include "all_types.pb.h"
#include "all_types_sample.h"
#include "modules/pb/internal/pb_internal.h"
#include "pb_test_util.h"

using namespace pbtest;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// Drives the writer and checks its output in three ways: against exact hex bytes, by parsing with
// libprotobuf, and by reading it back with the codec's own reader. A test opens a write message
// for a registered type, sets fields by name and then takes the output as a slice. Whole messages
// are written by two recursive helpers, one walking a libprotobuf message by reflection and the
// other walking a read message. WMessage closes its message at scope end, and environments are
// declared before the messages opened on them, so the messages go first.
struct WDeleter {
  void operator()(pbwmessage* m) const { pbwrite_close(m); }
};
using WMessage = std::unique_ptr<pbwmessage, WDeleter>;

// The slice is turned into a string by length, since encoded bytes often include zeros.
std::string output(pbwmessage* m) {
  pbslice s;
  pbwrite_output(m, &s);
  return toHex(std::string(s.buffer, s.len));
}

// Splits a signed value into the two words the writer takes. For -1 both are 0xFFFFFFFF, which is
// what makes a negative int32 ten bytes long.
void writeInt(pbwmessage* w, const char* name, int64_t v) {
  pbwrite_int(w, name, static_cast<uint32_t>(v), static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

// Writes every set field of a libprotobuf message through the codec's writer.
void encodeReflect(const Message& msg, pbwmessage* w) {
  const auto* refl = msg.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // ListFields returns just the fields that are set, so unset ones with declared defaults are
  // never handed to the writer.
  refl->ListFields(msg, &fields);
  for (const FieldDescriptor* f : fields) {
    const char* name = f->name().c_str();
    bool rep = f->is_repeated();
    // A singular field counts as one value, which lets the same loop serve both sorts. FieldSize
    // may be called on repeated fields only.
    int n = rep ? refl->FieldSize(msg, f) : 1;
    for (int i = 0; i < n; ++i) {
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
          // The int32 result widens to int64 with its sign, so the high word is right for negative
          // values.
          writeInt(w, name, rep ? refl->GetRepeatedInt32(msg, f, i) : refl->GetInt32(msg, f));
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          writeInt(w, name, rep ? refl->GetRepeatedInt64(msg, f, i) : refl->GetInt64(msg, f));
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          // An unsigned value has no sign to extend: with a zero high word 4000000000 takes five
          // varint bytes instead of ten.
          pbwrite_int(w, name, rep ? refl->GetRepeatedUInt32(msg, f, i) : refl->GetUInt32(msg, f), 0);
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          writeInt(w, name, static_cast<int64_t>(rep ? refl->GetRepeatedUInt64(msg, f, i) : refl->GetUInt64(msg, f)));
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          pbwrite_real(w, name, rep ? refl->GetRepeatedDouble(msg, f, i) : refl->GetDouble(msg, f));
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          pbwrite_real(w, name, rep ? refl->GetRepeatedFloat(msg, f, i) : refl->GetFloat(msg, f));
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          pbwrite_int(w, name, rep ? refl->GetRepeatedBool(msg, f, i) : refl->GetBool(msg, f), 0);
          break;
        case FieldDescriptor::CPPTYPE_ENUM: {
          // The writer takes enum values by name, so the number is turned into its name through
          // the descriptor.
          const std::string& e = (rep ? refl->GetRepeatedEnum(msg, f, i) : refl->GetEnum(msg, f))->name();
          // ASSERT returns from the current function, which therefore has to be void; in a nested
          // call the outer levels carry on.
          ASSERT_EQ(pbwrite_string(w, name, e.c_str(), static_cast<int>(e.size())), 0) << name;
          break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
          std::string s = rep ? refl->GetRepeatedString(msg, f, i) : refl->GetString(msg, f);
          // The explicit size keeps zero bytes inside the value. An empty value passes length 0,
          // which makes the writer stop at the terminator that c_str guarantees, so nothing is
          // read past it.
          ASSERT_EQ(pbwrite_string(w, name, s.c_str(), static_cast<int>(s.size())), 0) << name;
          break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
          // Each pass asks the writer for a new child, so repeated messages come out in the order
          // they are visited.
          encodeReflect(rep ? refl->GetRepeatedMessage(msg, f, i) : refl->GetMessage(msg, f),
                        pbwrite_message(w, name));
          break;
      }
    }
  }
}

// Copies a read message into a write message field by field: decode, then encode again.
void copyRead(pbrmessage* r, pbwmessage* w) {
  const char* key = nullptr;
  while (pbread_next(r, &key)) {
    // The key is just a name; the field's declared type, found through the message's own type,
    // decides which reader and writer pair fits.
    const pbfield* f = pbmessage_field_by_name(r->type, key);
    // A singular field that is present counts 1, so no separate case is needed for it.
    int n = pbread_count(r, key);
    for (int i = 0; i < n; ++i) {
      uint32_t high = 0, low;
      int len = 0;
      const char* s;
      switch (f->type) {
        case PB_TYPE_DOUBLE: case PB_TYPE_FLOAT: pbwrite_real(w, key, pbread_real(r, key, i)); break;
        // Enums go with the texts because their names are what gets copied.
        case PB_TYPE_STRING: case PB_TYPE_BYTES: case PB_TYPE_ENUM:
          s = pbread_string(r, key, i, &len);
          pbwrite_string(w, key, s, len);
          break;
        case PB_TYPE_MESSAGE: copyRead(pbread_message(r, key, i), pbwrite_message(w, key)); break;
        // Integers and booleans end here. Both words are moved, so 64-bit values and negative
        // numbers keep their upper half.
        default:
          low = pbread_int(r, key, i, &high);
          pbwrite_int(w, key, low, high);
          break;
      }
    }
  }
}


}  // namespace

TEST(PbEncode, ExactBytes) {
  Env env = envWith({"enc"});
  struct Row {
    const char* name;
    const char* type;
    std::function<void(pbwmessage*)> write;
    const char* bytes;
  };
  // The string rows show the length argument: -1 includes the terminator, 0 stops before it, and a
  // positive number is taken as given. Output order can differ from call order: "sub" is filled
  // before "a", yet 08 05 comes ahead of 12 02 08 01. In the packed row AC 02 is 44 + 2 * 128 =
  // 300, and the length 04 counts bytes, not the three values.
  const Row rows[] = {
      {"int32 150", "enc.Opt", [](pbwmessage* w) { pbwrite_int(w, "a", 150, 0); }, "08 96 01"},
      {"int32 -1 takes ten bytes", "enc.Opt", [](pbwmessage* w) { writeInt(w, "a", -1); },
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"optional at its default is left out", "enc.Opt", [](pbwmessage* w) { pbwrite_int(w, "a", 0, 0); }, ""},
      {"required zero is written", "enc.Req", [](pbwmessage* w) { pbwrite_int(w, "a", 0, 0); }, "08 00"},
      {"packed varints with a corrected length", "enc.Packed",
       [](pbwmessage* w) { for (uint32_t v : {1u, 2u, 300u}) pbwrite_int(w, "v", v, 0); }, "0A 04 01 02 AC 02"},
      {"packed fixed32", "enc.PackedF", [](pbwmessage* w) { for (uint32_t v : {1u, 2u}) pbwrite_int(w, "v", v, 0); },
       "0A 08 01 00 00 00 02 00 00 00"},
      {"nested after every scalar", "enc.Opt",
       [](pbwmessage* w) { pbwrite_int(pbwrite_message(w, "sub"), "a", 1, 0); pbwrite_int(w, "a", 5, 0); },
       "08 05 12 02 08 01"},
      {"text with its terminator", "enc.Opt", [](pbwmessage* w) { pbwrite_string(w, "s", "ab", -1); },
       "1A 03 61 62 00"},
      {"text without its terminator", "enc.Opt", [](pbwmessage* w) { pbwrite_string(w, "s", "ab", 0); },
       "1A 02 61 62"},
      {"enum at its default is left out", "enc.Opt", [](pbwmessage* w) { pbwrite_string(w, "k", "K0", 2); }, ""},
      {"enum by name", "enc.Opt", [](pbwmessage* w) { pbwrite_string(w, "k", "K2", 2); }, "20 02"},
      {"empty bytes are left out", "enc.Opt", [](pbwmessage* w) { pbwrite_string(w, "b", "", 0); }, ""},
      {"double and float", "enc.Opt", [](pbwmessage* w) { pbwrite_real(w, "d", 1.0); pbwrite_real(w, "f", 1.5); },
       "39 00 00 00 00 00 00 F0 3F 45 00 00 C0 3F"},
      {"packed enums by name and doubles", "enc.PackedE",
       [](pbwmessage* w) { pbwrite_string(w, "v", "K1", 2); pbwrite_string(w, "v", "K2", 2); pbwrite_real(w, "d", 2.0); },
       "12 08 00 00 00 00 00 00 00 40 0A 02 01 02"},  // packed fields go out in the map's slot order
      {"repeated messages in creation order", "enc.Opt",
       [](pbwmessage* w) { pbwrite_int(pbwrite_message(w, "subs"), "a", 1, 0); pbwrite_message(w, "subs"); },
       "32 02 08 01 32 00"},
  };
  for (const Row& r : rows) {
    // Each row gets a new message, so no field set by an earlier row can appear in its bytes.
    WMessage w(pbwrite_open(env.get(), r.type));
    ASSERT_NE(w, nullptr) << r.name;
    r.write(w.get());
    EXPECT_EQ(output(w.get()), r.bytes) << r.name;
  }
}

TEST(PbEncode, PackedLengthGrowsPastItsEstimate) {
  Env env = envWith({"enc"});
  WMessage w(pbwrite_open(env.get(), "enc.PackedU"));
  // The values run from 20000 to 20059, between 2^14 and 2^21, which is why each needs three
  // bytes.
  for (int i = 0; i < 60; ++i) pbwrite_int(w.get(), "v", 20000 + i, 0);  // three bytes each
  pbslice s;
  pbwrite_output(w.get(), &s);
  std::string bytes(s.buffer, s.len);
  // One tag byte, two length bytes and 60 * 3 = 180 payload bytes. Sixty one-byte values would fit
  // a one-byte length, but anything above 127 needs two.
  ASSERT_EQ(bytes.size(), 1u + 2u + 180u);
  // B4 01 is 52 + 128 = 180.
  EXPECT_EQ(toHex(bytes.substr(0, 3)), "0A B4 01");  // 180
  // A0 9C 01 is 32 + 28 * 128 + 16384 = 20000, so the first value starts right after the longer
  // length and was not overwritten by it.
  EXPECT_EQ(toHex(bytes.substr(3, 3)), "A0 9C 01");  // 20000
}

TEST(PbEncode, FailuresAreReportedAndWriteNothing) {
  Env env = envWith({"enc"});
  WMessage w(pbwrite_open(env.get(), "enc.Opt"));
  struct Row { const char* name; std::function<int()> call; const char* error; };
  pbwmessage* m = w.get();
  // The calls run against one shared message, so they also show that a failure doesn't spoil the
  // next call. pbwrite_message returns a pointer, which its rows turn into 0 or -1 to fit the
  // common check. Error texts are compared whole, so rewording one in the writer breaks its row.
  const Row rows[] = {
      {"unknown integer field", [m] { return pbwrite_int(m, "zz", 1, 0); }, "wmessage_interger query key error"},
      {"unknown real field", [m] { return pbwrite_real(m, "zz", 1); }, "wmessage_real query key error"},
      {"unknown string field", [m] { return pbwrite_string(m, "zz", "x", 1); }, "wmessage_string query key error"},
      {"unknown enum name", [m] { return pbwrite_string(m, "k", "K9", 2); }, "wmessage_string invalid enum"},
      {"integer for a text field", [m] { return pbwrite_int(m, "s", 1, 0); }, "wmessage_integer field type error"},
      {"real for an integer field", [m] { return pbwrite_real(m, "a", 1); }, "wmessage_real field type error"},
      {"text for a message field", [m] { return pbwrite_string(m, "sub", "x", 1); }, "wmessage_string field type error"},
      {"message for an integer field", [m] { return pbwrite_message(m, "a") ? 0 : -1; },
       "wmessage_message field type error"},
      {"unknown message field", [m] { return pbwrite_message(m, "zz") ? 0 : -1; }, "wmessage_message query key error"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.call(), -1) << r.name;
    EXPECT_STREQ(pbenv_error_text(env.get()), r.error) << r.name;
  }
  EXPECT_EQ(output(m), "");  // and the message is still usable
  // The packed case uses its own environment, so its error text can't be one left by the rows
  // above.
  Env penv = envWith({"enc"});
  WMessage p(pbwrite_open(penv.get(), "enc.PackedE"));
  // Packed enums report an unknown name with a text of their own, different from the one for a
  // plain enum field.
  EXPECT_EQ(pbwrite_string(p.get(), "v", "NOPE", 4), -1);
  EXPECT_STREQ(pbenv_error_text(penv.get()), "wmessage_string packed invalid enum");
  EXPECT_EQ(pbwrite_open(env.get(), "enc.Nope"), nullptr);
}

TEST(PbEncode, TakingTheOutputTwiceDoesNotRepeatParts) {
  Env env = envWith({"all_types"});
  WMessage w(pbwrite_open(env.get(), "test.AllTypes"));
  // A packed field and a nested message are chosen because both are separate parts that get joined
  // to the scalars when the output is taken.
  pbwrite_int(w.get(), "p_int32", 1, 0);
  pbwrite_int(pbwrite_message(w.get(), "f_inner"), "a", 2, 0);
  std::string first = output(w.get());
  EXPECT_EQ(output(w.get()), first);
  // Taking the output doesn't end the message: later writes must join what is already there.
  pbwrite_int(w.get(), "req", 3, 0);
  pbwrite_int(w.get(), "p_int32", 4, 0);
  pbslice s;
  pbwrite_output(w.get(), &s);
  test::AllTypes parsed;
  ASSERT_TRUE(parsed.ParseFromString(std::string(s.buffer, s.len)));
  // libprotobuf joins all packed pieces of a field, so a part repeated from an earlier output
  // would show up here as more than two values.
  ASSERT_EQ(parsed.p_int32_size(), 2);
  EXPECT_EQ(parsed.p_int32(1), 4);
  EXPECT_EQ(parsed.f_inner().a(), 2);
  EXPECT_EQ(parsed.req(), 3);
}

TEST(PbEncode, LibprotobufParsesWhatWeWriteAndRoundTripsHold) {
  // The inner block ends before the count is compared, so the environment and both write messages
  // are released by then; the read message is closed by hand.
  int base = pbmem_count();
  {
    Env env = envWith({"all_types"});
    test::AllTypes original = fullMessage();
    original.set_d_int32(1);  // optional fields with declared defaults, set to other values
    original.set_d_string("bye");
    original.set_d_enum(test::RED);
    WMessage w(pbwrite_open(env.get(), "test.AllTypes"));
    encodeReflect(original, w.get());
    pbslice s;
    pbwrite_output(w.get(), &s);
    // The bytes are copied out because s is filled again by the second encoding.
    std::string ours(s.buffer, s.len);
    test::AllTypes parsed;
    ASSERT_TRUE(parsed.ParseFromString(ours));
    std::string diff;
    google::protobuf::util::MessageDifferencer d;
    d.ReportDifferencesToString(&diff);
    EXPECT_TRUE(d.Compare(original, parsed)) << diff;

    // Decode our bytes with our reader and write them again: the same values come out.
    ExactBytes eb(ours);
    pbrmessage* r = pbread_open(env.get(), "test.AllTypes", eb.slice());
    ASSERT_NE(r, nullptr);
    WMessage again(pbwrite_open(env.get(), "test.AllTypes"));
    copyRead(r, again.get());
    pbwrite_output(again.get(), &s);
    std::string second(s.buffer, s.len);
    test::AllTypes reparsed;
    ASSERT_TRUE(reparsed.ParseFromString(second));
    // Values are compared with the original, not bytes with bytes, so the order in which copyRead
    // visits the fields doesn't matter.
    EXPECT_TRUE(d.Compare(original, reparsed)) << diff;
    pbread_close(r);

  }
  EXPECT_EQ(pbmem_count(), base);
}

// The writer stops nesting where the reader stops reading: level 100 is written and read
// back, level 101 is refused (and 200,000 levels never reach the output's recursion).
TEST(PbEncode, NestingStopsWhereTheReaderStops) {
  Env env = envWith({"all_types"});
  WMessage w(pbwrite_open(env.get(), "test.Tree"));
  pbwmessage* m = w.get();
  int levels = 0;
  // m moves on only after a child was made, so when the writer refuses, it still points at the
  // deepest accepted level. The level count is tested first and ends the loop even if nothing is
  // refused.
  for (pbwmessage* c; levels < 200000 && (c = pbwrite_message(m, "child")) != nullptr; m = c) ++levels;
  EXPECT_EQ(levels, PB_MAX_DEPTH);
  EXPECT_STREQ(pbenv_error_text(env.get()), "wmessage nesting too deep");
  // The refused child leaves its parent usable, and the 7 marks the deepest level for the read
  // below.
  ASSERT_EQ(pbwrite_int(m, "v", 7, 0), 0);
  pbslice s;
  pbwrite_output(w.get(), &s);
  ExactBytes b(std::string(s.buffer, s.len));
  pbrmessage* r = pbread_open(env.get(), "test.Tree", b.slice());
  ASSERT_NE(r, nullptr);
  int depth = 0;
  pbrmessage* c = r;
  // The deepest message has no child, so its count of 0 ends the walk with c resting on it.
  while (pbread_count(c, "child") == 1) {
    c = pbread_message(c, "child", 0);
    ++depth;
  }
  EXPECT_EQ(depth, PB_MAX_DEPTH);
  // Finding the 7 here shows that the last level was read in full and not replaced by a default
  // message, which would give 0.
  EXPECT_EQ(pbread_int(c, "v", 0, nullptr), 7u);
  pbread_close(r);
}
