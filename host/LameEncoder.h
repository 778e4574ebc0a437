// The MP3 encoder's entry points, loaded at run time from the system's LAME
// library, in the shape the recorder calls them.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace lame {

using Stream = void*;

// Encoder configuration (LAME form).
struct Config {
    uint32_t inputSampleRate = 0;
    uint32_t outputSampleRate = 0;
    int mode = 0;          // 1 joint stereo
    uint32_t bitrate = 0;  // kbit/s
    int preset = 0;        // 12 constant bitrate
    int mpegVersion = 0;
    bool privateBit = false, copyright = false, notACopy = false, noBitReservoir = false;
};

// One loaded copy of the library. Each recorder owns one, so whether the library
// loads is decided by the recorder's own setting, not by who loaded it first.
class Library {
public:
    static constexpr const char* kDefaultFileName = "libmp3lame.so.0";

    explicit Library(std::string fileName = kDefaultFileName);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the library once (until a load succeeds); throws "Error loading lame_enc.DLL"
    // when it cannot be opened and "Unable to get LAME interfaces" when an entry is missing.
    void load();

    // The entry points; valid once load() has succeeded.
    int beInitStream(const Config* config, unsigned long* samplesPerChunk, unsigned long* outputBufferSize,
                     Stream* stream) const;
    int beEncodeChunk(Stream stream, unsigned long samples, const int16_t* pcm, unsigned char* out,
                      unsigned long* produced) const;
    int beDeinitStream(Stream stream, unsigned char* out, unsigned long* produced) const;
    int beCloseStream(Stream stream) const;
    void beVersion(std::string* version) const;
    int beWriteVBRHeader(const char* path) const;

private:
    struct Api;
    std::mutex _lock;
    std::string _fileName;
    void* _handle = nullptr;
    std::unique_ptr<Api> _api;
};

} // namespace lame
