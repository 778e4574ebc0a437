// The device's switches: accelerometer, screen, vibration and screen density.
#pragma once

namespace cc {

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
} // namespace cc
