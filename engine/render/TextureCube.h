// The six face images of a sky box, loaded and checked as one texture.
#pragma once
#include "engine/render/Texture2D.h"
#include <string>
#include <vector>

namespace cc {

// Six face images of a sky box (+x, -x, +y, -y, +z, -z), each loaded and checked.
class TextureCube : public Texture2D {
public:
    TextureCube() = default;
    // Null, with a log line, when a face does not load.
    static TextureCube* create(const std::string& positiveX, const std::string& negativeX, const std::string& positiveY,
                               const std::string& negativeY, const std::string& positiveZ, const std::string& negativeZ);
    const std::vector<std::string>& getFacePaths() const { return _faces; }
    // Every face's pixel size (faces of a cube share one).
    const Size& getFaceSize() const { return _faceSize; }
    // Loads the six faces again (after a lost context): false, with a log line, when
    // one no longer loads or the faces differ in size; the faces are then unchanged.
    bool reloadTexture();

private:
    // The pixel size shared by the six faces, or false with a log line.
    static bool loadFaces(const std::vector<std::string>& faces, Size* faceSize);
    std::vector<std::string> _faces;
    Size _faceSize;
};

} // namespace cc
