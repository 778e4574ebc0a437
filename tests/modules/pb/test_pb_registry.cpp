// The environment: built-in description, descriptor-set registration, queries and defaults.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>

#include "modules/pb/internal/pb_internal.h"
#include "pb_test_util.h"

using namespace pbtest;

TEST(PbRegistry, FreshEnvironmentKnowsTheDescriptorSchema) {
  int base = pbmem_count();
  {
    Env env(pbenv_create());
    // With no field named, a query answers -1 for a known type and 0 for an unknown one.
    EXPECT_EQ(pbenv_query_type(env.get(), "google.protobuf.FileDescriptorSet", nullptr, nullptr), -1);
    const char* tn = nullptr;
    // Repeated fields add 128 to their kind: 134 is 128 + 6, a repeated message, and the 129 of
    // span is 128 + 1, a repeated integer.
    EXPECT_EQ(pbenv_query_type(env.get(), "google.protobuf.FileDescriptorSet", "file", &tn), 134);
    EXPECT_STREQ(tn, "google.protobuf.FileDescriptorProto");
    EXPECT_EQ(pbenv_enum_value(env.get(), "google.protobuf.FieldDescriptorProto.Type", "TYPE_ENUM"), 14);
    EXPECT_EQ(pbenv_enum_value(env.get(), "google.protobuf.FieldOptions.CType", "STRING_PIECE"), 2);
    EXPECT_EQ(pbenv_query_type(env.get(), "google.protobuf.SourceCodeInfo.Location", "span", &tn), 129);
    EXPECT_EQ(pbenv_query_type(env.get(), "no.Such", nullptr, nullptr), 0);
    EXPECT_EQ(pbenv_query_type(env.get(), "google.protobuf.FileDescriptorSet", "nope", nullptr), 0);
    pbvalue d;
    EXPECT_EQ(pbenv_field_default(pbenv_find_message(env.get(), "google.protobuf.FileOptions"), "optimize_for", &d),
              PB_TYPE_ENUM);
    EXPECT_EQ(d.e.id, 1);
    EXPECT_STREQ(d.e.name, "SPEED");
    // The unknown names queried above leave no error text; only the return value tells.
    EXPECT_STREQ(pbenv_error_text(env.get()), "");
  }
  EXPECT_EQ(pbmem_count(), base);
}

TEST(PbRegistry, RegistersProtocSetsTwiceHarmlessly) {
  int base = pbmem_count();
  {
    // The same set goes in twice; the second registration must neither change an answer below nor
    // leave an allocation behind.
    Env env = envWith({"all_types", "all_types"});
    const char* tn = nullptr;
    EXPECT_EQ(pbenv_query_type(env.get(), "test.AllTypes", "f_inner", &tn), PB_KIND_MESSAGE);
    EXPECT_STREQ(tn, "test.Inner");
    EXPECT_EQ(pbenv_query_type(env.get(), "test.AllTypes", "r_enum", &tn), PB_KIND_ENUM + 128);
    EXPECT_STREQ(tn, "test.Color");
    EXPECT_EQ(pbenv_query_type(env.get(), "test.AllTypes", "p_sint32", nullptr), PB_KIND_INTEGER + 128);
    EXPECT_EQ(pbenv_query_type(env.get(), "test.AllTypes", "f_sfixed64", nullptr), PB_KIND_FIXED64);
    EXPECT_EQ(pbenv_query_type(env.get(), "test.AllTypes", "f_uint32", nullptr), PB_KIND_UINT);
    EXPECT_EQ(pbenv_enum_value(env.get(), "test.Color", "BLUE"), 2);
    EXPECT_EQ(pbenv_enum_value(env.get(), "test.Color", "MINUS"), -1);  // same as unknown, by design
    EXPECT_EQ(pbenv_enum_value(env.get(), "test.Color", "PINK"), -1);
    EXPECT_EQ(pbenv_enum_value(env.get(), "test.AllTypes.Nested.Kind", "TWO"), 2);

    pbmessage_type* t = pbenv_find_message(env.get(), "test.AllTypes");
    const pbfield* packed = pbmessage_field_by_name(t, "p_int32");
    // Packed is a label of its own, in place of repeated, yet queries still add 128, as p_sint32
    // shows above.
    EXPECT_EQ(packed->label, PB_LABEL_PACKED);
    EXPECT_EQ(pbmessage_field_by_name(t, "req")->label, PB_LABEL_REQUIRED);
    pbvalue d;
    struct Row { const char* field; int type; uint32_t low, high; };
    // Integers are kept as two 32-bit halves: the default of d_int64 is -5, so low is fffffffb and
    // high is all ones.
    const Row rows[] = {{"d_int32", PB_TYPE_INT32, 42, 0}, {"d_fixed64", PB_TYPE_FIXED64, 7, 0},
                        {"d_bool", PB_TYPE_BOOL, 1, 0}, {"d_int64", PB_TYPE_INT64, 0xfffffffb, 0xffffffff},
                        {"f_int32", PB_TYPE_INT32, 0, 0}};
    for (const Row& r : rows) {
      EXPECT_EQ(pbenv_field_default(t, r.field, &d), r.type) << r.field;
      EXPECT_EQ(d.i.low, r.low) << r.field;
      EXPECT_EQ(d.i.high, r.high) << r.field;
    }
    EXPECT_EQ(pbenv_field_default(t, "d_double", &d), PB_TYPE_DOUBLE);
    EXPECT_EQ(d.real, 2.5);
    EXPECT_EQ(pbenv_field_default(t, "d_string", &d), PB_TYPE_STRING);
    EXPECT_EQ(std::string(d.s.buffer, d.s.len), "hello");
    EXPECT_EQ(pbenv_field_default(t, "d_enum", &d), PB_TYPE_ENUM);
    EXPECT_EQ(d.e.id, 2);
    EXPECT_STREQ(d.e.name, "BLUE");
    // The result is otherwise a type number, so -1 marks a field that does not exist.
    EXPECT_EQ(pbenv_field_default(t, "nope", &d), -1);
  }
  EXPECT_EQ(pbmem_count(), base);
}

TEST(PbRegistry, DependencyOrderAndMissingDependency) {
  // A set holding dep_a (which needs dep_b) before dep_b: two passes.
  std::string a = descriptorSet("dep_a"), b = descriptorSet("dep_b");
  {
    Env env(pbenv_create());
    std::string ab = a + b;  // concatenated sets are one set in the wire format
    // The first pass cannot take dep_a, as dep_b is not known yet; it takes dep_b, and the second
    // then takes dep_a.
    EXPECT_EQ(pbenv_register_set(env.get(), slice(ab)), 0);
    const char* tn = nullptr;
    EXPECT_EQ(pbenv_query_type(env.get(), "dep.A", "b", &tn), PB_KIND_MESSAGE);
    EXPECT_STREQ(tn, "dep.B");
  }
  {
    Env env(pbenv_create());
    // dep_b is not in this set, so no further pass can help; registration returns 1 and leaves a
    // text.
    EXPECT_EQ(pbenv_register_set(env.get(), slice(a)), 1);
    EXPECT_STREQ(pbenv_error_text(env.get()), "register dependency error");
    EXPECT_STREQ(pbenv_error_text(env.get()), "");  // reading clears it
  }
  struct Row { const char* name; std::string bytes; const char* error; };
  // The malformed row announces 5 bytes for field 1 but holds only one.
  const Row rows[] = {
      {"empty set", "", "register empty"},
      {"malformed set", hex("0A 05 01"), "register open google.protobuf.FileDescriptorSet fail"},
  };
  for (const Row& r : rows) {
    Env env(pbenv_create());
    ExactBytes eb(r.bytes);
    EXPECT_EQ(pbenv_register_set(env.get(), eb.slice()), 1) << r.name;
    EXPECT_STREQ(pbenv_error_text(env.get()), r.error) << r.name;
  }
}

TEST(PbRegistry, QualifiedNamesWithAndWithoutPackage) {
  Env env = envWith({"names"});
  // A nested type is named by its package, its outer type and itself, joined with dots.
  for (const char* n : {"p.q.M", "p.q.M.N"}) EXPECT_EQ(pbenv_query_type(env.get(), n, nullptr, nullptr), -1) << n;
  EXPECT_EQ(pbenv_enum_value(env.get(), "p.q.M.E", "E1"), 1);
  Env bare = envWith({"names_nopkg"});
  // Without a package the name starts right at the outer type, with no leading dot.
  for (const char* n : {"M", "M.N"}) EXPECT_EQ(pbenv_query_type(bare.get(), n, nullptr, nullptr), -1) << n;
  EXPECT_EQ(pbenv_enum_value(bare.get(), "M.E", "E1"), 1);
}

// Sets that protoc refuses to make, built with libprotobuf's descriptor messages.
TEST(PbRegistry, HandBuiltDefaultsAndExtensions) {
  google::protobuf::FileDescriptorSet set;
  auto* file = set.add_file();
  file->set_name("hand.proto");
  file->set_package("h");
  auto* en = file->add_enum_type();
  en->set_name("E");
  auto* v = en->add_value();
  v->set_name("FIRST");
  // Starting at 5 and not 0 lets the test tell the fallback to the first value from a plain zero.
  v->set_number(5);
  v = en->add_value();
  v->set_name("SECOND");
  v->set_number(6);
  auto* msg = file->add_message_type();
  msg->set_name("M");
  using FD = google::protobuf::FieldDescriptorProto;
  // Returns the field so a caller can set more on it, as "r" does. A null def leaves the default
  // unset, which is not the same as an empty one.
  auto addField = [&](const char* name, int number, FD::Type type, const char* def, const char* type_name = nullptr) {
    auto* f = msg->add_field();
    f->set_name(name);
    f->set_number(number);
    f->set_type(type);
    f->set_label(FD::LABEL_OPTIONAL);
    if (def) f->set_default_value(def);
    if (type_name) f->set_type_name(type_name);
    return f;
  };
  addField("b", 1, FD::TYPE_BOOL, "True");
  addField("e", 2, FD::TYPE_ENUM, "NOPE", ".h.E");
  // The value is past the signed 32-bit limit of 2147483647 and has blanks before and letters
  // after: the blanks are skipped and the number ends at the first letter.
  addField("u", 3, FD::TYPE_UINT32, "  4000000000xyz");
  // The field is optional, not repeated; the packed option alone decides the label checked below.
  addField("r", 4, FD::TYPE_INT32, nullptr)->mutable_options()->set_packed(true);
  auto* ext = file->add_extension();
  ext->set_name("extra");
  ext->set_number(100);
  ext->set_type(FD::TYPE_INT32);
  ext->set_label(FD::LABEL_OPTIONAL);
  // The extension becomes a field of M, found under its package-qualified name "h.extra" as well
  // as its number 100.
  ext->set_extendee(".h.M");
  std::string bytes = set.SerializeAsString();

  Env env(pbenv_create());
  ASSERT_EQ(pbenv_register_set(env.get(), slice(bytes)), 0);
  pbmessage_type* t = pbenv_find_message(env.get(), "h.M");
  ASSERT_NE(t, nullptr);
  pbvalue d;
  pbenv_field_default(t, "b", &d);
  EXPECT_EQ(d.i.low, 0u);  // only "true" is true
  pbenv_field_default(t, "e", &d);
  EXPECT_EQ(d.e.id, 5);  // a default naming no value falls back to the first value
  EXPECT_STREQ(d.e.name, "FIRST");
  pbenv_field_default(t, "u", &d);
  EXPECT_EQ(d.i.low, 4000000000u);
  EXPECT_EQ(pbmessage_field_by_name(t, "r")->label, PB_LABEL_PACKED);
  EXPECT_EQ(pbenv_query_type(env.get(), "h.M", "h.extra", nullptr), PB_KIND_INTEGER);
  // Both lookups must lead to one field object, not two equal copies.
  EXPECT_EQ(pbmessage_field_by_number(t, 100), pbmessage_field_by_name(t, "h.extra"));
}

TEST(PbRegistry, RegistrationPrimitives) {
  // Held as a raw pointer, so the pbenv_destroy at the end is what frees it.
  pbenv* env = pbenv_new_empty();
  pbfield f{};
  f.id = 1;
  f.name = "x";
  f.type = PB_TYPE_INT32;
  pbenv_add_field(env, "T", &f, nullptr);
  // The same struct goes in again with only the number changed. A lookup by name can give just one
  // of the two, so the checks go by number: both must stay reachable.
  f.id = 2;
  pbenv_add_field(env, "T", &f, nullptr);  // same name, second number
  pbenv_finish_message(env, "T");
  pbmessage_type* t = pbenv_find_message(env, "T");
  EXPECT_NE(pbmessage_field_by_number(t, 1), nullptr);
  EXPECT_NE(pbmessage_field_by_number(t, 2), nullptr);
  // Finishing a name that never got a field still makes a known message type, where a field query
  // answers 0.
  pbenv_finish_message(env, "Empty");
  EXPECT_EQ(pbenv_query_type(env, "Empty", nullptr, nullptr), -1);
  EXPECT_EQ(pbenv_query_type(env, "Empty", "x", nullptr), 0);
  pbenv_destroy(env);
}
