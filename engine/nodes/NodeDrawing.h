// What a drawing node hands the renderer: its program state and its displayed colour.
#pragma once
#include "engine/base/Types.h"
#include <utility>

namespace cc {

class Node;
class GLProgramState;
class Sprite;

// The node's own program state, else the shared state of its program, else the shared
// state of the built-in program named `defaultProgram` (null without a GL context).
GLProgramState* drawStateOf(const Node* node, const char* defaultProgram);

// The node's colour and opacity as drawn: its displayed ones (multiplied by those of each
// ancestor up the chain of parents that cascade colour, or opacity, to their children).
Color4B displayedColorOf(const Node* node);

// `color` with its RGB multiplied by its alpha (for textures with premultiplied alpha).
inline Color4B premultiplied(const Color4B& color) {
    return Color4B(static_cast<uint8_t>(color.r * color.a / 255), static_cast<uint8_t>(color.g * color.a / 255),
                   static_cast<uint8_t>(color.b * color.a / 255), color.a);
}

// The displayed colour as the vertices of a node that honours opacity-modify-RGB carry it:
// premultiplied by the opacity while the node's flag is on.
Color4B vertexColorOf(const Node* node);

// The sizes of the three bands a nine-slice cuts one side of `length` into: the caps keep
// their size while they fit, shrink in proportion when the side is shorter than both, and
// the centre takes the rest.
void nineSliceBands(float capStart, float capEnd, float length, float out[3]);

// The texture coordinates of a sprite's four corners (bottom-left, bottom-right, top-left,
// top-right) from its texture rect, with a sheet's quarter-turned frames and its flips.
// Rows of the image run from its top (t = 0). The sprite must have a texture.
void spriteCornerTexCoords(const Sprite* sprite, Tex2F& bl, Tex2F& br, Tex2F& tl, Tex2F& tr);

// The same from the parts: the rect in points, the texture's size in pixels and the content
// scale (pixels a point). In line: a sprite's draw makes its quad with it every frame.
inline void rectCornerTexCoords(const Rect& rect, bool rotated, bool flippedX, bool flippedY, float pixelsWide,
                                float pixelsHigh, float scale, Tex2F& bl, Tex2F& br, Tex2F& tl, Tex2F& tr) {
    const float aw = pixelsWide, ah = pixelsHigh;
    const float rx = rect.origin.x * scale, ry = rect.origin.y * scale;
    const float rw = rect.size.width * scale, rh = rect.size.height * scale;
    if (rotated) {
        // The sheet keeps the frame turned a quarter clockwise: its width runs down the sheet.
        float left = rx / aw, right = (rx + rh) / aw, top = ry / ah, bottom = (ry + rw) / ah;
        if (flippedX) std::swap(top, bottom);
        if (flippedY) std::swap(left, right);
        bl = {left, top};
        br = {left, bottom};
        tl = {right, top};
        tr = {right, bottom};
    } else {
        float left = rx / aw, right = (rx + rw) / aw, top = ry / ah, bottom = (ry + rh) / ah;
        if (flippedX) std::swap(left, right);
        if (flippedY) std::swap(top, bottom);
        bl = {left, bottom};
        br = {right, bottom};
        tl = {left, top};
        tr = {right, top};
    }
}

} // namespace cc
