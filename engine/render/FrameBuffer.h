// Off-screen drawing targets: a frame buffer with a colour target (a texture that sprites
// can show) and a depth-stencil target. A camera given a frame buffer draws into it.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include <cstdint>
#include <vector>

namespace cc {

class Texture2D;

namespace experimental {

// A colour target: a texture of width x height RGBA pixels.
class RenderTarget : public Ref {
public:
    // Null, with a log line, for a size outside 1..kMaxSide or without a GL context.
    static RenderTarget* create(unsigned int width, unsigned int height);
    ~RenderTarget() override;
    Texture2D* getTexture() const { return _texture; }
    unsigned int getWidth() const { return _width; }
    unsigned int getHeight() const { return _height; }

private:
    Texture2D* _texture = nullptr;
    unsigned int _width = 0, _height = 0;
};

// A depth (24 bits) and stencil (8 bits) target.
class RenderTargetDepthStencil : public Ref {
public:
    static RenderTargetDepthStencil* create(unsigned int width, unsigned int height);
    ~RenderTargetDepthStencil() override;
    unsigned int getBuffer() const { return _buffer; }
    unsigned int getWidth() const { return _width; }
    unsigned int getHeight() const { return _height; }

private:
    unsigned int _buffer = 0, _generation = 0;
    unsigned int _width = 0, _height = 0;
};

class FrameBuffer : public Ref {
public:
    static constexpr unsigned int kMaxSide = 4096;

    // A frame buffer of the given pixel size with a colour target and a depth-stencil
    // target made for it. Null, with a log line, for a bad size or without a GL context.
    static FrameBuffer* create(unsigned int width, unsigned int height);
    ~FrameBuffer() override;

    // Targets of another size than the frame buffer's are refused with a log line (false).
    bool attachRenderTarget(RenderTarget* target);
    bool attachDepthStencilTarget(RenderTargetDepthStencil* target);
    RenderTarget* getRenderTarget() const { return _colour; }
    RenderTargetDepthStencil* getDepthStencilTarget() const { return _depthStencil; }

    unsigned int getWidth() const { return _width; }
    unsigned int getHeight() const { return _height; }
    unsigned int getFBO() const { return _fbo; }
    // Whether the GL frame buffer is complete and still belongs to the current context.
    bool isUsable() const;

    // What clearFBO fills the buffer with.
    void setClearColor(const Color4F& color) { _clearColor = color; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearDepth(float depth) { _clearDepth = depth; }
    float getClearDepth() const { return _clearDepth; }
    void setClearStencil(int8_t stencil) { _clearStencil = stencil; }
    int8_t getClearStencil() const { return _clearStencil; }
    // Clears colour, depth and stencil with the values above (binds the buffer while it
    // clears, then binds back what was bound).
    void clearFBO();

    // Binds this buffer for drawing, keeping what was bound for restoreFBO.
    void applyFBO();
    void restoreFBO();

    // The colour target's pixels, rows from the bottom, 4 bytes each (empty when unusable).
    std::vector<uint8_t> readPixels() const;

private:
    bool init(unsigned int width, unsigned int height);
    bool onItsContext() const;
    unsigned int _fbo = 0, _generation = 0;
    unsigned int _width = 0, _height = 0;
    int _savedFbo = 0;
    RenderTarget* _colour = nullptr;
    RenderTargetDepthStencil* _depthStencil = nullptr;
    Color4F _clearColor{0, 0, 0, 1};
    float _clearDepth = 1;
    int8_t _clearStencil = 0;
};

} // namespace experimental
} // namespace cc
