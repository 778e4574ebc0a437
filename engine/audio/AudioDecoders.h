// Decoders for the simple audio engine: WAV (PCM, own reader), Ogg Vorbis and MP3,
// each reading a file's bytes held in memory and giving interleaved 16-bit samples.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simpleaudio {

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

protected:
    int _channels = 0, _rate = 0;
};

// Picks the decoder from the bytes' signature. On failure returns null and sets `error`.
std::unique_ptr<AudioDecoder> openAudioDecoder(std::vector<unsigned char> bytes, std::string& error);

// Decodes a whole stream; false (with `error`) when it breaks off.
bool decodeAll(AudioDecoder& decoder, std::vector<int16_t>& samples, std::string& error);

} // namespace simpleaudio
