// What a drawing node hands the renderer: its program state and its displayed colour.
#pragma once
#include "engine/base/Types.h"
#include <cstring>

namespace cc {

class Node;
class GLProgramState;
class Sprite;
struct V3F_C4B_T2F;
struct V3F_C4B_T2F_Quad;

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

// Lays the node's gradient (Node::drawsGradient) over vertices whose positions, mapped by
// (x, y) -> (x * scaleX + moveX, y * scaleY + moveY), lie in its content box: each vertex's
// colour is multiplied by the gradient's colour there. `premultiplied`: the colours carry
// their alpha in their RGB. Called only for a node that draws a gradient.
struct BoxPlacement {
    float scaleX = 1, scaleY = 1, moveX = 0, moveY = 0;
};
void shadeVertices(const Node* node, V3F_C4B_T2F* verts, size_t count, bool premultiplied, BoxPlacement place = {});
void shadeQuads(const Node* node, V3F_C4B_T2F_Quad* quads, size_t count, bool premultiplied, BoxPlacement place = {});

// The sizes of the three bands a nine-slice cuts one side of `length` into: the caps keep
// their size while they fit, shrink in proportion when the side is shorter than both, and
// the centre takes the rest.
void nineSliceBands(float capStart, float capEnd, float length, float out[3]);

// The texture coordinates of a sprite's four corners (bottom-left, bottom-right, top-left,
// top-right) from its texture rect, with a sheet's quarter-turned frames and its flips.
// Rows of the image run from its top (t = 0). The sprite must have a texture.
void spriteCornerTexCoords(const Sprite* sprite, Tex2F& bl, Tex2F& br, Tex2F& tl, Tex2F& tr);

// The same from the parts: the rect in points, the texture's size in pixels and the content
// scale (pixels a point). In line: a sprite's draw makes its quad with it every frame, so the
// four products and the four quotients are taken a lane each (the same bits as one by one).
inline void rectCornerTexCoords(const Rect& rect, bool rotated, bool flippedX, bool flippedY, float pixelsWide,
                                float pixelsHigh, float scale, Tex2F& bl, Tex2F& br, Tex2F& tl, Tex2F& tr) {
    typedef float Float4 __attribute__((vector_size(16)));
    static_assert(sizeof(Rect) == sizeof(Float4), "a rect is its origin and size, four floats");
    Float4 r;
    std::memcpy(&r, &rect, sizeof r);
    r *= scale;  // x, y, width, height in pixels
    // The left and top edges, and the right and bottom ones a span further: a sheet keeps a
    // turned frame a quarter clockwise, its width running down the sheet.
    const Float4 starts = __builtin_shufflevector(r, r, 0, 0, 1, 1);
    const Float4 spans = rotated ? __builtin_shufflevector(r, r, 3, 3, 2, 2) : __builtin_shufflevector(r, r, 2, 2, 3, 3);
    Float4 edges = __builtin_shufflevector(starts, starts + spans, 0, 5, 2, 7);
    edges /= Float4{pixelsWide, pixelsWide, pixelsHigh, pixelsHigh};  // left, right, top, bottom
    // A flip across the image swaps the edges of the sheet's axis that runs across it.
    if (rotated ? flippedY : flippedX) edges = __builtin_shufflevector(edges, edges, 1, 0, 2, 3);
    if (rotated ? flippedX : flippedY) edges = __builtin_shufflevector(edges, edges, 0, 1, 3, 2);
    const float left = edges[0], right = edges[1], top = edges[2], bottom = edges[3];
    // The bottom left corner and the top right one; the other two take a coordinate of each,
    // crosswise for a turned frame.
    bl = rotated ? Tex2F{left, top} : Tex2F{left, bottom};
    tr = rotated ? Tex2F{right, bottom} : Tex2F{right, top};
    br = rotated ? Tex2F{bl.u, tr.v} : Tex2F{tr.u, bl.v};
    tl = rotated ? Tex2F{tr.u, bl.v} : Tex2F{bl.u, tr.v};
}

} // namespace cc
