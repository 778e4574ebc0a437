// Layer input delivered to the script engine.
#include "engine/Layer.h"
#include "engine/ScriptEngine.h"
#include "engine/Touch.h"

namespace cc {

// Turns touches, key releases and accelerometer readings into script events that carry this layer
// as their source. Each handler fills an argument struct on the stack and sends it at once; the
// touch handlers differ only in the phase number they pass to sendTouch or sendTouches. Of all the
// results only that of onTouchBegan is used, where a nonzero answer from the script claims the
// touch.
Layer* Layer::create() {
    auto* layer = new Layer();
    layer->init();
    layer->autorelease();
    return layer;
}

Layer::Layer() { _anchorPoint = Vec2(0.5f, 0.5f); }

int Layer::sendTouch(int phase, Touch* touch) {
    TouchEventArgs args{phase, static_cast<Ref*>(this), touch};
    return ScriptEngineManager::sendScriptEvent(LayerTouchScriptEvent, &args);
}

int Layer::sendTouches(int phase, const std::vector<Touch*>& touches) {
    // The event carries the address of this local copy, so changes made through it don't reach the
    // caller's list, and it is valid only until the call returns.
    std::vector<Touch*> copy(touches);
    TouchEventArgs args{phase, static_cast<Ref*>(this), &copy};
    return ScriptEngineManager::sendScriptEvent(LayerTouchesScriptEvent, &args);
}

bool Layer::onTouchBegan(Touch* touch, Event*) { return sendTouch(TouchBegan, touch) != 0; }
void Layer::onTouchMoved(Touch* touch, Event*) { sendTouch(TouchMoved, touch); }
void Layer::onTouchEnded(Touch* touch, Event*) { sendTouch(TouchEnded, touch); }
void Layer::onTouchCancelled(Touch* touch, Event*) { sendTouch(TouchCancelled, touch); }
void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchBegan, touches); }
void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchMoved, touches); }
void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchEnded, touches); }
void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchCancelled, touches); }

void Layer::onKeyReleased(int keyCode, Event*) {
    KeypadEventArgs args{keyCode, static_cast<Ref*>(this)};
    ScriptEngineManager::sendScriptEvent(LayerKeypadScriptEvent, &args);
}

void Layer::onAcceleration(Acceleration* acc, Event*) {
    ObjectEventArgs args{static_cast<Ref*>(this), acc};
    ScriptEngineManager::sendScriptEvent(LayerAccelerometerScriptEvent, &args);
}

} // namespace cc
