// The device's switches: accelerometer, screen, vibration and screen density.
#pragma once
#include <functional>
#include <utility>

namespace cc {

// The device's switches. A desktop has no accelerometer and no vibration: those are kept (and
// vibrations counted) for the host and tests. Keeping the screen on reaches the window's screen
// saver through the hook the window installs.
class Device {
public:
    Device() = default;
    // What keeping the screen on does while a window is open: installed by the window (the
    // host's desktop view), told the current wish at once and at each change; an empty hook
    // (the window closed) takes it away.
    using KeepScreenOnHook = std::function<void(bool on)>;
    static void setKeepScreenOnHook(KeepScreenOnHook hook) {
        state().keepScreenOnHook = std::move(hook);
        if (state().keepScreenOnHook) state().keepScreenOnHook(state().keepScreenOn);
    }
    static void setAccelerometerEnabled(bool enabled) { state().accelerometerEnabled = enabled; }
    static bool isAccelerometerEnabled() { return state().accelerometerEnabled; }
    static void setAccelerometerInterval(float interval) { state().accelerometerInterval = interval; }
    static float getAccelerometerInterval() { return state().accelerometerInterval; }
    static void setKeepScreenOn(bool on) {
        state().keepScreenOn = on;
        if (state().keepScreenOnHook) state().keepScreenOnHook(on);
    }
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
        KeepScreenOnHook keepScreenOnHook;
    };
    static State& state() {
        static State s;
        return s;
    }
};
} // namespace cc
