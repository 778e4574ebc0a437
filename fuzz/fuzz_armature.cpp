// Armature files: the data manager reads the input as an armature document (JSON or its
// binary form) beside the documentation's example sheet, then every armature it gave is
// made and its first movement played for a few frames.
#include "FuzzSupport.h"

#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/studio/Studio.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    cc::FileUtils::getInstance()->addSearchPath(FUZZ_EXAMPLES_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cc::studio;
    fuzzsupport::writeScratch("input.json", data, size);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfo("input.json");
    for (const std::string& name : manager->getArmatureDatas().keys()) {
        Armature* armature = Armature::create(name);
        if (!armature) continue;
        if (AnimationData* animation = armature->getAnimation()->getAnimationData();
            animation && !animation->movementNames.empty())
            armature->getAnimation()->play(animation->movementNames.front());
        for (int i = 0; i < 4; ++i) armature->update(1.0f / 60);
    }
    manager->removeArmatureFileInfo("input.json");
    fuzzsupport::endInput();
    return 0;
}
