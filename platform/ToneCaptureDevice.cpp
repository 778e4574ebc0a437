// The tone capture device: a 440 Hz sine at the capture format, delivered at the
// pace of its clock so recordings last as long as they ran.
#include "platform/CaptureDevice.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace platform {

namespace {
constexpr int kRate = 44100;

class SteadyToneClock : public ToneClock {
public:
    int64_t nowNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // A sleep lasts one slice of sound at most, so there is nothing to cut short.
    void sleepUntil(int64_t dueNs) override {
        int64_t wait = dueNs - nowNs();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
    void wake() override {}
};

// The tone's mixer: a record of what was asked of its lines.
class RecordedMixer : public CaptureMixer {
public:
    explicit RecordedMixer(std::vector<MixerLineInfo> lines) : _lines(std::move(lines)) {}
    bool open() override { return true; }
    std::vector<MixerLineInfo> lines() const override { return _lines; }
    bool unmuteLine(const std::string& line) override {
        MixerLineInfo* l = find(line);
        if (l) l->muted = false;
        return l != nullptr;
    }
    bool setLineVolume(const std::string& line, unsigned int percent) override {
        MixerLineInfo* l = find(line);
        if (l) l->volumePercent = percent > 100 ? 100 : percent;
        return l != nullptr;
    }
    bool selectLine(const std::string& line) override {
        MixerLineInfo* l = find(line);
        if (l)
            for (auto& other : _lines) other.selected = (&other == l);
        return l != nullptr;
    }
    void close() override {}

private:
    MixerLineInfo* find(const std::string& line) {
        for (auto& l : _lines)
            if (l.name == line) return &l;
        return nullptr;
    }
    std::vector<MixerLineInfo> _lines;
};
} // namespace

std::shared_ptr<ToneClock> steadyToneClock() {
    static const std::shared_ptr<ToneClock> clock = std::make_shared<SteadyToneClock>();
    return clock;
}

ToneCaptureDevice::ToneCaptureDevice(std::string name, double frequency, std::shared_ptr<ToneClock> clock,
                                     std::unique_ptr<CaptureMixer> mixer)
    : _name(std::move(name)), _frequency(frequency), _clock(clock ? std::move(clock) : steadyToneClock()),
      _mixer(mixer ? std::move(mixer)
                   : std::make_unique<RecordedMixer>(std::vector<MixerLineInfo>{{"Tone", 2, true, 0, false}})) {}

bool ToneCaptureDevice::open() {
    _open = true;
    _interrupted = false;
    _framesDelivered = 0;
    _startNs = _clock->nowNs();
    return true;
}

long ToneCaptureDevice::read(int16_t* out, long frames) {
    if (!_open) return -1;
    long done = 0;
    // Deliver in slices of at most 10 ms so an interrupt is seen quickly.
    const long slice = kRate / 100;
    while (done < frames && !_interrupted.load()) {
        long n = std::min(slice, frames - done);
        const uint64_t delivered = _framesDelivered.load();
        const int64_t dueNs = _startNs + static_cast<int64_t>((delivered + n) * 1000000000ull / kRate);
        while (!_interrupted.load() && _clock->nowNs() < dueNs) _clock->sleepUntil(dueNs);
        if (_interrupted.load()) {
            // The part of the slice whose time has already passed still counts.
            int64_t elapsedFrames = (_clock->nowNs() - _startNs) * kRate / 1000000000ll - static_cast<int64_t>(delivered);
            n = std::max<long>(0, std::min<long>(n, static_cast<long>(elapsedFrames)));
        }
        const double step = 2.0 * M_PI * _frequency / kRate;
        for (long i = 0; i < n; ++i) {
            auto sample = static_cast<int16_t>(std::sin(_phase) * 8000.0);
            out[2 * (done + i)] = sample;
            out[2 * (done + i) + 1] = sample;
            _phase += step;
            if (_phase > 2.0 * M_PI) _phase -= 2.0 * M_PI;
        }
        done += n;
        _framesDelivered += static_cast<uint64_t>(n);
    }
    return done;
}

void ToneCaptureDevice::interrupt() {
    _interrupted = true;
    _clock->wake();
}

void ToneCaptureDevice::close() { _open = false; }

} // namespace platform
