// Run-time binding of libmp3lame behind the encoder's stream interface.
#include "host/LameEncoder.h"
#include <dlfcn.h>
#include <stdexcept>

namespace lame {

// Function pointers filled by name at run time. The compiler cannot check these signatures against
// the library, so each must agree with its C declaration. The leading void* is the encoder handle
// that init returns.
struct Library::Api {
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

namespace {

constexpr int kJointStereo = 1; // the library's JOINT_STEREO
constexpr int kVbrOff = 0;

// The slot's own type decides the cast, so a call cannot pair an address with a different pointer
// type than the one it is stored in.
template <class F>
bool bind(void* lib, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(lib, name));
    return slot != nullptr;
}

} // namespace

Library::Library(std::string fileName) : _fileName(std::move(fileName)) {}

// Unloading makes the bound addresses invalid, so streams have to be closed before their Library
// goes.
Library::~Library() {
    if (_handle) dlclose(_handle);
}

// The lock keeps two threads from loading at once. After a failure both members are still null, so
// a later call tries again; after a success it returns at once.
void Library::load() {
    std::lock_guard<std::mutex> lock(_lock);
    if (_api) return;
    void* lib = dlopen(_fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw std::runtime_error("Error loading lame_enc.DLL");
    auto api = std::make_unique<Api>();
    // The chain stops at the first missing entry, which makes the whole load fail.
    bool ok = bind(lib, "lame_init", api->init) && bind(lib, "lame_set_in_samplerate", api->set_in_samplerate) &&
              bind(lib, "lame_set_out_samplerate", api->set_out_samplerate) &&
              bind(lib, "lame_set_num_channels", api->set_num_channels) &&
              bind(lib, "lame_set_mode", api->set_mode) && bind(lib, "lame_set_brate", api->set_brate) &&
              bind(lib, "lame_set_VBR", api->set_VBR) && bind(lib, "lame_set_copyright", api->set_copyright) &&
              bind(lib, "lame_set_original", api->set_original) &&
              bind(lib, "lame_set_extension", api->set_extension) &&
              bind(lib, "lame_set_disable_reservoir", api->set_disable_reservoir) &&
              bind(lib, "lame_set_bWriteVbrTag", api->set_bWriteVbrTag) &&
              bind(lib, "lame_init_params", api->init_params) &&
              bind(lib, "lame_get_framesize", api->get_framesize) &&
              bind(lib, "lame_encode_buffer_interleaved", api->encode_buffer_interleaved) &&
              bind(lib, "lame_encode_flush", api->encode_flush) && bind(lib, "lame_close", api->close);
    // Left out of `ok` on purpose: a library without this entry still loads, and beVersion then
    // gives an empty text.
    bind(lib, "get_lame_version", api->get_version);
    if (!ok) {
        dlclose(lib);
        throw std::runtime_error("Unable to get LAME interfaces");
    }
    _handle = lib;
    _api = std::move(api);
}

// Returns 0 on success and 1 on failure, and sets the three outputs only on success. The chunk
// size counts samples of both channels: a frame size of 1152 gives 2304 samples and an output
// buffer of 7200 + 2 * 2304 = 11808 bytes.
int Library::beInitStream(const Config* c, unsigned long* samplesPerChunk, unsigned long* outputBufferSize,
                          Stream* stream) const {
    void* gf = _api->init();
    if (!gf) return 1;
    _api->set_in_samplerate(gf, static_cast<int>(c->inputSampleRate));
    _api->set_out_samplerate(gf, static_cast<int>(c->outputSampleRate));
    _api->set_num_channels(gf, 2);
    _api->set_mode(gf, c->mode == 1 ? kJointStereo : 0);
    _api->set_brate(gf, static_cast<int>(c->bitrate));
    _api->set_VBR(gf, kVbrOff);
    _api->set_copyright(gf, c->copyright ? 1 : 0);
    _api->set_original(gf, c->notACopy ? 1 : 0);
    _api->set_extension(gf, c->privateBit ? 1 : 0);
    _api->set_disable_reservoir(gf, c->noBitReservoir ? 1 : 0);
    _api->set_bWriteVbrTag(gf, 0);
    // init_params applies the settings made above, so it has to follow them and precede the frame
    // size query. On failure the handle is closed here, since the caller never receives it.
    if (_api->init_params(gf) < 0) {
        _api->close(gf);
        return 1;
    }
    *samplesPerChunk = static_cast<unsigned long>(_api->get_framesize(gf)) * 2;
    *outputBufferSize = 7200 + 2 * *samplesPerChunk;
    *stream = gf;
    return 0;
}

// `samples` counts both channels together while the library wants the count per channel, hence the
// halving: 2304 becomes 1152. Producing 0 bytes is no error, as the encoder may hold input back
// until a frame is full; only a negative result returns 1.
int Library::beEncodeChunk(Stream stream, unsigned long samples, const int16_t* pcm, unsigned char* out,
                           unsigned long* produced) const {
    // `out` holds 176400 bytes: far above the worst case for a 2 s buffer.
    int n = _api->encode_buffer_interleaved(stream, const_cast<short*>(pcm), static_cast<int>(samples / 2), out,
                                            176400);
    *produced = n > 0 ? static_cast<unsigned long>(n) : 0;
    return n < 0 ? 1 : 0;
}

// Writes out what the encoder still holds, so it belongs after the last chunk and before
// beCloseStream. `out` needs room for the 7200 bytes announced to the library, which the buffer
// size from beInitStream covers.
int Library::beDeinitStream(Stream stream, unsigned char* out, unsigned long* produced) const {
    int n = _api->encode_flush(stream, out, 7200);
    *produced = n > 0 ? static_cast<unsigned long>(n) : 0;
    return n < 0 ? 1 : 0;
}

// Frees the encoder handle; the stream must not be used afterwards.
int Library::beCloseStream(Stream stream) const { return _api->close(stream) < 0 ? 1 : 0; }

// A null target is accepted and ignored.
void Library::beVersion(std::string* v) const {
    if (v) *v = _api->get_version ? _api->get_version() : "";
}

int Library::beWriteVBRHeader(const char*) const { return 0; } // constant bitrate: there is no VBR header

} // namespace lame
