// Simple audio: remembers what it was asked to play; nothing is played here.
#pragma once
#include <string>
#include <vector>

namespace simpleaudio {

// Accepts music and effect requests without producing sound. Requests go through record into a
// journal that callers can read back, while the music state, the volumes and the effects pause
// flag are kept for the getters. Volume changes and queries leave no journal line. Music moves
// between stopped, playing and paused through the play, stop, pause and resume calls.
class SimpleAudioEngine {
public:
    static SimpleAudioEngine* getInstance();
    static void end();

    void preloadBackgroundMusic(const char* path) { record("preloadBackgroundMusic", path); }
    void playBackgroundMusic(const char* path, bool loop = false);
    void stopBackgroundMusic(bool releaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic() { record("rewindBackgroundMusic"); }
    bool willPlayBackgroundMusic() { return false; }
    bool isBackgroundMusicPlaying() const { return _musicState == State::Playing; }
    bool isBackgroundMusicPaused() const { return _musicState == State::Paused; }
    float getBackgroundMusicVolume() const { return _musicVolume; }
    void setBackgroundMusicVolume(float v) { _musicVolume = clamp(v); }
    float getEffectsVolume() const { return _effectsVolume; }
    void setEffectsVolume(float v) { _effectsVolume = clamp(v); }
    // Returns an effect id; the effect is recorded as playing, not played.
    unsigned int playEffect(const char* path, bool loop = false, float pitch = 1.0f, float pan = 0.0f, float gain = 1.0f);
    // Journalled only: areEffectsPaused follows pauseAllEffects and resumeAllEffects, not single
    // ids.
    void pauseEffect(unsigned int id) { record("pauseEffect", std::to_string(id)); }
    void pauseAllEffects();
    void resumeEffect(unsigned int id) { record("resumeEffect", std::to_string(id)); }
    void resumeAllEffects();
    void stopEffect(unsigned int id) { record("stopEffect", std::to_string(id)); }
    void stopAllEffects() { record("stopAllEffects"); }
    void preloadEffect(const char* path) { record("preloadEffect", path); }
    void unloadEffect(const char* path) { record("unloadEffect", path); }
    bool areEffectsPaused() const { return _effectsPaused; }

    // Every call, in order, as "name" or "name:argument"; for tests.
    const std::vector<std::string>& journal() const { return _journal; }
    // Music state, volumes and the next effect id are kept.
    void clearJournal() { _journal.clear(); }

private:
    enum class State { Stopped, Playing, Paused };
    // Private, so outside code gets its engine from getInstance.
    SimpleAudioEngine() = default;
    // Limits a volume to the range 0 to 1: 1.5 becomes 1 and -0.2 becomes 0.
    static float clamp(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
    // An empty argument yields the bare name; stopEffect with id 3 yields "stopEffect:3".
    void record(const std::string& name, const std::string& arg = std::string());
    State _musicState = State::Stopped;
    bool _effectsPaused = false;
    float _musicVolume = 1, _effectsVolume = 1;
    unsigned int _nextEffect = 1;
    std::vector<std::string> _journal;
};

} // namespace simpleaudio
