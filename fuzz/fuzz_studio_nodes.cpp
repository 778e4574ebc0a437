// Studio node documents (JSON or binary) built into node trees by CSLoader; the documented
// examples' folder is searched, so their images and nested files resolve. The input may carry
// nested files of its own after lines "----" (nest1.json...; see FuzzSupport.h), so files that
// name each other, deep or many times over, meet the load's limits.
#include "FuzzSupport.h"

#include "engine/files/FileUtils.h"
#include "engine/studio/Studio.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    cc::FileUtils::getInstance()->addSearchPath(STUDIO_EXAMPLES);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cc::CSLoader::getInstance()->loadNodeWithContent(fuzzsupport::writeNestedParts(data, size));
    fuzzsupport::endInput();
    return 0;
}
