// Engine services and records: console, task pool, timer, device, components and the creator layout record.
#pragma once
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include <string>

namespace cc {

class Console : public Ref {};
// Layout record of a node made by the scene editor; the node owns it.
struct CreatorLayoutParam {
    int alignFlags = 0;
};
class AsyncTaskPool {
public:
    AsyncTaskPool() = default;
};
// The device's switches; headless, they are kept (and vibrations counted) for the host and tests.
class Device {
public:
    Device() = default;
    static void setAccelerometerEnabled(bool enabled) { state().accelerometerEnabled = enabled; }
    static bool isAccelerometerEnabled() { return state().accelerometerEnabled; }
    static void setAccelerometerInterval(float interval) { state().accelerometerInterval = interval; }
    static float getAccelerometerInterval() { return state().accelerometerInterval; }
    static void setKeepScreenOn(bool on) { state().keepScreenOn = on; }
    static bool isKeepScreenOn() { return state().keepScreenOn; }
    static void vibrate(float duration) {
        ++state().vibrations;
        state().lastVibration = duration;
    }
    static int getVibrationCount() { return state().vibrations; }
    static float getLastVibration() { return state().lastVibration; }
    // Dots per inch of the screen; 96 until the platform tells better.
    static int getDPI() { return state().dpi; }
    static void setDPI(int dpi) { state().dpi = dpi > 0 ? dpi : 96; }

private:
    struct State {
        bool accelerometerEnabled = false;
        float accelerometerInterval = 0;
        bool keepScreenOn = false;
        int vibrations = 0;
        float lastVibration = 0;
        int dpi = 96;
    };
    static State& state() {
        static State s;
        return s;
    }
};
class Component : public Ref {
public:
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }

private:
    std::string _name;
};
class ComponentLua : public Component {};

// The scene editor's extension component: a node's custom property text.
class ComExtensionData : public Component {
public:
    static constexpr const char* COMPONENT_NAME = "ComExtensionData";
    ComExtensionData() { setName(COMPONENT_NAME); }
    const std::string& getCustomProperty() const { return _customProperty; }
    void setCustomProperty(const std::string& text) { _customProperty = text; }

private:
    std::string _customProperty;
};

// Helpers for the compressed packages the development tools send.
class ZipUtils {
public:
    // Inflates the zlib or gzip stream in `source` into `dest`; false for a broken stream.
    static bool myUncompress(std::string& source, std::string& dest);
};

} // namespace cc
