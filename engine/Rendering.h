// Render states, materials, GL programs, textures, images and property files.
#pragma once
#include "engine/Node.h"
#include "engine/Image.h"
#include "engine/Properties.h"
#include "engine/Texture2D.h"
#include <string>

namespace cc {

// The engine's renderer; headless, so it only exists to be handed around.
class Renderer {
public:
    virtual ~Renderer() = default;
};

class RenderState : public Ref {};
class Material : public RenderState {};
class Technique : public RenderState {};
class TextureCache : public Ref {};
class RenderTexture : public Node {};
class Pass : public RenderState {};
class GLProgram : public Ref {};
class GLProgramState : public Ref {};
class GLProgramCache : public Ref {};

} // namespace cc
