// Compresses bytes with zlib for the tests and the fuzz seeds: zlib (window bits 15), gzip
// (31) or raw deflate (-15) streams.
#pragma once
#include <string>
#include <zlib.h>

namespace testsupport {

// The stream, or "" when zlib refuses.
inline std::string deflateWith(const std::string& in, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, in.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    return done ? out : std::string();
}

} // namespace testsupport
