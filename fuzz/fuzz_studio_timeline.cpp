// Studio timeline documents (JSON or binary) read by the timeline cache, then played for a few
// frames on a node carrying the action tags the examples use.
#include "FuzzSupport.h"

#include "engine/files/FileUtils.h"
#include "engine/studio/Studio.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    cc::FileUtils::getInstance()->addSearchPath(STUDIO_EXAMPLES);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* cache = cc::studio::ActionTimelineCache::getInstance();
    const std::string content(reinterpret_cast<const char*>(data), size);
    cc::studio::ActionTimeline* action = cache->createActionFromContent("fuzzed.json", content);
    cache->removeAction("fuzzed.json");
    if (action) {
        auto* root = cc::Node::create();
        for (int tag = 1; tag <= 3; ++tag) {
            auto* child = cc::Node::create();
            child->setUserObject(cc::studio::ActionTimelineData::create(tag));
            root->addChild(child);
        }
        root->retain();
        root->runAction(action);
        action->gotoFrameAndPlay(0, true);
        for (int i = 0; i < 8; ++i) action->step(1.0f / 60);
        root->stopAllActions();
        root->release();
    }
    fuzzsupport::endInput();
    return 0;
}
