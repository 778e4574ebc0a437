// Triangles of the overlay's drawing (ImGui's draw lists) put into a 32-bit image on the CPU,
// as the overlay's GL renderer draws them: pixel centres sampled, a top-left fill rule (a pixel
// on an edge two triangles share is drawn by exactly one of them), the vertex colours
// interpolated and multiplied by the font texture (white texels with an alpha, filtered
// linearly, repeating), blended SRC_ALPHA / ONE_MINUS_SRC_ALPHA, a command's clip rectangle as
// GL's scissor box. Nothing of GL or X here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace barraster {

// One vertex as ImGui lays it out: position, texture coordinates, colour (red in the low byte,
// alpha in the high one).
struct Vertex {
    float x, y, u, v;
    uint32_t colour;
};

// The font texture's alpha, one byte a texel, rows from the top; the colour is white.
struct Alpha8 {
    const uint8_t* texels = nullptr;
    int width = 0, height = 0;
};

// The image drawn into: 0x00RRGGBB pixels, rows from the top, `width` pixels a row.
struct Image {
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;
};

// A rectangle of pixels: columns [x0, x1), rows [y0, y1) from the top.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The scissor box the GL renderer sets for a clip rectangle (ImGui's x0, y0, x1, y1 in display
// units, `scale` framebuffer pixels a unit) on a framebuffer `framebufferHeight` rows tall, as
// rows from the top: GL's box truncated as the renderer truncates it.
Box scissorFor(const float clip[4], float offsetX, float offsetY, float scaleX, float scaleY, int framebufferHeight);

// Draws the triangles `indices[0..count)` (three a triangle) of `vertices` (at most
// `vertexCount`) into `image`, inside `scissor`. Positions are display units: pixel =
// (position - offset) * scale. `texture` null samples white. False when an index names a
// vertex past `vertexCount`: that triangle and those after it are not drawn.
bool drawTriangles(Image& image, const Vertex* vertices, size_t vertexCount, const uint16_t* indices, size_t count,
                   const Alpha8* texture, Box scissor, float offsetX = 0, float offsetY = 0, float scaleX = 1,
                   float scaleY = 1);

} // namespace barraster
