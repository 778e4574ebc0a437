// Shared helpers of the codec tests: descriptor-set files, hex bytes and an owned environment.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "modules/pb/pb.h"

namespace pbtest {

// Turns files and hex text into byte strings, lends them to the codec as slices and wraps the
// environment in an owning pointer. A slice is a bare pointer and length, so the string or block
// behind it must outlive its use. Failed reads and registrations are recorded as test failures,
// but execution continues.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string descriptorSet(const std::string& name) {
  return readFile(std::string(PB_TEST_DATA_DIR) + "/" + name + ".pb");
}

// "08 96 01" -> bytes
inline std::string hex(const std::string& text) {
  // Tokens are split at whitespace, and one that does not start as a hex number makes std::stoul
  // throw.
  std::string out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoul(byte, nullptr, 16)));
  return out;
}

inline std::string toHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep the table index in 0..15; a negative char shifted right would index before
  // the table.
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

inline pbslice slice(const std::string& s) { return pbslice{s.data(), static_cast<int32_t>(s.size())}; }

struct EnvDeleter {
  void operator()(pbenv* e) const { pbenv_destroy(e); }
};
using Env = std::unique_ptr<pbenv, EnvDeleter>;

inline Env envWith(std::initializer_list<const char*> sets) {
  Env env(pbenv_create());
  for (const char* s : sets) {
    // A named string keeps the bytes alive while the slice is registered.
    std::string bytes = descriptorSet(s);
    EXPECT_EQ(pbenv_register_set(env.get(), slice(bytes)), 0) << s << ": " << pbenv_error_text(env.get());
  }
  return env;
}

// Bytes copied into an exact-size heap block, so reading one byte too far is caught.
struct ExactBytes {
  explicit ExactBytes(const std::string& s) : data(new char[s.size() ? s.size() : 1]), size(s.size()) {
    if (!s.empty()) std::copy(s.begin(), s.end(), data.get());
  }
  pbslice slice() const { return pbslice{data.get(), static_cast<int32_t>(size)}; }
  std::unique_ptr<char[]> data;
  size_t size;
};

}  // namespace pbtest
