// Microphone recording to MP3: capture devices, their capture threads, and the
// MP3 writer that receives the captured sound.
#pragma once
#include "host/LameEncoder.h"
#include "platform/CaptureDevice.h"
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace recorder {

// Capture format: PCM, 2 channels, 44100 Hz, 16 bits.
constexpr int kSampleRate = 44100;
constexpr int kBytesPerFrame = 4;
constexpr int kBytesPerSecond = kSampleRate * kBytesPerFrame;
constexpr int kBufferBytes = 2 * kBytesPerSecond; // two seconds per buffer

class IReceiver {
public:
    virtual ~IReceiver() = default;
    virtual void onData(const unsigned char* bytes, unsigned long count) = 0;
    virtual void close() = 0;
};

class Recorder;

class mp3Writer : public IReceiver {
public:
    // Encodes with `owner`'s encoder library and hands `owner`'s stored completion
    // over when it closes; the owner outlives its writers. Throws the encoder's
    // failure texts; a file that cannot be opened gives a writer that writes nothing
    // (hasFile() is false) and whose close runs no completion.
    mp3Writer(Recorder& owner, unsigned int bitrateKbps, unsigned int sampleRate, const std::string& path);
    ~mp3Writer() override;
    void onData(const unsigned char* bytes, unsigned long count) override;
    // Writes the encoder's last frames, closes the file and hands the stored
    // completion action to the main thread. Safe to call twice.
    void close() override;
    void flush();
    bool hasFile() const { return _file != nullptr; }

private:
    void initLameStream(unsigned int bitrateKbps, unsigned int sampleRate);
    Recorder& _owner;
    const lame::Library* _lame = nullptr;
    lame::Config _config;
    lame::Stream _stream = nullptr;
    unsigned long _samplesPerChunk = 0;
    unsigned long _outputBufferSize = 0;
    std::mutex _fileMutex;
    FILE* _file = nullptr;
    bool _closed = false;
};

class Mixer;

// One capture device and its capture thread.
class WaveInDevice {
public:
    WaveInDevice(int number, std::shared_ptr<platform::CaptureDevice> device);
    ~WaveInDevice();
    int number() const { return _number; }
    std::string productName() const { return _device->name(); }

    // Throws the capture failure texts; on failure the receiver is released.
    void start(std::shared_ptr<IReceiver> receiver);
    // Blocks until the capture thread has delivered the last sound and closed its receiver.
    void stop();
    bool isRunning() const { return _state.load() == 1; }
    void openMixer();
    // Unmutes the first input line of the device's mixer, sets it to full volume and
    // selects it as the recording input. Without a mixer or an input line the device
    // keeps its input as it is: one log line, and the recording goes on.
    void prepareInputLine();
    Mixer& mixer() { return *_mixer; }

private:
    void startCapture(std::shared_ptr<IReceiver> receiver);
    void stopCapture();
    void captureThread();

    int _number;
    std::shared_ptr<platform::CaptureDevice> _device;
    std::unique_ptr<Mixer> _mixer;
    std::mutex _lock;
    std::atomic<int> _state{2}; // 0 opening, 1 running, 2 stopping/stopped
    std::shared_ptr<IReceiver> _receiver;
    std::vector<unsigned char> _buffers; // two buffers of kBufferBytes, kept for later captures
    std::thread _thread;
    bool _open = false;
};

class MixerLine {
public:
    MixerLine(platform::CaptureMixer* mixer, platform::MixerLineInfo info) : _mixer(mixer), _info(std::move(info)) {}
    const std::string& name() const { return _info.name; }
    void unmute();
    void setVolume(unsigned int percent);
    void select();

private:
    platform::CaptureMixer* _mixer;
    platform::MixerLineInfo _info;
};

class Mixer {
public:
    explicit Mixer(platform::CaptureMixer* mixer) : _mixer(mixer) {}
    // Throws "Can't open Mixer Device." when the device has no mixer.
    void open();
    void loadLines();
    MixerLine& findLine(const std::string& name);
    void close();
    const std::vector<MixerLine>& lines() const { return _lines; }

private:
    void loadLinesLocked();
    platform::CaptureMixer* _mixer;
    std::mutex _lock;
    bool _open = false;
    std::vector<MixerLine> _lines;
};

// The recorder behind the scripts' startRecord, stopRecord and getAllDevices.
class Recorder {
public:
    // The process-wide recorder the scripts use.
    static Recorder& instance();

    // A recorder of its own, encoding with the LAME library of that file name.
    explicit Recorder(std::string lameLibrary = lame::Library::kDefaultFileName);
    // Stops and waits for a running capture first, while everything its thread
    // reaches is still there; a stored completion is dropped without running.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Product names of the usable devices joined with "||||||".
    std::string listRecordingDevices();
    // False for an index outside the list or a failure of the capture or the encoder
    // (logged); never throws. The device's first input line is unmuted, set to full
    // volume and selected first; a device without a mixer or without an input line
    // records with its input as it is (logged).
    bool startRecording(int index, const std::string& path);
    // Stores `completion` (replacing a stored one) to run on the main thread when
    // the next writer closes, stops the current capture; always true.
    bool stopRecording(std::function<void()> completion);

    // Takes the stored completion action (empty when none); used by the writer.
    std::function<void()> takeCompletion();
    // Loads the encoder library when needed (throws its failure texts); used by the writer.
    const lame::Library& loadLameLibrary();

    // Replaces the device source before the first listing (tests, headless set-ups).
    void setDeviceSource(std::function<std::vector<std::shared_ptr<platform::CaptureDevice>>()> source);
    // Stops any capture and forgets the device list; for tests.
    void reset();

private:
    void buildDeviceList();
    void stopAllCaptures();

    lame::Library _lame; // first in, last out: writers use it until their capture ends
    std::mutex _listLock;
    bool _listed = false;
    std::vector<std::unique_ptr<WaveInDevice>> _devices;
    std::function<std::vector<std::shared_ptr<platform::CaptureDevice>>()> _source;

    WaveInDevice* _currentDevice = nullptr;
    std::weak_ptr<mp3Writer> _currentWriter; // never owns the writer

    std::mutex _recorderLock;
    std::function<void()> _completion;
};

} // namespace recorder
