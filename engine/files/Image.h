// Images decoded into memory (PNG, JPEG, WebP, TIFF) and saved as PNG or JPEG.
#pragma once
#include "engine/base/Ref.h"
#include <atomic>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cc {

class Image : public Ref {
public:
    // The file formats, as getFileType gives them.
    enum class Format { JPG = 0, PNG = 1, WEBP = 2, RAW_DATA = 3, UNKNOWN = 4, TIFF = 5 };
    // The layouts of the decoded pixels, as getRenderFormat gives them.
    enum class PixelFormat { RGBA8888 = 2, RGB888 = 3 };

    // PNG images with alpha are premultiplied on load while this is true.
    // Atomic: images are also decoded on worker threads.
    static std::atomic<bool> PNG_PREMULTIPLIED_ALPHA_ENABLED;
    static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied) { s_pvrPremultiplied = haveAlphaPremultiplied; }
    static bool pvrImagesHavePremultipliedAlpha() { return s_pvrPremultiplied; }

    // The most pixels an image may have (8192 x 8192, 256 MiB as RGBA); larger ones are
    // refused from their header, before anything is decoded or allocated.
    static constexpr long long MAX_PIXELS = 8192LL * 8192LL;
    // The most scans a progressive JPEG may have (encoders write about ten): each scan is a
    // pass over the whole image, so more is refused as a hostile file.
    static constexpr int MAX_JPEG_SCANS = 100;
    // The largest image file that is read (256 MiB); larger ones, and anything that is not a
    // regular file, are refused before reading.
    static constexpr size_t MAX_FILE_BYTES = size_t(256) << 20;

    // The width and height that the header at the start of an image file declares (PNG,
    // JPEG, WebP or TIFF), read without decoding anything; false when `data` holds no such header.
    static bool readDeclaredSize(const unsigned char* data, size_t size, int* width, int* height);
    // How many leading bytes of the file readDeclaredSize needs when `data` (its first `size`
    // bytes) is too short for it: a TIFF's directory may lie anywhere in the file. 0 when
    // more bytes would not help (or `data` already holds enough).
    static size_t bytesToDeclareSize(const unsigned char* data, size_t size);

    Image() = default;

    // For files whose colours were multiplied by their alpha when they were written: a PNG
    // read afterwards keeps its colours as stored and counts as premultiplied, whatever
    // PNG_PREMULTIPLIED_ALPHA_ENABLED says.
    void setStoredPremultiplied(bool stored) { _storedPremultiplied = stored; }

    // False, with a log line, for a file that cannot be read or decoded; the image
    // is then empty. The format is taken from the bytes, not the name.
    bool initWithImageFile(const std::string& path);
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);
    // Raw pixels in 8 bits per component, 3 or 4 components.
    bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent,
                         bool preMulti = false);

    // PNG or JPEG by the extension (case ignored); `isToRGB` drops the alpha channel
    // of a PNG. A premultiplied image is saved with straight alpha.
    bool saveToFile(const std::string& filename, bool isToRGB = true);

    const unsigned char* getData() const { return _data.empty() ? nullptr : _data.data(); }
    ssize_t getDataLen() const { return static_cast<ssize_t>(_data.size()); }
    // Hands the decoded pixels over (the image is empty afterwards), so that whoever takes
    // them holds the only copy.
    std::vector<unsigned char> takeData() {
        std::vector<unsigned char> data;
        data.swap(_data);
        return data;
    }
    Format getFileType() const { return _fileType; }
    PixelFormat getRenderFormat() const { return _renderFormat; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getNumberOfMipmaps() const { return _data.empty() ? 0 : 1; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    std::string getFilePath() const { return _filePath; }
    int getBitPerPixel() const { return _renderFormat == PixelFormat::RGBA8888 ? 32 : 24; }
    int getBitsPerComponent() const { return 8; }
    bool hasAlpha() const { return _renderFormat == PixelFormat::RGBA8888; }
    bool isCompressed() const { return false; }

private:
    bool decodePng(const unsigned char* data, size_t size);
    bool decodeJpeg(const unsigned char* data, size_t size);
    bool decodeWebp(const unsigned char* data, size_t size);
    bool decodeTiff(const unsigned char* data, size_t size);  // ImageTiff.cpp
    bool savePng(const std::string& path, bool withAlpha) const;
    bool saveJpeg(const std::string& path) const;
    void reset();

    static bool s_pvrPremultiplied;
    std::vector<unsigned char> _data;
    int _width = 0;
    int _height = 0;
    Format _fileType = Format::UNKNOWN;
    PixelFormat _renderFormat = PixelFormat::RGBA8888;
    bool _hasPremultipliedAlpha = false;
    bool _storedPremultiplied = false;
    std::string _filePath;
};

} // namespace cc
