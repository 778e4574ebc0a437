// Run-time binding of libmp3lame behind the encoder's stream interface.
#include "host/LameEncoder.h"
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>

namespace lame {

namespace {

struct LameApi {
    void* (*init)();
    int (*set_in_samplerate)(void*, int);
    int (*set_out_samplerate)(void*, int);
    int (*set_num_channels)(void*, int);
    int (*set_mode)(void*, int);
    int (*set_brate)(void*, int);
    int (*set_VBR)(void*, int);
    int (*set_copyright)(void*, int);
    int (*set_original)(void*, int);
    int (*set_extension)(void*, int);
    int (*set_disable_reservoir)(void*, int);
    int (*set_bWriteVbrTag)(void*, int);
    int (*init_params)(void*);
    int (*get_framesize)(void*);
    int (*encode_buffer_interleaved)(void*, short*, int, unsigned char*, int);
    int (*encode_flush)(void*, unsigned char*, int);
    int (*close)(void*);
    const char* (*get_version)();
};

std::mutex s_lock;
bool s_loaded = false;
LameApi s_api;
EntryPoints s_entries;
std::string s_libraryName = "libmp3lame.so.0";

constexpr int kJointStereo = 1; // the library's JOINT_STEREO
constexpr int kVbrOff = 0;

int initStream(const Config* c, unsigned long* samplesPerChunk, unsigned long* outputBufferSize, Stream* stream) {
    void* gf = s_api.init();
    if (!gf) return 1;
    s_api.set_in_samplerate(gf, static_cast<int>(c->inputSampleRate));
    s_api.set_out_samplerate(gf, static_cast<int>(c->outputSampleRate));
    s_api.set_num_channels(gf, 2);
    s_api.set_mode(gf, c->mode == 1 ? kJointStereo : 0);
    s_api.set_brate(gf, static_cast<int>(c->bitrate));
    s_api.set_VBR(gf, kVbrOff);
    s_api.set_copyright(gf, c->copyright ? 1 : 0);
    s_api.set_original(gf, c->notACopy ? 1 : 0);
    s_api.set_extension(gf, c->privateBit ? 1 : 0);
    s_api.set_disable_reservoir(gf, c->noBitReservoir ? 1 : 0);
    s_api.set_bWriteVbrTag(gf, 0);
    if (s_api.init_params(gf) < 0) {
        s_api.close(gf);
        return 1;
    }
    *samplesPerChunk = static_cast<unsigned long>(s_api.get_framesize(gf)) * 2;
    *outputBufferSize = 7200 + 2 * *samplesPerChunk;
    *stream = gf;
    return 0;
}

int encodeChunk(Stream stream, unsigned long samples, const int16_t* pcm, unsigned char* out,
                unsigned long* produced) {
    // `out` holds 176400 bytes: far above the worst case for a 2 s buffer.
    int n = s_api.encode_buffer_interleaved(stream, const_cast<short*>(pcm), static_cast<int>(samples / 2), out,
                                            176400);
    *produced = n > 0 ? static_cast<unsigned long>(n) : 0;
    return n < 0 ? 1 : 0;
}

int deinitStream(Stream stream, unsigned char* out, unsigned long* produced) {
    int n = s_api.encode_flush(stream, out, 7200);
    *produced = n > 0 ? static_cast<unsigned long>(n) : 0;
    return n < 0 ? 1 : 0;
}

int closeStream(Stream stream) { return s_api.close(stream) < 0 ? 1 : 0; }

void version(std::string* v) {
    if (v) *v = s_api.get_version ? s_api.get_version() : "";
}

int writeVbrHeader(const char*) { return 0; } // constant bitrate: there is no VBR header

template <class F>
bool bind(void* lib, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(lib, name));
    return slot != nullptr;
}

} // namespace

void setLameLibraryName(const std::string& name) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_libraryName = name;
}

const EntryPoints& loadLameLibrary() {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_loaded) return s_entries;
    void* lib = dlopen(s_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw std::runtime_error("Error loading lame_enc.DLL");
    LameApi api{};
    bool ok = bind(lib, "lame_init", api.init) && bind(lib, "lame_set_in_samplerate", api.set_in_samplerate) &&
              bind(lib, "lame_set_out_samplerate", api.set_out_samplerate) &&
              bind(lib, "lame_set_num_channels", api.set_num_channels) && bind(lib, "lame_set_mode", api.set_mode) &&
              bind(lib, "lame_set_brate", api.set_brate) && bind(lib, "lame_set_VBR", api.set_VBR) &&
              bind(lib, "lame_set_copyright", api.set_copyright) && bind(lib, "lame_set_original", api.set_original) &&
              bind(lib, "lame_set_extension", api.set_extension) &&
              bind(lib, "lame_set_disable_reservoir", api.set_disable_reservoir) &&
              bind(lib, "lame_set_bWriteVbrTag", api.set_bWriteVbrTag) &&
              bind(lib, "lame_init_params", api.init_params) && bind(lib, "lame_get_framesize", api.get_framesize) &&
              bind(lib, "lame_encode_buffer_interleaved", api.encode_buffer_interleaved) &&
              bind(lib, "lame_encode_flush", api.encode_flush) && bind(lib, "lame_close", api.close);
    bind(lib, "get_lame_version", api.get_version);
    if (!ok) {
        dlclose(lib);
        throw std::runtime_error("Unable to get LAME interfaces");
    }
    s_api = api;
    s_entries.beInitStream = initStream;
    s_entries.beEncodeChunk = encodeChunk;
    s_entries.beDeinitStream = deinitStream;
    s_entries.beCloseStream = closeStream;
    s_entries.beVersion = version;
    s_entries.beWriteVBRHeader = writeVbrHeader;
    s_entries.beWriteInfoTag = nullptr;
    s_loaded = true;
    return s_entries;
}

} // namespace lame
