// Character-map property files: the reader on arbitrary bytes. What it accepts must hold the
// documented ranges.
#include "FuzzSupport.h"

#include "engine/text/CharMapFile.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

// Parses straight from memory, so no scratch file is written. Both outcomes are checked, and a
// broken promise aborts so that the fuzzer records the input as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cc::CharMapProperties map;
    std::string place, what;
    if (cc::CharMapFile::parse(reinterpret_cast<const char*>(data), size, map, place, what)) {
        // Both ends of each range are allowed: a first character of 255 passes, while 256 or a
        // cell width of 0 aborts.
        const bool sane = !map.image.empty() && map.cellWidth >= 1 && map.cellWidth <= cc::CharMapFile::kMaxCellSide &&
                          map.cellHeight >= 1 && map.cellHeight <= cc::CharMapFile::kMaxCellSide &&
                          map.firstCharacter >= 0 && map.firstCharacter <= 255;
        if (!sane) {
            std::fprintf(stderr, "an accepted character map is out of range\n");
            std::abort();
        }
    } else if (place.empty() || what.empty()) {
        std::fprintf(stderr, "a refused character map does not say why\n");
        std::abort();
    }
    fuzzsupport::endInput();
    return 0;
}
