// Sound capture devices: the machine's ALSA capture cards, and a tone generator
// of ours that only tests record from.
#pragma once
#include "platform/CaptureMixer.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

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

    virtual CaptureMixer& mixer() = 0;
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

// A sine tone delivered at the pace of its clock, as a microphone delivers sound.
// Unless it is given a mixer, its mixer is a record of what was asked, with one line "Tone".
class ToneCaptureDevice : public CaptureDevice {
public:
    explicit ToneCaptureDevice(std::string name, double frequency = 440.0,
                               std::shared_ptr<ToneClock> clock = steadyToneClock(),
                               std::unique_ptr<CaptureMixer> mixer = nullptr);
    std::string name() const override { return _name; }
    bool supportsCdStereo() const override { return true; }
    bool open() override;
    long read(int16_t* out, long frames) override;
    void interrupt() override;
    void close() override;
    CaptureMixer& mixer() override { return *_mixer; }
    // Frames delivered since the last open.
    uint64_t framesDelivered() const { return _framesDelivered.load(); }

private:
    std::string _name;
    double _frequency;
    std::shared_ptr<ToneClock> _clock;
    double _phase = 0;
    std::atomic<uint64_t> _framesDelivered{0};
    int64_t _startNs = 0;
    std::atomic<bool> _interrupted{false};
    bool _open = false;
    std::unique_ptr<CaptureMixer> _mixer;
};

// The machine's capture devices: one per ALSA card that has a capture stream; none
// on a machine without one. The tests pin the list with the environment variable
// HOST_TEST_CAPTURE: "none" lists nothing (ALSA is not asked), "tone" lists only
// the tone device "Tone generator (440 Hz)". Scripts cannot set it.
std::vector<std::shared_ptr<CaptureDevice>> enumerateCaptureDevices();

} // namespace platform
