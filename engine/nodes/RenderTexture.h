// Render textures: nodes whose content is a pixel buffer of their own.
#pragma once
#include "engine/files/Image.h"
#include "engine/render/ImmediateDraw.h"
#include "engine/render/Texture2D.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cc {

class Sprite;

// A node whose content is a pixel buffer of its own: begin/end record the drawing
// framed by them, clear fills the buffer, and the buffer is saved or copied into images.
class RenderTexture : public Node {
public:
    static RenderTexture* create(int width, int height);
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format);
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format, unsigned int depthStencilFormat);
    RenderTexture() { useVisitHooks(kAroundHook); }
    ~RenderTexture() override;

    // False for sizes outside 1 .. 8192 or a format other than RGBA8888 and RGB888.
    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format);
    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format, unsigned int depthStencilFormat);

    // What is visited between begin and end is drawn into the buffer with the director's
    // projection (perspective too) fitted to the buffer: the window's lower-left area of the
    // buffer's size, so a window-sized buffer shows the screen's picture; with setKeepMatrix(true)
    // the projection and view in force stay. Drawing at once in between (a draw node's onDraw, a
    // texture's drawAtPoint) goes into the buffer too, in order with what is visited. With
    // auto-draw on, begin also clears as the clear flags and values say.
    virtual void begin();
    virtual void end();
    virtual void beginWithClear(float r, float g, float b, float a);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                unsigned int flags);
    // Fills the buffer with the colour (recorded as a begin/end pair with a clear).
    void clear(float r, float g, float b, float a);
    virtual void clearDepth(float depthValue);
    virtual void clearStencil(int stencilValue);
    bool isDrawing() const { return _drawing; }
    unsigned int getBeginCount() const { return _begins; }

    // Saves the buffer as PNG or JPEG (by the extension) in the writable folder. A name
    // that is absolute, holds "\" or a ".." segment, or has another extension is refused
    // with a log line. The callback runs after the file exists, at the next frame.
    bool saveToFile(const std::string& fileName, bool isRGBA = true,
                    std::function<void(RenderTexture*, const std::string&)> callback = nullptr);
    bool saveToFile(const std::string& fileName, Image::Format format, bool isRGBA = true,
                    std::function<void(RenderTexture*, const std::string&)> callback = nullptr);
    // A new image of the buffer (flipped upright), its colour straight (not premultiplied by
    // alpha, as PNG holds it); the caller owns it (not autoreleased).
    Image* newImage(bool flipImage = true);

    void setClearColor(const Color4F& color) { _clearColor = color; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearDepth(float depth) { _clearDepth = depth; }
    float getClearDepth() const { return _clearDepth; }
    void setClearStencil(int stencil) { _clearStencil = stencil; }
    int getClearStencil() const { return _clearStencil; }
    void setClearFlags(unsigned int flags) { _clearFlags = flags; }
    unsigned int getClearFlags() const { return _clearFlags; }
    void setAutoDraw(bool autoDraw) { _autoDraw = autoDraw; }
    bool isAutoDraw() const { return _autoDraw; }
    void setKeepMatrix(bool keep) { _keepMatrix = keep; }
    bool isKeepMatrix() const { return _keepMatrix; }
    void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);
    void setSprite(Sprite* sprite);
    Sprite* getSprite() const { return _sprite; }
    // The buffer: RGBA, 8 bits a component, rows from the top (read back from the context
    // when drawing reached it since the last read).
    const std::vector<unsigned char>& getPixels();
    // Whether the buffer lives on the GL context (a framebuffer object); otherwise only
    // clears reach it.
    bool isOnContext() const { return _fbo != 0; }
    int getPixelsWide() const { return _width; }
    int getPixelsHigh() const { return _height; }

protected:
    // Draws the buffer's sprite centred on the node's origin. With auto-draw on, each camera
    // that shows the node first clears the buffer as the clear flags say (colour, depth,
    // stencil, with the clear values) and draws the children into it, placed in points from
    // its lower-left corner as nodes visited between begin and end are.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;

private:
    void fill(const Color4F& color);
    bool makeFramebuffer();
    // Draws the queued drawing now when begin/end queued some that has not run yet, so
    // that the pixels read are those drawn.
    void drawPending();
    // Binds the buffer; `underCamera` says whether the drawing was queued during a camera's
    // drawing, whose projection it then keeps.
    void onBegin(bool underCamera);
    void onEnd();
    // Brings the pixels drawn on the context back to memory, once per drawing: frames that
    // only show the buffer never pay for a read.
    void readBack();
    void onClear(const Color4F& color, unsigned int flags, float depth, int stencil);
    unsigned int _fbo = 0, _depthStencil = 0;
    Texture2D* _texture = nullptr;
    GroupCommand _groupCommand;
    CustomCommand _beginCommand, _endCommand, _clearCommand, _autoClearCommand;
    struct AutoDrawing {
        GroupCommand group;
        CustomCommand beginCommand, clearCommand, endCommand;
    };
    PerVisitCommands<AutoDrawing> _autoDrawings;
    void queueAutoDraw(const NodeVisit& visiting);
    // Drawing at once between a script's begin and end, queued into the buffer's group.
    std::vector<std::unique_ptr<CustomCommand>> _capturedDraws;
    ImmediateDraw::Capture _outerCapture;  // the capture in force before begin, put back by end
    int _savedFbo = 0;
    int _savedViewport[4] = {0, 0, 0, 0};
    Mat4 _savedProjection;
    bool _pendingDraw = false;
    bool _pixelsBehind = false;
    bool writeFile(const std::string& fileName, Image::Format format, bool isRGBA,
                   std::function<void(RenderTexture*, const std::string&)> callback);

    std::vector<unsigned char> _pixels;
    int _width = 0, _height = 0;
    Texture2D::PixelFormat _format = Texture2D::PixelFormat::RGBA8888;
    Color4F _clearColor;
    float _clearDepth = 0;
    int _clearStencil = 0;
    unsigned int _clearFlags = 0;
    bool _autoDraw = false;
    bool _keepMatrix = false;
    bool _drawing = false;
    unsigned int _begins = 0;
    Sprite* _sprite = nullptr;
    Rect _virtualViewport;
};

} // namespace cc
