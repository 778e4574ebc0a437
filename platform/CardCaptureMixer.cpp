// A sound card's capture mixer over the simple-mixer calls: the capture elements are
// the input lines, and the capture-source enumeration chooses among them.
#include "platform/CaptureMixer.h"

namespace platform {

namespace {

// Presents the capture elements of a card's mixer as named input lines and changes their settings
// by name. Requests that name a line go through find, which turns the name into an element index,
// or -1 while the mixer is closed, so the setters then return false. The object owns the call
// interface, and the _open flag pairs a successful open with one close, even when the object is
// destroyed while open.
class CardCaptureMixer : public CaptureMixer {
public:
    CardCaptureMixer(std::string card, std::unique_ptr<SimpleMixerApi> api)
        : _card(std::move(card)), _api(std::move(api)) {}
    ~CardCaptureMixer() override { close(); }

    bool open() override {
        // A repeated call keeps the loaded mixer; after a failure the next call tries again.
        if (!_open) _open = _api->open(_card);
        return _open;
    }

    std::vector<MixerLineInfo> lines() const override {
        std::vector<MixerLineInfo> lines;
        if (!_open) return lines;
        for (int e = 0; e < _api->count(); ++e) {
            if (!isCaptureLine(e)) continue;
            MixerLineInfo info;
            info.name = _api->name(e);
            info.channels = _api->isCaptureMono(e) ? 1 : 2;
            lines.push_back(info);
        }
        return lines;
    }

    bool unmuteLine(const std::string& line) override {
        const int e = find(line);
        return e >= 0 && _api->hasCaptureSwitch(e) && _api->setCaptureSwitch(e, true);
    }

    bool setLineVolume(const std::string& line, unsigned int percent) override {
        const int e = find(line);
        long min = 0, max = 0;
        // An inverted range is refused because the unsigned span below would wrap to a huge
        // number.
        if (e < 0 || !_api->hasCaptureVolume(e) || !_api->captureVolumeRange(e, min, max) || max < min) return false;
        if (percent > 100) percent = 100;
        // In two parts, so that a wide range times the percentage cannot overflow.
        const unsigned long span = static_cast<unsigned long>(max) - static_cast<unsigned long>(min);
        // With a span of 250 and 50 percent: 2 * 50 + 50 * 50 / 100 = 125.
        const unsigned long step = span / 100 * percent + span % 100 * percent / 100;
        // Unsigned addition carries a negative minimum through: -1000 plus a step of 2000 ends as
        // 1000.
        return _api->setCaptureVolume(e, static_cast<long>(static_cast<unsigned long>(min) + step));
    }

    bool selectLine(const std::string& line) override {
        if (find(line) < 0) return false;
        for (int e = 0; e < _api->count(); ++e) {
            if (!_api->isCaptureEnum(e)) continue;
            const std::vector<std::string> items = _api->enumItemNames(e);
            // The item's position in the list is what gets written, not the element index of the
            // line.
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i] == line) return _api->setEnumItem(e, static_cast<unsigned int>(i));
        }
        return false;
    }

    void close() override {
        if (!_open) return;
        _api->close();
        _open = false;
    }

private:
    bool isCaptureLine(int e) const { return _api->hasCaptureSwitch(e) || _api->hasCaptureVolume(e); }

    int find(const std::string& line) const {
        if (!_open) return -1;
        // When two lines share a name, the first in mixer order is used.
        for (int e = 0; e < _api->count(); ++e)
            if (isCaptureLine(e) && _api->name(e) == line) return e;
        return -1;
    }

    std::string _card;
    std::unique_ptr<SimpleMixerApi> _api;
    bool _open = false;
};

} // namespace

std::unique_ptr<CaptureMixer> cardCaptureMixer(std::string card, std::unique_ptr<SimpleMixerApi> api) {
    return std::make_unique<CardCaptureMixer>(std::move(card), std::move(api));
}

} // namespace platform
