// TIFF images: the bytes go to the image decoder (libtiff behind our size checks), and the
// header reader the pixel budgets use is asked how large the image is and how much of the
// file it needs.
#include "FuzzSupport.h"

#include "engine/files/Image.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int width = 0, height = 0;
    const bool declared = cc::Image::readDeclaredSize(data, size, &width, &height);
    const size_t needed = cc::Image::bytesToDeclareSize(data, size);
    if ((declared && (width < 0 || height < 0)) || (needed != 0 && needed <= size)) {
        std::fprintf(stderr, "a header of %d x %d, %zu bytes asked of %zu\n", width, height, needed, size);
        std::abort();
    }
    auto* image = new cc::Image();
    if (image->initWithImageData(data, static_cast<ssize_t>(size))) {
        const size_t pixel = image->hasAlpha() ? 4 : 3;
        if (image->getWidth() <= 0 || image->getHeight() <= 0 ||
            static_cast<long long>(image->getWidth()) * image->getHeight() > cc::Image::MAX_PIXELS ||
            size_t(image->getDataLen()) != size_t(image->getWidth()) * size_t(image->getHeight()) * pixel) {
            std::fprintf(stderr, "a decoded image of %d x %d holds %zd bytes\n", image->getWidth(), image->getHeight(),
                         image->getDataLen());
            std::abort();
        }
    }
    image->release();
    return 0;
}
