// Sound files (WAV, Ogg Vorbis, MP3, picked from the bytes as the audio engines do): the
// decoder opened on arbitrary bytes, the stream decoded whole within what its header declares
// (as the engines keep a sound), rewound and read again.
#include "FuzzSupport.h"

#include "engine/audio/AudioDecoders.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto decoder = simpleaudio::openAudioDecoder(std::vector<unsigned char>(data, data + size), error);
    if (!decoder) return 0;
    std::vector<int16_t> samples;
    long long frames = simpleaudio::wholeDecodeFrames(*decoder, error);
    if (frames >= 0) simpleaudio::decodeAll(*decoder, samples, error, frames);
    if (decoder->rewind() && decoder->channels() > 0 && decoder->channels() <= 8) {
        std::vector<int16_t> some(256 * size_t(decoder->channels()));
        decoder->read(some.data(), 256);
    }
    return 0;
}
