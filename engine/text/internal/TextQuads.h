// The textured quads that the label and the tile-atlas node draw.
#pragma once
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace cc {
class GLProgramState;
class Texture2D;
}

namespace cc::textquads {

// The blend a quad is drawn with: the node's, except that the default one (made for
// premultiplied pixels) becomes the straight-alpha one for textures that are not.
BlendFunc blendFor(const BlendFunc& blend, const Texture2D* texture);

// The node's own program state; null lets the renderer take the shared textured one.
GLProgramState* programStateOf(const Node* node);

// One textured rectangle in the renderer's layout, its colour times the node's.
// `premultiply` multiplies the colour by its alpha.
V3F_C4B_T2F_Quad quadOf(const Rect& box, const Rect& textureRect, const Texture2D* texture, Color4B color,
                        const Color4B& node, bool premultiply);

} // namespace cc::textquads
