// Inflating zlib and gzip streams: the development tools' packages, particle plists' embedded images.
#include "engine/files/ZipUtils.h"
#include <zlib.h>

namespace cc {

bool ZipUtils::myUncompress(std::string& source, std::string& dest) {
    z_stream stream{};
    // 15 + 32: a zlib or a gzip header, whichever the stream starts with.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(source.data());
    stream.avail_in = static_cast<uInt>(source.size());
    std::string out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buffer, sizeof(buffer) - stream.avail_out);
        // No progress with input left means the stream is cut short.
        if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END) return false;
    dest.swap(out);
    return true;
}

} // namespace cc
