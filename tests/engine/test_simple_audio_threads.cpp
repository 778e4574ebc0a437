// Simple audio through OpenAL's silent loopback device: music streamed by the worker
// thread (WAV, Ogg Vorbis and MP3 made here), effects and their ids, what a sound kept
// decoded may cost and where it is decoded, and a clean end.
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/audio/AudioDecoders.h"
#include "engine/audio/AudioEngine.h"

#include <AL/alc.h>
#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using simpleaudio::SimpleAudioEngine;

namespace {

std::vector<float> tone(int rate, double seconds) {
    std::vector<float> s((size_t)(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * (float)std::sin(2 * M_PI * 440 * (double)i / rate);
    return s;
}

void put(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += (char)((v >> (8 * i)) & 0xFF);
}

std::string wavBytes(const std::vector<float>& s, int rate) {
    std::string data;
    for (float f : s) put(data, (uint16_t)(int16_t)(f * 32767), 2);
    std::string out = "RIFF";
    put(out, 36 + (uint32_t)data.size(), 4);
    out += "WAVEfmt ";
    put(out, 16, 4), put(out, 1, 2), put(out, 1, 2), put(out, rate, 4), put(out, rate * 2, 4), put(out, 2, 2), put(out, 16, 2);
    out += "data";
    put(out, (uint32_t)data.size(), 4);
    return out + data;
}

// A Vorbis encoder writing Ogg pages.
class OggEncoder {
public:
    OggEncoder(int channels, int rate, float quality) {
        vorbis_info_init(&_vi);
        EXPECT_EQ(vorbis_encode_init_vbr(&_vi, channels, rate, quality), 0);
        vorbis_comment_init(&_vc);
        vorbis_analysis_init(&_vd, &_vi);
        vorbis_block_init(&_vd, &_vb);
        ogg_stream_init(&_os, 7);
        ogg_packet h1, h2, h3;
        vorbis_analysis_headerout(&_vd, &_vc, &h1, &h2, &h3);
        ogg_stream_packetin(&_os, &h1), ogg_stream_packetin(&_os, &h2), ogg_stream_packetin(&_os, &h3);
        while (ogg_stream_flush(&_os, &_page)) writePage();
    }
    ~OggEncoder() {
        ogg_stream_clear(&_os);
        vorbis_block_clear(&_vb);
        vorbis_dsp_clear(&_vd);
        vorbis_comment_clear(&_vc);
        vorbis_info_clear(&_vi);
    }
    // Encodes the samples (one list a channel) to the end of the stream, each packet handed to
    // `made` (written as it comes when there is none).
    void encode(const std::vector<std::vector<float>>& channels, std::function<void(ogg_packet&)> made = nullptr) {
        const int frames = (int)channels[0].size();
        float** buffer = vorbis_analysis_buffer(&_vd, frames);
        for (size_t c = 0; c < channels.size(); ++c) std::copy(channels[c].begin(), channels[c].end(), buffer[c]);
        vorbis_analysis_wrote(&_vd, frames);
        vorbis_analysis_wrote(&_vd, 0);
        while (vorbis_analysis_blockout(&_vd, &_vb) == 1) {
            vorbis_analysis(&_vb, nullptr);
            vorbis_bitrate_addblock(&_vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&_vd, &packet)) made ? made(packet) : write(packet);
        }
    }
    void write(ogg_packet& packet) {
        ogg_stream_packetin(&_os, &packet);
        while (ogg_stream_pageout(&_os, &_page)) writePage();
    }
    std::string finish() {
        while (ogg_stream_flush(&_os, &_page)) writePage();
        return _out;
    }

private:
    void writePage() { _out.append((const char*)_page.header, _page.header_len).append((const char*)_page.body, _page.body_len); }
    vorbis_info _vi;
    vorbis_comment _vc;
    vorbis_dsp_state _vd;
    vorbis_block _vb;
    ogg_stream_state _os;
    ogg_page _page;
    std::string _out;
};

std::string oggBytes(const std::vector<float>& s, int rate) {
    OggEncoder encoder(1, rate, 0.3f);
    encoder.encode({s});
    return encoder.finish();
}

// Stereo 44.1 kHz Ogg Vorbis silence of about `frames` frames in a few hundred KB, made in
// milliseconds: a second of silence is encoded and one of its long-block packets repeated.
// The granule positions (what the stream declares as its length) stop at `claimed`.
std::string oggSilence(long long frames, long long claimed) {
    const int rate = 44100;
    OggEncoder encoder(2, rate, 0.1f);
    std::vector<std::string> packets;
    std::vector<long long> granules;
    encoder.encode({std::vector<float>(rate), std::vector<float>(rate)}, [&](ogg_packet& packet) {
        packets.emplace_back((const char*)packet.packet, (size_t)packet.bytes);
        granules.push_back(packet.granulepos);
    });
    const size_t middle = packets.size() / 2;
    const long long step = granules[middle] - granules[middle - 1];
    std::string steady = packets[middle];
    const long long count = frames / step;
    for (long long i = 0; i <= count; ++i) {
        ogg_packet packet{};
        packet.packet = (unsigned char*)&steady[0];
        packet.bytes = (long)steady.size();
        packet.granulepos = std::min(i * step, claimed);
        packet.e_o_s = i == count;
        packet.packetno = 3 + i;
        encoder.write(packet);
    }
    return encoder.finish();
}

// MPEG-1 layer III frames of silence, 32 kbit/s stereo at 44.1 kHz: 104 bytes give 1152 frames.
std::string mp3Silence(int mpegFrames) {
    std::string frame(104, '\0');
    frame[0] = (char)0xFF, frame[1] = (char)0xFB, frame[2] = (char)0x10;
    std::string out;
    for (int i = 0; i < mpegFrames; ++i) out += frame;
    return out;
}

// A WAV of 8-bit mono samples (twice as many bytes decoded): `bytes` of silence.
std::string wavSilence8(size_t bytes) {
    std::string out = "RIFF";
    put(out, 36 + (uint32_t)bytes, 4);
    out += "WAVEfmt ";
    put(out, 16, 4), put(out, 1, 2), put(out, 1, 2), put(out, 44100, 4), put(out, 44100, 4), put(out, 1, 2), put(out, 8, 2);
    out += "data";
    put(out, (uint32_t)bytes, 4);
    return out + std::string(bytes, (char)128);
}

class SimpleAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HOST_AUDIO_SILENT", "1", 1);
        char pattern[] = "/tmp/simple_audio_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
        audio = SimpleAudioEngine::getInstance();
    }
    void TearDown() override {
        SimpleAudioEngine::end();
        for (auto& f : _files) std::remove(f.c_str());
        rmdir(_dir.c_str());
    }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string path = _dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        _files.push_back(path);
        return path;
    }
    // Steps 0.05 s frames until `done`; false after 4000 frames.
    bool framesUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 4000; ++i) {
            if (done()) return true;
            audio->update(0.05f);
        }
        return done();
    }
    // Steps frames of no time until the decode worker has done what `done` waits for; false
    // after a minute (a bound for a stuck worker, far past what any decode here takes).
    bool decodedWhen(const std::function<bool()>& done) {
        for (int i = 0; i < 30000; ++i) {
            if (done()) return true;
            audio->update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    SimpleAudioEngine* audio = nullptr;
    std::string _dir;
    std::vector<std::string> _files;
};

TEST_F(SimpleAudioTest, MusicStreamsPlaysAndEndsForEachFormat) {
    EXPECT_TRUE(audio->isOutputSilent());
    const int rate = 22050;
    for (const std::string& path : {file("tone.wav", wavBytes(tone(rate, 1.0), rate)), file("tone.ogg", oggBytes(tone(rate, 1.0), rate))}) {
        SCOPED_TRACE(path);
        audio->playBackgroundMusic(path.c_str());
        EXPECT_TRUE(audio->isBackgroundMusicPlaying());
        EXPECT_TRUE(framesUntil([&] { return audio->getBackgroundMusicPosition() > 0.2f; }));
        audio->pauseBackgroundMusic();
        float held = audio->getBackgroundMusicPosition();
        for (int i = 0; i < 10; ++i) audio->update(0.05f);
        EXPECT_FLOAT_EQ(audio->getBackgroundMusicPosition(), held);
        EXPECT_TRUE(audio->isBackgroundMusicPaused());
        audio->resumeBackgroundMusic();
        audio->rewindBackgroundMusic();
        EXPECT_LT(audio->getBackgroundMusicPosition(), held);
        EXPECT_TRUE(framesUntil([&] { return !audio->isBackgroundMusicPlaying(); }));
        EXPECT_FALSE(audio->isBackgroundMusicPaused());
    }
}

// A silent run starts no output backend of OpenAL Soft: its only playback device is the
// null one, and no sound-server client library is loaded (whose client thread would race
// under the thread checker), whatever backends this machine has.
TEST_F(SimpleAudioTest, SilentRunStartsNoOutputBackend) {
    ASSERT_TRUE(audio->isOutputSilent());
    std::vector<std::string> devices;
    for (const ALCchar* name = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER); name && *name; name += std::strlen(name) + 1)
        devices.emplace_back(name);
    EXPECT_EQ(devices, std::vector<std::string>{"No Output"});
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.good());
    std::string loaded;
    for (std::string line; std::getline(maps, line);)
        if (line.find("libpulse") != std::string::npos) loaded += line + "\n";
    EXPECT_EQ(loaded, "");
}

TEST_F(SimpleAudioTest, EffectIdsLiveUntilTheyEnd) {
    const int rate = 8000;
    std::string path = file("hit.wav", wavBytes(tone(rate, 0.3), rate));
    unsigned once = audio->playEffect(path.c_str());
    unsigned looped = audio->playEffect(path.c_str(), true, 1.5f, -0.5f, 0.5f);
    ASSERT_NE(once, 0u);
    ASSERT_NE(looped, 0u);
    EXPECT_NE(once, looped);
    EXPECT_TRUE(framesUntil([&] { return !audio->isEffectLive(once); }));
    EXPECT_TRUE(audio->isEffectLive(looped));
    audio->stopEffect(looped);
    EXPECT_EQ(audio->liveEffectCount(), 0u);
    audio->stopEffect(looped); // released: ignored
    audio->pauseEffect(9999);  // never returned: ignored
    audio->resumeEffect(9999);
    // Unreadable and truncated files fail with 0.
    std::string wav = wavBytes(tone(rate, 0.3), rate);
    EXPECT_EQ(audio->playEffect(file("short.wav", wav.substr(0, wav.size() / 2)).c_str()), 0u);
    EXPECT_EQ(audio->playEffect(file("junk.ogg", "OggS and nothing else").c_str()), 0u);
    EXPECT_EQ(audio->playEffect((_dir + "/missing.wav").c_str()), 0u);
}

// Frames with nothing to hear mix nothing; a sound started after many of them is mixed from
// its first sample (the quiet time is not owed to it), so it lasts its whole length.
TEST_F(SimpleAudioTest, QuietFramesMixNothingAndALaterSoundPlaysWhole) {
    ASSERT_TRUE(audio->isOutputSilent());
    const int rate = 8000;
    std::string path = file("hit.wav", wavBytes(tone(rate, 0.3), rate));
    for (int i = 0; i < 200; ++i) audio->update(0.05f);
    EXPECT_EQ(audio->loopbackFramesMixed(), 0u) << "ten seconds of nothing to hear";

    unsigned id = audio->playEffect(path.c_str());
    ASSERT_NE(id, 0u);
    int frames = 0;
    const uint64_t before = audio->loopbackFramesMixed();
    audio->update(0.05f);
    ++frames;
    // 0.05 s at the loopback device's 44100 Hz: this frame's time, not the quiet time before.
    EXPECT_NEAR((double)(audio->loopbackFramesMixed() - before), 2205.0, 1.0);
    EXPECT_TRUE(audio->isEffectLive(id)) << "heard from its start, not ended at once";
    while (audio->isEffectLive(id) && frames < 100) {
        audio->update(0.05f);
        ++frames;
    }
    // 0.3 s in 0.05 s frames: six frames (a seventh lets the ended effect go).
    EXPECT_GE(frames, 6);
    EXPECT_LE(frames, 8);

    // Ended: quiet again, nothing mixed.
    const uint64_t ended = audio->loopbackFramesMixed();
    for (int i = 0; i < 20; ++i) audio->update(0.05f);
    EXPECT_EQ(audio->loopbackFramesMixed(), ended);
    // A paused effect is still live, and the frames go on mixing while it is.
    unsigned paused = audio->playEffect(path.c_str(), true);
    audio->pauseEffect(paused);
    audio->update(0.05f);
    EXPECT_GT(audio->loopbackFramesMixed(), ended);
    audio->stopEffect(paused);
}

TEST_F(SimpleAudioTest, EndWhileMusicStreamsReleasesEverything) {
    const int rate = 22050;
    std::string path = file("long.ogg", oggBytes(tone(rate, 3.0), rate));
    audio->playBackgroundMusic(path.c_str(), true);
    audio->playEffect(file("hit.wav", wavBytes(tone(rate, 1.0), rate)).c_str(), true);
    for (int i = 0; i < 5; ++i) audio->update(0.05f);
    audio->playEffect(file("long_hit.ogg", oggBytes(tone(rate, 8.0), rate)).c_str()); // decoding on the worker
    SimpleAudioEngine::end(); // the leak checker sees what is not released
    audio = SimpleAudioEngine::getInstance();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
}

// 8-bit WAV samples are unsigned around 128: those below it become negative 16-bit ones.
TEST(WavDecoding, EightBitSamplesAreCentredOnZero) {
    const std::vector<unsigned char> samples = {0, 1, 127, 128, 129, 255};
    std::string out = "RIFF";
    put(out, 36 + (uint32_t)samples.size(), 4);
    out += "WAVEfmt ";
    put(out, 16, 4), put(out, 1, 2), put(out, 1, 2), put(out, 8000, 4), put(out, 8000, 4), put(out, 1, 2), put(out, 8, 2);
    out += "data";
    put(out, (uint32_t)samples.size(), 4);
    out.append(samples.begin(), samples.end());
    std::string error;
    auto decoder = simpleaudio::openAudioDecoder(std::vector<unsigned char>(out.begin(), out.end()), error);
    ASSERT_TRUE(decoder) << error;
    std::vector<int16_t> pcm(samples.size());
    ASSERT_EQ(decoder->read(pcm.data(), (long)pcm.size()), (long)samples.size());
    EXPECT_EQ(pcm, (std::vector<int16_t>{-32768, -32512, -256, 0, 256, 32512}));
}

// Two hours of stereo silence in a 330 KB Ogg file decode to 1.27 GB: refused from its
// header, before a sample is decoded, by the effects and the audio engine alike; as are
// longer-than-budget WAV (charged by its decoded 16-bit size, not its bytes) and MP3.
TEST_F(SimpleAudioTest, SoundsPastTheWholeSoundBudgetAreRefusedFromTheirHeader) {
    const long long twoHours = 2LL * 3600 * 44100;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"two_hours.ogg", oggSilence(twoHours, twoHours)},
        {"long.wav", wavSilence8((size_t)(simpleaudio::kMaxWholeSoundBytes / 2 + 4096))},
        {"long.mp3", mp3Silence(20000)}, // 23 million frames, 88 MiB decoded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = file(c.name, c.bytes);
        std::string error;
        auto decoder = simpleaudio::openAudioDecoder(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()), error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_GT(decoder->bytesOf(decoder->declaredFrames()), simpleaudio::kMaxWholeSoundBytes);
        EXPECT_EQ(simpleaudio::wholeDecodeFrames(*decoder, error), -1);
        EXPECT_NE(error.find("over the 64 MiB a sound kept whole may take"), std::string::npos) << error;

        EXPECT_EQ(audio->playEffect(path.c_str()), 0u);
        int heard = 0;
        audio->preloadEffect(path.c_str(), [&](bool ok) { heard += ok ? 100 : 1; });
        EXPECT_EQ(heard, 1) << "refused at once, from the header";
        EXPECT_EQ(audio->heldSoundBytes(), 0);
        EXPECT_EQ(cc::experimental::AudioEngine::play2d(path), cc::experimental::AudioEngine::INVALID_AUDIO_ID);
        EXPECT_EQ(audio->heldSoundBytes(), 0);
        // Music is streamed: the same file plays as music, a chunk at a time.
        audio->playBackgroundMusic(path.c_str());
        EXPECT_TRUE(framesUntil([&] { return audio->getBackgroundMusicPosition() > 0.2f; }));
        audio->stopBackgroundMusic();
    }
    cc::experimental::AudioEngine::end();
}

// A header that understates its length: the decode counts what it gives and stops at what the
// header allows, on the main thread (a one-second claim) and on the worker (ten seconds) alike.
TEST_F(SimpleAudioTest, ADecodeStopsWhereAnUnderstatedHeaderSaysTheSoundEnds) {
    const long long twoHours = 2LL * 3600 * 44100;
    std::string claimsOne = file("claims_one_second.ogg", oggSilence(twoHours, 44100));
    std::string claimsTen = file("claims_ten_seconds.ogg", oggSilence(twoHours, 10 * 44100));
    EXPECT_EQ(audio->playEffect(claimsOne.c_str()), 0u);
    EXPECT_EQ(audio->heldSoundBytes(), 0);

    int heard = 0;
    audio->preloadEffect(claimsTen.c_str(), [&](bool ok) { heard += ok ? 100 : 1; });
    unsigned waiting = audio->playEffect(claimsTen.c_str());
    EXPECT_NE(waiting, 0u);
    EXPECT_TRUE(audio->isEffectLive(waiting)) << "live while the worker decodes";
    // Reserved: at most what ten seconds and the slack allow, never the two hours.
    EXPECT_GT(audio->heldSoundBytes(), 10 * 44100 * 4);
    EXPECT_LT(audio->heldSoundBytes(), 11 * 44100 * 4);
    EXPECT_TRUE(decodedWhen([&] { return heard != 0; }));
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(audio->isEffectLive(waiting)) << "its sound could not be decoded";
    EXPECT_EQ(audio->heldSoundBytes(), 0);

    std::string error;
    std::string content = oggSilence(twoHours, 44100);
    auto decoder = simpleaudio::openAudioDecoder(std::vector<unsigned char>(content.begin(), content.end()), error);
    ASSERT_TRUE(decoder) << error;
    long long frames = simpleaudio::wholeDecodeFrames(*decoder, error);
    EXPECT_GE(frames, 44100);
    std::vector<int16_t> samples;
    EXPECT_FALSE(simpleaudio::decodeAll(*decoder, samples, error, frames));
    EXPECT_NE(error.find("decodes past"), std::string::npos) << error;
}

// A sound too long to decode within a frame decodes on the worker: preloading it returns at
// once, the callback comes in a later update on the main thread, an effect played meanwhile
// is live and starts then, plays its length and ends. Unloading it while it decodes lets go.
TEST_F(SimpleAudioTest, ALongEffectDecodesOnTheWorkerAndPlaysWhenTaken) {
    const int rate = 22050;
    std::string path = file("eight_seconds.ogg", oggBytes(tone(rate, 8.0), rate));
    ASSERT_GT(8LL * rate * 2, simpleaudio::kMaxMainThreadDecodeBytes);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::pair<bool, bool>> heard; // (ok, on the main thread)
    audio->preloadEffect(path.c_str(), [&](bool ok) { heard.emplace_back(ok, std::this_thread::get_id() == mainThread); });
    EXPECT_TRUE(heard.empty()) << "not decoded within the call";
    EXPECT_FALSE(audio->isEffectLoaded(path.c_str()));
    unsigned id = audio->playEffect(path.c_str());
    ASSERT_NE(id, 0u);
    audio->pauseEffect(id);
    audio->resumeEffect(id);
    EXPECT_TRUE(decodedWhen([&] { return !heard.empty(); }));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(true, true));
    EXPECT_TRUE(audio->isEffectLoaded(path.c_str()));
    EXPECT_EQ(audio->heldSoundBytes(), 8LL * rate * 2) << "what was decoded, not what was reserved";
    EXPECT_TRUE(audio->isEffectLive(id));
    int frames = 0;
    while (audio->isEffectLive(id) && frames < 400) {
        audio->update(0.05f);
        ++frames;
    }
    EXPECT_GE(frames, 150) << "plays its eight seconds";
    EXPECT_LT(frames, 400);
    // Loaded: played again at once, from the cache.
    unsigned again = audio->playEffect(path.c_str());
    EXPECT_NE(again, 0u);
    audio->stopEffect(again);

    audio->unloadEffect(path.c_str());
    EXPECT_EQ(audio->heldSoundBytes(), 0);
    heard.clear();
    audio->preloadEffect(path.c_str(), [&](bool ok) { heard.emplace_back(ok, true); });
    unsigned dropped = audio->playEffect(path.c_str());
    audio->unloadEffect(path.c_str());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0].first);
    EXPECT_FALSE(audio->isEffectLive(dropped));
    EXPECT_EQ(audio->heldSoundBytes(), 0);
    for (int i = 0; i < 20; ++i) audio->update(0.05f);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(audio->heldSoundBytes(), 0);
}

// All sounds held stay within their budget: a new one takes the place of those no effect
// plays, the least recently used first, and is refused when playing effects fill it.
TEST_F(SimpleAudioTest, SoundsHeldStayWithinTheirBudget) {
    const long long frames = simpleaudio::kMaxWholeSoundBytes / 4 - 200000; // 63 MiB each, 64 reserved
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) paths.push_back(file("sixty_three_mib_" + std::to_string(i) + ".ogg", oggSilence(frames, frames)));
    std::vector<unsigned> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(audio->playEffect(paths[i].c_str(), true));
    EXPECT_TRUE(decodedWhen([&] {
        return audio->isEffectLoaded(paths[0].c_str()) && audio->isEffectLoaded(paths[1].c_str()) &&
               audio->isEffectLoaded(paths[2].c_str()) && audio->isEffectLoaded(paths[3].c_str());
    }));
    EXPECT_LE(audio->heldSoundBytes(), simpleaudio::kMaxHeldSoundBytes);
    EXPECT_EQ(audio->playEffect(paths[4].c_str()), 0u) << "four playing sounds leave no room";
    audio->stopEffect(ids[1]);
    audio->stopEffect(ids[2]);
    audio->preloadEffect(paths[2].c_str()); // used again after the second
    EXPECT_NE(audio->playEffect(paths[4].c_str()), 0u);
    EXPECT_FALSE(audio->isEffectLoaded(paths[1].c_str())) << "idle and least recently used: let go";
    EXPECT_TRUE(audio->isEffectLoaded(paths[2].c_str()));
    EXPECT_TRUE(audio->isEffectLive(ids[0]));
    EXPECT_TRUE(audio->isEffectLive(ids[3]));
    EXPECT_LE(audio->heldSoundBytes(), simpleaudio::kMaxHeldSoundBytes);
    EXPECT_TRUE(decodedWhen([&] { return audio->isEffectLoaded(paths[4].c_str()); }));
    EXPECT_LE(audio->heldSoundBytes(), simpleaudio::kMaxHeldSoundBytes);
}

// Short sounds of each format decode whole on the main thread, within what their headers
// declare: what is held is what they decode to.
TEST_F(SimpleAudioTest, ShortEffectsOfEachFormatDecodeWhole) {
    const int rate = 22050;
    const struct {
        const char* name;
        std::string bytes;
        long long decodedBytes; // at least
    } cases[] = {
        {"tone.wav", wavBytes(tone(rate, 0.5), rate), rate / 2 * 2},
        {"tone.ogg", oggBytes(tone(rate, 0.5), rate), rate / 2 * 2},
        {"quiet.mp3", mp3Silence(20), 20 * 1152 * 4 - 4096}, // less the decoder's delay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = file(c.name, c.bytes);
        unsigned id = audio->playEffect(path.c_str());
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(audio->isEffectLoaded(path.c_str())) << "decoded within the call";
        EXPECT_GE(audio->heldSoundBytes(), c.decodedBytes);
        EXPECT_LE(audio->heldSoundBytes(), simpleaudio::kMaxMainThreadDecodeBytes);
        EXPECT_TRUE(framesUntil([&] { return !audio->isEffectLive(id); }));
        audio->unloadEffect(path.c_str());
        EXPECT_EQ(audio->heldSoundBytes(), 0);
    }
}

// The audio engine reads a sound's length from its header and plays short and long sounds
// alike; preloading calls back on the main thread.
TEST_F(SimpleAudioTest, TheAudioEngineTakesLengthsFromHeaders) {
    using cc::experimental::AudioEngine;
    const int rate = 22050;
    std::string shortTone = file("short.wav", wavBytes(tone(rate, 0.5), rate));
    std::string longTone = file("long.ogg", oggBytes(tone(rate, 8.0), rate));
    int a = AudioEngine::play2d(shortTone);
    int b = AudioEngine::play2d(longTone);
    ASSERT_NE(a, AudioEngine::INVALID_AUDIO_ID);
    ASSERT_NE(b, AudioEngine::INVALID_AUDIO_ID);
    EXPECT_NEAR(AudioEngine::getDuration(a), 0.5, 1e-4);
    EXPECT_NEAR(AudioEngine::getDuration(b), 8.0, 1e-3);
    std::vector<bool> heard;
    AudioEngine::preload(longTone, [&](bool ok) { heard.push_back(ok); });
    EXPECT_TRUE(decodedWhen([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<bool>{true});
    AudioEngine::end();
}

} // namespace
