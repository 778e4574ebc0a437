// Sound capture devices: ALSA cards where the machine has them, and a tone
// generator of ours that headless machines and tests record from.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One input line of a device's capture mixer.
struct MixerLineInfo {
    std::string name;
    int channels = 2;
    bool muted = false;
    unsigned int volumePercent = 0;
    bool selected = false;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual std::string name() const = 0;
    // Whether the device captures 44100 Hz, 2 channels, 16-bit little-endian.
    virtual bool supportsCdStereo() const = 0;

    // Capture in the fixed format above.
    virtual bool open() = 0;
    // Blocks until `frames` frames (4 bytes each) are read or the capture is
    // interrupted; returns the frames read, or -1 on a device error.
    virtual long read(int16_t* out, long frames) = 0;
    // Thread-safe: makes a blocked read return early.
    virtual void interrupt() = 0;
    virtual void close() = 0;

    // Mixer of the device. Returns false when the mixer cannot be opened.
    virtual bool openMixer() = 0;
    virtual std::vector<MixerLineInfo> mixerLines() const = 0;
    virtual bool unmuteLine(const std::string& line) = 0;
    virtual bool setLineVolume(const std::string& line, unsigned int percent) = 0;
    virtual bool selectLine(const std::string& line) = 0;
    virtual void closeMixer() = 0;
};

// The time that paces the tone device: the steady clock, or one a test drives.
class ToneClock {
public:
    virtual ~ToneClock() = default;
    virtual int64_t nowNs() = 0;
    // Returns when nowNs() has reached `dueNs`, or earlier: when woken, or spuriously.
    virtual void sleepUntil(int64_t dueNs) = 0;
    // Thread-safe: makes a sleepUntil in progress return early.
    virtual void wake() = 0;
};

// The machine's steady clock.
std::shared_ptr<ToneClock> steadyToneClock();

// A sine tone delivered at the pace of its clock, as a microphone delivers sound;
// its mixer is a record of what was asked.
class ToneCaptureDevice : public CaptureDevice {
public:
    explicit ToneCaptureDevice(std::string name, double frequency = 440.0,
                               std::shared_ptr<ToneClock> clock = steadyToneClock());
    std::string name() const override { return _name; }
    bool supportsCdStereo() const override { return true; }
    bool open() override;
    long read(int16_t* out, long frames) override;
    void interrupt() override;
    void close() override;
    bool openMixer() override;
    std::vector<MixerLineInfo> mixerLines() const override { return _lines; }
    bool unmuteLine(const std::string& line) override;
    bool setLineVolume(const std::string& line, unsigned int percent) override;
    bool selectLine(const std::string& line) override;
    void closeMixer() override { _mixerOpen = false; }
    // Frames delivered since the last open.
    uint64_t framesDelivered() const { return _framesDelivered.load(); }

private:
    MixerLineInfo* findLine(const std::string& line);
    std::string _name;
    double _frequency;
    std::shared_ptr<ToneClock> _clock;
    double _phase = 0;
    std::atomic<uint64_t> _framesDelivered{0};
    int64_t _startNs = 0;
    std::atomic<bool> _interrupted{false};
    bool _open = false;
    bool _mixerOpen = false;
    std::vector<MixerLineInfo> _lines;
};

// The machine's capture devices (ALSA cards), followed by the tone device
// "Tone generator (440 Hz)".
std::vector<std::shared_ptr<CaptureDevice>> enumerateCaptureDevices();

} // namespace platform
