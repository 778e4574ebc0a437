// Studio scene documents (JSON or binary) read from a file by SceneReader, in both of its
// attachment modes (the first byte's low bit); the examples' folder is searched for resources.
#include "FuzzSupport.h"

#include "engine/files/FileUtils.h"
#include "engine/studio/Studio.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    cc::FileUtils::getInstance()->addSearchPath(STUDIO_EXAMPLES);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    cc::FileUtils::getInstance()->purgeCachedEntries();
    const std::string path = fuzzsupport::writeScratch("fuzzed_scene.json", data + 1, size - 1);
    auto* reader = cc::studio::SceneReader::getInstance();
    reader->createNodeWithSceneFile(path, (data[0] & 1) ? cc::studio::SceneReader::ATTACH_RENDER_NODE
                                                        : cc::studio::SceneReader::ATTACH_EMPTY_NODE);
    reader->getNodeByTag(10);
    cc::studio::SceneReader::destroyInstance();
    fuzzsupport::endInput();
    return 0;
}
