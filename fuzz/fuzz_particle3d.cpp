// 3D particle scripts; with the first byte even the rest is a particle script built into a
// system (against one material, "spark") and stepped a few frames, with it odd a material file.
#include "FuzzSupport.h"

#include "engine/particles/ParticleScript3D.h"

#include <map>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    if (data[0] & 1) {
        std::map<std::string, cc::ParticleMaterial3D> materials;
        cc::readParticleMaterials3D(text, &materials, &error);
    } else {
        static const std::map<std::string, cc::ParticleMaterial3D> materials = {{"spark", cc::ParticleMaterial3D{}}};
        cc::PUParticleSystem3D* system = cc::PUParticleSystem3D::create();
        if (cc::buildParticleSystem3D(*system, text, materials, "", &error)) {
            system->startParticleSystem();
            for (int frame = 0; frame < 5; ++frame)
                for (cc::PUParticleSystem3D* technique : system->getTechniques()) technique->forceUpdate(0.1f);
            system->stopParticleSystem();
        }
    }
    fuzzsupport::endInput();
    return 0;
}
