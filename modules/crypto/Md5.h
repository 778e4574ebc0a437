// MD5 message digest (RFC 1321) as an incremental context.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cc {
namespace extra {

struct Md5Context {
    uint32_t state[4];
    uint32_t count[2];   // message length in bits, low word first
    uint8_t buffer[64];
};

void md5Init(Md5Context* ctx);
void md5Update(Md5Context* ctx, const void* data, size_t length);
// Writes the 16-byte digest and wipes the context.
void md5Final(Md5Context* ctx, uint8_t digest[16]);

} // namespace extra
} // namespace cc
