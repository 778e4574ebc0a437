// Simple audio through OpenAL: effects from decoded buffers, music streamed by a worker.
#include "engine/audio/SimpleAudioEngine.h"

#include "engine/audio/AudioDecoders.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "platform/SoundLibraries.h"
#include "platform/Thread.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace simpleaudio {
namespace {

// Plays sounds as OpenAL effects and one piece of music as a stream: the thread that calls the
// engine makes the OpenAL calls, and two workers do the slow decoding. loadSound keeps decoded
// sounds within a byte budget and hands long ones to the decode worker, whose results a later
// update takes back and starts. The music worker fills a queue of chunks, which feedMusic copies
// into a few OpenAL buffers that circulate. Workers and callers meet only under the two mutexes
// and through the cancel flag. Without an output device, update pulls the mix itself, so effects
// and music still run to their end.
constexpr int kMusicBuffers = 4;
// At 44.1 kHz a chunk lasts 8192 / 44100, about 0.19 s, so four queued buffers carry the music
// over roughly 0.74 s without an update.
constexpr long kChunkFrames = 8192;
constexpr int kLoopbackRate = 44100;

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Anything but two channels is handed over as mono.
ALenum alFormat(int channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

// Reads and opens a file for decoding; logs and returns null when it cannot be played.
std::unique_ptr<AudioDecoder> openFile(const char* what, const char* path) {
    std::string name = path ? path : "";
    std::string error;
    std::unique_ptr<AudioDecoder> decoder;
    std::string full = name.empty() ? std::string() : cc::FileUtils::getInstance()->fullPathForFilename(name);
    if (full.empty()) {
        error = "file not found";
    } else {
        std::vector<unsigned char> bytes;
        // A read that succeeds but yields nothing gets its own message, as no decoder is tried on
        // it.
        if (cc::readRegularFile(full, cc::kMaxFileReadBytes, bytes, &error) && bytes.empty()) error = "file empty";
        else if (!bytes.empty()) decoder = openAudioDecoder(std::move(bytes), error);
    }
    if (!decoder) cc::log("SimpleAudioEngine: %s failed for \"%s\": %s", what, name.c_str(), error.c_str());
    return decoder;
}

// A sound too long to decode within a frame, decoded by the decode worker. The main thread
// hands it over and takes it back in a frame's update; `cancelled` tells the worker to stop.
struct DecodeJob {
    // Matches the key in the sounds map, which is how takeDecodedSounds finds the sound again.
    std::string full;
    std::unique_ptr<AudioDecoder> decoder;
    long long maxFrames = 0;
    int channels = 0, rate = 0;
    // Atomic because it is set while the worker is decoding, without the queue's mutex.
    std::atomic<bool> cancelled{false};
    // Set by the worker.
    bool ok = false;
    // These results belong to the worker until the job is pushed onto done; taking it from there
    // under the mutex is what makes them visible to the main thread.
    std::string error;
    std::vector<int16_t> samples;
};

// What the main thread and the decode worker share, under `mutex`.
struct DecodeQueue {
    std::mutex mutex;
    std::condition_variable wake;
    // Jobs are shared, so a sound can be dropped while its job is still queued or being decoded.
    std::deque<std::shared_ptr<DecodeJob>> waiting, done;
    bool quit = false;
};

// What the main thread and the music worker share, under `mutex`.
struct MusicStream {
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<AudioDecoder> decoder; // absent while the worker decodes from it
    // The worker notes both generations when it takes the decoder and compares them when it
    // returns; a difference tells it what became stale while it was decoding without the lock.
    unsigned decoderGeneration = 0;        // a new file or a stop: the worker's decoder is dropped
    unsigned chunkGeneration = 0;          // a rewind: the worker's chunk is dropped
    bool rewindPending = false;
    bool loop = false;
    bool ended = false; // the decoder has given its last chunk
    bool quit = false;
    std::deque<std::vector<int16_t>> chunks;
};

// OpenAL Soft starts every output backend it knows the first time any device is opened,
// the loopback one included, and a sound-server backend starts its client thread then. A
// silent run needs no backend, so OpenAL Soft is kept to its null one, whatever the user
// chose for real output. Only the first open reads the setting.
void keepOpenALToNullBackend() {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (!drivers || std::string(drivers) != "null") setenv("ALSOFT_DRIVERS", "null", 1);
}

} // namespace

struct SimpleAudioEngine::Impl {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool silent = false;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    // The part of a frame left over from the last render, so that rounding down does not make the
    // mix drift behind the clock.
    double renderCarry = 0;
    uint64_t renderedFrames = 0;
    std::vector<int16_t> renderScratch;

    cc::Scheduler* scheduler = nullptr;

    // A sound decoded whole: its buffer once decoded, or the worker's job until then.
    struct Sound {
        ALuint buffer = 0;
        // Counted into heldBytes from the moment the sound is stored, so a decode under way
        // already reserves its room.
        long long bytes = 0;   // decoded bytes held, or the most its decode may give while under way
        uint64_t lastUse = 0;
        // While this is set there is no buffer yet; code that wants to play the sound must test it
        // first.
        std::shared_ptr<DecodeJob> job;
        std::vector<std::function<void(bool)>> whenLoaded;
    };
    std::map<std::string, Sound> sounds; // by full path
    // Has to change together with any sound's bytes and with any sound added or erased, or
    // makeRoom works from a wrong total.
    long long heldBytes = 0;             // of every sound above
    // A counter and not a time: each load or reuse takes the next value, and the smallest one
    // marks the sound used longest ago.
    uint64_t useClock = 0;
    struct Effect {
        ALuint source = 0;
        ALuint buffer = 0;
        float gain = 1;
        // While its sound decodes on the worker: the sound's full path, and what was asked
        // of the effect meanwhile.
        std::string waitingFor;
        bool pausedWhileWaiting = false;
        float offsetWhileWaiting = 0;
    };
    std::map<unsigned, Effect> effects;
    unsigned nextEffect = 1;
    bool effectsPaused = false;
    float effectsVolume = 1, musicVolume = 1;

    enum class State { Stopped, Playing, Paused } musicState = State::Stopped;
    ALuint musicSource = 0;
    ALuint musicBuffers[kMusicBuffers] = {};
    // An OpenAL music buffer is either in here or queued on the music source.
    std::vector<ALuint> freeBuffers;
    // Frames in each queued buffer, so playedFrames can be advanced when the buffer comes back.
    std::map<ALuint, long> bufferFrames;
    int musicChannels = 1, musicRate = 1;
    // Frames of buffers already taken off the source; the position adds the source's own offset to
    // it.
    long playedFrames = 0;
    MusicStream stream;
    std::thread worker;
    DecodeQueue decodes;
    std::thread decodeWorker; // started with the first long sound

    void openDevice();
    void runWorker();
    void runDecodeWorker();
    Sound* loadSound(const char* what, const char* path);
    bool makeRoom(long long bytes);
    void dropSound(std::map<std::string, Sound>::iterator it);
    bool upload(Sound& sound, const std::vector<int16_t>& samples, int channels, int rate);
    std::vector<std::function<void()>> takeDecodedSounds();
    void startEffect(Effect& effect, ALuint buffer);
    void releaseEffect(std::map<unsigned, Effect>::iterator it) {
        alSourceStop(it->second.source);
        alDeleteSources(1, &it->second.source);
        effects.erase(it);
    }
    Effect* findEffect(unsigned id) {
        auto it = effects.find(id);
        return it == effects.end() ? nullptr : &it->second;
    }
    void unqueueMusic(bool all);
    void stopMusic();
    void feedMusic();
    void render(float dt);
};

void SimpleAudioEngine::Impl::openDevice() {
    // Without a device the libraries' own complaints say nothing the line below does not.
    platform::quietSoundLibraries();
    const char* forced = std::getenv("HOST_AUDIO_SILENT");
    // An unset or empty variable, or "0", means real output. Any other value leaves device null,
    // which leads into the loopback branch below.
    if (forced && *forced && std::string(forced) != "0") keepOpenALToNullBackend();
    else device = alcOpenDevice(nullptr);
    if (device) {
        context = alcCreateContext(device, nullptr);
    }
    if (!context) {
        if (device) alcCloseDevice(device);
        device = nullptr;
        auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (openLoopback && renderSamples) device = openLoopback(nullptr);
        // Stereo 16-bit at kLoopbackRate: render sizes its scratch memory and counts its frames by
        // exactly this format.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                     ALC_FREQUENCY, kLoopbackRate, 0};
        if (device) context = alcCreateContext(device, attributes);
        silent = true;
        static bool told = false; // once a process, however often the engine is remade
        if (!told) {
            told = true;
            if (context) cc::log("SimpleAudioEngine: no audio output device; sound is mixed silently");
            else cc::log("SimpleAudioEngine: OpenAL could not be started; nothing will play");
        }
    }
    // OpenAL calls act on the current context, so this has to come before the engine creates its
    // first source or buffer.
    if (context) alcMakeContextCurrent(context);
}

bool SimpleAudioEngine::Impl::upload(Sound& sound, const std::vector<int16_t>& samples, int channels, int rate) {
    // Clears any older error, so that the check below reports on these two calls alone.
    alGetError();
    alGenBuffers(1, &sound.buffer);
    alBufferData(sound.buffer, alFormat(channels), samples.data(), (ALsizei)(samples.size() * sizeof(int16_t)), rate);
    if (alGetError() == AL_NO_ERROR) return true;
    alDeleteBuffers(1, &sound.buffer);
    sound.buffer = 0;
    return false;
}

// Lets go of a sound, of the effects that play it or wait for it, and of its decode.
void SimpleAudioEngine::Impl::dropSound(std::map<std::string, Sound>::iterator found) {
    Sound& sound = found->second;
    // Effects go before the buffer, because OpenAL refuses to delete a buffer still attached to a
    // source. A sound not yet decoded has no buffer to compare, so its effects are found by the
    // path they wait for.
    for (auto it = effects.begin(); it != effects.end();) {
        auto next = std::next(it);
        if (sound.job ? it->second.waitingFor == found->first : it->second.buffer == sound.buffer) releaseEffect(it);
        it = next;
    }
    // The worker may still hold the job; it stops early, and takeDecodedSounds later ignores the
    // result because the sound is gone.
    if (sound.job) sound.job->cancelled = true;
    if (sound.buffer) alDeleteBuffers(1, &sound.buffer);
    heldBytes -= sound.bytes;
    sounds.erase(found);
}

// Room for `bytes` more within the budget of sounds held: sounds no effect plays go first,
// the least recently used first. False when what effects play leaves too little.
bool SimpleAudioEngine::Impl::makeRoom(long long bytes) {
    // With 250 MiB held, a sound of 10 MiB would make 260, over the 256 allowed, so idle sounds go
    // until at most 246 MiB are left.
    if (heldBytes + bytes <= kMaxHeldSoundBytes) return true;
    std::vector<std::pair<uint64_t, std::string>> idle;
    for (auto& sound : sounds) {
        // A decode under way is not up for eviction: effects or load callbacks may be waiting for
        // it.
        if (sound.second.job) continue;
        // A paused effect counts as well, since its source still holds the buffer.
        bool playing = std::any_of(effects.begin(), effects.end(),
                                   [&](const std::pair<const unsigned, Effect>& e) { return e.second.buffer == sound.second.buffer; });
        if (!playing) idle.emplace_back(sound.second.lastUse, sound.first);
    }
    // Pairs sort by lastUse first, which puts the least recently used sound in front.
    std::sort(idle.begin(), idle.end());
    for (auto& entry : idle) {
        if (heldBytes + bytes <= kMaxHeldSoundBytes) break;
        dropSound(sounds.find(entry.second));
    }
    return heldBytes + bytes <= kMaxHeldSoundBytes;
}

// Returns the cached sound for a path or loads it; null, with a line in the log, when that fails.
// The result may still be decoding, so callers look at its job before using the buffer. The
// pointer leads into the map and holds until that sound is dropped.
SimpleAudioEngine::Impl::Sound* SimpleAudioEngine::Impl::loadSound(const char* what, const char* path) {
    if (!context) {
        cc::log("SimpleAudioEngine: %s failed for \"%s\": no audio context", what, path ? path : "");
        return nullptr;
    }
    std::string full = path && *path ? cc::FileUtils::getInstance()->fullPathForFilename(path) : std::string();
    auto found = sounds.find(full);
    if (!full.empty() && found != sounds.end()) {
        found->second.lastUse = ++useClock;
        return &found->second;
    }
    auto decoder = openFile(what, path);
    if (!decoder) return nullptr;
    // What the whole sound costs is known from its header before a sample is decoded.
    std::string error;
    long long frames = wholeDecodeFrames(*decoder, error);
    long long bytes = frames < 0 ? 0 : decoder->bytesOf(frames);
    // Room is made before the new sound enters the map, so it cannot be evicted in its own favour.
    // In the message the size needed is rounded up to whole MiB, so a small sound does not read as
    // 0 MiB.
    if (frames >= 0 && !makeRoom(bytes))
        error = "the decoded sounds held (" + std::to_string(heldBytes >> 20) + " MiB) leave no room for its " +
                std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB within " + std::to_string(kMaxHeldSoundBytes >> 20) + " MiB";
    if (!error.empty()) {
        cc::log("SimpleAudioEngine: %s failed for \"%s\": %s", what, path, error.c_str());
        return nullptr;
    }
    Sound sound;
    sound.lastUse = ++useClock;
    // The limit is 262144 bytes, or 65536 stereo frames. This compares the most the decode may
    // give, so a sound close to the limit can go to the worker although it turns out a little
    // shorter.
    if (bytes > kMaxMainThreadDecodeBytes) {
        // Too long to decode within a frame: the worker decodes it, a later update takes it.
        sound.bytes = bytes;
        sound.job = std::make_shared<DecodeJob>();
        sound.job->full = full;
        sound.job->maxFrames = frames;
        sound.job->channels = decoder->channels();
        sound.job->rate = decoder->rate();
        sound.job->decoder = std::move(decoder);
        {
            std::lock_guard<std::mutex> lock(decodes.mutex);
            decodes.waiting.push_back(sound.job);
        }
        // The job is already queued when the thread starts, so its first wait finds it even if the
        // notify below comes too early to be heard.
        if (!decodeWorker.joinable()) decodeWorker = platform::startThread([this] { runDecodeWorker(); });
        decodes.wake.notify_one();
    } else {
        std::vector<int16_t> samples;
        if (!decodeAll(*decoder, samples, error, frames) || samples.empty()) {
            cc::log("SimpleAudioEngine: %s failed for \"%s\": %s", what, path, error.empty() ? "no samples" : error.c_str());
            return nullptr;
        }
        if (!upload(sound, samples, decoder->channels(), decoder->rate())) {
            cc::log("SimpleAudioEngine: %s failed for \"%s\": buffer refused", what, path);
            return nullptr;
        }
        // The size really decoded, which may be below the upper bound that makeRoom was asked for.
        sound.bytes = (long long)(samples.size() * sizeof(int16_t));
    }
    heldBytes += sound.bytes;
    return &(sounds[full] = std::move(sound));
}

void SimpleAudioEngine::Impl::runDecodeWorker() {
    std::unique_lock<std::mutex> lock(decodes.mutex);
    for (;;) {
        // Waiting on a condition, not just a signal, means a job queued while the worker was busy
        // is not missed.
        decodes.wake.wait(lock, [&] { return decodes.quit || !decodes.waiting.empty(); });
        // Checked before the queue, so jobs still waiting are abandoned when the engine ends.
        if (decodes.quit) return;
        std::shared_ptr<DecodeJob> job = std::move(decodes.waiting.front());
        decodes.waiting.pop_front();
        // Decoding runs without the lock, so loadSound and update can use the queue meanwhile.
        lock.unlock();
        // A stream that decodes without error but gives no samples counts as a failure too.
        job->ok = decodeAll(*job->decoder, job->samples, job->error, job->maxFrames, &job->cancelled) && !job->samples.empty();
        if (job->ok || job->error.empty()) job->error = job->ok ? "" : "no samples";
        // Frees the decoder here rather than letting it sit in the done queue until the next
        // update.
        job->decoder.reset();
        lock.lock();
        decodes.done.push_back(std::move(job));
    }
}

void SimpleAudioEngine::Impl::startEffect(Effect& effect, ALuint buffer) {
    // From here on the effect is matched by its buffer and no longer by the path it waited for.
    effect.buffer = buffer;
    effect.waitingFor.clear();
    alSourcei(effect.source, AL_BUFFER, (ALint)buffer);
    // Set before playing, so the sound begins at the offset and its start is not heard first.
    if (effect.offsetWhileWaiting > 0) alSourcef(effect.source, AL_SEC_OFFSET, effect.offsetWhileWaiting);
    alSourcePlay(effect.source);
    // The pause has to follow the play: on a source that has not started it does nothing, and the
    // effect would then sound although it was paused.
    if (effect.pausedWhileWaiting) alSourcePause(effect.source);
}

// Takes the sounds the worker has decoded: their effects start, or go when the decode
// failed. Returns the load callbacks to call, which may call back into the engine.
std::vector<std::function<void()>> SimpleAudioEngine::Impl::takeDecodedSounds() {
    std::deque<std::shared_ptr<DecodeJob>> done;
    {
        std::lock_guard<std::mutex> lock(decodes.mutex);
        // Swapping keeps the lock short; uploading and starting effects happen after it is
        // released.
        done.swap(decodes.done);
    }
    std::vector<std::function<void()>> calls;
    for (auto& job : done) {
        auto found = sounds.find(job->full);
        // The job itself is compared, not just the path: a file unloaded and loaded again has a
        // new job, and the old result must not be taken for it.
        if (found == sounds.end() || found->second.job != job) continue; // unloaded meanwhile
        Sound& sound = found->second;
        bool ok = job->ok && upload(sound, job->samples, job->channels, job->rate);
        const long long bytes = (long long)(job->samples.size() * sizeof(int16_t));
        // Swapping with an empty vector gives the memory back at once; clear would keep its
        // capacity.
        std::vector<int16_t>().swap(job->samples);
        // Moved out now, because dropSound below erases the sound on a failure.
        auto callbacks = std::move(sound.whenLoaded);
        if (ok) {
            sound.job.reset();
            // Trades the reserved upper bound for the real size: 10 MiB reserved and 9.5 decoded
            // lowers heldBytes by 0.5 MiB.
            heldBytes += bytes - sound.bytes;
            sound.bytes = bytes;
            for (auto& effect : effects)
                if (effect.second.waitingFor == found->first) startEffect(effect.second, sound.buffer);
        } else {
            cc::log("SimpleAudioEngine: loading \"%s\" failed: %s", found->first.c_str(), job->error.empty() ? "buffer refused" : job->error.c_str());
            // The job is deliberately still set here, so dropSound finds the waiting effects by
            // path.
            dropSound(found);
        }
        for (auto& callback : callbacks) calls.push_back([callback, ok] { callback(ok); });
    }
    return calls;
}

void SimpleAudioEngine::Impl::runWorker() {
    std::unique_lock<std::mutex> lock(stream.mutex);
    for (;;) {
        stream.wake.wait(lock, [&] {
            return stream.quit || (stream.decoder && !stream.ended && stream.chunks.size() < kMusicBuffers) ||
                   (stream.decoder && stream.rewindPending);
        });
        if (stream.quit) return;
        // Taking the decoder out leaves stream.decoder null, so the main thread can replace or
        // stop the music without touching a decoder in use.
        std::unique_ptr<AudioDecoder> decoder = std::move(stream.decoder);
        unsigned decoderGeneration = stream.decoderGeneration, chunkGeneration = stream.chunkGeneration;
        bool rewind = stream.rewindPending, loop = stream.loop;
        stream.rewindPending = false;
        lock.unlock();
        // Decoding happens outside the lock, so the frame loop never waits for it.
        bool ended = false;
        std::vector<int16_t> chunk((size_t)kChunkFrames * decoder->channels());
        long frames = 0;
        // A stream that cannot be rewound ends here instead of playing on from the wrong place.
        if (rewind && !decoder->rewind()) ended = true;
        if (!ended) {
            frames = decoder->read(chunk.data(), kChunkFrames);
            // At the end of a loop the first chunk of the next pass is read in the same step, so
            // no empty chunk is queued. A stream still giving nothing after the rewind ends, which
            // keeps the worker from spinning on it.
            if (frames == 0 && loop && decoder->rewind()) frames = decoder->read(chunk.data(), kChunkFrames);
            if (frames <= 0) ended = true;
        }
        // A last chunk is usually short, and a broken read returns -1; both are cut to the frames
        // really given, down to none.
        chunk.resize((size_t)std::max(frames, 0L) * decoder->channels());
        lock.lock();
        // The music was stopped or replaced meanwhile: this decoder is freed outside the lock, and
        // whatever stream.decoder now holds stays untouched.
        if (decoderGeneration != stream.decoderGeneration) {
            lock.unlock();
            decoder.reset();
            lock.lock();
            continue;
        }
        stream.decoder = std::move(decoder);
        // After a rewind the old chunk and its ended flag are both dropped, but the decoder is
        // kept. rewindPending was set again in the meantime, so the next round rewinds it.
        if (chunkGeneration == stream.chunkGeneration) {
            if (!chunk.empty()) stream.chunks.push_back(std::move(chunk));
            stream.ended = ended;
        }
    }
}

void SimpleAudioEngine::Impl::unqueueMusic(bool all) {
    // A stopped source reports all its queued buffers as processed, so the loop below gets every
    // one of them back.
    if (all) alSourceStop(musicSource);
    ALint done = 0;
    alGetSourcei(musicSource, AL_BUFFERS_PROCESSED, &done);
    while (done-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(musicSource, 1, &buffer);
        freeBuffers.push_back(buffer);
        playedFrames += bufferFrames[buffer];
    }
}

void SimpleAudioEngine::Impl::stopMusic() {
    if (!context) return;
    unqueueMusic(true);
    alSourcei(musicSource, AL_BUFFER, 0);
    {
        std::lock_guard<std::mutex> lock(stream.mutex);
        stream.decoder.reset();
        // Resetting the decoder is not enough when the worker has it out; the new generation makes
        // the worker drop it on return.
        ++stream.decoderGeneration;
        ++stream.chunkGeneration;
        stream.chunks.clear();
        stream.ended = false;
        stream.rewindPending = false;
    }
    musicState = State::Stopped;
    playedFrames = 0;
}

// Runs each update: takes back played buffers, refills them from the worker's chunks, and starts
// or ends the music. While paused it still refills but does not start the source.
void SimpleAudioEngine::Impl::feedMusic() {
    if (musicState == State::Stopped) return;
    unqueueMusic(false);
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(stream.mutex);
        while (!freeBuffers.empty() && !stream.chunks.empty()) {
            ALuint buffer = freeBuffers.back();
            freeBuffers.pop_back();
            const std::vector<int16_t>& chunk = stream.chunks.front();
            // OpenAL copies the samples, so the chunk can be popped right after.
            alBufferData(buffer, alFormat(musicChannels), chunk.data(), (ALsizei)(chunk.size() * sizeof(int16_t)), musicRate);
            // 16384 samples of stereo are 8192 frames.
            bufferFrames[buffer] = (long)(chunk.size() / musicChannels);
            alSourceQueueBuffers(musicSource, 1, &buffer);
            stream.chunks.pop_front();
        }
        // The decoder being finished is not the end: chunks may still wait for a free buffer, and
        // below the queued ones still have to be heard.
        ended = stream.ended && stream.chunks.empty();
    }
    // Chunks taken above make room in the queue, which the worker may be waiting for.
    stream.wake.notify_one();
    if (musicState != State::Playing) return;
    ALint state = 0, queued = 0;
    alGetSourcei(musicSource, AL_SOURCE_STATE, &state);
    alGetSourcei(musicSource, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_PLAYING) return;
    // A source that runs dry stops by itself and does not go on when buffers are added, so it has
    // to be played again.
    if (queued > 0) alSourcePlay(musicSource); // started, or starved by a slow worker
    else if (ended) stopMusic();              // the last chunk has been heard
}

// Stands in for a device when output is silent: the loopback device advances only when samples are
// asked of it, so without this no effect would reach its end.
void SimpleAudioEngine::Impl::render(float dt) {
    if (!silent || !context || !renderSamples || dt <= 0) return;
    // Nothing can sound (no effect live, no music playing): mixing would only make silence.
    // The time is not owed either: a sound started later is mixed from its first sample.
    if (effects.empty() && musicState != State::Playing) {
        renderCarry = 0;
        return;
    }
    // A long stall is cut to one second of mixing. For dt 0.0167 this gives 736.47 frames: 736 are
    // mixed now and 0.47 is carried to the next call.
    renderCarry += std::min(dt, 1.0f) * kLoopbackRate;
    auto frames = (long)renderCarry;
    renderCarry -= (double)frames;
    // Mixed in pieces to keep the scratch memory small: 44100 frames take ten passes of 4096 and
    // one of 3140.
    while (frames > 0) {
        long n = std::min(frames, 4096L);
        renderScratch.resize((size_t)n * 2);
        renderSamples(device, renderScratch.data(), (ALCsizei)n);
        renderedFrames += (uint64_t)n;
        frames -= n;
    }
}

static SimpleAudioEngine* s_engine = nullptr;

SimpleAudioEngine* SimpleAudioEngine::getInstance() {
    if (!s_engine) s_engine = new SimpleAudioEngine();
    return s_engine;
}

void SimpleAudioEngine::end() {
    delete s_engine;
    s_engine = nullptr;
}

SimpleAudioEngine::SimpleAudioEngine() : _impl(new Impl) {
    Impl& d = *_impl;
    d.openDevice();
    if (d.context) {
        alGenSources(1, &d.musicSource);
        alGenBuffers(kMusicBuffers, d.musicBuffers);
        d.freeBuffers.assign(d.musicBuffers, d.musicBuffers + kMusicBuffers);
        // Relative to the listener with the position left at its default, so the music is not
        // placed off to a side.
        alSourcei(d.musicSource, AL_SOURCE_RELATIVE, AL_TRUE);
        // Started only with a context, since without one no music is ever handed over. The thread
        // refers to the Impl, so the destructor joins it before going on.
        d.worker = platform::startThread([&d] { d.runWorker(); });
    }
    d.scheduler = cc::Director::getInstance()->getScheduler();
    if (d.scheduler) {
        d.scheduler->retain();
        d.scheduler->scheduleUpdateCallback([this](float dt) { update(dt); }, this, 0, false);
    }
}

// The order matters: first no more updates, then both workers joined, then sources before the
// buffers they hold, and the context before its device.
SimpleAudioEngine::~SimpleAudioEngine() {
    Impl& d = *_impl;
    if (d.scheduler) {
        d.scheduler->unscheduleUpdate(this);
        d.scheduler->release();
    }
    if (d.worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(d.stream.mutex);
            d.stream.quit = true;
        }
        d.stream.wake.notify_one();
        d.worker.join();
    }
    if (d.decodeWorker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(d.decodes.mutex);
            d.decodes.quit = true;
        }
        // Cancelling lets a decode under way break off, so the join need not wait for a whole long
        // sound.
        for (auto& sound : d.sounds)
            if (sound.second.job) sound.second.job->cancelled = true;
        d.decodes.wake.notify_one();
        d.decodeWorker.join();
    }
    // Without a context no sources or buffers were made, so nothing is left to release.
    if (!d.context) return;
    stopAllEffects();
    d.stopMusic();
    alDeleteSources(1, &d.musicSource);
    alDeleteBuffers(kMusicBuffers, d.musicBuffers);
    for (auto& sound : d.sounds)
        if (sound.second.buffer) alDeleteBuffers(1, &sound.second.buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(d.context);
    alcCloseDevice(d.device);
}

// The mix is rendered before the effects are checked, so one that ends in this frame's mix is
// released in the same frame.
void SimpleAudioEngine::update(float dt) {
    Impl& d = *_impl;
    if (!d.context) return;
    d.feedMusic();
    d.render(dt);
    for (auto it = d.effects.begin(); it != d.effects.end();) {
        ALint state = 0;
        alGetSourcei(it->second.source, AL_SOURCE_STATE, &state);
        // Taken before releaseEffect erases the entry, which would invalidate the iterator.
        auto next = std::next(it);
        // An effect still waiting for its decode has a source that never started; its state is
        // initial and not stopped, so it survives this.
        if (state == AL_STOPPED) d.releaseEffect(it);
        it = next;
    }
    // Last: a callback may do anything with the engine, ending it included.
    for (auto& call : d.takeDecodedSounds()) call();
}

// Keeps nothing: the file is opened and let go again, which only logs a line when it cannot be
// played.
void SimpleAudioEngine::preloadBackgroundMusic(const char* path) { openFile("preloadBackgroundMusic", path); }

// The current music stops first, so a file that fails to open leaves silence. On success nothing
// sounds yet: feedMusic starts the source once the worker has delivered a chunk.
void SimpleAudioEngine::playBackgroundMusic(const char* path, bool loop) {
    Impl& d = *_impl;
    d.stopMusic();
    if (!d.context) {
        cc::log("SimpleAudioEngine: playBackgroundMusic failed for \"%s\": no audio context", path ? path : "");
        return;
    }
    auto decoder = openFile("playBackgroundMusic", path);
    if (!decoder) return;
    // feedMusic uses these for each buffer it fills. No chunk of the old music can be left by now,
    // because stopMusic cleared them.
    d.musicChannels = decoder->channels();
    d.musicRate = decoder->rate();
    alSourcef(d.musicSource, AL_GAIN, d.musicVolume);
    {
        std::lock_guard<std::mutex> lock(d.stream.mutex);
        d.stream.decoder = std::move(decoder);
        d.stream.loop = loop;
    }
    d.stream.wake.notify_one();
    d.musicState = Impl::State::Playing;
}

void SimpleAudioEngine::stopBackgroundMusic(bool) { _impl->stopMusic(); }

void SimpleAudioEngine::pauseBackgroundMusic() {
    Impl& d = *_impl;
    if (d.musicState != Impl::State::Playing) return;
    alSourcePause(d.musicSource);
    d.musicState = Impl::State::Paused;
}

void SimpleAudioEngine::resumeBackgroundMusic() {
    Impl& d = *_impl;
    if (d.musicState != Impl::State::Paused) return;
    d.musicState = Impl::State::Playing;
    ALint queued = 0;
    alGetSourcei(d.musicSource, AL_BUFFERS_QUEUED, &queued);
    // With nothing queued yet there is nothing to play; feedMusic starts the source when chunks
    // arrive.
    if (queued > 0) alSourcePlay(d.musicSource);
}

// Works while paused too: the state stays Paused, and the refilled buffers wait for a resume.
void SimpleAudioEngine::rewindBackgroundMusic() {
    Impl& d = *_impl;
    if (d.musicState == Impl::State::Stopped) return;
    d.unqueueMusic(true);
    alSourcei(d.musicSource, AL_BUFFER, 0);
    d.freeBuffers.assign(d.musicBuffers, d.musicBuffers + kMusicBuffers);
    {
        std::lock_guard<std::mutex> lock(d.stream.mutex);
        d.stream.rewindPending = true;
        ++d.stream.chunkGeneration;
        d.stream.chunks.clear();
        d.stream.ended = false;
    }
    d.stream.wake.notify_one();
    // Has to come after unqueueMusic, which has just added the discarded buffers' frames.
    d.playedFrames = 0;
}

bool SimpleAudioEngine::isBackgroundMusicPlaying() const { return _impl->musicState == Impl::State::Playing; }
bool SimpleAudioEngine::isBackgroundMusicPaused() const { return _impl->musicState == Impl::State::Paused; }
float SimpleAudioEngine::getBackgroundMusicVolume() const { return _impl->musicVolume; }

void SimpleAudioEngine::setBackgroundMusicVolume(float v) {
    _impl->musicVolume = clamp01(v);
    if (_impl->context) alSourcef(_impl->musicSource, AL_GAIN, _impl->musicVolume);
}

float SimpleAudioEngine::getEffectsVolume() const { return _impl->effectsVolume; }

void SimpleAudioEngine::setEffectsVolume(float v) {
    _impl->effectsVolume = clamp01(v);
    // What is heard is the product: an effect's own gain of 0.5 at a volume of 0.8 plays at 0.4.
    // The own gain is kept, so volume changes do not add up.
    for (auto& effect : _impl->effects) alSourcef(effect.second.source, AL_GAIN, effect.second.gain * _impl->effectsVolume);
}

// Returns the effect's id, or 0 when the sound cannot be loaded or OpenAL has no source left.
unsigned int SimpleAudioEngine::playEffect(const char* path, bool loop, float pitch, float pan, float gain) {
    Impl& d = *_impl;
    Impl::Sound* sound = d.loadSound("playEffect", path);
    if (!sound) return 0;
    Impl::Effect effect;
    effect.gain = std::max(gain, 0.0f);
    // A sound still decoding: the effect is live now and starts in the update that takes it.
    if (sound->job) effect.waitingFor = sound->job->full;
    alGetError();
    alGenSources(1, &effect.source);
    if (alGetError() != AL_NO_ERROR) {
        cc::log("SimpleAudioEngine: playEffect failed for \"%s\": no free source", path);
        return 0;
    }
    pan = std::max(-1.0f, std::min(1.0f, pan));
    alSourcei(effect.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(effect.source, AL_PITCH, pitch > 0 ? pitch : 1.0f);
    alSourcef(effect.source, AL_GAIN, effect.gain * d.effectsVolume);
    alSourcei(effect.source, AL_SOURCE_RELATIVE, AL_TRUE);
    // The point lies at distance 1 from the listener whatever the pan, so panning does not change
    // the distance: 0.6 gives (0.6, 0, -0.8). OpenAL places only mono sounds this way and plays
    // stereo ones as they are.
    alSource3f(effect.source, AL_POSITION, pan, 0, -std::sqrt(1 - pan * pan));
    if (effect.waitingFor.empty()) d.startEffect(effect, sound->buffer);
    unsigned id = d.nextEffect++;
    // Skips 0 when the counter wraps, since 0 is the answer for a failed playEffect.
    if (d.nextEffect == 0) d.nextEffect = 1;
    d.effects[id] = effect;
    return id;
}

void SimpleAudioEngine::pauseEffect(unsigned int id) {
    auto* effect = _impl->findEffect(id);
    // The source has not started yet, so pausing it would be lost; startEffect applies the wish
    // later.
    if (effect && !effect->waitingFor.empty()) effect->pausedWhileWaiting = true;
    else if (effect) alSourcePause(effect->source);
}

void SimpleAudioEngine::resumeEffect(unsigned int id) {
    Impl::Effect* effect = _impl->findEffect(id);
    if (!effect) return;
    if (!effect->waitingFor.empty()) {
        effect->pausedWhileWaiting = false;
        return;
    }
    ALint state = 0;
    alGetSourcei(effect->source, AL_SOURCE_STATE, &state);
    // Only from the paused state: playing a source that already plays would restart it from the
    // beginning.
    if (state == AL_PAUSED) alSourcePlay(effect->source);
}

void SimpleAudioEngine::stopEffect(unsigned int id) {
    auto it = _impl->effects.find(id);
    if (it != _impl->effects.end()) _impl->releaseEffect(it);
}

void SimpleAudioEngine::pauseAllEffects() {
    for (auto& effect : _impl->effects) pauseEffect(effect.first);
    _impl->effectsPaused = true;
}

void SimpleAudioEngine::resumeAllEffects() {
    for (auto& effect : _impl->effects) resumeEffect(effect.first);
    _impl->effectsPaused = false;
}

void SimpleAudioEngine::stopAllEffects() {
    while (!_impl->effects.empty()) _impl->releaseEffect(_impl->effects.begin());
}

void SimpleAudioEngine::preloadEffect(const char* path) { preloadEffect(path, nullptr); }

void SimpleAudioEngine::preloadEffect(const char* path, const std::function<void(bool)>& loaded) {
    Impl::Sound* sound = _impl->loadSound("preloadEffect", path);
    // Only a sound still decoding keeps the callback for a later update; for a cached, short or
    // failed one it is called before this returns.
    if (sound && sound->job) {
        if (loaded) sound->whenLoaded.push_back(loaded);
    } else if (loaded) {
        loaded(sound != nullptr);
    }
}

void SimpleAudioEngine::unloadEffect(const char* path) {
    Impl& d = *_impl;
    if (!path || !*path) return;
    auto found = d.sounds.find(cc::FileUtils::getInstance()->fullPathForFilename(path));
    if (found == d.sounds.end()) return;
    // The callbacks are saved before dropSound erases the sound, and called last, when the engine
    // is consistent again and they may call back into it. They hear false, as their decode was
    // given up.
    auto callbacks = std::move(found->second.whenLoaded);
    d.dropSound(found);
    for (auto& callback : callbacks) callback(false);
}

void SimpleAudioEngine::setEffectGain(unsigned int id, float gain) {
    if (Impl::Effect* effect = _impl->findEffect(id)) {
        effect->gain = std::max(gain, 0.0f);
        alSourcef(effect->source, AL_GAIN, effect->gain * _impl->effectsVolume);
    }
}

void SimpleAudioEngine::setEffectLooping(unsigned int id, bool loop) {
    if (Impl::Effect* effect = _impl->findEffect(id)) alSourcei(effect->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void SimpleAudioEngine::setEffectOffset(unsigned int id, float seconds) {
    Impl::Effect* effect = _impl->findEffect(id);
    // Kept until the sound is decoded, as the source has no buffer yet to move within.
    if (effect && !effect->waitingFor.empty()) effect->offsetWhileWaiting = std::max(seconds, 0.0f);
    else if (effect) alSourcef(effect->source, AL_SEC_OFFSET, std::max(seconds, 0.0f));
}

bool SimpleAudioEngine::areEffectsPaused() const { return _impl->effectsPaused; }

float SimpleAudioEngine::getBackgroundMusicPosition() const {
    const Impl& d = *_impl;
    if (d.musicState == Impl::State::Stopped) return 0;
    ALint offset = 0;
    alGetSourcei(d.musicSource, AL_SAMPLE_OFFSET, &offset);
    // OpenAL counts its offset from the first buffer still queued. With three full buffers taken
    // back and an offset of 1000, that is 24576 + 1000 frames, or 0.58 s at 44.1 kHz.
    return (float)(d.playedFrames + offset) / (float)d.musicRate;
}

// True as well for an effect that is paused or still waits for its sound to be decoded.
bool SimpleAudioEngine::isEffectLive(unsigned int id) const { return _impl->effects.count(id) != 0; }
size_t SimpleAudioEngine::liveEffectCount() const { return _impl->effects.size(); }
bool SimpleAudioEngine::isOutputSilent() const { return _impl->silent; }
uint64_t SimpleAudioEngine::loopbackFramesMixed() const { return _impl->renderedFrames; }
long long SimpleAudioEngine::heldSoundBytes() const { return _impl->heldBytes; }
bool SimpleAudioEngine::isEffectLoaded(const char* path) const {
    if (!path || !*path) return false;
    auto found = _impl->sounds.find(cc::FileUtils::getInstance()->fullPathForFilename(path));
    // A sound still being decoded is in the map but does not count as loaded.
    return found != _impl->sounds.end() && !found->second.job;
}

} // namespace simpleaudio
