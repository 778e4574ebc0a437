// Textures: pixel conversion from decoded images, GL upload when a context exists.
#include "engine/render/Texture2D.h"
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"
#include "engine/render/GLState.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/ImmediateDraw.h"
#include "engine/render/TextureArrays.h"
#include "engine/files/Image.h"
#include "engine/base/Log.h"

#include <GL/glew.h>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace cc {

// Turns decoded images, raw bytes or painted text into pixels of a supported format and keeps a GL
// texture made from them. A successful init goes through adoptPixels, which drops the old GL
// texture, sets the fields and calls upload; without a context the pixels wait in _data until
// prepareForDraw finds one. An upload frees _data unless getPixelData has been called, so
// readBackBeforeContextLoss must fetch the pixels while the old context still works. _name is
// valid only in the context whose generation is in _generation. Changes to pixels or sampling call
// TextureArrays::forget, as a layer made earlier would be out of date.
Texture2D::PixelFormat Texture2D::s_defaultAlphaPixelFormat = Texture2D::PixelFormat::RGBA8888;

namespace {

// One row ties a format's memory layout to the GL format and type that describe it. bitsPerPixel
// has to be a multiple of 8, since buffer sizes are computed from bitsPerPixel / 8.
struct FormatInfo {
    Texture2D::PixelFormat format;
    const char* name;
    unsigned int bitsPerPixel;
    GLenum glFormat;
    GLenum glType;
};

// A format without a row here is treated as unsupported throughout. A new row needs its own case
// in convertPixels too, where the default branch writes two zero bytes per pixel.
const FormatInfo kFormats[] = {
    {Texture2D::PixelFormat::BGRA8888, "BGRA8888", 32, GL_BGRA, GL_UNSIGNED_BYTE},
    {Texture2D::PixelFormat::RGBA8888, "RGBA8888", 32, GL_RGBA, GL_UNSIGNED_BYTE},
    {Texture2D::PixelFormat::RGB888, "RGB888", 24, GL_RGB, GL_UNSIGNED_BYTE},
    {Texture2D::PixelFormat::RGB565, "RGB565", 16, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {Texture2D::PixelFormat::A8, "A8", 8, GL_ALPHA, GL_UNSIGNED_BYTE},
    {Texture2D::PixelFormat::I8, "I8", 8, GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {Texture2D::PixelFormat::AI88, "AI88", 16, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
    {Texture2D::PixelFormat::RGBA4444, "RGBA4444", 16, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {Texture2D::PixelFormat::RGB5A1, "RGB5A1", 16, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
};

// Null doubles as the test for an unsupported format; AUTO has no row and gives null as well.
const FormatInfo* infoOf(Texture2D::PixelFormat format) {
    for (const FormatInfo& info : kFormats)
        if (info.format == format) return &info;
    return nullptr;
}

// 8-bit RGB(A) pixels into `format`; 16-bit formats are stored in native order, as GL reads them.
std::vector<unsigned char> convertPixels(const unsigned char* in, size_t pixels, int channels,
                                         Texture2D::PixelFormat format) {
    using PF = Texture2D::PixelFormat;
    // Used without a null check: the caller must pass a format from kFormats, which initFromImage
    // ensures with its fallbacks.
    const FormatInfo* info = infoOf(format);
    std::vector<unsigned char> out(pixels * (info->bitsPerPixel / 8));
    unsigned char* o = out.data();
    for (size_t p = 0; p < pixels; ++p, in += channels) {
        // Three-channel input has no alpha byte to read, so it counts as opaque.
        const unsigned r = in[0], g = in[1], b = in[2], a = channels == 4 ? in[3] : 255;
        uint16_t packed = 0;
        // Formats written byte by byte go on to the next pixel with continue; the 16-bit ones
        // break out to the shared copy below the switch.
        switch (format) {
        case PF::RGBA8888: *o++ = r; *o++ = g; *o++ = b; *o++ = a; continue;
        case PF::BGRA8888: *o++ = b; *o++ = g; *o++ = r; *o++ = a; continue;
        case PF::RGB888: *o++ = r; *o++ = g; *o++ = b; continue;
        case PF::A8: *o++ = a; continue;
        // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) /
        // 1000 = 76, white gives 255.
        case PF::I8: *o++ = (r * 299 + g * 587 + b * 114 + 500) / 1000; continue;
        case PF::AI88: *o++ = (r * 299 + g * 587 + b * 114 + 500) / 1000; *o++ = a; continue;
        // Keeps the top 5, 6 and 5 bits: r 255, g 128, b 0 becomes 63488 + 1024 = 0xFC00.
        case PF::RGB565: packed = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); break;
        case PF::RGBA4444: packed = ((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4); break;
        // Alpha keeps one bit, so 128 and above is opaque and anything lower is fully transparent.
        case PF::RGB5A1: packed = ((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a >> 7); break;
        default: break;
        }
        std::memcpy(o, &packed, 2);
        o += 2;
    }
    return out;
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64. Zero
// and negative sizes are refused first.
bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The textures alive, so that each can read its pixels back before the context goes.
struct LiveTextures {
    // Guards the set. It is not recursive, so nothing done under it may create or destroy a
    // texture.
    std::mutex mutex;
    std::unordered_set<Texture2D*> textures;
};

LiveTextures& liveTextures() {
    static auto* live = new LiveTextures();  // outlives textures freed at exit
    return *live;
}

} // namespace

Texture2D::Texture2D() {
    LiveTextures& live = liveTextures();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.textures.insert(this);
}

Texture2D::~Texture2D() {
    {
        // Leaves the set first, so that a read-back of the live textures no longer finds this one.
        // The block ends the lock before the releases below: freeing the alpha texture can run
        // this destructor again, which takes the same mutex.
        LiveTextures& live = liveTextures();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.textures.erase(this);
    }
    TextureArrays::forget(this);
    releaseGLTexture();
    if (_alphaTexture) _alphaTexture->release();
    if (_glProgram) _glProgram->release();
}

bool Texture2D::initWithImage(Image* image) { return initWithImage(image, PixelFormat::AUTO); }

bool Texture2D::initWithImage(Image* image, PixelFormat format) { return initFromImage(image, format, false); }

// Empties the image as it goes, so the decoded and the final pixels need not both stay in memory.
bool Texture2D::initWithImageTakingPixels(Image* image, PixelFormat format) { return initFromImage(image, format, true); }

bool Texture2D::initFromImage(Image* image, PixelFormat format, bool take) {
    if (!image || !image->getData()) {
        cc::log("Texture2D: cannot make a texture from an empty image");
        return false;
    }
    const int channels = image->hasAlpha() ? 4 : 3;
    // AUTO and unsupported formats are resolved here: images with alpha get the default alpha
    // format, the others RGB888.
    if (format == PixelFormat::AUTO || !infoOf(format))
        format = image->hasAlpha() ? s_defaultAlphaPixelFormat : PixelFormat::RGB888;
    if (!infoOf(format)) format = PixelFormat::RGBA8888;
    // The cast comes first so that the product is made in size_t and not in int.
    const size_t pixels = static_cast<size_t>(image->getWidth()) * image->getHeight();
    const int width = image->getWidth(), height = image->getHeight();
    // The conversion reads width x height x channels bytes without checking, so a short buffer is
    // refused here: 100 x 100 pixels of RGB need 30000.
    if (static_cast<size_t>(image->getDataLen()) < pixels * channels) {
        cc::log("Texture2D: the image holds fewer than %d x %d pixels", width, height);
        return false;
    }
    // The two cases where the decoded bytes already have the wanted layout, so a taken buffer can
    // be used without conversion.
    const bool sameLayout = (format == PixelFormat::RGBA8888 && channels == 4) ||
                            (format == PixelFormat::RGB888 && channels == 3);
    std::vector<unsigned char> data;
    if (take && sameLayout) {
        data = image->takeData();
    } else {
        data = convertPixels(image->getData(), pixels, channels, format);
        if (take) image->takeData();  // the decoded copy goes as soon as the converted one exists
    }
    adoptPixels(std::move(data), format, width, height, Size(static_cast<float>(width), static_cast<float>(height)));
    // Set after adoptPixels, which clears the flag.
    _premultiplied = image->hasPremultipliedAlpha();
    _path = image->getFilePath();
    return true;
}

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat format, int pixelsWide, int pixelsHigh,
                             const Size& contentSize) {
    const FormatInfo* info = infoOf(format);
    if (!data || !info || pixelsWide <= 0 || pixelsHigh <= 0) {
        cc::log("Texture2D: cannot make a texture of %d x %d pixels in format %d", pixelsWide, pixelsHigh,
                static_cast<int>(format));
        return false;
    }
    // Computed in 64 bits, since sides of 65536 x 65536 would already overflow an int.
    const unsigned long long bytes =
        static_cast<unsigned long long>(pixelsWide) * static_cast<unsigned long long>(pixelsHigh) * (info->bitsPerPixel / 8);
    // Surplus bytes are allowed and ignored: 10 x 10 pixels of RGB565 use the first 200.
    if (dataLen < 0 || static_cast<unsigned long long>(dataLen) < bytes) {
        cc::log("Texture2D: %lld bytes hold fewer than %d x %d pixels", static_cast<long long>(dataLen), pixelsWide,
                pixelsHigh);
        return false;
    }
    const auto* begin = static_cast<const unsigned char*>(data);
    // The bytes are copied, so the caller's buffer is not needed after the call.
    adoptPixels(std::vector<unsigned char>(begin, begin + bytes), format, pixelsWide, pixelsHigh, contentSize);
    return true;
}

void Texture2D::adoptPixels(std::vector<unsigned char>&& pixels, PixelFormat format, int pixelsWide, int pixelsHigh,
                            const Size& contentSize) {
    // Has to come before upload, which overwrites _name with a new one and would leave the old GL
    // texture undeleted.
    releaseGLTexture();
    _data = std::move(pixels);
    _pixelFormat = format;
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _contentSize = contentSize;
    // The part of the texture the content covers: content 100 wide in a texture 128 wide gives
    // 0.78125.
    _maxS = contentSize.width / static_cast<float>(pixelsWide);
    _maxT = contentSize.height / static_cast<float>(pixelsHigh);
    // Pixels count as straight alpha until the caller says otherwise, so callers set the flag
    // after this method returns.
    _premultiplied = false;
    _hasMipmaps = false;
    upload();
}

// Shared by all textures; while it is null, initWithString logs and fails.
static Texture2D::StringPainter s_stringPainter = nullptr;

void Texture2D::setStringPainter(StringPainter painter) { s_stringPainter = painter; }

bool Texture2D::initWithString(const char* text, const FontDefinition& definition) {
    if (!s_stringPainter) {
        cc::log("Texture2D: cannot draw the text \"%s\": no text painter is linked in", text ? text : "");
        return false;
    }
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    // The painter has to fill tightly packed RGBA8888 pixels with premultiplied alpha along with
    // their size, as the lines below rely on both.
    if (!s_stringPainter(text ? text : "", definition, pixels, width, height)) return false;
    if (!initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), PixelFormat::RGBA8888, width, height,
                      Size(static_cast<float>(width), static_cast<float>(height))))
        return false;
    _premultiplied = true;
    return true;
}

bool Texture2D::initWithString(const char* text, const std::string& fontName, float fontSize, const Size& dimensions,
                               TextHAlignment hAlignment, TextVAlignment vAlignment, bool enableWrap, int overflow) {
    FontDefinition definition;
    definition._fontName = fontName;
    // Rounds to the nearest whole size, halves away from zero: 12.5 becomes 13.
    definition._fontSize = static_cast<int>(std::lround(fontSize));
    definition._dimensions = dimensions;
    definition._alignment = hAlignment;
    definition._vertAlignment = vAlignment;
    definition._enableWrap = enableWrap;
    definition._overflow = overflow;
    return initWithString(text, definition);
}

static float s_contentScale = 1.0f;

void Texture2D::setContentScale(float scale) {
    // Zero, negative and NaN scales are ignored, because getContentSize divides by this value.
    if (scale > 0) s_contentScale = scale;
}

float Texture2D::getContentScale() { return s_contentScale; }

Size Texture2D::getContentSize() const {
    const float scale = s_contentScale;
    // The stored size is in pixels and stays so; at scale 2, 200 x 100 pixels are reported as 100
    // x 50.
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

void Texture2D::generateMipmap() {
    if (!isPowerOfTwo(_pixelsWide) || !isPowerOfTwo(_pixelsHigh)) {
        cc::log("Texture2D: mipmaps need power-of-two sides, not %d x %d", _pixelsWide, _pixelsHigh);
        return;
    }
    if (_name && GL::hasContext()) {
        GL::bindTexture2D(0, _name);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    // Only a flag for the filter setters: the current min filter stays as it is until
    // setAntiAliasTexParameters or setAliasTexParameters is called again and picks a mipmap form.
    _hasMipmaps = true;
    TextureArrays::forget(this);  // a layer made before holds no mipmaps
}

unsigned int Texture2D::getBitsPerPixelForFormat(PixelFormat format) const {
    const FormatInfo* info = infoOf(format);
    return info ? info->bitsPerPixel : 0;
}

bool Texture2D::getGLFormat(unsigned int& internalFormat, unsigned int& format, unsigned int& type) const {
    const FormatInfo* info = infoOf(_pixelFormat);
    if (!info) return false;
    // BGRA describes the order of the bytes handed over, not a way for GL to store them, so the
    // texture itself is kept as RGBA.
    internalFormat = info->glFormat == GL_BGRA ? GL_RGBA : info->glFormat;
    format = info->glFormat;
    type = info->glType;
    return true;
}

const char* Texture2D::getStringForFormat() const {
    const FormatInfo* info = infoOf(_pixelFormat);
    return info ? info->name : nullptr;
}

std::string Texture2D::getDescription() const {
    return "<Texture2D | Name = " + std::to_string(_name) + " | Dimensions = " + std::to_string(_pixelsWide) + " x " +
           std::to_string(_pixelsHigh) + " | Coordinates = (" + std::to_string(_maxS) + ", " + std::to_string(_maxT) +
           ")>";
}

void Texture2D::prepareForDraw() {
    if (!GL::hasContext()) return;
    // The generation matters as much as the name: after a context change the old number is still
    // set but refers to nothing of ours.
    if (_name && _generation == GL::contextGeneration()) return;
    _name = 0;  // a name of a context that is gone
    upload();
}

void Texture2D::upload() {
    if (!GL::hasContext() || _data.empty()) return;
    const FormatInfo* info = infoOf(_pixelFormat);
    // Recorded with the new name so that later calls can tell whether the name belongs to the
    // current context.
    _generation = GL::contextGeneration();
    glGenTextures(1, &_name);
    GL::bindTexture2D(0, _name);
    // Linear unless nearest was asked for before the upload (mipmaps are not uploaded here).
    _glTexParams.minFilter = _texParams.minFilter == GL_NEAREST ? GL_NEAREST : GL_LINEAR;
    _glTexParams.magFilter = _texParams.magFilter == GL_NEAREST ? GL_NEAREST : GL_LINEAR;
    // Clamped to the edge unless a script asked for another wrap (GL's own default repeats,
    // and a scaled sprite would show its opposite edge along its border).
    _glTexParams.wrapS = _texParams.wrapS ? _texParams.wrapS : GL_CLAMP_TO_EDGE;
    _glTexParams.wrapT = _texParams.wrapT ? _texParams.wrapT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(_glTexParams.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(_glTexParams.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(_glTexParams.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(_glTexParams.wrapT));
    // _glTexParams mirrors what GL was given, while _texParams keeps what was asked for.
    _glTexParamsKnown = true;
    GLenum internal = 0, format = 0, type = 0;
    getGLFormat(internal, format, type);
    TextureArrays::forget(this);  // a layer holds the pixels before these
    {
        // Rows in _data have no padding: three RGB888 pixels take 9 bytes, where GL's default
        // alignment of 4 would step 12.
        GL::PixelTransferScope unpacked(GL::PixelTransferScope::Direction::UNPACK);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), _pixelsWide, _pixelsHigh, 0, format, type,
                     _data.data());
    }
    if (glGetError() != GL_NO_ERROR) {
        cc::log("Texture2D: the context refused %d x %d pixels in %s", _pixelsWide, _pixelsHigh, info->name);
        // _name is cleared last because both calls need it. _data is kept, so the next
        // prepareForDraw tries the upload again.
        glDeleteTextures(1, &_name);
        GL::forgetTexture(_name);
        _name = 0;
        return;
    }
    // The context holds them now: a texture costs its GL memory alone unless a feature reads it.
    if (!_keepPixels) std::vector<unsigned char>().swap(_data);
}

bool Texture2D::readBack() const {
    const FormatInfo* info = infoOf(_pixelFormat);
    // Only a texture living in the current context can be read; a name from an earlier one could
    // belong to another texture by now.
    if (!info || !_name || !GL::hasContext() || _generation != GL::contextGeneration()) return false;
    // glGetTexImage writes the full image without knowing the buffer's length, so the size has to
    // match the format and type asked for.
    std::vector<unsigned char> pixels(static_cast<size_t>(_pixelsWide) * _pixelsHigh * (info->bitsPerPixel / 8));
    GL::bindTexture2D(0, _name);
    {
        GL::PixelTransferScope packed(GL::PixelTransferScope::Direction::PACK);
        glGetTexImage(GL_TEXTURE_2D, 0, info->glFormat, info->glType, pixels.data());
    }
    if (glGetError() != GL_NO_ERROR) {
        cc::log("Texture2D: the context gave back no %d x %d pixels in %s", _pixelsWide, _pixelsHigh, info->name);
        return false;
    }
    // Replaced only on success, so a failed read leaves _data as it was.
    _data = std::move(pixels);
    return true;
}

const std::vector<unsigned char>& Texture2D::getPixelData() const {
    // Stays set, so later uploads keep their pixels in memory as well. The result is still empty
    // if nothing could be read back, and the reference follows _data, which a new init replaces.
    _keepPixels = true;
    if (_data.empty()) readBack();
    return _data;
}

void Texture2D::readBackBeforeContextLoss() {
    LiveTextures& live = liveTextures();
    std::lock_guard<std::mutex> lock(live.mutex);
    // Needs the old context to be current still. Textures that hold their pixels are skipped; for
    // the others, prepareForDraw uploads what was read once the generation has changed.
    for (Texture2D* texture : live.textures)
        if (texture->_data.empty()) texture->readBack();
}

void Texture2D::releaseGLTexture() {
    TextureArrays::forget(this);
    // A name from a lost context is only dropped: deleting that number in the new context could
    // remove another texture.
    if (_name && GL::hasContext() && _generation == GL::contextGeneration()) {
        glDeleteTextures(1, &_name);
        GL::forgetTexture(_name);  // the name may come back for another texture
    }
    _name = 0;
}

void Texture2D::setTexParameters(const TexParams& params) {
    _texParams = params;
    TextureArrays::forget(this);  // the layer samples as the texture did
    // Without a GL texture only the request is stored, and upload applies it later.
    if (_name && GL::hasContext()) {
        GL::bindTexture2D(0, _name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(params.minFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(params.magFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(params.wrapS));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(params.wrapT));
        // A value the context does not take leaves its state as it was: which one is not
        // known, so the texture's sampling is unknown until it is set again.
        _glTexParamsKnown = glGetError() == GL_NO_ERROR;
        _glTexParams = params;
    }
}

// Linear or nearest sampling (its mipmap form when the texture has mipmaps); wrap
// modes not set yet clamp to the edge.
static TexParams filtered(TexParams params, bool mipmaps, GLenum filter, GLenum mipmapFilter) {
    // With mipmaps, GL_LINEAR gives a min filter of GL_LINEAR_MIPMAP_NEAREST and a mag filter of
    // GL_LINEAR, as GL has no mipmap forms for magnification.
    params.minFilter = mipmaps ? mipmapFilter : filter;
    params.magFilter = filter;
    if (!params.wrapS) params.wrapS = GL_CLAMP_TO_EDGE;
    if (!params.wrapT) params.wrapT = GL_CLAMP_TO_EDGE;
    return params;
}

void Texture2D::setAntiAliasTexParameters() {
    setTexParameters(filtered(_texParams, _hasMipmaps, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST));
}

void Texture2D::setAliasTexParameters() {
    setTexParameters(filtered(_texParams, _hasMipmaps, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST));
}

void Texture2D::setAlphaTexture(Texture2D* texture) {
    if (texture == this) return;  // a texture that held itself would never be freed
    TextureArrays::forget(this);  // a texture with an alpha texture draws without an array
    // The reference held here is given back in the destructor.
    replaceRetained(_alphaTexture, texture);
}

void Texture2D::setGLProgram(GLProgram* program) { replaceRetained(_glProgram, program); }

void Texture2D::drawAtPoint(const Vec2& point) {
    // The size after the content scale, so the image is drawn in the same units as the point.
    const Size size = getContentSize();
    drawInRect(Rect(point.x, point.y, size.width, size.height));
}

void Texture2D::drawInRect(const Rect& rect) {
    Mat4 modelView;
    // Draws nothing without a context or when there is no current model view to draw with.
    if (!GL::hasContext() || !ImmediateDraw::currentModelView(modelView)) return;
    // The image's top row is t = 0: it goes to the rect's top edge.
    const float x0 = rect.origin.x, y0 = rect.origin.y;
    const float x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    const Color4B white(255, 255, 255, 255);
    // Bottom left, bottom right, top left, top right, with y pointing up. Stopping at _maxS and
    // _maxT leaves out any padding beyond the content.
    const V3F_C4B_T2F verts[4] = {{Vec3(x0, y0, 0), white, Tex2F{0, _maxT}},
                                  {Vec3(x1, y0, 0), white, Tex2F{_maxS, _maxT}},
                                  {Vec3(x0, y1, 0), white, Tex2F{0, 0}},
                                  {Vec3(x1, y1, 0), white, Tex2F{_maxS, 0}}};
    // Two triangles sharing the diagonal from corner 1 to corner 2, both wound counterclockwise.
    const unsigned int indices[6] = {0, 1, 2, 2, 1, 3};
    GLProgramState* state = _glProgram ? GLProgramState::getOrCreateWithGLProgram(_glProgram) : nullptr;
    BlendFunc blend;
    // Straight colours still have to be multiplied by their alpha when blended; premultiplied ones
    // already are, so they keep the default source factor.
    if (!_premultiplied) blend.src = GL_SRC_ALPHA;
    ImmediateDraw::draw(verts, 4, indices, 6, this, state, blend, modelView);
}

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format) {
    // AUTO and other formats without a row are ignored. The setting affects images with alpha
    // loaded from now on, not existing textures.
    if (infoOf(format)) s_defaultAlphaPixelFormat = format;
}

} // namespace cc
