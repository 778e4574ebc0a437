// Controls driven by touches through the view and the event dispatcher: their states,
// values and the control events they report, and a handler that removes its control.
#include "engine/extension/Control.h"
#include "engine/scene/GLView.h"
#include "engine/ui/UIScale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Sprites.h"
#include "tests/engine/running_scene.h"
#include "engine/scene/Scene.h"
#include "engine/nodes/ProgressTimer.h"
#include <string>
#include <vector>

namespace {

using cc::Control;
using Phase = cc::GLView::TouchPhase;

// The sprite has no image; its texture rectangle only gives it a size, which is what the controls
// lay themselves out and test touches by.
cc::Sprite* blank(float w, float h) {
    cc::Sprite* s = cc::Sprite::create();
    s->setTextureRect(cc::Rect(0, 0, w, h));
    return s;
}

class Controls : public RunningScene {
protected:
    // The director is one shared object that keeps its view, so the view is made only when none is
    // set and later tests use it again. The pointer has to be fetched first, since the lines below
    // go through it.
    void SetUp() override {
        director = cc::Director::getInstance();
        if (!director->getOpenGLView())
            director->setOpenGLView(cc::GLViewImpl::createWithRect("controls", cc::Rect(0, 0, 480, 320)));
        RunningScene::SetUp();
    }
    // One touch at (x, y) in the scene's space (origin bottom-left), then one frame.
    void touch(Phase phase, float x, float y) {
        cc::TouchPoint p;
        // One id for every call makes a Began, its Moved steps and its Ended the same finger.
        p.id = 1;
        p.x = x;
        // The view counts y from the top, the scene from the bottom: with a frame 320 high, a
        // scene y of 100 is sent as 220.
        p.y = director->getOpenGLView()->getFrameSize().height - y;
        director->getOpenGLView()->handleTouches(phase, {p});
        director->mainLoop(1.0f / 60);
    }
    // Records the event masks a control reports.
    void listen(Control* control) {
        // The mask has its nine lowest bits set, so one hook hears every kind of event these tests
        // expect. Masks are appended in the order they come; nothing is cleared here.
        control->addEventHook(this, 0x1ff, [this](Control*, int events) { heard.push_back(events); });
    }
    // The scene's reference keeps the control alive after this returns, so the plain pointer is
    // good until the control leaves the scene. The frame of zero length runs the scene once with
    // the control in it, without moving any timer on.
    template <class T>
    T* placed(T* control, float x, float y) {
        control->setPosition(cc::Vec2(x, y));
        scene->addChild(control);
        director->mainLoop(0);
        return control;
    }
    // What was reported so far, oldest first. Tests clear it when earlier events would blur the
    // next check.
    std::vector<int> heard;
};

TEST_F(Controls, SliderValueFollowsTheTouch) {
    // Centred on x = 240, the track runs from 140 to 340, so a touch at 290 gives (290 - 140) /
    // 200 * 10 = 7.5.
    auto* slider = placed(cc::ControlSlider::create(blank(200, 20), blank(200, 20), blank(10, 10)), 240, 160);
    listen(slider);
    slider->setMaximumValue(10);
    // Drops anything the new maximum itself reported, so that the list holds events of touches
    // alone.
    heard.clear();
    const struct {
        Phase phase;
        float x;
        float value;
        bool selected;
    } steps[] = {
        {Phase::Began, 190, 2.5f, true},  // a quarter along the 200-wide track from x = 140
        {Phase::Moved, 290, 7.5f, true},
        {Phase::Moved, 400, 10.0f, true}, // past the end: held at the maximum
        {Phase::Ended, 400, 10.0f, false},
    };
    for (const auto& s : steps) {
        touch(s.phase, s.x, 160);
        EXPECT_FLOAT_EQ(slider->getValue(), s.value) << s.x;
        EXPECT_EQ(slider->isSelected(), s.selected) << s.x;
    }
    // Four steps but three events: the release comes at the x of the last move, so the value stays
    // as it was and nothing is reported.
    EXPECT_EQ(heard, (std::vector<int>{Control::VALUE_CHANGED, Control::VALUE_CHANGED, Control::VALUE_CHANGED}));
    // The allowed maximum is a tighter limit inside the range, which still ends at 10. A touch at
    // 330 stands for 9.5 and is held at 5.
    slider->setMaximumAllowedValue(5);
    touch(Phase::Began, 330, 160);
    EXPECT_FLOAT_EQ(slider->getValue(), 5.0f) << "held within the allowed range";
    touch(Phase::Ended, 330, 160);
    slider->setEnabled(false);
    // x = 160 would mean a value of 1, so a touch that got through would show.
    touch(Phase::Began, 160, 160);
    EXPECT_FLOAT_EQ(slider->getValue(), 5.0f) << "a disabled slider takes no touch";
}

TEST_F(Controls, ButtonReportsTheTouchAndItsDrags) {
    auto* button = placed(cc::ControlButton::create("OK", "", 12), 100, 100);
    // 80 by 40 around (100, 100) reaches from x = 60 to 140, so the move to 105 stays inside and
    // 300 lies outside.
    button->setPreferredSize(cc::Size(80, 40));
    listen(button);
    touch(Phase::Began, 100, 100);
    EXPECT_TRUE(button->isPushed());
    EXPECT_EQ(button->getState(), Control::HIGH_LIGHTED);
    touch(Phase::Moved, 105, 100);
    touch(Phase::Moved, 300, 300);
    EXPECT_FALSE(button->isHighlighted());
    touch(Phase::Moved, 310, 300);
    touch(Phase::Moved, 100, 100);
    touch(Phase::Ended, 100, 100);
    EXPECT_FALSE(button->isPushed());
    // Each move is named by where the finger was and where it is now: inside to inside, inside to
    // outside, outside to outside, outside to inside. The press stays claimed while the finger is
    // away, so coming back and lifting still counts as a release inside.
    EXPECT_EQ(heard, (std::vector<int>{Control::TOUCH_DOWN, Control::DRAG_INSIDE, Control::DRAG_EXIT,
                                       Control::DRAG_OUTSIDE, Control::DRAG_ENTER, Control::TOUCH_UP_INSIDE}));
    heard.clear();
    touch(Phase::Began, 300, 300); // outside: not claimed
    EXPECT_TRUE(heard.empty());
}

TEST_F(Controls, ButtonTitlesFallBackToTheNormalState) {
    // This button is never put in the scene; titles, colours and states are worked out without it.
    auto* button = cc::ControlButton::create("Play", "", 12);
    button->setTitleForState("Pressed", Control::HIGH_LIGHTED);
    button->setTitleColorForState(cc::Color3B(1, 2, 3), Control::NORMAL);
    EXPECT_EQ(button->getTitleForState(Control::DISABLED), "Play");
    EXPECT_EQ(button->getTitleForState(Control::HIGH_LIGHTED), "Pressed");
    EXPECT_EQ(button->getTitleColorForState(Control::SELECTED), cc::Color3B(1, 2, 3));
    button->setHighlighted(true);
    EXPECT_EQ(button->getCurrentTitle(), "Pressed");
    // Disabled wins over highlighted, which is still set. No title was given for the disabled
    // state, so the current one goes back to the normal title instead of keeping "Pressed".
    button->setEnabled(false);
    EXPECT_EQ(button->getState(), Control::DISABLED);
    EXPECT_EQ(button->getCurrentTitle(), "Play");
}

TEST_F(Controls, HandlerMayRemoveItsControl) {
    auto* button = placed(cc::ControlButton::create("X", "", 12), 100, 100);
    button->setPreferredSize(cc::Size(80, 40));
    // Both events are asked for, so a release that still reached the removed button would be
    // recorded as a second entry.
    button->addEventHook(this, Control::TOUCH_DOWN | Control::TOUCH_UP_INSIDE, [&](Control* sender, int events) {
        heard.push_back(events);
        sender->removeFromParent(); // the scene held the only reference
    });
    // The handler runs in the middle of this call and drops the scene's reference, so the button
    // has to last until its own touch handling has returned.
    touch(Phase::Began, 100, 100);
    touch(Phase::Ended, 100, 100);
    EXPECT_EQ(heard, (std::vector<int>{Control::TOUCH_DOWN}));
}

TEST_F(Controls, SwitchStepperAndPotentiometer) {
    auto* toggle = placed(cc::ControlSwitch::create(blank(60, 20), blank(60, 20), blank(60, 20), blank(20, 20)), 50, 50);
    listen(toggle);
    // The switch starts on, so the first tap turns it off.
    touch(Phase::Began, 50, 50);
    touch(Phase::Ended, 50, 50);
    EXPECT_FALSE(toggle->isOn()) << "a tap toggles";
    EXPECT_FALSE(toggle->hasMoved());
    // The finger crosses the switch's centre at x = 50. hasMoved() is what tells this drag from
    // the tap above, which left it false.
    touch(Phase::Began, 25, 50);
    touch(Phase::Moved, 75, 50);
    touch(Phase::Ended, 75, 50);
    EXPECT_TRUE(toggle->isOn()) << "dragged past the middle";
    EXPECT_TRUE(toggle->hasMoved());
    toggle->setOn(true);
    // One event for the tap and one for the drag; setOn(true) on a switch already on adds none.
    EXPECT_EQ(heard, (std::vector<int>{Control::VALUE_CHANGED, Control::VALUE_CHANGED})) << "no change, no event";

    auto* stepper = placed(cc::ControlStepper::create(blank(40, 30), blank(40, 30)), 300, 100);
    touch(Phase::Began, 310, 100); // the plus half
    touch(Phase::Ended, 310, 100);
    EXPECT_EQ(stepper->getValue(), 1.0);
    touch(Phase::Began, 310, 100);
    for (int i = 0; i < 39; ++i) director->mainLoop(1.0f / 60); // held about 0.66 s: repeats at 0.5 and 0.6 s
    EXPECT_TRUE(stepper->isAutorepeating());
    touch(Phase::Ended, 310, 100);
    // From 1, the two repeats lead to 3: a hold that has repeated adds no further step for the
    // press or the release, as the tap did.
    EXPECT_EQ(stepper->getValue(), 3.0);
    stepper->setWraps(true);
    stepper->setValue(101);
    // Wrapping lands on the minimum itself and does not carry the excess over: 101 gives 0, not 1.
    EXPECT_EQ(stepper->getValue(), 0.0) << "wraps past the maximum";

    // Made with new and never added to a scene, so the test owns it and the release at the end
    // balances this. Its touch steps are called directly, with points in its own space.
    auto* knob = new cc::ControlPotentiometer();
    ASSERT_TRUE(knob->initWithTrackSprite_ProgressTimer_ThumbSprite(blank(100, 100), cc::ProgressTimer::create(blank(100, 100)),
                                                                    blank(10, 10)));
    // The centre is (50, 50), so the drag goes from straight above it to straight right of it: 90
    // of 360 degrees, 0.25 of the range from 0 to 1 and 25 percent on the timer.
    knob->potentiometerBegan(cc::Vec2(50, 100));
    knob->potentiometerMoved(cc::Vec2(100, 50)); // a quarter turn clockwise
    EXPECT_NEAR(knob->getValue(), 0.25f, 1e-5);
    EXPECT_NEAR(knob->getProgressTimer()->getPercentage(), 25.0f, 1e-3);
    EXPECT_NEAR(knob->angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
                    cc::Vec2(0, 0), cc::Vec2(1, 0), cc::Vec2(0, 0), cc::Vec2(0, 1)), 90.0f, 1e-4);
    knob->release();
}

TEST_F(Controls, ColourPickerTakesItsPickers) {
    auto* picker = placed(cc::ControlColourPicker::create(), 240, 160);
    listen(picker);
    EXPECT_EQ(picker->getColor(), cc::Color3B(255, 0, 0));
    // The hue strip stands right of the 150-wide square; its middle is hue 180 (cyan).
    const cc::Vec2 strip = picker->getHuePicker()->convertToWorldSpace(cc::Vec2(10, 75));
    touch(Phase::Began, strip.x, strip.y);
    touch(Phase::Ended, strip.x, strip.y);
    EXPECT_NEAR(picker->getHuePicker()->getHue(), 180.0f, 0.5f);
    EXPECT_EQ(picker->getColor(), cc::Color3B(0, 255, 255));
    // In the 150-wide square, 75 / 150 is the saturation and 120 / 150 the brightness. At hue 180,
    // red is 0.8 * (1 - 0.5) * 255 = 102, while green and blue are 0.8 * 255 = 204.
    const cc::Vec2 square = picker->getcolourPicker()->convertToWorldSpace(cc::Vec2(75, 120));
    touch(Phase::Began, square.x, square.y);
    touch(Phase::Ended, square.x, square.y);
    EXPECT_EQ(picker->getColor(), cc::Color3B(102, 204, 204)); // saturation 0.5, brightness 0.8
    // One event for each press and release together: lifting the finger where it went down reports
    // nothing more.
    EXPECT_EQ(heard, (std::vector<int>{Control::VALUE_CHANGED, Control::VALUE_CHANGED}));
    // Setting a colour works backwards to the pickers: pure blue puts the hue at 240 degrees.
    picker->setColor(cc::Color3B(0, 0, 255));
    EXPECT_NEAR(picker->getHuePicker()->getHue(), 240.0f, 1e-3);
}

} // namespace
