// Simple audio through OpenAL's silent loopback device: music streamed by the worker
// thread (WAV and Ogg Vorbis made here), effects and their ids, and a clean end.
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/audio/AudioDecoders.h"

#include <AL/alc.h>
#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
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

std::string oggBytes(const std::vector<float>& s, int rate) {
    std::string out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    EXPECT_EQ(vorbis_encode_init_vbr(&vi, 1, rate, 0.3f), 0);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    ogg_packet h1, h2, h3;
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    ogg_stream_packetin(&os, &h1), ogg_stream_packetin(&os, &h2), ogg_stream_packetin(&os, &h3);
    ogg_page page;
    auto writePage = [&] { out.append((const char*)page.header, page.header_len).append((const char*)page.body, page.body_len); };
    while (ogg_stream_flush(&os, &page)) writePage();
    float** buffer = vorbis_analysis_buffer(&vd, (int)s.size());
    std::copy(s.begin(), s.end(), buffer[0]);
    vorbis_analysis_wrote(&vd, (int)s.size());
    vorbis_analysis_wrote(&vd, 0);
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&vd, &packet)) {
            ogg_stream_packetin(&os, &packet);
            while (ogg_stream_pageout(&os, &page)) writePage();
        }
    }
    while (ogg_stream_flush(&os, &page)) writePage();
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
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

} // namespace
