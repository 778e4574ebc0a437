// Textures: pixels in one of the engine's pixel formats with their sampling parameters.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/render/FontTypes.h"
#include <string>
#include <sys/types.h>
#include <vector>

namespace cc {

class Image;
class GLProgram;

// OpenGL sampling parameters of a texture.
struct TexParams {
    unsigned int minFilter = 0;
    unsigned int magFilter = 0;
    unsigned int wrapS = 0;
    unsigned int wrapT = 0;
};

class Texture2D : public Ref {
public:
    // The pixel layouts a texture keeps (the numbers scripts pass).
    enum class PixelFormat {
        AUTO = 0, BGRA8888, RGBA8888, RGB888, RGB565, A8, I8, AI88, RGBA4444, RGB5A1,
        DEFAULT = AUTO, NONE = -1
    };
    using TexParams = cc::TexParams;

    static Texture2D* create() {
        auto* texture = new Texture2D();
        texture->autorelease();
        return texture;
    }
    Texture2D();
    ~Texture2D() override;

    // The image's pixels converted to the texture's format: AUTO keeps RGB888 for an
    // image without alpha and takes the default alpha format for one with alpha.
    // False, with a log line, for a null or empty image.
    bool initWithImage(Image* image);
    bool initWithImage(Image* image, PixelFormat format);
    // As initWithImage, taking the image's pixels (the image is empty afterwards): the
    // texture pipeline then holds one decoded copy, not the image's beside the texture's.
    bool initWithImageTakingPixels(Image* image, PixelFormat format = PixelFormat::AUTO);
    // Pixels already in `format`, `pixelsWide` x `pixelsHigh`, rows packed; the data
    // must hold at least that many pixels.
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat format, int pixelsWide, int pixelsHigh,
                      const Size& contentSize);
    // The text drawn into premultiplied RGBA8888 pixels by the labels' painter, as a
    // system-font label of that definition would show it. False, with a log line, for
    // empty text, a font size that cannot be drawn, or when no painter is linked in.
    bool initWithString(const char* text, const FontDefinition& definition);
    bool initWithString(const char* text, const std::string& fontName, float fontSize, const Size& dimensions = Size(),
                        TextHAlignment hAlignment = TextHAlignment::CENTER,
                        TextVAlignment vAlignment = TextVAlignment::TOP, bool enableWrap = true, int overflow = 0);

    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    PixelFormat getPixelFormat() const { return _pixelFormat; }
    // Points: the size in pixels over the director's content scale factor.
    // The size in points: pixels over the content scale.
    Size getContentSize() const;
    // Pixels per point of every texture's content size: the director's content scale
    // factor, which the director sets here (1 until then).
    static void setContentScale(float scale);
    static float getContentScale();
    const Size& getContentSizeInPixels() const { return _contentSize; }
    float getMaxS() const { return _maxS; }
    float getMaxT() const { return _maxT; }
    void setMaxS(float maxS) { _maxS = maxS; }
    void setMaxT(float maxT) { _maxT = maxT; }
    bool hasPremultipliedAlpha() const { return _premultiplied; }
    // For pixels made in memory whose colours are already multiplied by their alpha.
    void setPremultipliedAlpha(bool premultiplied) { _premultiplied = premultiplied; }
    bool hasMipmaps() const { return _hasMipmaps; }
    // Mipmaps need power-of-two sides; others are refused with a log line.
    void generateMipmap();

    unsigned int getBitsPerPixelForFormat() const { return getBitsPerPixelForFormat(_pixelFormat); }
    // The formats the pixels go to GL in (glTexImage2D's internal format, format and type).
    bool getGLFormat(unsigned int& internalFormat, unsigned int& format, unsigned int& type) const;
    unsigned int getBitsPerPixelForFormat(PixelFormat format) const;
    const char* getStringForFormat() const;
    virtual std::string getDescription() const;

    // The GL texture name: 0 until the pixels were uploaded to a context.
    unsigned int getName() const { return _name; }
    // Uploads the pixels when a context is current and they are not on it yet (a texture
    // made before the context existed); the renderer calls it before drawing.
    void prepareForDraw();
    unsigned int getAlphaTextureName() const { return _alphaTexture ? _alphaTexture->getName() : 0; }
    void releaseGLTexture();

    void setTexParameters(const TexParams& params);
    const TexParams& getTexParameters() const { return _texParams; }
    // The sampling the GL texture has (what its upload and setTexParameters sent, defaults
    // resolved), read without asking GL: false when the context refused a value sent.
    bool getGLTexParameters(TexParams& params) const {
        params = _glTexParams;
        return _glTexParamsKnown;
    }
    void setAntiAliasTexParameters();
    void setAliasTexParameters();

    void setAlphaTexture(Texture2D* texture);
    Texture2D* getAlphaTexture() const { return _alphaTexture; }
    void setGLProgram(GLProgram* program);
    GLProgram* getGLProgram() const { return _glProgram; }
    const std::string& getPath() const { return _path; }
    void setPath(const std::string& path) { _path = path; }

    // Draw the texture now into the bound target, with the projection and model-view in
    // force (a GL node's draw handler, a custom command): at the point at its content size,
    // or stretched over the rect. Without a context or a matrix source nothing is drawn.
    void drawAtPoint(const Vec2& point);
    void drawInRect(const Rect& rect);

    // The pixels in the texture's format, rows packed from the top. A texture lets its
    // pixels go once the context holds them; the first call reads them back from the
    // context and the texture keeps them from then on (a feature that reads pixels asks).
    const std::vector<unsigned char>& getPixelData() const;
    // Whether the pixels are in memory now: before a context took them, when a feature
    // asked for them, or after the context that held them went.
    bool holdsPixelData() const { return !_data.empty(); }
    // Every texture whose pixels only the current context holds reads them back, so that
    // the next context gets them; the state layer calls it before the context goes.
    static void readBackBeforeContextLoss();

    // What initWithString draws with: the text side installs it (this folder draws no text).
    // It fills `rgba` with `width` x `height` premultiplied pixels, rows from the top, or
    // answers false after logging why.
    using StringPainter = bool (*)(const std::string& text, const FontDefinition& definition,
                                   std::vector<unsigned char>& rgba, int& width, int& height);
    static void setStringPainter(StringPainter painter);

    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat() { return s_defaultAlphaPixelFormat; }

private:
    bool initFromImage(Image* image, PixelFormat format, bool take);
    // Keeps `pixels` (at least width x height in `format`, checked by the caller) and uploads them.
    void adoptPixels(std::vector<unsigned char>&& pixels, PixelFormat format, int pixelsWide, int pixelsHigh,
                     const Size& contentSize);
    void upload();
    // Reads the pixels back from the current context into _data (false when it holds none).
    bool readBack() const;
    static PixelFormat s_defaultAlphaPixelFormat;

    mutable std::vector<unsigned char> _data;
    mutable bool _keepPixels = false;  // a feature reads the pixels: they stay in memory
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    PixelFormat _pixelFormat = PixelFormat::DEFAULT;
    Size _contentSize;
    float _maxS = 0;
    float _maxT = 0;
    bool _premultiplied = false;
    bool _hasMipmaps = false;
    unsigned int _name = 0;
    unsigned int _generation = 0;  // the context generation _name belongs to
    TexParams _texParams;
    TexParams _glTexParams;  // what the GL texture was given (getGLTexParameters)
    bool _glTexParamsKnown = false;
    Texture2D* _alphaTexture = nullptr;
    GLProgram* _glProgram = nullptr;
    std::string _path;
};

} // namespace cc
