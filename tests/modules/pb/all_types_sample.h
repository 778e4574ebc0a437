// A test::AllTypes value with every kind of field set, shared by the codec's tests.
#pragma once

#include "all_types.pb.h"

namespace pbtest {

// Builds a new message by value on each call, with fixed contents, so separate calls give equal
// but independent messages. The values favour encoding edges: negative numbers, high bits set,
// several elements per list and text that is not plain ASCII.
inline test::AllTypes fullMessage() {
  test::AllTypes m;
  m.set_f_double(3.25);
  m.set_f_float(1.5f);
  m.set_f_int64(-1234567890123LL);
  m.set_f_uint64(0xfedcba9876543210ULL);
  m.set_f_int32(-7);
  m.set_f_fixed64(0x0102030405060708ULL);
  m.set_f_fixed32(0xdeadbeef);
  m.set_f_bool(true);
  m.set_f_string("h\xC3\xA9llo");
  m.mutable_f_inner()->set_a(9);
  m.mutable_f_inner()->set_s("in");
  m.mutable_f_inner()->add_r(4);
  // The explicit length keeps the leading zero byte; built from the literal alone, the string
  // would be empty.
  m.set_f_bytes(std::string("\0\1\2", 3));
  m.set_f_uint32(4000000000u);
  m.set_f_enum(test::BLUE);
  m.set_f_sfixed32(-5);
  m.set_f_sfixed64(-6);
  m.set_f_sint32(-123456);
  m.set_f_sint64(-9876543210LL);
  for (int v : {1, -2, 300}) m.add_r_int32(v);
  m.add_r_string("a");
  m.add_r_string("bc");
  m.add_r_inner()->set_a(1);
  m.add_r_inner()->set_a(2);
  // Index 1 is the second element, so both adds must come first.
  m.mutable_r_inner(1)->set_s("two");
  m.add_r_enum(test::GREEN);
  m.add_r_enum(test::RED);
  m.add_r_double(0.5);
  m.add_r_sint64(-3);
  for (int v : {1, 2, 300, -1}) m.add_p_int32(v);
  for (int v : {-1, -2, 70000}) m.add_p_sint32(v);
  m.add_p_fixed32(1);
  m.add_p_fixed32(2);
  m.add_p_double(-0.25);
  m.add_p_enum(test::BLUE);
  m.add_p_enum(test::GREEN);
  m.add_p_enum(test::MINUS);
  m.add_p_float(2.5f);
  m.add_p_uint64(1ULL << 40);
  m.add_p_bool(true);
  m.add_p_bool(false);
  // Values from 0 to 99000 need one, two or three varint bytes; three start at 16384, here with
  // 17000.
  for (int i = 0; i < 100; ++i) m.add_p_uint32(i * 1000);
  m.set_req(77);
  m.mutable_f_nested()->set_x(5);
  m.mutable_f_nested()->set_kind(test::AllTypes::Nested::TWO);
  return m;
}

}  // namespace pbtest
