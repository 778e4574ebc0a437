// Where a frame that needs a depth or stencil buffer is drawn. The window (and the offscreen
// context that stands for it) has a colour buffer only: a software rasteriser draws a frame
// without depth and stencil buffers on cheaper paths, and most 2D frames never use them. A
// frame that may use them is drawn here instead, a framebuffer object of the frame's size with
// an 8-bit colour texture in the window's byte order and a depth/stencil buffer of the bits the game
// configured, and its colour is then copied onto the window. One per context: made on first
// need, made again when the frame's size changes, deleted with the context.
#pragma once

namespace cc {

class FrameDepthTarget {
public:
    // Whether the current context can draw frames here and copy them onto the window
    // (OpenGL 3.0 or ARB_framebuffer_object). Asked once per context; a context that cannot
    // gets one log line and draws every frame straight onto the window.
    static bool available();
    // Binds (for drawing and reading) the target of width x height pixels with a depth buffer
    // of `depthBits` and a stencil buffer of `stencilBits`, made or made again as needed.
    // False, with the framebuffer bound before left bound, when it cannot be made: one log
    // line, and the same request fails at once after that (another size is tried anew).
    static bool bind(int width, int height, int depthBits, int stencilBits);
    // Copies the colour of the bound target onto `window` (same rectangle, every channel,
    // whatever scissor and colour mask are set) and binds `window` for drawing and reading.
    static void present(unsigned int window);
    // Copies the colour of `window` into the target (bound before and after): a frame begun on
    // the window goes on here.
    static void takeOver(unsigned int window);
    // The target's framebuffer (0 when none is made on this context).
    static unsigned int framebuffer();
    // Deletes the target's GL objects; the context is still current (it is about to go).
    static void release();
};

} // namespace cc
