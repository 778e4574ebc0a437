// Controls: layers that follow touches through their states and report control events
// (a bit mask) to their script handlers and to the controls that contain them.
#pragma once
#include "engine/nodes/Layer.h"
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cc {

class Label;
class ProgressTimer;
class Sprite;
class SpriteFrame;
class Touch;
class EventListenerTouchOneByOne;
namespace ui {
class Scale9Sprite;
}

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
    // The control's state; the ForState rows key their values by it.
    enum State { NORMAL = 1 << 0, HIGH_LIGHTED = 1 << 1, DISABLED = 1 << 2, SELECTED = 1 << 3 };
    // A containing control's hook: called with the sender and the mask after the scripts heard it.
    using EventHook = std::function<void(Control* sender, int events)>;

    static Control* create();
    Control();
    ~Control() override;
    bool init() override;

    // Reports the events to the script engine and then to the hooks whose mask they meet.
    virtual void sendActionsForControlEvents(int controlEvents);
    // Hooks are keyed by their owner, who removes them before it goes.
    void addEventHook(const void* owner, int mask, EventHook hook) { _hooks.push_back({owner, mask, std::move(hook)}); }
    void removeEventHooks(const void* owner);

    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    virtual void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    virtual void setHighlighted(bool highlighted);
    bool isHighlighted() const { return _highlighted; }
    // NORMAL, HIGH_LIGHTED, DISABLED or SELECTED, in that order of precedence reversed.
    int getState() const;
    // Lays the control out for its state again.
    virtual void needsLayout() {}
    // False when the control or any of its ancestors is hidden.
    bool hasVisibleParents() const;
    // Whether the touch lies within the control's bounding box (in its parent's space).
    virtual bool isTouchInside(Touch* touch) const;
    // The touch in the control's own space.
    Vec2 getTouchLocation(Touch* touch) const;

    // The touch listener calls these; a control claims a touch only when it is enabled and
    // shown and the touch starts inside it.
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    // Whether a touch may start on this control.
    bool acceptsTouch(Touch* touch) const;
    // Touch handling of the control kind, run while the control is kept alive.
    virtual bool touchBegan(Touch*) { return false; }
    virtual void touchMoved(Touch*) {}
    virtual void touchEnded(Touch*) {}
    virtual void touchCancelled(Touch*) {}

    bool _enabled = true, _selected = false, _highlighted = false;

private:
    struct Hook {
        const void* owner;
        int mask;
        EventHook call;
    };
    std::vector<Hook> _hooks;
    EventListenerTouchOneByOne* _touchListener = nullptr;
};

// A button: a title label and a nine-slice background per state, pushed by a touch.
class ControlButton : public Control {
public:
    static ControlButton* create();
    static ControlButton* create(ui::Scale9Sprite* sprite);
    static ControlButton* create(Node* label, ui::Scale9Sprite* background);
    static ControlButton* create(Node* label, ui::Scale9Sprite* background, bool adjustBackGroundSize);
    static ControlButton* create(const std::string& title, const std::string& fontName, float fontSize);
    ControlButton() = default;
    ~ControlButton() override;
    bool init() override;
    bool initWithLabelAndBackgroundSprite(Node* label, ui::Scale9Sprite* background, bool adjustBackGroundSize);
    bool initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName, float fontSize);
    bool initWithBackgroundSprite(ui::Scale9Sprite* sprite);

    bool isPushed() const { return _isPushed; }
    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void needsLayout() override;

    // The values of a state fall back to those of NORMAL when the state has none.
    std::string getTitleForState(int state) const;
    void setTitleForState(const std::string& title, int state);
    Color3B getTitleColorForState(int state) const;
    void setTitleColorForState(const Color3B& color, int state);
    Node* getTitleLabelForState(int state) const;
    void setTitleLabelForState(Node* label, int state);
    std::string getTitleTTFForState(int state) const;
    void setTitleTTFForState(const std::string& fontName, int state);
    float getTitleTTFSizeForState(int state) const;
    void setTitleTTFSizeForState(float size, int state);
    std::string getTitleBMFontForState(int state) const;
    void setTitleBMFontForState(const std::string& fntFile, int state);
    ui::Scale9Sprite* getBackgroundSpriteForState(int state) const;
    void setBackgroundSpriteForState(ui::Scale9Sprite* sprite, int state);
    void setBackgroundSpriteFrameForState(SpriteFrame* frame, int state);

    std::string getCurrentTitle() const { return getTitleForState(getState()); }
    Color3B getCurrentTitleColor() const { return getTitleColorForState(getState()); }
    Node* getTitleLabel() const { return _titleLabel; }
    void setTitleLabel(Node* label);
    ui::Scale9Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    void setBackgroundSprite(ui::Scale9Sprite* sprite);

    void setAdjustBackgroundImage(bool adjust);
    bool doesAdjustBackgroundImage() const { return _adjustBackgroundImage; }
    void setPreferredSize(const Size& size);
    const Size& getPreferredSize() const { return _preferredSize; }
    void setZoomOnTouchDown(bool zoom) { _zoomOnTouchDown = zoom; }
    bool getZoomOnTouchDown() const { return _zoomOnTouchDown; }
    void setScaleRatio(float ratio) { _scaleRatio = ratio; }
    float getScaleRatio() const { return _scaleRatio; }
    void setLabelAnchorPoint(const Vec2& anchor);
    const Vec2& getLabelAnchorPoint() const { return _labelAnchorPoint; }
    // Horizontal and vertical margins around the title when the background adjusts to it.
    void setMargins(int marginH, int marginV);
    int getHorizontalOrigin() const { return _marginH; }
    int getVerticalMargin() const { return _marginV; }

protected:
    bool touchBegan(Touch* touch) override;
    void touchMoved(Touch* touch) override;
    void touchEnded(Touch* touch) override;
    void touchCancelled(Touch* touch) override;

private:
    template <class T>
    static T valueFor(const std::map<int, T>& values, int state, T fallback);
    // Gives the title the font of the state: its bitmap font, TTF file or system font.
    void applyTitleFont(Label* text, int state) const;

    bool _isPushed = false, _adjustBackgroundImage = true, _zoomOnTouchDown = true;
    float _scaleRatio = 1.1f;
    Size _preferredSize;
    Vec2 _labelAnchorPoint = Vec2(0.5f, 0.5f);
    int _marginH = 24, _marginV = 12;
    Node* _titleLabel = nullptr;              // child shown, one of the labels below
    ui::Scale9Sprite* _backgroundSprite = nullptr; // child shown, one of the backgrounds below
    std::map<int, std::string> _titles, _ttfNames, _bmFonts;
    std::map<int, float> _ttfSizes;
    std::map<int, Color3B> _titleColors;
    std::map<int, Node*> _titleLabels;                  // retained
    std::map<int, ui::Scale9Sprite*> _backgroundSprites; // retained
};

// A horizontal slider: its value follows the thumb between the minimum and maximum, kept
// within the allowed range.
class ControlSlider : public Control {
public:
    static ControlSlider* create(Sprite* background, Sprite* progress, Sprite* thumb);
    static ControlSlider* create(Sprite* background, Sprite* progress, Sprite* thumb, Sprite* selectedThumb);
    static ControlSlider* create(const char* backgroundFile, const char* progressFile, const char* thumbFile);
    static ControlSlider* create(const char* backgroundFile, const char* progressFile, const char* thumbFile,
                                 const char* selectedThumbFile);
    ControlSlider() = default;
    ~ControlSlider() override;
    bool initWithSprites(Sprite* background, Sprite* progress, Sprite* thumb);
    bool initWithSprites(Sprite* background, Sprite* progress, Sprite* thumb, Sprite* selectedThumb);

    // Clamps to [minimum, maximum]; a change reports VALUE_CHANGED.
    void setValue(float value);
    float getValue() const { return _value; }
    void setMinimumValue(float value);
    float getMinimumValue() const { return _minimumValue; }
    void setMaximumValue(float value);
    float getMaximumValue() const { return _maximumValue; }
    void setMinimumAllowedValue(float value) { _minimumAllowedValue = value; }
    float getMinimumAllowedValue() const { return _minimumAllowedValue; }
    void setMaximumAllowedValue(float value) { _maximumAllowedValue = value; }
    float getMaximumAllowedValue() const { return _maximumAllowedValue; }
    void setEnabled(bool enabled) override;
    void needsLayout() override;
    // The touch in the slider's space, its x held within the track.
    Vec2 locationFromTouch(Touch* touch) const;

    Sprite* getBackgroundSprite() const { return _background; }
    void setBackgroundSprite(Sprite* sprite);
    Sprite* getProgressSprite() const { return _progress; }
    void setProgressSprite(Sprite* sprite);
    Sprite* getThumbSprite() const { return _thumb; }
    void setThumbSprite(Sprite* sprite);
    Sprite* getSelectedThumbSprite() const { return _selectedThumb; }
    void setSelectedThumbSprite(Sprite* sprite);

protected:
    bool touchBegan(Touch* touch) override;
    void touchMoved(Touch* touch) override;
    void touchEnded(Touch* touch) override;

private:
    float valueForLocation(const Vec2& location) const;
    void replaceSprite(Sprite*& slot, Sprite* sprite, int z);
    float _value = 0, _minimumValue = 0, _maximumValue = 1;
    float _minimumAllowedValue = 0, _maximumAllowedValue = 1;
    Sprite *_background = nullptr, *_progress = nullptr, *_thumb = nullptr, *_selectedThumb = nullptr;
    Rect _progressRect; // the progress sprite's whole texture rect
};

// A minus and a plus part that step a value; held down, a part repeats its step.
class ControlStepper : public Control {
public:
    static ControlStepper* create(Sprite* minusSprite, Sprite* plusSprite);
    ControlStepper() = default;
    ~ControlStepper() override;
    bool initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite);

    void setValue(double value) { setValueWithSendingEvent(value, true); }
    // Out of range values wrap round when wrapping, otherwise they stop at the bound.
    void setValueWithSendingEvent(double value, bool send);
    double getValue() const { return _value; }
    void setMinimumValue(double value);
    void setMaximumValue(double value);
    void setStepValue(double value);
    void setWraps(bool wraps);
    bool isContinuous() const { return _continuous; }
    void startAutorepeat();
    void stopAutorepeat();
    bool isAutorepeating() const { return _autorepeating; }
    void updateLayoutUsingTouchLocation(const Vec2& location);
    void update(float delta) override;

    Sprite* getMinusSprite() const { return _minusSprite; }
    void setMinusSprite(Sprite* sprite);
    Sprite* getPlusSprite() const { return _plusSprite; }
    void setPlusSprite(Sprite* sprite);
    Label* getMinusLabel() const { return _minusLabel; }
    void setMinusLabel(Label* label);
    Label* getPlusLabel() const { return _plusLabel; }
    void setPlusLabel(Label* label);

protected:
    bool touchBegan(Touch* touch) override;
    void touchMoved(Touch* touch) override;
    void touchEnded(Touch* touch) override;
    void touchCancelled(Touch* touch) override;

private:
    enum class Part { None, Minus, Plus };
    void layoutParts();
    void resetParts();
    double _value = 0, _minimumValue = 0, _maximumValue = 100, _stepValue = 1;
    bool _wraps = false, _continuous = true, _autorepeating = false;
    float _heldFor = 0;
    int _repeats = 0;
    Part _touchedPart = Part::None;
    Sprite *_minusSprite = nullptr, *_plusSprite = nullptr;
    Label *_minusLabel = nullptr, *_plusLabel = nullptr;
};

// An on/off switch: a tap toggles it, a drag moves the thumb and releases on the nearer side.
class ControlSwitch : public Control {
public:
    static ControlSwitch* create(Sprite* mask, Sprite* onSprite, Sprite* offSprite, Sprite* thumb);
    static ControlSwitch* create(Sprite* mask, Sprite* onSprite, Sprite* offSprite, Sprite* thumb, Label* onLabel,
                                 Label* offLabel);
    ControlSwitch() = default;
    ~ControlSwitch() override;
    bool initWithMaskSprite(Sprite* mask, Sprite* onSprite, Sprite* offSprite, Sprite* thumb);
    bool initWithMaskSprite(Sprite* mask, Sprite* onSprite, Sprite* offSprite, Sprite* thumb, Label* onLabel,
                            Label* offLabel);
    // A change reports VALUE_CHANGED at once; the animated form then slides the thumb over
    // the frames that follow (a whole track in 0.2 s), the other one puts it there.
    void setOn(bool isOn) { setOn(isOn, false); }
    void setOn(bool isOn, bool animated);
    bool isOn() const { return _on; }
    bool hasMoved() const { return _moved; }
    void setEnabled(bool enabled) override;
    Vec2 locationFromTouch(Touch* touch) const;
    // Where the thumb stands, from 0 (off) to the track's width (on). The thumb's centre
    // goes from half its width to the track's width less that; the on part ends at the
    // centre and the off part starts there, both cut to the mask's width, each label
    // centred on the uncovered rest of its part.
    float getThumbPosition() const { return _thumbX; }
    bool isSliding() const { return _sliding; }
    void update(float delta) override;

protected:
    bool touchBegan(Touch* touch) override;
    void touchMoved(Touch* touch) override;
    void touchEnded(Touch* touch) override;
    void touchCancelled(Touch* touch) override;

private:
    void settle(Touch* touch);
    void layoutParts();
    // Draws the on and off parts through the mask's alpha into the window's image; false
    // when an image cannot be read that way.
    bool composeWindow(float thumbCentre);
    void stopSliding();
    bool _on = true, _moved = false, _sliding = false;
    Sprite *_mask = nullptr, *_onSprite = nullptr, *_offSprite = nullptr, *_thumb = nullptr; // held in _parts
    Label *_onLabel = nullptr, *_offLabel = nullptr;
    Sprite* _window = nullptr; // retained: the parts as the mask shows them
    Rect _onRect, _offRect; // the on and off parts' whole texture rects
    float _thumbX = 0, _grabOffset = 0;
    std::vector<Node*> _parts; // retained: mask, on, off, thumb, labels
};

// A round knob: dragging round its centre turns the value between minimum and maximum.
class ControlPotentiometer : public Control {
public:
    static ControlPotentiometer* create(const char* trackFile, const char* progressFile, const char* thumbFile);
    ControlPotentiometer() = default;
    ~ControlPotentiometer() override;
    bool initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* track, ProgressTimer* progress, Sprite* thumb);

    void setValue(float value);
    float getValue() const { return _value; }
    void setMinimumValue(float value);
    float getMinimumValue() const { return _minimumValue; }
    void setMaximumValue(float value);
    float getMaximumValue() const { return _maximumValue; }
    void setEnabled(bool enabled) override;
    bool isTouchInside(Touch* touch) const override;

    // Signed angle in degrees from the line p1->p2 to the line p3->p4.
    float angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(const Vec2& beginLineA,
                                                                            const Vec2& endLineA,
                                                                            const Vec2& beginLineB,
                                                                            const Vec2& endLineB);
    float distanceBetweenPointAndPoint(const Vec2& p1, const Vec2& p2);
    void potentiometerBegan(const Vec2& location);
    void potentiometerMoved(const Vec2& location);
    void potentiometerEnded(const Vec2& location);
    void setPreviousLocation(const Vec2& location) { _previousLocation = location; }
    const Vec2& getPreviousLocation() const { return _previousLocation; }

    Sprite* getThumbSprite() const { return _thumb; }
    void setThumbSprite(Sprite* sprite);
    ProgressTimer* getProgressTimer() const { return _progressTimer; }
    void setProgressTimer(ProgressTimer* timer);

protected:
    bool touchBegan(Touch* touch) override;
    void touchMoved(Touch* touch) override;
    void touchEnded(Touch* touch) override;

private:
    Vec2 center() const;
    // Where the value stands in the range, 0 to 100.
    float percentDone() const;
    float _value = 0, _minimumValue = 0, _maximumValue = 1;
    Vec2 _previousLocation;
    Sprite* _thumb = nullptr;
    ProgressTimer* _progressTimer = nullptr;
};

// A vertical hue strip: the touch's height on it picks the hue (0 to 360 degrees).
class ControlHuePicker : public Control {
public:
    static ControlHuePicker* create(Node* target, Vec2 pos);
    ControlHuePicker() = default;
    ~ControlHuePicker() override;
    bool initWithTargetAndPos(Node* target, Vec2 pos);

    void setHue(float hue);
    float getHue() const { return _hue; }
    void setHuePercentage(float percentage);
    float getHuePercentage() const { return _huePercentage; }
    const Vec2& getStartPos() const { return _startPos; }
    void setEnabled(bool enabled) override;
    Sprite* getBackground() const { return _background; }
    void setBackground(Sprite* sprite);
    Sprite* getSlider() const { return _slider; }
    void setSlider(Sprite* sprite);

protected:
    bool touchBegan(Touch* touch) override;
    void touchMoved(Touch* touch) override;

private:
    void pick(Touch* touch);
    float _hue = 0, _huePercentage = 0;
    Vec2 _startPos;
    Sprite *_background = nullptr, *_slider = nullptr;
};

// A square of saturation (across) and brightness (up) for the colour picker's hue.
class ControlSaturationBrightnessPicker : public Control {
public:
    static ControlSaturationBrightnessPicker* create(Node* target, Vec2 pos);
    ControlSaturationBrightnessPicker() = default;
    ~ControlSaturationBrightnessPicker() override;
    bool initWithTargetAndPos(Node* target, Vec2 pos);

    float getSaturation() const { return _saturation; }
    float getBrightness() const { return _brightness; }
    // Moves the dragger to a saturation and brightness without reporting an event.
    void updateWithSaturationBrightness(float saturation, float brightness);
    // Computes the square's image for the hue: saturation grows to the right, brightness upwards.
    void updateWithHue(float hue);
    const Vec2& getStartPos() const { return _startPos; }
    void setEnabled(bool enabled) override;
    Sprite* getBackground() const { return _background; }
    Sprite* getOverlay() const { return _overlay; }
    Sprite* getShadow() const { return _shadow; }
    Sprite* getSlider() const { return _slider; }

protected:
    bool touchBegan(Touch* touch) override;
    void touchMoved(Touch* touch) override;

private:
    void pick(Touch* touch);
    float _saturation = 0, _brightness = 0;
    float _imageHue = 0;     // the hue the square's image was computed for
    bool _hasImage = false;
    Vec2 _startPos;
    Sprite *_background = nullptr, *_overlay = nullptr, *_shadow = nullptr, *_slider = nullptr;
};

// A hue strip and a saturation/brightness square; the node's colour is the colour picked.
class ControlColourPicker : public Control {
public:
    static ControlColourPicker* create();
    ControlColourPicker() = default;
    ~ControlColourPicker() override;
    bool init() override;

    // Sets the colour picked (and the pickers with it).
    void setColor(const Color3B& color) override;
    void setEnabled(bool enabled) override;
    // The pickers report through these; each takes the picker's value and reports VALUE_CHANGED.
    void hueSliderValueChanged(Ref* sender, int controlEvent);
    void colourSliderValueChanged(Ref* sender, int controlEvent);

    ControlHuePicker* getHuePicker() const { return _huePicker; }
    void setHuePicker(ControlHuePicker* picker);
    ControlSaturationBrightnessPicker* getcolourPicker() const { return _colourPicker; }
    void setcolourPicker(ControlSaturationBrightnessPicker* picker);
    Sprite* getBackground() const { return _background; }
    void setBackground(Sprite* sprite);

private:
    void showColor();
    float _hue = 0, _saturation = 0, _brightness = 0;
    ControlHuePicker* _huePicker = nullptr;                       // retained
    ControlSaturationBrightnessPicker* _colourPicker = nullptr;  // retained
    Sprite* _background = nullptr;                               // retained
};

} // namespace cc
