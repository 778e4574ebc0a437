/*
 * Checks that the six face files of a sky box load and share one size, then keeps their paths and
 * that size. Both create and reloadTexture go through loadFaces, which decodes one face at a time
 * and releases its image at once, so no pixels are kept here.
 */
#include "engine/render/TextureCube.h"
#include "engine/base/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"

namespace cc {

TextureCube* TextureCube::create(const std::string& positiveX, const std::string& negativeX, const std::string& positiveY,
                                 const std::string& negativeY, const std::string& positiveZ, const std::string& negativeZ) {
    std::vector<std::string> faces{positiveX, negativeX, positiveY, negativeY, positiveZ, negativeZ};
    Size size;
    if (!loadFaces(faces, &size)) return nullptr;
    auto* cube = new TextureCube();
    cube->_faces = std::move(faces);
    cube->_faceSize = size;
    cube->autorelease();
    return cube;
}

bool TextureCube::loadFaces(const std::vector<std::string>& faces, Size* faceSize) {
    for (std::size_t i = 0; i < faces.size(); ++i) {
        auto* image = new Image();
        const bool loaded = image->initWithImageFile(FileUtils::getInstance()->fullPathForFilename(faces[i]));
        const Size size(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight()));
        image->release();
        // The first face sets the size: after a 512 x 512 one, a 512 x 256 face fails the whole
        // set.
        if (!loaded || (i > 0 && size != *faceSize)) {
            log("sky box face \"%s\" %s", faces[i].c_str(), loaded ? "differs in size from the others" : "does not load");
            return false;
        }
        *faceSize = size;
    }
    return true;
}

bool TextureCube::reloadTexture() {
    if (_faces.empty()) {
        log("TextureCube::reloadTexture: the cube has no faces");
        return false;
    }
    // loadFaces writes the size before a later face can fail, so a local takes it and _faceSize
    // changes only on success.
    Size size;
    if (!loadFaces(_faces, &size)) return false;
    _faceSize = size;
    return true;
}

} // namespace cc
