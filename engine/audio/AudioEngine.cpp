// The audio engine: sounds by audio id over the simple audio engine's OpenAL effects.
#include "engine/audio/AudioEngine.h"

#include "engine/audio/AudioDecoders.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/audio/SimpleAudioEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace cc {
namespace experimental {

// Keeps one record per playing sound, keyed by audio id, and steers the simple audio engine's
// effects from it. play2d checks the limits, reads the declared length, starts an effect and
// stores the record; the setters change the record first and then the effect, if there is one.
// Time is counted here from the scheduler's frames rather than asked of the output, so update
// alone decides when a sound has ended by itself. Everything but the profiles hangs on one state
// object, built on first need by lazyInit and dropped by end, so lookups have to allow for its
// absence.
int AudioEngine::_maxInstances = 32;

namespace {

struct Sound {
    std::string path;      // as given to play2d
    std::string profile;   // the name of the profile it plays with
    unsigned effect = 0;   // the simple audio engine's effect id; 0 without output
    bool loop = false;
    float volume = 1;
    // Seconds, from the file's header; update ends or wraps the sound against it, and
    // setCurrentTime refuses a position past it.
    float duration = 0;
    // Seconds into the current pass: a loop wraps it back below duration, and a pause freezes it.
    double time = 0;
    bool paused = false;
    std::function<void(int, const std::string&)> finish;
};

struct ProfileRecord {
    AudioProfile profile;
    // So far in the past that the first start passes minDelay even with the clock still at 0.
    double lastStart = -1e30; // engine clock at the last start with this profile
};

struct State {
    bool enabled = true;
    int nextId = 0;
    double clock = 0; // seconds of frames seen
    std::map<int, Sound> sounds;
    std::map<std::string, float> durations; // by full path
    Scheduler* scheduler = nullptr;
    // Only its address is used, so the update has to be unscheduled while this state object still
    // exists.
    char target = 0; // the scheduler's key for the update
};

std::unique_ptr<State> s_state;

// Profiles handed to scripts stay valid for the whole process, across end().
std::map<std::string, ProfileRecord>& profiles() {
    // Map nodes do not move, so a pointer given out by getProfile holds while other profiles are
    // added.
    static auto* all = new std::map<std::string, ProfileRecord>;
    return *all;
}

AudioProfile& defaultProfile() {
    static auto* profile = new AudioProfile;
    return *profile;
}

State& state() {
    AudioEngine::lazyInit();
    return *s_state;
}

// Unlike state(), this does not build the engine: before the first use or after end it just finds
// nothing. The pointer holds until that sound's record is erased.
Sound* find(int id) {
    if (!s_state) return nullptr;
    auto it = s_state->sounds.find(id);
    return it == s_state->sounds.end() ? nullptr : &it->second;
}

simpleaudio::SimpleAudioEngine* output() { return simpleaudio::SimpleAudioEngine::getInstance(); }

// The length of a file in seconds as its header declares it, cached by full path; negative
// (with one line) when it cannot be played or is too long to keep decoded whole. Nothing is
// decoded here: the simple audio engine decodes the sound when it plays or preloads it.
float durationOf(const std::string& path) {
    State& d = state();
    std::string full = path.empty() ? std::string() : FileUtils::getInstance()->fullPathForFilename(path);
    auto found = d.durations.find(full);
    if (!full.empty() && found != d.durations.end()) return found->second;
    std::string error;
    std::unique_ptr<simpleaudio::AudioDecoder> decoder;
    if (full.empty()) {
        error = "file not found";
    } else {
        std::vector<unsigned char> bytes;
        if (readRegularFile(full, kMaxFileReadBytes, bytes, &error) && bytes.empty()) error = "file empty";
        else if (!bytes.empty()) decoder = simpleaudio::openAudioDecoder(std::move(bytes), error);
    }
    // The simple audio engine applies this same check when it loads, so a file too long for it
    // gets no audio id here either.
    if (decoder && simpleaudio::wholeDecodeFrames(*decoder, error) < 0) decoder.reset();
    if (!decoder) {
        log("AudioEngine: cannot play \"%s\": %s", path.c_str(), error.c_str());
        return -1;
    }
    // 88200 frames at a rate of 44100 give 2 seconds.
    float seconds = (float)((double)decoder->declaredFrames() / decoder->rate());
    // Only a success is cached; a file that failed is opened again at the next request.
    d.durations[full] = seconds;
    return seconds;
}

// Ends a sound: its output stops and its record goes; the finish callback runs only when asked.
void finish(int id, bool callBack) {
    auto it = s_state->sounds.find(id);
    if (it == s_state->sounds.end()) return;
    // The record leaves the map before the callback runs, so the callback may stop this id, start
    // other sounds or call end without upsetting anything still in use here.
    Sound sound = std::move(it->second);
    s_state->sounds.erase(it);
    if (sound.effect) output()->stopEffect(sound.effect);
    if (callBack && sound.finish) sound.finish(id, sound.path);
}

} // namespace

bool AudioEngine::lazyInit() {
    if (s_state) return true;
    s_state.reset(new State);
    s_state->scheduler = Director::getInstance()->getScheduler();
    if (s_state->scheduler) {
        // Retained so that end can unschedule from the very scheduler the update was added to,
        // whatever the Director holds by then.
        s_state->scheduler->retain();
        s_state->scheduler->scheduleUpdateCallback([](float dt) { AudioEngine::update(dt); }, &s_state->target, 0, false);
    }
    return true;
}

void AudioEngine::end() {
    if (!s_state) return;
    stopAll();
    if (s_state->scheduler) {
        s_state->scheduler->unscheduleUpdate(&s_state->target);
        s_state->scheduler->release();
    }
    s_state.reset();
    // Profiles outlive the state, but its clock restarts at 0. A start remembered at 100 s would
    // otherwise give 0 - 100, which is below any minDelay, and the profile would be refused for a
    // long time.
    for (auto& record : profiles()) record.second.lastStart = -1e30; // the clock starts again
}

// The cheap refusals come first: the switch, the overall limit, the profile's count, then its
// delay. Only after them is the file looked at, and a start refused anywhere leaves lastStart as
// it was.
int AudioEngine::play2d(const std::string& path, bool loop, float volume, const AudioProfile* profile) {
    State& d = state();
    if (!d.enabled) return INVALID_AUDIO_ID;
    if ((int)d.sounds.size() >= _maxInstances) {
        log("AudioEngine: cannot play \"%s\": %d sounds already play", path.c_str(), (int)d.sounds.size());
        return INVALID_AUDIO_ID;
    }
    ProfileRecord* record = nullptr;
    if (profile) {
        record = &profiles()[profile->name];
        // The caller's current limits replace the stored ones, even when this start is then
        // refused.
        record->profile = *profile;
        if (profile->maxInstances > 0) {
            size_t playing = (size_t)std::count_if(d.sounds.begin(), d.sounds.end(),
                                                   [&](const std::pair<const int, Sound>& s) { return s.second.profile == profile->name; });
            if (playing >= profile->maxInstances) return INVALID_AUDIO_ID;
        }
        // With minDelay 0.5, a start at clock 10.0 refuses one at 10.3 and admits one at 10.5.
        if (d.clock - record->lastStart < profile->minDelay) return INVALID_AUDIO_ID;
    }
    float duration = durationOf(path);
    if (duration < 0) return INVALID_AUDIO_ID;
    Sound sound;
    sound.path = path;
    sound.profile = profile ? profile->name : std::string();
    sound.loop = loop;
    sound.volume = std::max(0.0f, std::min(1.0f, volume));
    sound.duration = duration;
    // An effect id of 0 does not fail the call: the record still runs its time and its finish
    // callback, only without output.
    sound.effect = output()->playEffect(path.c_str(), loop, 1.0f, 0.0f, sound.volume);
    if (record) record->lastStart = d.clock;
    int id = d.nextId++;
    if (d.nextId < 0) d.nextId = 0;
    d.sounds[id] = std::move(sound);
    return id;
}

void AudioEngine::setLoop(int id, bool loop) {
    if (Sound* s = find(id)) {
        s->loop = loop;
        if (s->effect) output()->setEffectLooping(s->effect, loop);
    }
}

bool AudioEngine::isLoop(int id) {
    Sound* s = find(id);
    return s && s->loop;
}

void AudioEngine::setVolume(int id, float volume) {
    if (Sound* s = find(id)) {
        s->volume = std::max(0.0f, std::min(1.0f, volume));
        if (s->effect) output()->setEffectGain(s->effect, s->volume);
    }
}

float AudioEngine::getVolume(int id) {
    Sound* s = find(id);
    return s ? s->volume : 0.0f;
}

void AudioEngine::pause(int id) {
    if (Sound* s = find(id)) {
        s->paused = true;
        if (s->effect) output()->pauseEffect(s->effect);
    }
}

void AudioEngine::resume(int id) {
    if (Sound* s = find(id)) {
        s->paused = false;
        if (s->effect) output()->resumeEffect(s->effect);
    }
}

void AudioEngine::pauseAll() {
    if (s_state)
        for (auto& s : s_state->sounds) pause(s.first);
}

void AudioEngine::resumeAll() {
    if (s_state)
        for (auto& s : s_state->sounds) resume(s.first);
}

void AudioEngine::stop(int id) {
    if (s_state) finish(id, false);
}

// Takes the first record anew each round, because finish erases it. No finish callbacks run.
void AudioEngine::stopAll() {
    while (s_state && !s_state->sounds.empty()) finish(s_state->sounds.begin()->first, false);
}

bool AudioEngine::setCurrentTime(int id, float seconds) {
    Sound* s = find(id);
    // Written as !(seconds >= 0) so that NaN is refused along with negative values.
    if (!s || !(seconds >= 0) || seconds > s->duration) return false;
    s->time = seconds;
    if (s->effect) output()->setEffectOffset(s->effect, seconds);
    return true;
}

float AudioEngine::getCurrentTime(int id) {
    Sound* s = find(id);
    return s ? (float)s->time : 0.0f;
}

float AudioEngine::getDuration(int id) {
    Sound* s = find(id);
    return s ? s->duration : TIME_UNKNOWN;
}

AudioEngine::AudioState AudioEngine::getState(int id) {
    Sound* s = find(id);
    if (!s) return AudioState::ERROR;
    return s->paused ? AudioState::PAUSED : AudioState::PLAYING;
}

void AudioEngine::setFinishCallback(int id, const std::function<void(int, const std::string&)>& callback) {
    if (Sound* s = find(id)) s->finish = callback;
}

bool AudioEngine::setMaxAudioInstance(int maxInstances) {
    if (maxInstances <= 0 || maxInstances > 1024) return false;
    _maxInstances = maxInstances;
    return true;
}

void AudioEngine::uncache(const std::string& path) {
    if (!s_state) return;
    // The ids are gathered first, since finish erases from the map being walked.
    std::vector<int> playing;
    for (auto& s : s_state->sounds)
        if (s.second.path == path) playing.push_back(s.first);
    for (int id : playing) finish(id, false);
    s_state->durations.erase(FileUtils::getInstance()->fullPathForFilename(path));
    output()->unloadEffect(path.c_str());
}

void AudioEngine::uncacheAll() {
    if (!s_state) return;
    // The playing sounds' paths must be copied before stopAll erases their records. A file may be
    // listed twice, as given and by full path; the second unload then finds nothing to do.
    std::vector<std::string> paths;
    for (auto& s : s_state->sounds) paths.push_back(s.second.path);
    stopAll();
    for (auto& d : s_state->durations) paths.push_back(d.first);
    s_state->durations.clear();
    for (auto& p : paths) output()->unloadEffect(p.c_str());
}

AudioProfile* AudioEngine::getProfile(int id) {
    Sound* s = find(id);
    if (!s) return nullptr;
    // A sound started without a profile has an empty name here, and so has one whose profile is
    // unnamed.
    if (s->profile.empty()) return &defaultProfile();
    return &profiles()[s->profile].profile;
}

AudioProfile* AudioEngine::getProfile(const std::string& name) {
    auto it = profiles().find(name);
    return it == profiles().end() ? nullptr : &it->second.profile;
}

AudioProfile* AudioEngine::getDefaultProfile() { return &defaultProfile(); }

void AudioEngine::preload(const std::string& path, const std::function<void(bool)>& callback) {
    if (durationOf(path) < 0) {
        if (callback) callback(false);
        return;
    }
    // A long sound decodes on a worker: the callback hears of it in a later frame.
    output()->preloadEffect(path.c_str(), callback);
}

int AudioEngine::getPlayingAudioCount() { return s_state ? (int)s_state->sounds.size() : 0; }

// Disabling drops the playing sounds for good: enabling again only lets new ones start.
void AudioEngine::setEnabled(bool enabled) {
    State& d = state();
    if (d.enabled == enabled) return;
    d.enabled = enabled;
    if (!enabled) stopAll();
}

bool AudioEngine::isEnabled() { return state().enabled; }

void AudioEngine::update(float dt) {
    if (!s_state || dt <= 0) return;
    s_state->clock += dt;
    std::vector<int> ended;
    for (auto& entry : s_state->sounds) {
        Sound& s = entry.second;
        if (s.paused) continue;
        s.time += dt;
        if (s.time < s.duration) continue;
        // Keeps the overshoot: 5.3 s into a 2 s loop becomes 1.3 s. A loop of zero length ends
        // instead, since fmod by 0 gives no usable time.
        if (s.loop && s.duration > 0) s.time = std::fmod(s.time, (double)s.duration);
        else ended.push_back(entry.first);
    }
    // A callback may play, stop or end sounds: each ended id is looked up again.
    for (int id : ended)
        if (s_state) finish(id, true);
}

} // namespace experimental
} // namespace cc
