// glTF models: the bytes are a .gltf (JSON) or, starting with "glTF", a .glb; what loads has
// its clips sampled over every node.
#include "FuzzSupport.h"

#include "engine/three_d/Animation3D.h"
#include "engine/three_d/ModelReaders.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto model = cc::model_files::readGltfBytes(bytes, fuzzsupport::scratch() + "/model.gltf", "fuzz");
    if (model) {
        for (const auto& clip : model->animations) {
            cc::Animation3D animation;
            if (!animation.init(*clip.second)) continue;
            for (const cc::ModelNode& node : model->nodes)
                for (float t : {0.0f, animation.getDuration() / 3, animation.getDuration()}) {
                    cc::Vec3 translation, scale(1, 1, 1);
                    cc::Quaternion rotation;
                    animation.samplePose(node.name, t, &translation, &rotation, &scale);
                }
        }
    }
    fuzzsupport::endInput();
    return 0;
}
