// Inflating the compressed packages that the development tools send.
#pragma once
#include <string>

namespace cc {

// Helpers for the compressed packages the development tools send.
class ZipUtils {
public:
    // Inflates the zlib or gzip stream in `source` into `dest`; false for a broken stream.
    static bool myUncompress(std::string& source, std::string& dest);
};

} // namespace cc
