// Engine services and records: console, task pool, timer, device, components and the creator layout record.
#pragma once
#include "engine/AsyncTaskPool.h"
#include "engine/Console.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/Types.h"
#include <string>

namespace cc {

// Layout record of a node made by the scene editor; the node owns it. Offsets are in
// points unless their "absolute" flag is off (then a fraction of the parent's size).
struct CreatorLayoutParam {
    bool alignOnce = false;
    float left = 0, right = 0, top = 0, bottom = 0;
    float verticalCenter = 0, horizontalCenter = 0;
    bool isAbsLeft = true, isAbsRight = true, isAbsTop = true, isAbsBottom = true;
    bool isAbsHorizontalCenter = true, isAbsVerticalCenter = true;
    Size originalSize;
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
class Node;

// A behaviour a node owns: it enters and exits with its node and is updated every
// frame while the node runs. Names are unique among one node's components.
class Component : public Ref {
public:
    static Component* create();
    Component() = default;
    ~Component() override;
    virtual bool init() { return true; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    const std::string& getName() const { return _name; }
    virtual void setName(const std::string& name) { _name = name; }
    // The owner is not retained; a node that goes away clears it in every component that names it.
    Node* getOwner() const { return _owner; }
    virtual void setOwner(Node* owner);
    virtual void update(float delta) {}
    virtual void onEnter() {}
    virtual void onExit() {}
    virtual void onAdd() {}
    virtual void onRemove() {}

    // The node's destructor: components that still name it forget it.
    static void ownerDestroyed(Node* owner);

private:
    std::string _name;
    bool _enabled = true;
    Node* _owner = nullptr;
};

// The scene editor's extension component: a node's custom property text.
class ComExtensionData : public Component {
public:
    static constexpr const char* COMPONENT_NAME = "ComExtensionData";
    static ComExtensionData* create();
    static Ref* createInstance() { return create(); }
    ComExtensionData() { setName(COMPONENT_NAME); }
    const std::string& getCustomProperty() const { return _customProperty; }
    void setCustomProperty(const std::string& text) { _customProperty = text; }
    int getActionTag() const { return _actionTag; }
    void setActionTag(int tag) { _actionTag = tag; }

private:
    std::string _customProperty;
    int _actionTag = 0;
};

// Helpers for the compressed packages the development tools send.
class ZipUtils {
public:
    // Inflates the zlib or gzip stream in `source` into `dest`; false for a broken stream.
    static bool myUncompress(std::string& source, std::string& dest);
};

} // namespace cc
