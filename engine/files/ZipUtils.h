// Inflating the compressed packages that the development tools send.
#pragma once
#include <cstddef>
#include <string>

namespace cc {

// Helpers for the compressed packages the development tools send.
class ZipUtils {
public:
    // The most bytes one inflation gives unless the caller names a smaller bound.
    static constexpr size_t MAX_INFLATED_SIZE = size_t(64) << 20;

    // Inflates the zlib or gzip stream in `source` into `dest`; false (one log line, `dest`
    // unchanged) for a broken stream or one that inflates to more than MAX_INFLATED_SIZE.
    static bool myUncompress(std::string& source, std::string& dest);

    // As myUncompress without logging, refusing a stream that inflates to more than `limit`
    // bytes; the reason for a refusal goes to `why`.
    static bool inflateBounded(const std::string& source, std::string& dest, size_t limit,
                               std::string* why = nullptr);

    // The first `count` inflated bytes of the stream (fewer when it is shorter), for reading a
    // header before deciding how much to inflate; false for a stream broken before then.
    static bool inflatePrefix(const std::string& source, std::string& dest, size_t count);
};

} // namespace cc
