// The mixer of a capture device, and the ALSA simple-mixer calls a sound card's mixer
// is made of (a test gives scripted calls: build machines have no sound card).
#pragma once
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

// The mixer of a capture device: its input lines and their capture settings.
class CaptureMixer {
public:
    virtual ~CaptureMixer() = default;
    // False when the device has no mixer that can be opened.
    virtual bool open() = 0;
    // The input lines, in the mixer's order (empty while closed).
    virtual std::vector<MixerLineInfo> lines() const = 0;
    virtual bool unmuteLine(const std::string& line) = 0;
    virtual bool setLineVolume(const std::string& line, unsigned int percent) = 0;
    // Makes the line the device's recording input.
    virtual bool selectLine(const std::string& line) = 0;
    virtual void close() = 0;
};

// The ALSA simple-mixer calls a card's capture mixer uses. Elements are numbered
// 0..count()-1 in the mixer's order while it is open; inactive ones are left out.
class SimpleMixerApi {
public:
    virtual ~SimpleMixerApi() = default;
    // Opens and loads the mixer of `card` ("hw:N"); false when the card has none.
    virtual bool open(const std::string& card) = 0;
    virtual void close() = 0;
    virtual int count() const = 0;
    virtual std::string name(int element) const = 0;
    virtual bool hasCaptureSwitch(int element) const = 0;
    virtual bool hasCaptureVolume(int element) const = 0;
    virtual bool isCaptureMono(int element) const = 0;
    virtual bool captureVolumeRange(int element, long& min, long& max) const = 0;
    // On every channel of the element.
    virtual bool setCaptureSwitch(int element, bool on) = 0;
    virtual bool setCaptureVolume(int element, long value) = 0;
    // A capture-source enumeration: an element whose value is one of a list of inputs.
    virtual bool isCaptureEnum(int element) const = 0;
    virtual std::vector<std::string> enumItemNames(int element) const = 0;
    // On every channel of the element.
    virtual bool setEnumItem(int element, unsigned int item) = 0;
};

// The calls of libasound.
std::unique_ptr<SimpleMixerApi> alsaSimpleMixerApi();

// A card's capture mixer: its lines are the elements with a capture switch or a
// capture volume; unmuting switches the capture on (on cards whose capture switches
// exclude each other, that also selects the line); selecting chooses the line's name
// in the first capture-source enumeration that lists it (without one, nothing to do).
std::unique_ptr<CaptureMixer> cardCaptureMixer(std::string card, std::unique_ptr<SimpleMixerApi> api);

} // namespace platform
