// WAV, Ogg Vorbis (libvorbisfile) and MP3 (libmpg123) decoding from memory.
#include "engine/audio/AudioDecoders.h"

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace simpleaudio {
namespace {

// Bytes of a file read in place; shared by the library callbacks.
struct MemoryStream {
    std::vector<unsigned char> bytes;
    size_t pos = 0;
    size_t read(void* out, size_t n) {
        // pos never exceeds bytes.size(), because seek refuses such targets, so the subtraction
        // cannot wrap. A read near the end is short, and at the end it gives 0.
        n = std::min(n, bytes.size() - pos);
        std::memcpy(out, bytes.data() + pos, n);
        pos += n;
        return n;
    }
    // Returns the new position, or -1 with pos unchanged when the target lies outside the bytes.
    // Seeking exactly to the end is allowed.
    long seek(long long offset, int whence) {
        long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)pos : (long long)bytes.size();
        long long target = base + offset;
        if (target < 0 || target > (long long)bytes.size()) return -1;
        pos = (size_t)target;
        return (long)pos;
    }
};

// The top byte is cast before its shift, since a value of 128 or more shifted by 24 would overflow
// a signed int.
uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }

class WavDecoder : public AudioDecoder {
public:
    // Reads the RIFF chunks up to "data"; false (with `error`) for anything but 8/16-bit PCM.
    bool open(std::vector<unsigned char> bytes, std::string& error) {
        _bytes = std::move(bytes);
        const auto& b = _bytes;
        // Chunks start after the 12 bytes of "RIFF", size and "WAVE", which openAudioDecoder has
        // already matched.
        size_t pos = 12;
        bool haveFormat = false;
        while (pos + 8 <= b.size()) {
            uint32_t size = le32(&b[pos + 4]);
            const unsigned char* body = &b[pos + 8];
            size_t left = b.size() - pos - 8;
            if (!std::memcmp(&b[pos], "fmt ", 4)) {
                if (size < 16 || left < 16) break;
                uint16_t format = le16(body);
                // With tag 0xFFFE the real format code sits at offset 24 of the chunk body, so 26
                // bytes must be present before it is read.
                if (format == 0xFFFE && size >= 26 && left >= 26) format = le16(body + 24);
                _channels = le16(body + 2);
                _rate = (int)le32(body + 4);
                _bits = le16(body + 14);
                // A stored rate too large for int turns negative in the cast and is refused here
                // as well.
                if (format != 1 || (_bits != 8 && _bits != 16) || _channels < 1 || _channels > 2 || _rate <= 0) {
                    error = "unsupported WAV format (only 8/16-bit PCM, mono or stereo)";
                    return false;
                }
                haveFormat = true;
            } else if (!std::memcmp(&b[pos], "data", 4)) {
                if (!haveFormat) break;
                if (size > left) {
                    error = "truncated WAV data";
                    return false;
                }
                _begin = pos + 8;
                // Drops a partial frame at the end: 16-bit stereo has 4-byte frames, so a size of
                // 1003 ends the data after 1000 bytes. read and declaredFrames rely on this whole
                // number of frames.
                _end = _begin + size - size % (size_t)(_channels * _bits / 8);
                _pos = _begin;
                return true;
            }
            // Chunks are padded to an even length, so one of size 5 advances pos by 8 + 5 + 1 =
            // 14. Without the pad byte the next chunk name would be read one byte off.
            pos += 8 + (size_t)size + (size & 1);
        }
        error = haveFormat ? "WAV file without data" : "malformed WAV header";
        return false;
    }
    long read(int16_t* out, long frames) override {
        size_t frameBytes = (size_t)_channels * _bits / 8;
        long n = (long)std::min<size_t>((size_t)frames, (_end - _pos) / frameBytes);
        size_t count = (size_t)n * _channels;
        const unsigned char* p = &_bytes[_pos];
        // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512. 16-bit samples are assembled byte by byte, whatever the machine's byte
        // order.
        for (size_t i = 0; i < count; ++i)
            out[i] = _bits == 8 ? (int16_t)((p[i] - 128) * 256) : (int16_t)le16(p + 2 * i);  // no shift of a negative
        _pos += (size_t)n * frameBytes;
        return n;
    }
    bool rewind() override {
        _pos = _begin;
        return true;
    }
    // The data chunk, already checked against the file's bytes.
    long long declaredFrames() override { return (long long)((_end - _begin) / ((size_t)_channels * _bits / 8)); }

private:
    std::vector<unsigned char> _bytes;
    int _bits = 0;
    // Offsets into _bytes, with _begin <= _pos <= _end once open has succeeded.
    size_t _begin = 0, _end = 0, _pos = 0;
};

class VorbisDecoder : public AudioDecoder {
public:
    ~VorbisDecoder() override {
        // _open is set only after ov_open_callbacks succeeds, so a file that never opened is not
        // cleared, while one refused later for its channels still is.
        if (_open) ov_clear(&_file);
    }
    bool open(std::vector<unsigned char> bytes, std::string& error) {
        _stream.bytes = std::move(bytes);
        // close_func stays null, so the library leaves the stream alone; _stream is a member and
        // goes away with the decoder.
        ov_callbacks callbacks{};
        // Works like fread and returns whole items rather than bytes; the test on size avoids
        // dividing by zero.
        callbacks.read_func = [](void* out, size_t size, size_t count, void* s) -> size_t {
            return size ? static_cast<MemoryStream*>(s)->read(out, size * count) / size : 0;
        };
        // vorbisfile expects 0 for success as fseek gives, not the new position that
        // MemoryStream::seek returns.
        callbacks.seek_func = [](void* s, ogg_int64_t offset, int whence) -> int {
            return static_cast<MemoryStream*>(s)->seek(offset, whence) < 0 ? -1 : 0;
        };
        callbacks.tell_func = [](void* s) -> long { return (long)static_cast<MemoryStream*>(s)->pos; };
        if (ov_open_callbacks(&_stream, &_file, nullptr, 0, callbacks) != 0) {
            error = "not a readable Ogg Vorbis stream";
            return false;
        }
        _open = true;
        vorbis_info* info = ov_info(&_file, -1);
        _channels = info ? info->channels : 0;
        _rate = info ? (int)info->rate : 0;
        if (_channels < 1 || _channels > 2 || _rate <= 0) {
            error = "unsupported Ogg Vorbis channel layout";
            return false;
        }
        return true;
    }
    long read(int16_t* out, long frames) override {
        long wanted = frames * _channels * 2, got = 0;
        // ov_read usually gives far less than asked, so the loop goes on until the request is full
        // or the stream ends. The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
        while (got < wanted) {
            int section = 0;
            long n = ov_read(&_file, reinterpret_cast<char*>(out) + got, (int)std::min(wanted - got, 1L << 20), 0, 2, 1, &section);
            // A hole is a gap in the data, not the end; decoding goes on with what follows.
            if (n == OV_HOLE) continue;
            // Frames decoded before an error are still delivered, and -1 is returned only when
            // this call has none.
            if (n < 0) return got ? got / (_channels * 2) : -1;
            if (n == 0) break;
            got += n;
        }
        return got / (_channels * 2);
    }
    bool rewind() override { return ov_raw_seek(&_file, 0) == 0; }
    long long declaredFrames() override {
        ogg_int64_t total = ov_pcm_total(&_file, -1);
        return total < 0 ? -1 : (long long)total;
    }

private:
    MemoryStream _stream;
    OggVorbis_File _file{};
    bool _open = false;
};

class Mp3Decoder : public AudioDecoder {
public:
    ~Mp3Decoder() override {
        if (_handle) {
            mpg123_close(_handle);
            mpg123_delete(_handle);
        }
    }
    bool open(std::vector<unsigned char> bytes, std::string& error) {
        static std::once_flag once;
        // The library is initialised once per process, even when several threads open their first
        // MP3 together.
        std::call_once(once, [] { mpg123_init(); });
        _stream.bytes = std::move(bytes);
        int err = 0;
        _handle = mpg123_new(nullptr, &err);
        if (!_handle) {
            error = "MP3 decoder unavailable";
            return false;
        }
        mpg123_param(_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Clears the accepted output formats, then allows just signed 16-bit, mono or stereo, at
        // each rate the library lists. read depends on this, as it writes straight into int16_t
        // samples.
        mpg123_format_none(_handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) mpg123_format(_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        // The reader must be replaced before mpg123_open_handle, which passes &_stream as the
        // handle these callbacks receive. Unlike vorbisfile, mpg123 wants the new position back
        // from a seek.
        mpg123_replace_reader_handle(
            _handle,
            [](void* s, void* out, size_t n) -> ssize_t { return (ssize_t) static_cast<MemoryStream*>(s)->read(out, n); },
            [](void* s, off_t offset, int whence) -> off_t { return static_cast<MemoryStream*>(s)->seek(offset, whence); },
            nullptr);
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_open_handle(_handle, &_stream) != MPG123_OK ||
            mpg123_getformat(_handle, &rate, &channels, &encoding) != MPG123_OK) {
            error = "not a readable MP3 stream";
            return false;
        }
        _rate = (int)rate;
        _channels = channels;
        // Can fail without setting error; openAudioDecoder then fills in the message.
        return _channels >= 1 && _channels <= 2 && _rate > 0;
    }
    long read(int16_t* out, long frames) override {
        size_t wanted = (size_t)frames * _channels * 2, got = 0;
        while (got < wanted) {
            size_t done = 0;
            int rc = mpg123_read(_handle, reinterpret_cast<unsigned char*>(out) + got, wanted - got, &done);
            got += done;
            if (rc == MPG123_DONE) break;
            // A format notice is not an error; any bytes that came with it are already counted in
            // got.
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc != MPG123_OK) return got ? (long)(got / (_channels * 2)) : -1;
            if (done == 0) break;
        }
        return (long)(got / (_channels * 2));
    }
    bool rewind() override { return mpg123_seek(_handle, 0, SEEK_SET) >= 0; }
    // Frame headers only: a scan reads the bytes already held, decoding nothing.
    long long declaredFrames() override {
        // The scan walks the whole stream, so its result is kept: -2 means not scanned, -1 means
        // the length is unknown, and neither a failure nor a success is scanned again.
        if (_declared == -2) {
            off_t length = mpg123_scan(_handle) == MPG123_OK ? mpg123_length(_handle) : -1;
            _declared = length < 0 ? -1 : (long long)length;
        }
        return _declared;
    }

private:
    MemoryStream _stream;
    mpg123_handle* _handle = nullptr;
    long long _declared = -2; // not scanned yet
};

template <class D>
std::unique_ptr<AudioDecoder> openWith(std::vector<unsigned char> bytes, std::string& error) {
    auto decoder = std::make_unique<D>();
    // A decoder that fails to open is destroyed here, so the destructors must cope with a partly
    // opened state.
    if (!decoder->open(std::move(bytes), error)) return nullptr;
    return decoder;
}

} // namespace

std::unique_ptr<AudioDecoder> openAudioDecoder(std::vector<unsigned char> bytes, std::string& error) {
    const unsigned char* b = bytes.data();
    if (bytes.size() >= 12 && !std::memcmp(b, "RIFF", 4) && !std::memcmp(b + 8, "WAVE", 4))
        return openWith<WavDecoder>(std::move(bytes), error);
    if (bytes.size() >= 4 && !std::memcmp(b, "OggS", 4)) return openWith<VorbisDecoder>(std::move(bytes), error);
    // An MP3 starts with an ID3 tag or directly with a frame, whose first eleven bits are all set:
    // for the bytes FF FB, FB & E0 is E0. This loose test comes after the exact signatures.
    if ((bytes.size() >= 3 && !std::memcmp(b, "ID3", 3)) || (bytes.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)) {
        auto decoder = openWith<Mp3Decoder>(std::move(bytes), error);
        if (!decoder && error.empty()) error = "unsupported MP3 channel layout";
        return decoder;
    }
    error = bytes.empty() ? "empty file" : "unknown audio format";
    return nullptr;
}

// Judges the size before any decoding and returns a frame limit that suits decodeAll as maxFrames,
// or -1 with the reason in error.
long long wholeDecodeFrames(AudioDecoder& decoder, std::string& error) {
    long long declared = decoder.declaredFrames();
    if (declared < 0) {
        error = "its length is unknown";
        return -1;
    }
    if (declared == 0) {
        error = "no samples";
        return -1;
    }
    const long long budget = kMaxWholeSoundBytes / decoder.bytesOf(1);
    if (declared > budget) {
        // Rounds up to whole MiB, so a sound just one byte over the limit is not reported as being
        // equal to it.
        error = "it decodes to " + std::to_string((decoder.bytesOf(declared) + (1 << 20) - 1) >> 20) + " MiB, over the " +
                std::to_string(kMaxWholeSoundBytes >> 20) + " MiB a sound kept whole may take (music is streamed)";
        return -1;
    }
    // Leaves some slack for a stream that runs slightly past its declared length: 64000 frames
    // give 64000 + 1000 + 4096 = 69096, never above the budget.
    return std::min(budget, declared + declared / 64 + 4096);
}

// Appends to samples, and whatever it already holds counts towards maxFrames. After a cancel or a
// decoding error samples keeps partial contents, so use it only when true is returned.
bool decodeAll(AudioDecoder& decoder, std::vector<int16_t>& samples, std::string& error, long long maxFrames,
               const std::atomic<bool>* cancel) {
    const long chunk = 4096;
    const size_t channels = (size_t)decoder.channels();
    // Room for all it may give at once: growing by doubling would briefly hold twice as much.
    samples.reserve(samples.size() + (size_t)(maxFrames + 1) * channels);
    for (;;) {
        // Checked once per chunk, so a cancel takes effect after at most 4096 more frames. Relaxed
        // order is enough because the flag guards no other data here.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            error = "cancelled";
            return false;
        }
        long long have = (long long)(samples.size() / channels);
        // One frame past the limit tells a stream that goes on from one that ends there.
        long want = (long)std::min<long long>(chunk, maxFrames + 1 - have);
        size_t at = samples.size();
        samples.resize(at + (size_t)want * channels);
        long n = decoder.read(samples.data() + at, want);
        if (n < 0) {
            error = "decoding failed";
            return false;
        }
        // Trims the room the read left unused, so the next chunk follows without a gap of zeros.
        samples.resize(at + (size_t)n * channels);
        if (have + n > maxFrames) {
            samples.clear();
            samples.shrink_to_fit();
            error = "it decodes past the " + std::to_string(maxFrames) + " frames its header allows";
            return false;
        }
        if (n == 0) return true;
    }
}

} // namespace simpleaudio
