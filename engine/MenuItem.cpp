// Menu item activation.
#include "engine/MenuItem.h"
#include "engine/ScriptEngine.h"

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
    return init();
}

void MenuItem::activate() {
    if (!_enabled) return;
    // The item may be dropped by its own callback; keep it until the script heard it.
    retain();
    if (_callback) _callback(this);
    ObjectEventArgs args{static_cast<Ref*>(this), nullptr};
    ScriptEngineManager::sendScriptEvent(MenuItemScriptEvent, &args);
    release();
}

} // namespace cc
