// Property lists: the XML reader on arbitrary bytes; what it reads is written and must read
// back. With an odd first byte the rest is read as a particle plist, the way the particle
// system loads one (embedded texture included).
#include "FuzzSupport.h"

#include "engine/files/Plist.h"
#include "engine/particles/Particles.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool particles = data[0] & 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    cc::Value root;
    std::string error;
    if (!cc::plist::parse(text, size - 1, root, &error)) return 0;
    if (!particles) {
        std::string written;
        if (cc::plist::write(root, written, &error)) {
            cc::Value again;
            if (!cc::plist::parse(written.data(), written.size(), again, &error)) {
                std::fprintf(stderr, "a written plist does not read back: %s\n", error.c_str());
                std::abort();
            }
        }
        return 0;
    }
    if (root.getType() == cc::Value::Type::MAP) {
        auto* system = new cc::ParticleSystemQuad();
        system->initWithDictionary(root.asValueMap(), fuzzsupport::scratch() + "/");
        system->release();
    }
    fuzzsupport::endInput();
    return 0;
}
