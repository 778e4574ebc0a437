// Decoders for the simple audio engine: WAV (PCM, own reader), Ogg Vorbis and MP3,
// each reading a file's bytes held in memory and giving interleaved 16-bit samples.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simpleaudio {

// What a sound decoded whole and kept in memory may cost (effects, the audio engine's sounds;
// music is streamed and never held whole), in bytes of 16-bit samples: one sound (6 min 20 s
// of 44.1 kHz stereo), all sounds held at once, and the most one decode may give on the main
// thread (1.5 s of 44.1 kHz stereo, a few milliseconds of decoding); a longer one decodes on
// a worker.
constexpr long long kMaxWholeSoundBytes = 64LL << 20;
constexpr long long kMaxHeldSoundBytes = 256LL << 20;
constexpr long long kMaxMainThreadDecodeBytes = 256LL << 10;

class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    int channels() const { return _channels; }
    int rate() const { return _rate; }
    // Reads up to `frames` frames into `out` (channels() samples each); 0 at the end,
    // -1 when the stream turns out to be broken.
    virtual long read(int16_t* out, long frames) = 0;
    // Back to the first frame; false when the stream cannot be rewound.
    virtual bool rewind() = 0;
    // The frames the stream says it holds (WAV's data chunk, Ogg's last granule position, the
    // MP3 frames a scan counts), read without decoding; -1 when it does not say.
    virtual long long declaredFrames() = 0;
    long long bytesOf(long long frames) const { return frames * _channels * (long long)sizeof(int16_t); }

protected:
    int _channels = 0, _rate = 0;
};

// Picks the decoder from the bytes' signature. On failure returns null and sets `error`.
std::unique_ptr<AudioDecoder> openAudioDecoder(std::vector<unsigned char> bytes, std::string& error);

// The most frames a whole decode of `decoder` may give: the length its header declares and a
// little slack (a header may round), checked against kMaxWholeSoundBytes before anything is
// decoded; -1 with `error` when the stream declares no length, none or one over the budget.
long long wholeDecodeFrames(AudioDecoder& decoder, std::string& error);

// Decodes a whole stream, counting as it goes: more than `maxFrames` frames (a header that
// understated its length) is an error, as is a stream that breaks off; false (with `error`)
// then, and when `cancel` turns true.
bool decodeAll(AudioDecoder& decoder, std::vector<int16_t>& samples, std::string& error, long long maxFrames,
               const std::atomic<bool>* cancel = nullptr);

} // namespace simpleaudio
