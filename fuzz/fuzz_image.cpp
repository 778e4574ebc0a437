// Images; with the first byte even the rest goes to the image decoder (PNG, JPEG or WebP,
// picked from the bytes as for any image file), with it odd to the TGA decoder (which the
// target "tga" fuzzes on its own).
#include "FuzzSupport.h"

#include "engine/files/Image.h"
#include "engine/files/ImageTGA.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    if (data[0] & 1) {
        cc::TGAImage map;
        if (map.read(std::string(reinterpret_cast<const char*>(body), length)) &&
            map.pixels.size() != size_t(map.width) * size_t(map.height)) {
            std::fprintf(stderr, "a TGA map of %d x %d holds %zu pixels\n", map.width, map.height, map.pixels.size());
            std::abort();
        }
        return 0;
    }
    auto* image = new cc::Image();
    if (image->initWithImageData(body, static_cast<ssize_t>(length))) {
        const size_t pixel = image->hasAlpha() ? 4 : 3;
        if (image->getWidth() <= 0 || image->getHeight() <= 0 ||
            size_t(image->getDataLen()) != size_t(image->getWidth()) * size_t(image->getHeight()) * pixel) {
            std::fprintf(stderr, "a decoded image of %d x %d holds %zd bytes\n", image->getWidth(),
                         image->getHeight(), image->getDataLen());
            std::abort();
        }
    }
    image->release();
    return 0;
}
