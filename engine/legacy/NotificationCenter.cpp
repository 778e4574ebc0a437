// Script observers of the notification center.
#include "engine/legacy/NotificationCenter.h"
#include <algorithm>

namespace cc {

// Keeps one lazily created center whose observers sit in a list in order of registration; lookups
// by name walk that list from the front.
static __NotificationCenter* s_center = nullptr;

__NotificationCenter* __NotificationCenter::getInstance() {
    if (!s_center) s_center = new __NotificationCenter();
    return s_center;
}

void __NotificationCenter::destroyInstance() {
    if (s_center) s_center->release();
    s_center = nullptr;
}

void __NotificationCenter::registerScriptObserver(Ref* target, int handler, const std::string& name) {
    // The first registration wins: repeating a target and name with another handler keeps the old
    // handler.
    for (const Observer& o : _observers)
        if (o.target == target && o.name == name) return;
    _observers.push_back({target, handler, name});
}

void __NotificationCenter::unregisterScriptObserver(Ref* target, const std::string& name) {
    _observers.erase(std::remove_if(_observers.begin(), _observers.end(),
                                    [&](const Observer& o) { return o.target == target && o.name == name; }),
                     _observers.end());
}

int __NotificationCenter::getObserverHandlerByName(const std::string& name) const {
    // Observers with handler 0 are passed over, because 0 is also the answer for no observer.
    for (const Observer& o : _observers)
        if (o.name == name && o.handler != 0) return o.handler;
    return 0;
}

} // namespace cc
