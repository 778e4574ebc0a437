// ALSA capture devices, one per sound card that captures, their mixers' calls, and
// the list of capture devices.
#include "platform/CaptureDevice.h"
#include "platform/SoundLibraries.h"
#include <alsa/asoundlib.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// More items than any card's input list has; a longer list is read this far.
constexpr int kMaxEnumItems = 64;

// Callers name an element by its position in _elements, so an index means something only until the
// next open or close. Every query or setter given an index outside the list answers false, an
// empty name or an empty list instead of failing.
class AlsaSimpleMixer : public SimpleMixerApi {
public:
    ~AlsaSimpleMixer() override { close(); }

    bool open(const std::string& card) override {
        close();
        if (snd_mixer_open(&_mixer, 0) < 0) {
            _mixer = nullptr;
            return false;
        }
        // The order matters: the handle has to be attached to a card and the simple element class
        // registered before the load can fill in elements to walk. Any failure goes through
        // close(), so no half-opened handle stays behind.
        if (snd_mixer_attach(_mixer, card.c_str()) < 0 || snd_mixer_selem_register(_mixer, nullptr, nullptr) < 0 ||
            snd_mixer_load(_mixer) < 0) {
            close();
            return false;
        }
        // Inactive elements are skipped, so indexes have no gaps: with three elements and the
        // second inactive, 0 is the first and 1 is the third.
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(_mixer); e; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_is_active(e)) _elements.push_back(e);
        return true;
    }

    void close() override {
        // The pointers belong to the mixer handle and die with it, so they go first. A second call
        // finds nothing to do, which lets open() and the destructor call this unconditionally.
        _elements.clear();
        if (_mixer) snd_mixer_close(_mixer);
        _mixer = nullptr;
    }

    int count() const override { return static_cast<int>(_elements.size()); }
    std::string name(int e) const override {
        const char* n = at(e) ? snd_mixer_selem_get_name(at(e)) : nullptr;
        return n ? n : "";
    }
    bool hasCaptureSwitch(int e) const override { return at(e) && snd_mixer_selem_has_capture_switch(at(e)); }
    bool hasCaptureVolume(int e) const override { return at(e) && snd_mixer_selem_has_capture_volume(at(e)); }
    bool isCaptureMono(int e) const override { return at(e) && snd_mixer_selem_is_capture_mono(at(e)); }
    bool captureVolumeRange(int e, long& min, long& max) const override {
        return at(e) && snd_mixer_selem_get_capture_volume_range(at(e), &min, &max) == 0;
    }
    bool setCaptureSwitch(int e, bool on) override {
        return at(e) && snd_mixer_selem_set_capture_switch_all(at(e), on ? 1 : 0) == 0;
    }
    bool setCaptureVolume(int e, long value) override {
        return at(e) && snd_mixer_selem_set_capture_volume_all(at(e), value) == 0;
    }
    bool isCaptureEnum(int e) const override {
        return at(e) && snd_mixer_selem_is_enumerated(at(e)) && snd_mixer_selem_is_enum_capture(at(e)) == 1;
    }
    std::vector<std::string> enumItemNames(int e) const override {
        std::vector<std::string> names;
        // A negative error code survives the min and the loop then runs zero times; 100 items
        // would be cut to 64.
        const int n = at(e) ? std::min(snd_mixer_selem_get_enum_items(at(e)), kMaxEnumItems) : 0;
        for (int i = 0; i < n; ++i) {
            char name[64] = {};
            if (snd_mixer_selem_get_enum_item_name(at(e), static_cast<unsigned int>(i), sizeof name - 1, name) < 0)
                name[0] = 0;
            names.emplace_back(name);
        }
        return names;
    }
    // The library has no call for all channels of an enumeration: each channel in turn,
    // up to the first the element does not have.
    bool setEnumItem(int e, unsigned int item) override {
        if (!at(e)) return false;
        int set = 0;
        // The break skips the increment, so `set` counts only accepted channels. A stereo element
        // takes channels 0 and 1 and refuses 2, giving 2 and true; a refusal at channel 0 gives
        // false.
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch, ++set)
            if (snd_mixer_selem_set_enum_item(at(e), static_cast<snd_mixer_selem_channel_id_t>(ch), item) < 0) break;
        return set > 0;
    }

private:
    snd_mixer_elem_t* at(int e) const {
        return e >= 0 && static_cast<size_t>(e) < _elements.size() ? _elements[static_cast<size_t>(e)] : nullptr;
    }
    snd_mixer_t* _mixer = nullptr;
    std::vector<snd_mixer_elem_t*> _elements;
};

std::string pcmName(int card, int device) { return "hw:" + std::to_string(card) + "," + std::to_string(device); }

// _pcm is non-null exactly while the device is open. An interrupt is sticky: reads return 0 frames
// until the device is closed and opened again, because open() returns early on an open device and
// leaves the flag set.
class AlsaCaptureDevice : public CaptureDevice {
public:
    AlsaCaptureDevice(int card, int device, std::string name, bool cdStereo)
        : _card(card), _device(device), _name(std::move(name)), _cdStereo(cdStereo) {}
    ~AlsaCaptureDevice() override { close(); }
    std::string name() const override { return _name; }
    bool supportsCdStereo() const override { return _cdStereo; }

    bool open() override {
        if (_pcm) return true;
        if (snd_pcm_open(&_pcm, pcmName(_card, _device).c_str(), SND_PCM_STREAM_CAPTURE, 0) < 0) {
            _pcm = nullptr;
            return false;
        }
        // The 0 after the rate forbids resampling in software, so the device itself must run at
        // 44100 Hz. The last argument is the latency in microseconds: 200000 is 0.2 s, or 8820
        // frames.
        if (snd_pcm_set_params(_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 0,
                               200000) < 0) {
            close();
            return false;
        }
        _interrupted = false;
        return true;
    }

    long read(int16_t* out, long frames) override {
        if (!_pcm) return -1;
        long done = 0;
        const long slice = 4410; // 100 ms, so an interrupt is seen quickly
        while (done < frames && !_interrupted.load()) {
            // A frame is two samples, hence 2 * done. A request for 10000 frames reads 4410, 4410
            // and 1180, at sample offsets 0, 8820 and 17640.
            snd_pcm_sframes_t n = snd_pcm_readi(_pcm, out + 2 * done, std::min(slice, frames - done));
            // An overrun, a signal or a system suspend can be recovered from. `done` is unchanged,
            // so the retry writes to the same place in the buffer.
            if (n == -EPIPE || n == -EINTR || n == -ESTRPIPE) {
                if (snd_pcm_recover(_pcm, static_cast<int>(n), 1) < 0) return done > 0 ? done : -1;
                continue;
            }
            // Frames already read are handed over before an error is reported; a lasting error
            // then shows as -1 on the next call.
            if (n < 0) return done > 0 ? done : -1;
            done += n;
        }
        return done;
    }

    // Only the atomic flag is touched, never _pcm, so another thread may call this while read() is
    // blocked; read() notices between slices.
    void interrupt() override { _interrupted = true; }

    void close() override {
        if (_pcm) {
            snd_pcm_close(_pcm);
            _pcm = nullptr;
        }
    }

    CaptureMixer& mixer() override { return *_mixer; }

private:
    int _card;
    int _device; // the card's PCM device that captures
    std::string _name;
    bool _cdStereo;
    snd_pcm_t* _pcm = nullptr;
    // Members are initialised in declaration order, and this initialiser uses _card, so _card must
    // stay declared above it.
    std::unique_ptr<CaptureMixer> _mixer = cardCaptureMixer("hw:" + std::to_string(_card), alsaSimpleMixerApi());
    std::atomic<bool> _interrupted{false};
};

// The card's first PCM device with a capture stream, or -1 when the card only plays
// (a graphics card's HDMI sound, most USB speakers).
int firstCaptureDevice(int card) {
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0) return -1;
    snd_pcm_info_t* info = nullptr;
    int found = -1;
    if (snd_pcm_info_malloc(&info) == 0) {
        // -1 asks ALSA for the first device, and ALSA sets it back to -1 after the last.
        int device = -1;
        while (found < 0 && snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            snd_pcm_info_set_device(info, static_cast<unsigned int>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
            // The query fails for a device without a capture stream, so success is the test. If
            // device 0 only plays and device 2 captures, the result is 2.
            if (snd_ctl_pcm_info(ctl, info) == 0) found = device;
        }
        snd_pcm_info_free(info);
    }
    snd_ctl_close(ctl);
    return found;
}

bool capturesCdStereo(int card, int device) {
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so a device in use fails at once instead of stalling the enumeration; it then
    // counts as not supporting the format.
    if (snd_pcm_open(&pcm, pcmName(card, device).c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_malloc(&params);
    // This fills params with everything the hardware can do, so it must succeed before the tests
    // that follow can ask about it.
    bool ok = snd_pcm_hw_params_any(pcm, params) >= 0 &&
              snd_pcm_hw_params_test_format(pcm, params, SND_PCM_FORMAT_S16_LE) == 0 &&
              snd_pcm_hw_params_test_channels(pcm, params, 2) == 0 &&
              snd_pcm_hw_params_test_rate(pcm, params, 44100, 0) == 0;
    snd_pcm_hw_params_free(params);
    snd_pcm_close(pcm);
    return ok;
}

} // namespace

std::unique_ptr<SimpleMixerApi> alsaSimpleMixerApi() { return std::make_unique<AlsaSimpleMixer>(); }

std::vector<std::shared_ptr<CaptureDevice>> enumerateCaptureDevices() {
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    // The tests' switch: a fixed list, whatever the machine has.
    const char* pinned = std::getenv("HOST_TEST_CAPTURE");
    // Unset, or any value other than the two compared here, leads to the real cards.
    if (pinned && std::strcmp(pinned, "none") == 0) return devices;
    if (pinned && std::strcmp(pinned, "tone") == 0) {
        devices.push_back(std::make_shared<ToneCaptureDevice>("Tone generator (440 Hz)"));
        return devices;
    }
    quietSoundLibraries();
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        const int device = firstCaptureDevice(card);
        // Playback-only cards are left out, so a position in the list is not a card number.
        if (device < 0) continue;
        char* name = nullptr;
        // ALSA allocates the name and the caller frees it; cardName holds its own copy by then,
        // and free accepts the null left by a failure.
        std::string cardName = snd_card_get_name(card, &name) == 0 && name ? name : "Card " + std::to_string(card);
        free(name);
        // A card that fails the format check is still listed, with supportsCdStereo() false. The
        // answer is taken once here and kept for the object's life.
        devices.push_back(std::make_shared<AlsaCaptureDevice>(card, device, cardName, capturesCdStereo(card, device)));
    }
    return devices;
}

} // namespace platform
