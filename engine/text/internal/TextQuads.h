// The textured quads that the label and the tile-atlas node draw.
#pragma once
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Node.h"

namespace cc::textquads {

// The blend a quad is drawn with: the node's, except that the default one (made for
// premultiplied pixels) becomes the straight-alpha one for textures that are not.
inline BlendFunc blendFor(const BlendFunc& blend, const Texture2D* texture) {
    if (blend == BlendFunc() && texture && !texture->hasPremultipliedAlpha()) return BlendFunc{0x0302, 0x0303};
    return blend;
}

// A quad's colour as drawn: `color` times the node's, multiplied by its alpha when
// `premultiply` (textures with premultiplied alpha).
inline Color4B drawnColor(Color4B color, const Color4B& node, bool premultiply) {
    color = Color4B(static_cast<uint8_t>(color.r * node.r / 255), static_cast<uint8_t>(color.g * node.g / 255),
                    static_cast<uint8_t>(color.b * node.b / 255), static_cast<uint8_t>(color.a * node.a / 255));
    return premultiply ? premultiplied(color) : color;
}

// One textured rectangle in the renderer's layout, in `color`: `box` in the node's space,
// `textureRect` in pixels of a texture `w` x `h` pixels large (rows from the top).
inline void writeQuad(V3F_C4B_T2F_Quad& quad, const Rect& box, const Rect& textureRect, float w, float h,
                      const Color4B& color) {
    const float u0 = textureRect.getMinX() / w, u1 = textureRect.getMaxX() / w;
    const float v0 = textureRect.getMinY() / h, v1 = textureRect.getMaxY() / h; // v grows downwards
    const float x0 = box.getMinX(), x1 = box.getMaxX(), y0 = box.getMinY(), y1 = box.getMaxY();
    quad.bl = {Vec3(x0, y0, 0), color, {u0, v1}};
    quad.tl = {Vec3(x0, y1, 0), color, {u0, v0}};
    quad.br = {Vec3(x1, y0, 0), color, {u1, v1}};
    quad.tr = {Vec3(x1, y1, 0), color, {u1, v0}};
}

} // namespace cc::textquads
