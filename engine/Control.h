// A control: a layer that reports its control events (a bit mask) to its script handlers.
#pragma once
#include "engine/Layer.h"

namespace cc {

class Control : public Layer {
public:
    // Bits of the control event mask; bit i is script handler kind 7 + i.
    enum EventType {
        TOUCH_DOWN = 1 << 0,
        DRAG_INSIDE = 1 << 1,
        DRAG_OUTSIDE = 1 << 2,
        DRAG_ENTER = 1 << 3,
        DRAG_EXIT = 1 << 4,
        TOUCH_UP_INSIDE = 1 << 5,
        TOUCH_UP_OUTSIDE = 1 << 6,
        TOUCH_CANCEL = 1 << 7,
        VALUE_CHANGED = 1 << 8,
    };

    static Control* create();
    virtual void sendActionsForControlEvents(int controlEvents);
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }

protected:
    Control() = default;
    bool _enabled = true;
};

// A control drawn as a button; it reports its events as any control does.
class ControlButton : public Control {
public:
    static ControlButton* create() {
        auto* button = new ControlButton();
        button->init();
        button->autorelease();
        return button;
    }

protected:
    ControlButton() = default;
};

} // namespace cc
