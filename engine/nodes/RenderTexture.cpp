// Render textures: a pixel buffer that clears fill and that is saved as PNG or JPEG.
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/nodes/Sprite.h"

#include <algorithm>
#include <cmath>

namespace cc {

namespace {

const int kMaxSide = 8192;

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
    if (_sprite) _sprite->release();
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format) {
    return initWithWidthAndHeight(width, height, format, 0);
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format, unsigned int) {
    if (format == Texture2D::PixelFormat::AUTO) format = Texture2D::PixelFormat::RGBA8888;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        (format != Texture2D::PixelFormat::RGBA8888 && format != Texture2D::PixelFormat::RGB888)) {
        cc::log("RenderTexture: cannot make %d x %d pixels in format %d", width, height, static_cast<int>(format));
        return false;
    }
    _width = width;
    _height = height;
    _format = format;
    _pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    if (!_sprite) setSprite(Sprite::create());
    setContentSize(Size(static_cast<float>(width), static_cast<float>(height)));
    return true;
}

void RenderTexture::begin() {
    _drawing = true;
    ++_begins;
}

void RenderTexture::end() { _drawing = false; }

void RenderTexture::beginWithClear(float r, float g, float b, float a) { beginWithClear(r, g, b, a, 0, 0, 0x4000); }
void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue) {
    beginWithClear(r, g, b, a, depthValue, 0, 0x4000 | 0x0100);
}
void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue) {
    beginWithClear(r, g, b, a, depthValue, stencilValue, 0x4000 | 0x0100 | 0x0400);
}
void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                   unsigned int flags) {
    begin();
    if (flags & 0x4000) fill(Color4F(r, g, b, a));  // the colour buffer bit
    if (flags & 0x0100) _clearDepth = depthValue;
    if (flags & 0x0400) _clearStencil = stencilValue;
}

void RenderTexture::clear(float r, float g, float b, float a) {
    beginWithClear(r, g, b, a);
    end();
}

void RenderTexture::clearDepth(float depthValue) { _clearDepth = depthValue; }
void RenderTexture::clearStencil(int stencilValue) { _clearStencil = stencilValue; }

void RenderTexture::fill(const Color4F& color) {
    const unsigned char rgba[4] = {component(color.r), component(color.g), component(color.b),
                                   _format == Texture2D::PixelFormat::RGB888 ? static_cast<unsigned char>(255)
                                                                             : component(color.a)};
    for (size_t i = 0; i < _pixels.size(); i += 4) std::copy(rgba, rgba + 4, &_pixels[i]);
}

Image* RenderTexture::newImage(bool flipImage) {
    if (_pixels.empty()) return nullptr;
    const int channels = _format == Texture2D::PixelFormat::RGB888 ? 3 : 4;
    const size_t rowBytes = static_cast<size_t>(_width) * channels;
    std::vector<unsigned char> data(rowBytes * _height);
    for (int y = 0; y < _height; ++y) {
        // The buffer's rows run from the top; unflipped, they come as the GL reads them (bottom first).
        const int row = flipImage ? y : _height - 1 - y;
        for (int x = 0; x < _width; ++x)
            std::copy_n(&_pixels[(static_cast<size_t>(row) * _width + x) * 4], channels,
                        &data[y * rowBytes + static_cast<size_t>(x) * channels]);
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
    Image::Format format = Image::Format::UNKNOWN;
    if (ext == ".png") format = Image::Format::PNG;
    else if (ext == ".jpg" || ext == ".jpeg") format = Image::Format::JPG;
    return writeFile(fileName, format, isRGBA, std::move(callback));
}

bool RenderTexture::saveToFile(const std::string& fileName, Image::Format format, bool isRGBA,
                               std::function<void(RenderTexture*, const std::string&)> callback) {
    const std::string ext = FileUtils::getInstance()->getFileExtension(fileName);
    const bool matches = (format == Image::Format::PNG && ext == ".png") ||
                         (format == Image::Format::JPG && (ext == ".jpg" || ext == ".jpeg"));
    return writeFile(fileName, matches ? format : Image::Format::UNKNOWN, isRGBA, std::move(callback));
}

bool RenderTexture::writeFile(const std::string& fileName, Image::Format format, bool isRGBA,
                              std::function<void(RenderTexture*, const std::string&)> callback) {
    if (!staysInside(fileName)) {
        cc::log("RenderTexture: cannot save to %s: the name must stay inside the writable folder", fileName.c_str());
        return false;
    }
    if (format != Image::Format::PNG && format != Image::Format::JPG) {
        cc::log("RenderTexture: cannot save to %s: only .png and .jpg files in their own format are written",
                fileName.c_str());
        return false;
    }
    Image* image = newImage(true);
    if (!image) {
        cc::log("RenderTexture: nothing to save to %s", fileName.c_str());
        return false;
    }
    const std::string path = FileUtils::getInstance()->getWritablePath() + fileName;
    const bool saved = image->saveToFile(path, !isRGBA);
    image->release();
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

void RenderTexture::setSprite(Sprite* sprite) { replaceRetained(_sprite, sprite); }

} // namespace cc
