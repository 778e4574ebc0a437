// Textures and their sampling parameters.
#pragma once
#include "engine/Ref.h"

namespace cc {

// OpenGL sampling parameters of a texture.
struct TexParams {
    unsigned int minFilter = 0;
    unsigned int magFilter = 0;
    unsigned int wrapS = 0;
    unsigned int wrapT = 0;
};

class Texture2D : public Ref {
public:
    using TexParams = cc::TexParams;
    static Texture2D* create() {
        auto* texture = new Texture2D();
        texture->autorelease();
        return texture;
    }
};

} // namespace cc
