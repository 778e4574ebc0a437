// Simple audio: background music (streamed from a worker thread) and effects, played
// through OpenAL. Without an output device the engine mixes into a loopback device that
// it advances by each frame's time, so every state reads as a device would show it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace simpleaudio {

class SimpleAudioEngine {
public:
    static SimpleAudioEngine* getInstance();
    // Stops the music worker and releases every source and buffer.
    static void end();

    void preloadBackgroundMusic(const char* path);
    void playBackgroundMusic(const char* path, bool loop = false);
    void stopBackgroundMusic(bool releaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool willPlayBackgroundMusic() { return false; }
    bool isBackgroundMusicPlaying() const;
    bool isBackgroundMusicPaused() const;
    float getBackgroundMusicVolume() const;
    void setBackgroundMusicVolume(float v);
    float getEffectsVolume() const;
    void setEffectsVolume(float v);
    // Returns the new effect's id, or 0 when the file cannot be played (logged).
    unsigned int playEffect(const char* path, bool loop = false, float pitch = 1.0f, float pan = 0.0f, float gain = 1.0f);
    // Ids that were never returned or whose effect has ended are ignored.
    void pauseEffect(unsigned int id);
    void pauseAllEffects();
    void resumeEffect(unsigned int id);
    void resumeAllEffects();
    void stopEffect(unsigned int id);
    void stopAllEffects();
    // Decodes a sound ahead of playEffect. One too long to decode within a frame decodes on a
    // worker; a playEffect meanwhile gives a live id that starts when it is decoded. `loaded`
    // hears whether it could be, on the main thread: at once, or in the update that takes it.
    void preloadEffect(const char* path);
    void preloadEffect(const char* path, const std::function<void(bool)>& loaded);
    void unloadEffect(const char* path);
    bool areEffectsPaused() const;
    // For the audio engine, which plays each of its sounds as one effect: change a live
    // effect's gain (before the effects volume), looping and position in seconds.
    void setEffectGain(unsigned int id, float gain);
    void setEffectLooping(unsigned int id, bool loop);
    void setEffectOffset(unsigned int id, float seconds);

    // For the host and tests: seconds of music played since it started or was rewound,
    // whether an effect id is still live (playing or paused), the number of live effects,
    // and whether output goes to the silent loopback device.
    float getBackgroundMusicPosition() const;
    bool isEffectLive(unsigned int id) const;
    size_t liveEffectCount() const;
    bool isOutputSilent() const;
    // Sample frames mixed on the silent loopback device so far.
    uint64_t loopbackFramesMixed() const;
    // Bytes of decoded sounds held (and reserved for those the worker decodes), at most
    // kMaxHeldSoundBytes; whether a sound is decoded and ready to play at once.
    long long heldSoundBytes() const;
    bool isEffectLoaded(const char* path) const;
    // Called once a frame by the scheduler: feeds the music, lets ended effects go and,
    // on the loopback device, mixes `dt` seconds while an effect is live or music plays.
    void update(float dt);

    ~SimpleAudioEngine();

private:
    SimpleAudioEngine();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace simpleaudio
