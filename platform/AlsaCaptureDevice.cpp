// ALSA capture devices, one per sound card, and the list of capture devices.
#include "platform/CaptureDevice.h"
#include <alsa/asoundlib.h>
#include <mutex>

namespace platform {

namespace {

class AlsaCaptureDevice : public CaptureDevice {
public:
    AlsaCaptureDevice(int card, std::string name, bool cdStereo)
        : _card(card), _name(std::move(name)), _cdStereo(cdStereo) {}
    ~AlsaCaptureDevice() override {
        close();
        closeMixer();
    }
    std::string name() const override { return _name; }
    bool supportsCdStereo() const override { return _cdStereo; }

    bool open() override {
        if (_pcm) return true;
        std::string dev = "hw:" + std::to_string(_card) + ",0";
        if (snd_pcm_open(&_pcm, dev.c_str(), SND_PCM_STREAM_CAPTURE, 0) < 0) {
            _pcm = nullptr;
            return false;
        }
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
            snd_pcm_sframes_t n = snd_pcm_readi(_pcm, out + 2 * done, std::min(slice, frames - done));
            if (n == -EPIPE || n == -EINTR || n == -ESTRPIPE) {
                if (snd_pcm_recover(_pcm, static_cast<int>(n), 1) < 0) return done > 0 ? done : -1;
                continue;
            }
            if (n < 0) return done > 0 ? done : -1;
            done += n;
        }
        return done;
    }

    void interrupt() override { _interrupted = true; }

    void close() override {
        if (_pcm) {
            snd_pcm_close(_pcm);
            _pcm = nullptr;
        }
    }

    bool openMixer() override {
        if (_mixer) return true;
        std::string dev = "hw:" + std::to_string(_card);
        if (snd_mixer_open(&_mixer, 0) < 0) return false;
        if (snd_mixer_attach(_mixer, dev.c_str()) < 0 || snd_mixer_selem_register(_mixer, nullptr, nullptr) < 0 ||
            snd_mixer_load(_mixer) < 0) {
            snd_mixer_close(_mixer);
            _mixer = nullptr;
            return false;
        }
        return true;
    }

    std::vector<MixerLineInfo> mixerLines() const override {
        std::vector<MixerLineInfo> lines;
        if (!_mixer) return lines;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(_mixer); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e)) continue;
            if (!snd_mixer_selem_has_capture_volume(e) && !snd_mixer_selem_has_capture_switch(e)) continue;
            MixerLineInfo info;
            info.name = snd_mixer_selem_get_name(e);
            info.channels = snd_mixer_selem_is_capture_mono(e) ? 1 : 2;
            lines.push_back(info);
        }
        return lines;
    }

    bool unmuteLine(const std::string& line) override {
        snd_mixer_elem_t* e = find(line);
        return e && snd_mixer_selem_has_capture_switch(e) && snd_mixer_selem_set_capture_switch_all(e, 1) == 0;
    }

    bool setLineVolume(const std::string& line, unsigned int percent) override {
        snd_mixer_elem_t* e = find(line);
        if (!e || !snd_mixer_selem_has_capture_volume(e)) return false;
        if (percent > 100) percent = 100;
        long min = 0, max = 0;
        snd_mixer_selem_get_capture_volume_range(e, &min, &max);
        return snd_mixer_selem_set_capture_volume_all(e, min + (max - min) * static_cast<long>(percent) / 100) == 0;
    }

    bool selectLine(const std::string& line) override { return unmuteLine(line); }

    void closeMixer() override {
        if (_mixer) {
            snd_mixer_close(_mixer);
            _mixer = nullptr;
        }
    }

private:
    snd_mixer_elem_t* find(const std::string& line) const {
        if (!_mixer) return nullptr;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(_mixer); e; e = snd_mixer_elem_next(e))
            if (line == snd_mixer_selem_get_name(e)) return e;
        return nullptr;
    }

    int _card;
    std::string _name;
    bool _cdStereo;
    snd_pcm_t* _pcm = nullptr;
    snd_mixer_t* _mixer = nullptr;
    std::atomic<bool> _interrupted{false};
};

bool cardCapturesCdStereo(int card) {
    std::string dev = "hw:" + std::to_string(card) + ",0";
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, dev.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_malloc(&params);
    bool ok = snd_pcm_hw_params_any(pcm, params) >= 0 &&
              snd_pcm_hw_params_test_format(pcm, params, SND_PCM_FORMAT_S16_LE) == 0 &&
              snd_pcm_hw_params_test_channels(pcm, params, 2) == 0 &&
              snd_pcm_hw_params_test_rate(pcm, params, 44100, 0) == 0;
    snd_pcm_hw_params_free(params);
    snd_pcm_close(pcm);
    return ok;
}

// ALSA prints its own diagnostics to stderr; a machine without cards is normal here.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

std::vector<std::shared_ptr<CaptureDevice>> enumerateCaptureDevices() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(quietAlsa); });
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        std::string cardName = snd_card_get_name(card, &name) == 0 && name ? name : "Card " + std::to_string(card);
        free(name);
        devices.push_back(std::make_shared<AlsaCaptureDevice>(card, cardName, cardCapturesCdStereo(card)));
    }
    devices.push_back(std::make_shared<ToneCaptureDevice>("Tone generator (440 Hz)"));
    return devices;
}

} // namespace platform
