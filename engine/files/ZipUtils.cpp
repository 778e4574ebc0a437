// Inflating zlib and gzip streams: the development tools' packages, particle plists' embedded images.
#include "engine/files/ZipUtils.h"
#include "engine/base/Log.h"
#include <zlib.h>
#include <algorithm>

namespace cc {

namespace {

enum class Inflated { WHOLE, CUT, BROKEN };

// Inflates into `out` until the stream ends, is broken, or `limit` bytes are out and more follow.
Inflated inflateUpTo(const std::string& source, std::string& out, size_t limit) {
    z_stream stream{};
    // 15 + 32: a zlib or a gzip header, whichever the stream starts with.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return Inflated::BROKEN;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
    // Inputs past 4 GiB are fed in steps.
    size_t inputLeft = source.size();
    char buffer[16384];
    int rc = Z_OK;
    Inflated result = Inflated::BROKEN;
    for (;;) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = static_cast<uInt>(std::min<size_t>(inputLeft, 1u << 30));
            inputLeft -= stream.avail_in;
        }
        // One byte past the limit tells a stream that goes on from one that ends there.
        const size_t room = limit - out.size() + 1;
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = static_cast<uInt>(std::min(sizeof buffer, room));
        const uInt offered = stream.avail_out;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        const size_t got = offered - stream.avail_out;
        if (out.size() + got > limit) {
            out.append(buffer, limit - out.size());
            result = Inflated::CUT;
            break;
        }
        out.append(buffer, got);
        if (rc == Z_STREAM_END) {
            result = Inflated::WHOLE;
            break;
        }
        // No progress with input left means the stream is cut short.
        if (stream.avail_in == 0 && inputLeft == 0 && stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    return result;
}

} // namespace

bool ZipUtils::myUncompress(std::string& source, std::string& dest) {
    std::string why;
    if (inflateBounded(source, dest, MAX_INFLATED_SIZE, &why)) return true;
    log("ZipUtils: %s", why.c_str());
    return false;
}

bool ZipUtils::inflateBounded(const std::string& source, std::string& dest, size_t limit, std::string* why) {
    std::string out;
    switch (inflateUpTo(source, out, limit)) {
    case Inflated::WHOLE:
        dest.swap(out);
        return true;
    case Inflated::CUT:
        if (why) *why = "the stream inflates to more than " + std::to_string(limit) + " bytes";
        return false;
    case Inflated::BROKEN: break;
    }
    if (why) *why = "the stream is damaged or cut short";
    return false;
}

bool ZipUtils::inflatePrefix(const std::string& source, std::string& dest, size_t count) {
    std::string out;
    if (inflateUpTo(source, out, count) == Inflated::BROKEN && out.size() < count) return false;
    dest.swap(out);
    return true;
}

} // namespace cc
