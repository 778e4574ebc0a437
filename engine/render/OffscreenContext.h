// An OpenGL context without a window: EGL on Mesa's surfaceless platform (a pbuffer when
// the driver has no surfaceless contexts), drawing into a framebuffer object of the frame
// size, so that a headless run draws and reads back what a window would show.
#pragma once
#include <memory>

namespace cc {

class OffscreenContext {
public:
    // A context made current with a colour framebuffer (RGBA8, no depth or stencil buffer, as
    // the window) of width x height bound, or null with a log line saying why none could be made.
    static std::unique_ptr<OffscreenContext> create(int width, int height);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    // A new framebuffer of the new size (sizes from 1 to kMaxSide); false keeps the old one.
    bool resize(int width, int height);
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    // The framebuffer object that stands for the window's back buffer.
    unsigned int getFramebuffer() const { return _fbo; }
    // Waits until everything drawn so far is in the framebuffer (a window's swap).
    void finish();

    static constexpr int kMaxSide = 8192;

private:
    OffscreenContext() = default;
    bool makeFramebuffer(int width, int height);
    void* _display = nullptr;
    void* _context = nullptr;
    void* _surface = nullptr;
    unsigned int _fbo = 0, _colour = 0;
    int _width = 0, _height = 0;
};

} // namespace cc
