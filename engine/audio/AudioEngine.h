// The audio engine of module "ccexp": sounds played by audio id, each with its own loop,
// volume, time and state, limited per profile and overall. Output goes through the simple
// audio engine's OpenAL layer (one effect source per sound); the time and state of every
// sound are kept from its decoded length and the frames' time, so they read the same with
// or without an output device.
#pragma once
#include <functional>
#include <string>

namespace cc {
namespace experimental {

// A playing profile: at most `maxInstances` sounds of one profile at once (0: no limit),
// and at least `minDelay` seconds between two starts with it.
struct AudioProfile {
    std::string name;
    unsigned int maxInstances = 0;
    double minDelay = 0;
};

class AudioEngine {
public:
    enum class AudioState { ERROR = -1, INITIALIZING = 0, PLAYING = 1, PAUSED = 2 };
    static constexpr int INVALID_AUDIO_ID = -1;
    static constexpr float TIME_UNKNOWN = -1.0f;

    // How many sounds may play at once, over all profiles.
    static int _maxInstances;

    static bool lazyInit();
    // Stops every sound, forgets the profiles and the decoded lengths.
    static void end();

    // Starts a sound; the audio id, or INVALID_AUDIO_ID when the file cannot be played, the
    // engine is disabled, or a limit (overall or of the profile) refuses it.
    static int play2d(const std::string& path, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);
    static void setLoop(int audioID, bool loop);
    static bool isLoop(int audioID);
    static void setVolume(int audioID, float volume);
    static float getVolume(int audioID);
    static void pause(int audioID);
    static void pauseAll();
    static void resume(int audioID);
    static void resumeAll();
    static void stop(int audioID);
    static void stopAll();
    static bool setCurrentTime(int audioID, float seconds);
    static float getCurrentTime(int audioID);
    static float getDuration(int audioID);
    static AudioState getState(int audioID);
    // Called once with (audio id, file path) when the sound ends by itself (not when stopped).
    static void setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback);
    static int getMaxAudioInstance() { return _maxInstances; }
    // False for a count outside 1..1024.
    static bool setMaxAudioInstance(int maxInstances);
    static void uncache(const std::string& path);
    static void uncacheAll();
    static AudioProfile* getProfile(int audioID);
    static AudioProfile* getProfile(const std::string& name);
    static AudioProfile* getDefaultProfile();
    static void preload(const std::string& path) { preload(path, nullptr); }
    // Decodes the file ahead of play2d; the callback hears whether it could, on the main
    // thread (in a later frame for a sound decoded on the worker).
    static void preload(const std::string& path, const std::function<void(bool)>& callback);
    static int getPlayingAudioCount();
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // Called once a frame by the scheduler: advances every playing sound by `dt`.
    static void update(float dt);
};

} // namespace experimental
} // namespace cc
