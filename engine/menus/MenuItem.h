// A menu item: a node that runs its callback and its script handler when activated.
#pragma once
#include "engine/scene/Node.h"
#include <functional>

namespace cc {

class MenuItem : public Node {
public:
    static MenuItem* create();
    static MenuItem* create(const std::function<void(Ref*)>& callback);
    bool initWithCallback(const std::function<void(Ref*)>& callback);

    // The native callback first, then the script engine (MenuItemScriptEvent).
    // A disabled item does nothing.
    virtual void activate();
    virtual void selected() { _selected = true; }
    virtual void unselected() { _selected = false; }
    bool isSelected() const { return _selected; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    void setCallback(const std::function<void(Ref*)>& callback) { _callback = callback; }
    // The item's box in its parent's space (position less the anchor's share of the size).
    Rect rect() const;

    MenuItem() { _anchorPoint = Vec2(0.5f, 0.5f); }

protected:
    std::function<void(Ref*)> _callback;
    bool _selected = false;
    bool _enabled = true;
};

} // namespace cc
