// Render textures: a pixel buffer that clears fill and that is saved as PNG or JPEG.
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLState.h"
#include "engine/scene/Director.h"

#include <GL/glew.h>
#include <cstring>
#include <limits>

#include <algorithm>
#include <cmath>

namespace cc {

namespace {

// Keeps a picture in memory and, when there is a GL context, also in a framebuffer whose texture a
// sprite shows. begin() and end() only queue commands: a group opens with onBegin(), takes
// whatever is visited in between, and closes with onEnd() once the renderer runs. Two flags tie
// the copies together: _pendingDraw says a queued picture has not been drawn, _pixelsBehind that
// the framebuffer is newer than _pixels. Readers therefore call drawPending() and then readBack().
// Without a framebuffer only colour clears change the picture.
const int kMaxSide = 8192;

// Clamps to 0..1 and rounds to the nearest byte: 0.5 becomes 128.
unsigned char component(float value) {
    if (!(value > 0)) return 0;  // NaN too
    if (value >= 1) return 255;
    return static_cast<unsigned char>(std::lround(value * 255.0f));
}

// A name inside the writable folder: relative, without "\", a zero byte or a ".." segment.
bool staysInside(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    // Whole segments are compared, so "a/../b" is refused while "a..b/c" passes.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// The new object starts with one reference: a failed init releases it, a good one leaves it to the
// autorelease pool. The arguments pass through unchanged and so pick the init overload.
#define RENDER_TEXTURE_CREATE(...)                      \
    auto* texture = new RenderTexture();                \
    if (!texture->initWithWidthAndHeight(__VA_ARGS__)) { \
        texture->release();                             \
        return nullptr;                                 \
    }                                                   \
    texture->autorelease();                             \
    return texture;

RenderTexture* RenderTexture::create(int w, int h) { RENDER_TEXTURE_CREATE(w, h, Texture2D::PixelFormat::RGBA8888) }
RenderTexture* RenderTexture::create(int w, int h, Texture2D::PixelFormat format) {
    RENDER_TEXTURE_CREATE(w, h, format)
}
RenderTexture* RenderTexture::create(int w, int h, Texture2D::PixelFormat format, unsigned int depthStencil) {
    RENDER_TEXTURE_CREATE(w, h, format, depthStencil)
}
#undef RENDER_TEXTURE_CREATE

RenderTexture::~RenderTexture() {
    // Begun and never ended: drawing at once stops coming here.
    if (_drawing && _fbo) ImmediateDraw::setCapture(std::move(_outerCapture));
    if (_sprite) _sprite->release();
    if (_fbo && GL::hasContext()) {
        glDeleteFramebuffers(1, &_fbo);
        // GL may give a deleted name to a later framebuffer, so the tracked state must not go on
        // treating this one as known.
        GL::forgetFramebuffer(_fbo);
        glDeleteRenderbuffers(1, &_depthStencil);
    }
    if (_texture) _texture->release();
}

// The members are set only once the framebuffer is complete; a failure on the way frees what was
// made and leaves _fbo at zero, which the other methods take as the sign to work in memory.
bool RenderTexture::makeFramebuffer() {
    auto* texture = new Texture2D();
    if (!texture->initWithData(_pixels.data(), static_cast<ssize_t>(_pixels.size()), Texture2D::PixelFormat::RGBA8888,
                               _width, _height, Size(static_cast<float>(_width), static_cast<float>(_height))) ||
        !texture->getName()) {
        texture->release();
        cc::log("RenderTexture: the context gave no %d x %d texture; the buffer stays in memory", _width, _height);
        return false;
    }
    GLuint fbo = 0, depth = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &depth);
    const bool complete = GL::attachTextureTarget(fbo, depth, texture->getName(), _width, _height);
    if (!complete) {
        glDeleteFramebuffers(1, &fbo);
        GL::forgetFramebuffer(fbo);
        glDeleteRenderbuffers(1, &depth);
        texture->release();
        cc::log("RenderTexture: a %d x %d framebuffer is not complete; the buffer stays in memory", _width, _height);
        return false;
    }
    _fbo = fbo;
    _depthStencil = depth;
    _texture = texture;
    // GL rows run from the bottom: the sprite shows the texture flipped to stand upright.
    // What was drawn into it is already blended (premultiplied).
    Sprite* sprite = Sprite::createWithTexture(texture);
    sprite->setFlippedY(true);
    // The source factor is one because the colours already carry their alpha. Half-transparent
    // white is stored as about 128 in every channel; multiplying by alpha again would darken it to
    // about 64.
    sprite->setBlendFunc(BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    setSprite(sprite);
    return true;
}

void RenderTexture::visitAround(const NodeVisit& visiting, const Mat4&, const Mat4& transform) {
    // Without auto-draw the children are visited like ordinary content. With it they are drawn
    // into the buffer, and reach the screen only through the sprite.
    if (!_autoDraw)
        visitContent(visiting, transform);
    else if (visiting.renderer && visiting.shows(getCameraMask()))
        queueAutoDraw(visiting);
    else
        --_visits; // an auto-drawing buffer counts the visits that draw it
    // The sprite is visited after the commands that fill its texture have been queued.
    if (_sprite && _fbo) _sprite->visit(visiting, transform);
}

void RenderTexture::queueAutoDraw(const NodeVisit& visiting) {
    Renderer* renderer = visiting.renderer;
    const unsigned int flags = _clearFlags & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (!_fbo) {
        // Only clears reach a buffer off the context.
        if (flags & GL_COLOR_BUFFER_BIT) fill(_clearColor);
        return;
    }
    // The queue holds pointers to these commands until it runs, so each visit takes a set of its
    // own from the pool.
    AutoDrawing& a = _autoDrawings.next(renderer);
    for (RenderCommand* command : std::initializer_list<RenderCommand*>{&a.group, &a.beginCommand, &a.clearCommand,
                                                                        &a.endCommand})
        command->setOwner(this);
    a.group.init(getGlobalZOrder(), renderer);
    renderer->addCommand(&a.group);
    // Commands added from here until popGroup() land in this group, the children's included.
    renderer->pushGroup(a.group.getRenderQueueID());
    // The lowest Z puts the begin command ahead of the children whatever their global Z, and the
    // end command mirrors it with the highest. The clear shares the lowest Z, so it has to be
    // added after the begin.
    a.beginCommand.init(-std::numeric_limits<float>::max());
    // Its commands use its own buffers only (those of the frame stay as they are).
    a.beginCommand.setUsesDepthOrStencil(false);
    // Noted now and captured by value, since the command runs after this visit is over.
    const bool underCamera = visiting.camera != nullptr;
    a.beginCommand.func = [this, underCamera] { onBegin(underCamera); };
    renderer->addCommand(&a.beginCommand);
    if (flags) {
        a.clearCommand.init(-std::numeric_limits<float>::max());
        a.clearCommand.setUsesDepthOrStencil(false);
        a.clearCommand.func = [this, flags] { onClear(_clearColor, flags, _clearDepth, _clearStencil); };
        renderer->addCommand(&a.clearCommand);
    }
    sortAllChildren();
    // The children are placed by the director's modelview and not by the transform given to
    // visitAround().
    const Mat4& base = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // The loop walks a copy, so a visit that adds or removes children does not upset it. The
    // sprite is left out because it shows the very texture being drawn into.
    for (Node* child : Vector<Node*>(getChildren()))
        if (child != _sprite) child->visit(visiting, base);
    a.endCommand.init(std::numeric_limits<float>::max());
    a.endCommand.setUsesDepthOrStencil(false);
    a.endCommand.func = [this] { onEnd(); };
    renderer->addCommand(&a.endCommand);
    renderer->popGroup();
}

void RenderTexture::drawPending() {
    // This runs the renderer's whole queue early, not just the group of this buffer.
    if (_pendingDraw && GL::hasContext()) Director::getInstance()->getRenderer()->render();
}

void RenderTexture::onBegin(bool underCamera) {
    Renderer* renderer = Director::getInstance()->getRenderer();
    // Target, viewport and projection are saved before any of them changes; onEnd() puts them back
    // so that the rest of the frame draws where it did.
    _savedFbo = static_cast<int>(GL::boundFramebuffer());
    const GL::Viewport& saved = GL::viewport();
    _savedViewport[0] = saved.x, _savedViewport[1] = saved.y, _savedViewport[2] = saved.width,
    _savedViewport[3] = saved.height;
    _savedProjection = renderer->getProjection();
    GL::bindFramebuffer(_fbo);
    GL::setViewport(0, 0, _width, _height);
    if (_keepMatrix) return;  // the caller's projection and view, as they are
    // The projection in force: a camera's when the drawing was queued under one (a
    // transition's picture, an auto-draw), else the director's; perspective or not, its window area of the buffer's
    // size (in points, over the content scale) stretched over the buffer, from the lower-left
    // corner: x' = k x + (k - 1) in clip space.
    Director* director = Director::getInstance();
    const float scale = director->getContentScaleFactor();
    const float w = _width / scale, h = _height / scale;
    const Size win = director->getWinSize();
    const Mat4 projection =
        underCamera ? _savedProjection : director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    Mat4 fit;
    // A window without a size would give factors of zero and flatten the whole picture.
    if (win.width > 0 && win.height > 0) {
        // With a window 960 points wide and a buffer of 480, kx is 2 and the shift 1: clip x -1
        // stays at -1 and the window's middle, 0, moves to 1. The left 480 points thus fill the
        // buffer. The shift sits in the translation column, where it is multiplied by w, so it
        // also holds under perspective.
        const float kx = win.width / w, ky = win.height / h;
        fit.m[0] = kx;
        fit.m[12] = kx - 1;
        fit.m[5] = ky;
        fit.m[13] = ky - 1;
    }
    // The fit stands on the left because it acts on clip space, after the projection.
    renderer->setProjection(fit * projection);
}

void RenderTexture::onClear(const Color4F& color, unsigned int flags, float depth, int stencil) {
    // Whatever masks the drawing before left, the clear reaches every channel it names.
    GL::clearTarget(flags, GL::ClearValues{GL::ClearColor{color.r, color.g, color.b, color.a}, depth, stencil});
}

void RenderTexture::onEnd() {
    GL::bindFramebuffer(static_cast<unsigned int>(_savedFbo));
    GL::setViewport(_savedViewport[0], _savedViewport[1], _savedViewport[2], _savedViewport[3]);
    Director::getInstance()->getRenderer()->setProjection(_savedProjection);
    _pendingDraw = false;
    // From here the framebuffer is newer than the copy in memory, until readBack() fetches it.
    _pixelsBehind = true;
}

void RenderTexture::readBack() {
    // Reading from the GPU makes the program wait for it, so it happens only when someone asks for
    // pixels and something was drawn since the last read.
    if (!_pixelsBehind || !_fbo || !GL::hasContext()) return;
    _pixelsBehind = false;
    const unsigned int bound = GL::boundFramebuffer();
    GL::bindFramebuffer(_fbo);
    // GL rows run from the bottom; the buffer in memory holds them from the top.
    std::vector<unsigned char> rows(static_cast<size_t>(_width) * _height * 4);
    {
        GL::PixelTransferScope packed(GL::PixelTransferScope::Direction::PACK);
        glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    }
    GL::bindFramebuffer(bound);
    const size_t row = static_cast<size_t>(_width) * 4;
    // In a buffer four rows high, row 0 in memory comes from GL row 3.
    for (int y = 0; y < _height; ++y)
        std::memcpy(&_pixels[static_cast<size_t>(y) * row], &rows[static_cast<size_t>(_height - 1 - y) * row], row);
}

const std::vector<unsigned char>& RenderTexture::getPixels() {
    // The order matters: running the queue is what lets onEnd() mark the pixels as behind, and
    // readBack() does nothing without that mark.
    drawPending();
    readBack();
    return _pixels;
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format) {
    return initWithWidthAndHeight(width, height, format, 0);
}

// The last argument has no effect: makeFramebuffer() passes a renderbuffer to the target whatever
// value comes in.
bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format, unsigned int) {
    if (format == Texture2D::PixelFormat::AUTO) format = Texture2D::PixelFormat::RGBA8888;
    // Checked before anything is allocated. At the limit on both sides the buffer takes 8192 *
    // 8192 * 4 bytes, 256 MiB.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        (format != Texture2D::PixelFormat::RGBA8888 && format != Texture2D::PixelFormat::RGB888)) {
        cc::log("RenderTexture: cannot make %d x %d pixels in format %d", width, height, static_cast<int>(format));
        return false;
    }
    _width = width;
    _height = height;
    _format = format;
    // Four bytes a pixel are kept for RGB888 too; newImage() drops the fourth. The picture starts
    // as transparent black.
    _pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    setContentSize(Size(static_cast<float>(width), static_cast<float>(height)));
    if (!_fbo && GL::hasContext()) makeFramebuffer();
    // Comes after makeFramebuffer(), which sets a sprite showing the texture; the plain one is for
    // a buffer that stays in memory.
    if (!_sprite) setSprite(Sprite::create());
    return true;
}

void RenderTexture::begin() {
    _drawing = true;
    ++_begins;
    if (!_fbo) {
        if (_autoDraw && (_clearFlags & GL_COLOR_BUFFER_BIT)) fill(_clearColor);
        return;
    }
    // What is visited from here to end() goes to a group of its own that draws into the
    // buffer at this node's global Z.
    drawPending();
    // The queue may hold pointers to these commands, so they can be freed only after the pending
    // drawing has run. The same goes for the command members set up again below.
    _capturedDraws.clear();  // drawn by now
    Renderer* renderer = Director::getInstance()->getRenderer();
    _groupCommand.setOwner(this);
    _groupCommand.init(getGlobalZOrder(), renderer);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());
    _beginCommand.setOwner(this);
    _beginCommand.init(-std::numeric_limits<float>::max());
    _beginCommand.setUsesDepthOrStencil(false);
    // Begun during a camera's drawing (a transition's picture, a script's drawing in its
    // queue), the buffer draws in that camera's projection.
    const bool underCamera = renderer->getDrawingCamera() != nullptr;
    _beginCommand.func = [this, underCamera] { onBegin(underCamera); };
    renderer->addCommand(&_beginCommand);
    const unsigned int flags = _clearFlags & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // An auto-drawing buffer clears itself at each begin() with the stored values; a clear from
    // beginWithClear() is added later and so has the last word.
    if (_autoDraw && flags) {
        _autoClearCommand.setOwner(this);
        _autoClearCommand.init(-std::numeric_limits<float>::max());
        _autoClearCommand.setUsesDepthOrStencil(false);
        _autoClearCommand.func = [this, flags] { onClear(_clearColor, flags, _clearDepth, _clearStencil); };
        renderer->addCommand(&_autoClearCommand);
    }
    // Drawing at once from here to end() joins the group, where it draws in its turn.
    _outerCapture = ImmediateDraw::setCapture([this, renderer](std::function<void()> draw) {
        // False tells the caller that the drawing was not taken over and has to be done directly.
        if (renderer->isRendering()) return false;  // inside the renderer's run: at once is in turn
        auto command = std::make_unique<CustomCommand>();
        command->setOwner(this);
        // Global Z 0 lies between the begin and end commands, among children that have the
        // default.
        command->init(0);
        command->func = std::move(draw);
        renderer->addCommand(command.get());
        // The renderer was given a bare pointer; this list owns the command until the next begin()
        // or the node's end.
        _capturedDraws.push_back(std::move(command));
        return true;
    });
}

void RenderTexture::end() {
    const bool wasDrawing = _drawing;
    _drawing = false;
    // An end() without a begin() must not pop a group or restore a capture that was never set.
    if (!_fbo || !wasDrawing) return;
    // The capture in force before begin() returns, so buffers begun inside one another unwind in
    // order.
    ImmediateDraw::setCapture(std::move(_outerCapture));
    // A moved-from function has an unspecified state; null makes it plainly empty.
    _outerCapture = nullptr;
    Renderer* renderer = Director::getInstance()->getRenderer();
    _endCommand.setOwner(this);
    _endCommand.init(std::numeric_limits<float>::max());
    _endCommand.setUsesDepthOrStencil(false);
    _endCommand.func = [this] { onEnd(); };
    renderer->addCommand(&_endCommand);
    renderer->popGroup();
    // Nothing has been drawn yet. The flag makes the next reader, or the next begin(), run the
    // queue first.
    _pendingDraw = true;
}

// The shorter forms differ in the flags: colour alone, then depth added, then stencil. The numbers
// are GL's own buffer bits and go to the clear unchanged.
void RenderTexture::beginWithClear(float r, float g, float b, float a) { beginWithClear(r, g, b, a, 0, 0, 0x4000); }
void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue) {
    beginWithClear(r, g, b, a, depthValue, 0, 0x4000 | 0x0100);
}
void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue) {
    beginWithClear(r, g, b, a, depthValue, stencilValue, 0x4000 | 0x0100 | 0x0400);
}
void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                   unsigned int flags) {
    // begin() goes first, so the clear lands inside the group and behind the command that binds
    // the framebuffer.
    begin();
    if (_fbo) {
        _clearCommand.setOwner(this);
        _clearCommand.init(-std::numeric_limits<float>::max());
        _clearCommand.setUsesDepthOrStencil(false);
        _clearCommand.func = [this, color = Color4F(r, g, b, a), flags, depthValue, stencilValue] {
            onClear(color, flags, depthValue, stencilValue);
        };
        Director::getInstance()->getRenderer()->addCommand(&_clearCommand);
    }
    // The copy in memory is filled at once, with or without a framebuffer. Where there is one,
    // readBack() later replaces it with what was drawn.
    if (flags & 0x4000) fill(Color4F(r, g, b, a));  // the colour buffer bit
    if (flags & 0x0100) _clearDepth = depthValue;
    if (flags & 0x0400) _clearStencil = stencilValue;
}

void RenderTexture::clear(float r, float g, float b, float a) {
    // An empty begin and end pair: with a framebuffer the clear is only queued, and runs with the
    // renderer.
    beginWithClear(r, g, b, a);
    end();
}

// Nothing is cleared here; the value is kept for the clears of an auto-drawing buffer.
void RenderTexture::clearDepth(float depthValue) { _clearDepth = depthValue; }
void RenderTexture::clearStencil(int stencilValue) { _clearStencil = stencilValue; }

void RenderTexture::fill(const Color4F& color) {
    // An RGB888 buffer is opaque, whatever alpha the clear colour has.
    const unsigned char rgba[4] = {component(color.r), component(color.g), component(color.b),
                                   _format == Texture2D::PixelFormat::RGB888 ? static_cast<unsigned char>(255)
                                                                             : component(color.a)};
    for (size_t i = 0; i < _pixels.size(); i += 4) std::copy(rgba, rgba + 4, &_pixels[i]);
}

// The caller owns the image and must release it, as writeFile() does. Null means there are no
// pixels or the image refused the data.
Image* RenderTexture::newImage(bool flipImage) {
    if (_pixels.empty()) return nullptr;
    drawPending();
    readBack();
    const int channels = _format == Texture2D::PixelFormat::RGB888 ? 3 : 4;
    const size_t rowBytes = static_cast<size_t>(_width) * channels;
    std::vector<unsigned char> data(rowBytes * _height);
    for (int y = 0; y < _height; ++y) {
        // The buffer's rows run from the top; unflipped, they come as the GL reads them (bottom first).
        const int row = flipImage ? y : _height - 1 - y;
        for (int x = 0; x < _width; ++x) {
            const unsigned char* from = &_pixels[(static_cast<size_t>(row) * _width + x) * 4];
            unsigned char* to = &data[y * rowBytes + static_cast<size_t>(x) * channels];
            std::copy_n(from, channels, to);
            // What was drawn into the buffer is premultiplied; an image holds straight colour.
            const unsigned alpha = from[3];
            // Dividing by alpha undoes the premultiplication, with half of alpha added to round:
            // 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. Alpha 0 would divide by zero and
            // 255 changes nothing, so both are skipped. The cap holds colours brighter than their
            // alpha: 200 at alpha 100 would give 510.
            if (channels == 4 && alpha > 0 && alpha < 255)
                for (int c = 0; c < 3; ++c) to[c] = static_cast<unsigned char>(std::min(255u, (from[c] * 255u + alpha / 2) / alpha));
        }
    }
    auto* image = new Image();
    if (!image->initWithRawData(data.data(), static_cast<ssize_t>(data.size()), _width, _height, 8)) {
        image->release();
        return nullptr;
    }
    return image;
}

bool RenderTexture::saveToFile(const std::string& fileName, bool isRGBA,
                               std::function<void(RenderTexture*, const std::string&)> callback) {
    const std::string ext = FileUtils::getInstance()->getFileExtension(fileName);
    // An extension other than these stays UNKNOWN, which writeFile() logs and refuses.
    Image::Format format = Image::Format::UNKNOWN;
    if (ext == ".png") format = Image::Format::PNG;
    else if (ext == ".jpg" || ext == ".jpeg") format = Image::Format::JPG;
    return writeFile(fileName, format, isRGBA, std::move(callback));
}

bool RenderTexture::saveToFile(const std::string& fileName, Image::Format format, bool isRGBA,
                               std::function<void(RenderTexture*, const std::string&)> callback) {
    const std::string ext = FileUtils::getInstance()->getFileExtension(fileName);
    // A format that disagrees with the extension is turned into UNKNOWN, so a PNG is not written
    // under a .jpg name.
    const bool matches = (format == Image::Format::PNG && ext == ".png") ||
                         (format == Image::Format::JPG && (ext == ".jpg" || ext == ".jpeg"));
    return writeFile(fileName, matches ? format : Image::Format::UNKNOWN, isRGBA, std::move(callback));
}

bool RenderTexture::writeFile(const std::string& fileName, Image::Format format, bool isRGBA,
                              std::function<void(RenderTexture*, const std::string&)> callback) {
    // The name and format are checked before newImage(), which may run the renderer and read the
    // framebuffer back.
    if (!staysInside(fileName)) {
        cc::log("RenderTexture: cannot save to %s: the name must stay inside the writable folder", fileName.c_str());
        return false;
    }
    if (format != Image::Format::PNG && format != Image::Format::JPG) {
        cc::log("RenderTexture: cannot save to %s: only .png and .jpg files in their own format are written",
                fileName.c_str());
        return false;
    }
    // True asks for the rows from the top, the order in which the buffer holds them.
    Image* image = newImage(true);
    if (!image) {
        cc::log("RenderTexture: nothing to save to %s", fileName.c_str());
        return false;
    }
    const std::string path = FileUtils::getInstance()->getWritablePath() + fileName;
    const bool saved = image->saveToFile(path, !isRGBA);
    image->release();
    // The callback runs before this returns, only after a successful save, and gets the full path
    // instead of the name passed in.
    if (saved && callback) {
        retain();  // the callback may let the last reference go
        callback(this, path);
        release();
    }
    return saved;
}

void RenderTexture::setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport) {
    _virtualViewport = Rect(rtBegin.x, rtBegin.y, fullRect.size.width, fullRect.size.height);
    (void)fullViewport;
}

// Only the shown sprite changes; the framebuffer and its texture stay, and an auto-draw leaves out
// whichever sprite is held.
void RenderTexture::setSprite(Sprite* sprite) { replaceRetained(_sprite, sprite); }

} // namespace cc
