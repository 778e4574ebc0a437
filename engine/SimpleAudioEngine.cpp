// Simple audio's state and call journal.
#include "engine/SimpleAudioEngine.h"

namespace simpleaudio {

// Holds one lazily created engine that turns playback requests into journal lines and state
// changes, with no sound output.
static SimpleAudioEngine* s_engine = nullptr;

SimpleAudioEngine* SimpleAudioEngine::getInstance() {
    if (!s_engine) s_engine = new SimpleAudioEngine();
    return s_engine;
}

// The next getInstance builds a fresh engine with an empty journal and effect ids from 1; pointers
// kept from before are dangling.
void SimpleAudioEngine::end() {
    delete s_engine;
    s_engine = nullptr;
}

void SimpleAudioEngine::record(const std::string& name, const std::string& arg) {
    _journal.push_back(arg.empty() ? name : name + ":" + arg);
}

void SimpleAudioEngine::playBackgroundMusic(const char* path, bool loop) {
    record("playBackgroundMusic", path ? path : "");
    _musicState = State::Playing;
}

void SimpleAudioEngine::stopBackgroundMusic(bool) {
    record("stopBackgroundMusic");
    _musicState = State::Stopped;
}

void SimpleAudioEngine::pauseBackgroundMusic() {
    record("pauseBackgroundMusic");
    // Only playing music can be paused, so a pause and resume after a stop leave it stopped.
    if (_musicState == State::Playing) _musicState = State::Paused;
}

void SimpleAudioEngine::resumeBackgroundMusic() {
    record("resumeBackgroundMusic");
    if (_musicState == State::Paused) _musicState = State::Playing;
}

unsigned int SimpleAudioEngine::playEffect(const char* path, bool, float, float, float) {
    record("playEffect", path ? path : "");
    // Each call takes a new id, starting at 1, even for the same path.
    return _nextEffect++;
}

void SimpleAudioEngine::pauseAllEffects() {
    record("pauseAllEffects");
    _effectsPaused = true;
}

void SimpleAudioEngine::resumeAllEffects() {
    record("resumeAllEffects");
    _effectsPaused = false;
}

} // namespace simpleaudio
