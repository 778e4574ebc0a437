// The textured quads the text nodes draw: their blend, program state and vertices.
#include "engine/text/internal/TextQuads.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Texture2D.h"
#include <algorithm>

namespace cc::textquads {

// The blend a quad is drawn with: the node's, except that the default one (made for
// premultiplied pixels) becomes the straight-alpha one for textures that are not.
BlendFunc blendFor(const BlendFunc& blend, const Texture2D* texture) {
    if (blend == BlendFunc() && texture && !texture->hasPremultipliedAlpha()) return BlendFunc{0x0302, 0x0303};
    return blend;
}

// The node's own program state; null lets the renderer take the shared textured one.
GLProgramState* programStateOf(const Node* node) {
    return node->getGLProgramState() || node->getGLProgram() ? drawStateOf(node, "position_texture_color") : nullptr;
}

// One textured rectangle in the renderer's layout, its colour times the node's.
// `premultiply` multiplies the colour by its alpha.
V3F_C4B_T2F_Quad quadOf(const Rect& box, const Rect& textureRect, const Texture2D* texture, Color4B color,
                        const Color4B& node, bool premultiply) {
    V3F_C4B_T2F_Quad quad;
    writeQuad(quad, box, textureRect, static_cast<float>(std::max(1, texture->getPixelsWide())),
              static_cast<float>(std::max(1, texture->getPixelsHigh())), drawnColor(color, node, premultiply));
    return quad;
}

} // namespace cc::textquads
