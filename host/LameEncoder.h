// The MP3 encoder's entry points, loaded at run time from the system's LAME
// library, in the shape the recorder calls them.
#pragma once
#include <cstdint>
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

struct EntryPoints {
    int (*beInitStream)(const Config* config, unsigned long* samplesPerChunk, unsigned long* outputBufferSize,
                        Stream* stream) = nullptr;
    int (*beEncodeChunk)(Stream stream, unsigned long samples, const int16_t* pcm, unsigned char* out,
                         unsigned long* produced) = nullptr;
    int (*beDeinitStream)(Stream stream, unsigned char* out, unsigned long* produced) = nullptr;
    int (*beCloseStream)(Stream stream) = nullptr;
    void (*beVersion)(std::string* version) = nullptr;
    int (*beWriteVBRHeader)(const char* path) = nullptr;
    int (*beWriteInfoTag)(Stream stream, const char* path) = nullptr; // may be missing
};

// Loads the library once (until a load succeeds); throws "Error loading lame_enc.DLL"
// when it cannot be opened and "Unable to get LAME interfaces" when an entry is missing.
const EntryPoints& loadLameLibrary();

// The shared object to open; tests point it at a missing file.
void setLameLibraryName(const std::string& name);

} // namespace lame
