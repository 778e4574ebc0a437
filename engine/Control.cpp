// Control events delivered to the script engine.
#include "engine/Control.h"
#include "engine/ScriptEngine.h"

namespace cc {

Control* Control::create() {
    auto* control = new Control();
    control->init();
    control->autorelease();
    return control;
}

void Control::sendActionsForControlEvents(int controlEvents) {
    // A handler may drop the control; keep it for the whole delivery.
    retain();
    int mask = controlEvents;
    ObjectEventArgs args{static_cast<Ref*>(this), &mask};
    ScriptEngineManager::sendScriptEvent(ControlScriptEvent, &args);
    release();
}

} // namespace cc
