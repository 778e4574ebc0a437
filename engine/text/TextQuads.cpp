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
    color = Color4B(static_cast<uint8_t>(color.r * node.r / 255), static_cast<uint8_t>(color.g * node.g / 255),
                    static_cast<uint8_t>(color.b * node.b / 255), static_cast<uint8_t>(color.a * node.a / 255));
    if (premultiply) color = premultiplied(color);
    const float w = static_cast<float>(std::max(1, texture->getPixelsWide()));
    const float h = static_cast<float>(std::max(1, texture->getPixelsHigh()));
    const float u0 = textureRect.getMinX() / w, u1 = textureRect.getMaxX() / w;
    const float v0 = textureRect.getMinY() / h, v1 = textureRect.getMaxY() / h; // v grows downwards
    auto vertex = [&](float x, float y, float u, float v) {
        V3F_C4B_T2F out;
        out.vertices = Vec3(x, y, 0);
        out.colors = color;
        out.texCoords.u = u;
        out.texCoords.v = v;
        return out;
    };
    V3F_C4B_T2F_Quad quad;
    quad.bl = vertex(box.getMinX(), box.getMinY(), u0, v1);
    quad.tl = vertex(box.getMinX(), box.getMaxY(), u0, v0);
    quad.br = vertex(box.getMaxX(), box.getMinY(), u1, v1);
    quad.tr = vertex(box.getMaxX(), box.getMaxY(), u1, v0);
    return quad;
}

} // namespace cc::textquads
