// The engine's JSON readers on arbitrary text; the first byte picks the reader:
// 0 a component's named values (read from a file), 1 an update manifest, 2 a version file,
// 3 the language data of the localisation manager (read from a file).
#include "FuzzSupport.h"

#include "engine/assets/Manifest.h"
#include "engine/studio/Components.h"
#include "engine/studio/Localization.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int reader = data[0] % 4;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (reader) {
    case 0: {
        const std::string path = fuzzsupport::writeScratch("attributes.json", body, length);
        auto* attributes = cc::studio::ComAttribute::create();
        if (attributes) {
            attributes->retain();
            attributes->parse(path);
            attributes->release();
        }
        break;
    }
    case 1:
    case 2: {
        std::string error;
        const std::string text(reinterpret_cast<const char*>(body), length);
        cc::extension::Manifest::createFromText(text, reader == 2, &error);
        break;
    }
    default: {
        const std::string path = fuzzsupport::writeScratch("language.json", body, length);
        cc::studio::JsonLocalizationManager::getInstance()->loadLanguageData(path);
        break;
    }
    }
    fuzzsupport::endInput();
    return 0;
}
