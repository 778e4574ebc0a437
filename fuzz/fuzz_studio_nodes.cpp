// Studio node documents (JSON or binary) built into node trees by CSLoader; the documented
// examples' folder is searched, so their images and nested files resolve.
#include "FuzzSupport.h"

#include "engine/files/FileUtils.h"
#include "engine/studio/Studio.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    cc::FileUtils::getInstance()->addSearchPath(STUDIO_EXAMPLES);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cc::CSLoader::getInstance()->loadNodeWithContent(std::string(reinterpret_cast<const char*>(data), size));
    fuzzsupport::endInput();
    return 0;
}
