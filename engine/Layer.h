// A layer: the node that receives touches, keypad keys and accelerometer readings
// (injected by the view or by tests) and hands them to its script handler.
#pragma once
#include "engine/Node.h"
#include <vector>

namespace cc {

class Touch;
class Event;
class Acceleration;

class Layer : public Node {
public:
    // Phases of TouchEventArgs.
    enum TouchPhase { TouchBegan = 0, TouchMoved = 1, TouchEnded = 2, TouchCancelled = 3 };
    // Keypad keys the script side names.
    enum KeypadKey { KeyBack = 6, KeyMenu = 18 };

    static Layer* create();

    // One touch: began answers whether the layer (its script) claims the touch.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // Several touches at once.
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);
    virtual void onKeyReleased(int keyCode, Event* event);
    virtual void onAcceleration(Acceleration* acc, Event* event);

protected:
    Layer();
    int sendTouch(int phase, Touch* touch);
    int sendTouches(int phase, const std::vector<Touch*>& touches);
};

} // namespace cc
