// Material files: the property reader on arbitrary bytes and, for what it reads, the material
// built from it (techniques, passes, render states at each level, uniforms, samplers), then
// its copy and each pass bound and unbound (without a GL context nothing is sent).
#include "FuzzSupport.h"

#include "engine/files/Properties.h"
#include "engine/render/Material.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<cc::Properties> properties(cc::Properties::createFromText(text));
    if (properties) {
        if (cc::Material* material = cc::Material::createWithProperties(properties.get())) {
            cc::Material* copy = material->clone();
            for (cc::Material* m : {material, copy})
                for (cc::Technique* technique : m->getTechniques())
                    for (cc::Pass* pass : technique->getPasses()) {
                        pass->bind(cc::Mat4());
                        pass->unbind();
                    }
        }
    }
    fuzzsupport::endInput();
    return 0;
}
