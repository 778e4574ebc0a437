// Menu item activation.
#include "engine/menus/MenuItem.h"
#include "engine/base/ScriptEngine.h"

namespace cc {

MenuItem* MenuItem::create() { return create(nullptr); }

MenuItem* MenuItem::create(const std::function<void(Ref*)>& callback) {
    auto* item = new MenuItem();
    item->initWithCallback(callback);
    item->autorelease();
    return item;
}

bool MenuItem::initWithCallback(const std::function<void(Ref*)>& callback) {
    _callback = callback;
    _enabled = true;
    _selected = false;
    // Not the virtual init: an item kind's init may itself come through here.
    return Node::init();
}

Rect MenuItem::rect() const {
    return Rect(_position.x - _contentSize.width * _anchorPoint.x, _position.y - _contentSize.height * _anchorPoint.y,
                _contentSize.width, _contentSize.height);
}

void MenuItem::activate() {
    if (!_enabled) return;
    // The item may be dropped by its own callback; keep it until the script heard it.
    retain();
    if (_callback) _callback(this);
    ScriptEngineManager::sendScriptEvent(MenuItemEvent{static_cast<Ref*>(this)});
    release();
}

} // namespace cc
