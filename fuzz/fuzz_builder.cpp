// Builder documents: the reader reads the input (JSON or its binary form) beside the
// documentation's example images, then each sequence of the tree runs for a few steps. The
// input may carry nested documents after lines "----" (nest1.json...; see FuzzSupport.h), so
// documents that name each other, deep or many times over, meet the load's limits.
#include "FuzzSupport.h"

#include "engine/base/Scheduler.h"
#include "engine/builder/Builder.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/Director.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    cc::FileUtils::getInstance()->addSearchPath(FUZZ_EXAMPLES_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cc::ccb;
    const std::string input = fuzzsupport::writeNestedParts(data, size);
    fuzzsupport::writeScratch("input.json", reinterpret_cast<const uint8_t*>(input.data()), input.size());
    auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
    cc::Node* tree = reader->readNodeGraphFromFile("input.json", nullptr, cc::Size(480, 320));
    if (tree) {
        tree->retain();
        CCBAnimationManager* manager = reader->getAnimationManager();
        cc::Scheduler* scheduler = cc::Director::getInstance()->getScheduler();
        for (CCBSequence* sequence : cc::Vector<CCBSequence*>(manager->getSequences())) {
            manager->runAnimationsForSequenceIdTweenDuration(sequence->getSequenceId(), 0);
            for (int i = 0; i < 4; ++i) scheduler->update(0.25f);
        }
        manager->init();
        tree->release();
    }
    reader->release();
    fuzzsupport::endInput();
    return 0;
}
