// Skeleton animation data; with the first byte even the rest is skeleton JSON read against a
// small atlas (its regions "head" and "body"), with it odd an atlas text.
#include "FuzzSupport.h"

#include "engine/spine/SkeletonData.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<spine::Atlas> g_atlas;

const char kAtlas[] =
    "\nparts.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "head\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n"
    "body\n  rotate: true\n  xy: 32, 0\n  size: 16, 32\n  orig: 16, 32\n  offset: 0, 0\n  index: -1\n";
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    std::string error;
    g_atlas = spine::Atlas::read(kAtlas, &error);
    if (!g_atlas) {
        std::fprintf(stderr, "the fixed atlas does not read: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    if (data[0] & 1)
        spine::Atlas::read(text, &error);
    else
        spine::SkeletonData::readJson(text, g_atlas.get(), 1.0f, &error);
    return 0;
}
