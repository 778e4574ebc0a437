// TGA images: the bytes go to the TGA decoder (the tile map atlas's maps), whose header is
// checked against the cell limit and the bytes left before anything is reserved.
#include "FuzzSupport.h"

#include "engine/files/ImageTGA.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cc::TGAImage image;
    if (!image.read(data, size)) {
        if (image.width != 0 || image.height != 0 || !image.pixels.empty()) {
            std::fprintf(stderr, "a refused TGA image was changed to %d x %d\n", image.width, image.height);
            std::abort();
        }
        return 0;
    }
    const size_t cells = size_t(image.width) * size_t(image.height);
    if (image.width <= 0 || image.height <= 0 || cells > cc::TGAImage::MAX_CELLS || image.pixels.size() != cells) {
        std::fprintf(stderr, "a TGA image of %d x %d holds %zu pixels\n", image.width, image.height, image.pixels.size());
        std::abort();
    }
    return 0;
}
