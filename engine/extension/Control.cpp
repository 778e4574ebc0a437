// Controls: touch handling through the states, values, and control events delivered to
// the script engine and to containing controls.
#include "engine/extension/Control.h"
#include "engine/scene/Director.h"
#include "engine/scene/Events.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/text/Label.h"
#include "engine/base/Log.h"
#include "engine/ui/UIScale9Sprite.h"
#include "engine/base/ScriptEngine.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Sprites.h"
#include "engine/scene/Touch.h"
#include "engine/base/internal/Making.h"
#include "engine/render/Texture2D.h"
#include "engine/nodes/ProgressTimer.h"
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

namespace cc {

using making::autoreleasedIf;

namespace {

// Keeps an object alive for a scope: a script handler may drop the last other reference.
class Kept {
public:
    // The pointer must not be null: it is dereferenced here and again in the destructor. The
    // retain here is paired with the one release at the end of the scope.
    explicit Kept(Ref* ref) : _ref(ref) { _ref->retain(); }
    ~Kept() { _ref->release(); }
    // A copy would release the object a second time without a retain of its own, so copying is
    // ruled out.
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

private:
    Ref* _ref;
};

// Puts `next` in a retained slot and in place of the earlier node as a child of `owner`.
template <class T>
void replaceChild(Node* owner, T*& slot, T* next, int z) {
    // Layout code calls this over and over with the node already in place. Without this return
    // that node would be removed with cleanup and added again on each layout.
    if (slot == next) return;
    // Retained before the earlier node goes: if that node held the last reference to `next`, the
    // release below would destroy it.
    if (next) next->retain();
    if (slot) {
        // The earlier node may have been moved to another parent meanwhile; then just the slot's
        // reference is given up and the node stays where it is.
        if (slot->getParent() == owner) owner->removeChild(slot, true);
        slot->release();
    }
    slot = next;
    // A node that already has a parent is kept in the slot but not moved under `owner`. One that
    // is added is held twice, by the slot and as a child, and both references have to go before it
    // is freed.
    if (next && !next->getParent()) owner->addChild(next, z);
}

template <class T>
void dropChild(Node* owner, T*& slot) {
    replaceChild<T>(owner, slot, nullptr, 0);
}

// With the limits the wrong way round the result is `lo`. A NaN also ends as `lo`, because both
// comparisons with it fail: min hands the NaN on and max then keeps its first argument.
float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

Vec2 centreOf(const Size& size) { return Vec2(size.width / 2, size.height / 2); }

// A texture of straight-alpha pixels computed one by one; `pixel` takes (x, y) counted
// from the bottom-left corner, as the picker's own points are.
Texture2D* computedTexture(int width, int height, const std::function<Color4B(int, int)>& pixel) {
    // Four bytes a pixel; the cast comes first so that the product is worked out in size_t and not
    // in int.
    std::vector<unsigned char> data(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // The callback counts y from the bottom while the buffer starts at the top, so for a
        // height of 150 the row y = 0 is written to buffer row 149 and y = 149 to row 0.
        unsigned char* row = &data[static_cast<size_t>(height - 1 - y) * width * 4]; // rows run from the top
        for (int x = 0; x < width; ++x) {
            const Color4B c = pixel(x, y);
            row[x * 4] = c.r, row[x * 4 + 1] = c.g, row[x * 4 + 2] = c.b, row[x * 4 + 3] = c.a;
        }
    }
    auto* texture = Texture2D::create();
    // The content size given equals the pixel size, so a point of a computed image is one of its
    // pixels.
    texture->initWithData(data.data(), static_cast<ssize_t>(data.size()), Texture2D::PixelFormat::RGBA8888, width,
                          height, Size(static_cast<float>(width), static_cast<float>(height)));
    return texture;
}

Sprite* computedSprite(int width, int height, const std::function<Color4B(int, int)>& pixel) {
    return Sprite::createWithTexture(computedTexture(width, height, pixel));
}

// The sprite logs an image it cannot load.
Sprite* spriteFromFile(const char* file) { return Sprite::create(file ? file : ""); }

} // namespace

// ---- Control ---------------------------------------------------------------------------

Control* Control::create() { return making::created<Control>(); }

Control::Control() = default;

// The listener is taken off the dispatcher before its reference is dropped, so that no touch is
// routed to a control that is gone.
Control::~Control() {
    if (_touchListener) {
        getEventDispatcher()->removeEventListener(_touchListener);
        making::dropRef(_touchListener);
    }
}

// Derived classes call this at the start of their own init, which may run more than once: the
// states are reset each time, but the listener is added just once. No layout happens here; the
// derived init does it when its parts are in place.
bool Control::init() {
    Layer::init();
    _enabled = true;
    _selected = _highlighted = false;
    if (!_touchListener) _touchListener = addSwallowingTouchListener();
    return true;
}

void Control::sendActionsForControlEvents(int controlEvents) {
    // A handler may drop the control; keep it for the whole delivery.
    Kept kept(this);
    // The script engine hears of the event before the C++ hooks do.
    ScriptEngineManager::sendScriptEvent(ControlEvent{static_cast<Ref*>(this), controlEvents});
    // Delivery works on a copy, since a hook may add or remove hooks and so invalidate an iterator
    // into _hooks. Such changes take effect from the next event on.
    const std::vector<Hook> hooks(_hooks);
    // The mask and the events are bit sets; one shared bit is enough for a call. A hook for
    // VALUE_CHANGED thus stays silent on TOUCH_DOWN.
    for (const Hook& hook : hooks)
        if (hook.mask & controlEvents) hook.call(this, controlEvents);
}

// The owner is compared as an address and not dereferenced. Whoever adds a hook that captures its
// own pointer has to call this before it goes away, as ControlColourPicker does.
void Control::removeEventHooks(const void* owner) {
    _hooks.erase(std::remove_if(_hooks.begin(), _hooks.end(), [owner](const Hook& h) { return h.owner == owner; }),
                 _hooks.end());
}

void Control::setEnabled(bool enabled) {
    _enabled = enabled;
    needsLayout();
}

void Control::setSelected(bool selected) {
    _selected = selected;
    needsLayout();
}

void Control::setHighlighted(bool highlighted) {
    _highlighted = highlighted;
    needsLayout();
}

// The order of the tests is the priority. A control that is selected and highlighted reports
// SELECTED, and once disabled it reports DISABLED; the other flags are kept and count again when
// it is enabled.
int Control::getState() const {
    if (!_enabled) return DISABLED;
    if (_selected) return SELECTED;
    if (_highlighted) return HIGH_LIGHTED;
    return NORMAL;
}

// Looks at the ancestors alone; acceptsTouch tests the control's own visibility separately. A
// control without a parent passes.
bool Control::hasVisibleParents() const {
    for (const Node* n = getParent(); n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

// The bounding box is in the parent's coordinates, so the touch is converted to those and not to
// the control's own space. Without a parent the world location is used as it is.
bool Control::isTouchInside(Touch* touch) const {
    Vec2 location = touch->getLocation();
    if (getParent()) location = getParent()->convertToNodeSpace(location);
    return getBoundingBox().containsPoint(location);
}

// The result is in the control's own space, with the origin at its bottom-left corner, so it can
// be compared with the content size whatever the control's position, scale or rotation.
Vec2 Control::getTouchLocation(Touch* touch) const { return convertToNodeSpace(touch->getLocation()); }

// The gate that each touchBegan below passes first. A false answer there leaves the touch
// unclaimed, so the moved and ended handlers are not reached for it.
bool Control::acceptsTouch(Touch* touch) const {
    return touch && _enabled && isVisible() && hasVisibleParents() && isTouchInside(touch);
}

// Handling a touch can send events whose handlers drop the control, while the code after the event
// still uses members: ControlStepper::touchEnded writes _touchedPart after its setValue. The four
// entry points therefore hold a reference until the handling is done.
bool Control::onTouchBegan(Touch* touch, Event*) {
    Kept kept(this);
    return touchBegan(touch);
}

void Control::onTouchMoved(Touch* touch, Event*) {
    Kept kept(this);
    touchMoved(touch);
}

void Control::onTouchEnded(Touch* touch, Event*) {
    Kept kept(this);
    touchEnded(touch);
}

void Control::onTouchCancelled(Touch* touch, Event*) {
    Kept kept(this);
    touchCancelled(touch);
}

// ---- ControlButton ---------------------------------------------------------------------

ControlButton* ControlButton::create() { return making::created<ControlButton>(); }

ControlButton* ControlButton::create(ui::Scale9Sprite* sprite) {
    auto* b = new ControlButton();
    return autoreleasedIf(b, b->initWithBackgroundSprite(sprite));
}

ControlButton* ControlButton::create(Node* label, ui::Scale9Sprite* background) {
    return create(label, background, true);
}

ControlButton* ControlButton::create(Node* label, ui::Scale9Sprite* background, bool adjustBackGroundSize) {
    auto* b = new ControlButton();
    return autoreleasedIf(b, b->initWithLabelAndBackgroundSprite(label, background, adjustBackGroundSize));
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize) {
    auto* b = new ControlButton();
    return autoreleasedIf(b, b->initWithTitleAndFontNameAndFontSize(title, fontName, fontSize));
}

// The maps hold one reference for each entry, and the two slots on show hold another that
// replaceChild took. A label that is both stored and shown is thus released twice here, matching
// its two retains.
ControlButton::~ControlButton() {
    for (auto& entry : _titleLabels) entry.second->release();
    for (auto& entry : _backgroundSprites) entry.second->release();
    if (_titleLabel) _titleLabel->release();
    if (_backgroundSprite) _backgroundSprite->release();
}

// The default button has an empty title of size 12 and a blank background that grows with the
// title.
bool ControlButton::init() {
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont("", "", 12), ui::Scale9Sprite::create(), true);
}

// Both nodes are required; a null one is logged and fails the init before anything is changed. The
// label may be any node, but text and font are read from a Label alone.
bool ControlButton::initWithLabelAndBackgroundSprite(Node* label, ui::Scale9Sprite* background,
                                                     bool adjustBackGroundSize) {
    if (!label || !background) {
        log("ControlButton: a button needs a title label and a background sprite");
        return false;
    }
    Control::init();
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _adjustBackgroundImage = adjustBackGroundSize;
    _isPushed = false;
    // Text, font and colour have to be recorded before setTitleLabelForState below. That call lays
    // the button out at once, and needsLayout writes the stored title and colour to the label:
    // with nothing stored yet, it would blank the text and turn it white.
    if (auto* text = dynamic_cast<Label*>(label)) {
        // The label's own font is the normal state's.
        _titles[NORMAL] = text->getString();
        if (text->getKind() == Label::Kind::SYSTEM) {
            _ttfNames[NORMAL] = text->getSystemFontName();
            _ttfSizes[NORMAL] = text->getSystemFontSize();
        } else if (text->getKind() == Label::Kind::TTF) {
            _ttfNames[NORMAL] = text->getTTFConfig().fontFilePath;
            _ttfSizes[NORMAL] = text->getTTFConfig().fontSize;
        } else if (text->getKind() == Label::Kind::BMFONT) {
            // No entry is made in _ttfNames for a bitmap font, so applyTitleFont finds no name to
            // turn the label into another kind.
            _bmFonts[NORMAL] = text->getBMFontFilePath();
        }
    }
    _titleColors[NORMAL] = label->getColor();
    setTitleLabelForState(label, NORMAL);
    setBackgroundSpriteForState(background, NORMAL);
    needsLayout();
    return true;
}

bool ControlButton::initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                        float fontSize) {
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont(title, fontName, fontSize),
                                            ui::Scale9Sprite::create(), true);
}

bool ControlButton::initWithBackgroundSprite(ui::Scale9Sprite* sprite) {
    // Without adjusting, the button takes the sprite's own size unless a preferred size is set or
    // the title is larger. The empty label serves to record size 30 as the normal state's, for
    // titles set later.
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont("", "", 30), sprite, false);
}

// Looks up the state's own entry, then the normal state's, then uses the fallback. An entry that
// is stored but empty counts as found: after setTitleForState("", SELECTED) the selected button
// shows no text and does not borrow the normal title.
template <class T>
T ControlButton::valueFor(const std::map<int, T>& values, int state, T fallback) {
    auto it = values.find(state);
    if (it != values.end()) return it->second;
    it = values.find(NORMAL);
    return it != values.end() ? it->second : fallback;
}

std::string ControlButton::getTitleForState(int state) const { return valueFor(_titles, state, std::string()); }
Color3B ControlButton::getTitleColorForState(int state) const {
    return valueFor(_titleColors, state, Color3B(255, 255, 255));
}
Node* ControlButton::getTitleLabelForState(int state) const {
    return valueFor(_titleLabels, state, static_cast<Node*>(nullptr));
}
std::string ControlButton::getTitleTTFForState(int state) const { return valueFor(_ttfNames, state, std::string()); }
// Zero stands for "no size given"; applyTitleFont then leaves the label's size alone.
float ControlButton::getTitleTTFSizeForState(int state) const { return valueFor(_ttfSizes, state, 0.0f); }
std::string ControlButton::getTitleBMFontForState(int state) const {
    return valueFor(_bmFonts, state, std::string());
}
ui::Scale9Sprite* ControlButton::getBackgroundSpriteForState(int state) const {
    return valueFor(_backgroundSprites, state, static_cast<ui::Scale9Sprite*>(nullptr));
}

void ControlButton::setTitleForState(const std::string& title, int state) {
    _titles[state] = title;
    if (getState() == state) needsLayout();
}

void ControlButton::setTitleColorForState(const Color3B& color, int state) {
    _titleColors[state] = color;
    if (getState() == state) needsLayout();
}

// The map keeps a reference of its own to each label. If the label being replaced is on show, it
// lives on through the reference in _titleLabel until needsLayout swaps it out.
void ControlButton::setTitleLabelForState(Node* label, int state) {
    Node*& slot = _titleLabels[state];
    // Retaining before releasing keeps a label alive that is set again for the same state.
    if (label) label->retain();
    if (slot) slot->release();
    slot = label;
    // The lookup above may have created a null entry. It must not stay, because valueFor would
    // find it and return null where the state should fall back to the normal label.
    if (!label) _titleLabels.erase(state);
    needsLayout();
}

void ControlButton::setTitleTTFForState(const std::string& fontName, int state) {
    _ttfNames[state] = fontName;
    needsLayout();
}

void ControlButton::setTitleTTFSizeForState(float size, int state) {
    _ttfSizes[state] = size;
    needsLayout();
}

void ControlButton::setTitleBMFontForState(const std::string& fntFile, int state) {
    _bmFonts[state] = fntFile;
    // The label found may be the normal state's, shared through the fallback. The layout that
    // follows sets it back to the font of the state on show, if one is stored for that.
    if (auto* label = dynamic_cast<Label*>(getTitleLabelForState(state))) label->setBMFontFilePath(fntFile);
    needsLayout();
}

// Ownership works as in setTitleLabelForState: the map retains the sprite, and null erases the
// entry so that the state falls back to the normal background.
void ControlButton::setBackgroundSpriteForState(ui::Scale9Sprite* sprite, int state) {
    ui::Scale9Sprite*& slot = _backgroundSprites[state];
    if (sprite) sprite->retain();
    if (slot) slot->release();
    slot = sprite;
    if (!sprite) _backgroundSprites.erase(state);
    needsLayout();
}

void ControlButton::setBackgroundSpriteFrameForState(SpriteFrame* frame, int state) {
    // A null frame leaves the state's background as it is; to clear it, pass null to
    // setBackgroundSpriteForState.
    if (!frame) return;
    auto* sprite = ui::Scale9Sprite::create();
    sprite->setSpriteFrame(frame);
    setBackgroundSpriteForState(sprite, state);
}

// Stores the label under the state the button is in at the moment. Called while the button is
// pressed, it sets the highlighted label and not the normal one.
void ControlButton::setTitleLabel(Node* label) { setTitleLabelForState(label, getState()); }

void ControlButton::setBackgroundSprite(ui::Scale9Sprite* sprite) { setBackgroundSpriteForState(sprite, getState()); }

void ControlButton::setAdjustBackgroundImage(bool adjust) {
    _adjustBackgroundImage = adjust;
    needsLayout();
}

void ControlButton::setPreferredSize(const Size& size) {
    _preferredSize = size;
    needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Vec2& anchor) {
    _labelAnchorPoint = anchor;
    needsLayout();
}

void ControlButton::setMargins(int marginH, int marginV) {
    _marginH = marginH;
    _marginV = marginV;
    needsLayout();
}

void ControlButton::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    needsLayout();
}

void ControlButton::setSelected(bool selected) {
    Control::setSelected(selected);
    needsLayout();
}

// The button is enlarged while it is both pushed and highlighted, so dragging the finger out
// brings it back to 1 and dragging it in again enlarges it. With the zoom on, a scale set from
// outside is overwritten at each change.
void ControlButton::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    if (_zoomOnTouchDown) setScale(_isPushed && highlighted ? _scaleRatio : 1.0f);
}

namespace {
// Compares the last four characters without regard to case: "Title.TTF" names a file, "Arial" does
// not, and a name of fewer than four characters cannot.
bool namesFontFile(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ending = name.substr(name.size() - 4);
    // The parameter is an unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may be.
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
    return ending == ".ttf" || ending == ".otf";
}
} // namespace

void ControlButton::applyTitleFont(Label* text, int state) const {
    // The state's own font settings, else the normal state's: a bitmap font wins; else a
    // font file name makes a TTF title and any other name a system-font one. A label keeps
    // its font where nothing was given.
    const int from = (_bmFonts.count(state) || _ttfNames.count(state)) ? state : NORMAL;
    // Font names come from one state and are not mixed. If the normal state has a bitmap font and
    // the selected one just a TTF name, `from` is SELECTED, no bitmap entry is found, and the TTF
    // name is used. A size alone does not make a state the source, but the size is still looked up
    // for the state itself below.
    const auto bmEntry = _bmFonts.find(from);
    const std::string bmFont = bmEntry != _bmFonts.end() ? bmEntry->second : std::string();
    if (!bmFont.empty()) {
        // This runs at every layout, so a font that is already in place is not set again.
        if (text->getKind() != Label::Kind::BMFONT || text->getBMFontFilePath() != bmFont)
            text->setBMFontFilePath(bmFont);
        return;
    }
    const auto nameEntry = _ttfNames.find(from);
    // With no name stored the label keeps its font, and a size stored for the state is not applied
    // either.
    if (nameEntry == _ttfNames.end()) return;
    const std::string& name = nameEntry->second;
    const float size = getTitleTTFSizeForState(state);
    // A TTF label may use a font file without one of the known endings. Its recorded name then
    // matches the label's own path, and this test keeps it from being turned into a system font.
    const bool sameFile = text->getKind() == Label::Kind::TTF && text->getTTFConfig().fontFilePath == name;
    if (!name.empty() && (namesFontFile(name) || sameFile)) {
        // The label's present configuration is the starting point, so that its settings other than
        // file and size survive the change.
        TTFConfig config = text->getTTFConfig();
        if (text->getKind() == Label::Kind::TTF && config.fontFilePath == name && (size <= 0 || config.fontSize == size))
            return;
        config.fontFilePath = name;
        if (size > 0) config.fontSize = size;
        text->setTTFConfig(config);
        return;
    }
    // A name that is no font file, even an empty one (the default), is a system font.
    if (text->getKind() != Label::Kind::SYSTEM || text->getSystemFontName() != name) text->setSystemFontName(name);
    if (size > 0 && text->getSystemFontSize() != size) text->setSystemFontSize(size);
}

// Brings the button in line with its state: the state's label and background become the children
// on show, the title gets its font, text and colour, and the button's size follows from these. The
// title is measured after font and text are set, since both change its size.
void ControlButton::needsLayout() {
    const int state = getState();
    Node* label = getTitleLabelForState(state);
    // The label is put at z 1 and the background at z 0, so the title is drawn on top. When two
    // states share a node, replaceChild leaves it in place.
    replaceChild(this, _titleLabel, label, 1);
    replaceChild(this, _backgroundSprite, getBackgroundSpriteForState(state), 0);

    Size titleSize;
    if (_titleLabel) {
        if (auto* text = dynamic_cast<Label*>(_titleLabel)) {
            applyTitleFont(text, state);
            // The stored title is written at every layout, so text set directly on the label lasts
            // until the next one; setTitleForState is the way to change it for good.
            text->setString(getTitleForState(state));
        }
        _titleLabel->setColor(getTitleColorForState(state));
        _titleLabel->setAnchorPoint(_labelAnchorPoint);
        titleSize = _titleLabel->getContentSize();
    }
    Size size;
    // When adjusting, the preferred size is a lower limit. A title of 80 by 20 with margins 10 and
    // 5 asks for 100 by 30; a preferred size of 120 by 25 makes it 120 by 30. Otherwise a
    // preferred size counts only if both its sides are above 0, and failing that the background's
    // size is used.
    if (_adjustBackgroundImage) {
        size = Size(titleSize.width + 2.0f * _marginH, titleSize.height + 2.0f * _marginV);
        size.width = std::max(size.width, _preferredSize.width);
        size.height = std::max(size.height, _preferredSize.height);
    } else if (_preferredSize.width > 0 && _preferredSize.height > 0) {
        size = _preferredSize;
    } else if (_backgroundSprite) {
        size = _backgroundSprite->getContentSize();
    }
    // In each mode the button is at least as large as its title: a preferred size of 60 by 40
    // without adjusting becomes 80 by 40 for a title of 80 by 20.
    size.width = std::max(size.width, titleSize.width);
    size.height = std::max(size.height, titleSize.height);
    if (_backgroundSprite) {
        _backgroundSprite->setContentSize(size);
        _backgroundSprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        _backgroundSprite->setPosition(centreOf(size));
    }
    setContentSize(size);
    // The label's anchor point is put on the button's centre, so an anchor of (0.5, 0.5) centres
    // the title, while (0, 0.5) makes it start at the centre.
    if (_titleLabel) _titleLabel->setPosition(centreOf(size));
}

bool ControlButton::touchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    // Set before setHighlighted, which enlarges the button only if it is already marked as pushed.
    _isPushed = true;
    setHighlighted(true);
    sendActionsForControlEvents(TOUCH_DOWN);
    return true;
}

// _highlighted remembers whether the finger was inside at the last move, and the event follows
// from that and the present place. Pressing, leaving and coming back gives DRAG_EXIT, then
// DRAG_OUTSIDE for each move outside, then DRAG_ENTER. A disabled or selected button loses its
// highlight and sends no drag events.
void ControlButton::touchMoved(Touch* touch) {
    if (!_enabled || !_isPushed || _selected) {
        if (_highlighted) setHighlighted(false);
        return;
    }
    const bool inside = isTouchInside(touch);
    if (inside && !_highlighted) {
        setHighlighted(true);
        sendActionsForControlEvents(DRAG_ENTER);
    } else if (inside) {
        sendActionsForControlEvents(DRAG_INSIDE);
    } else if (_highlighted) {
        setHighlighted(false);
        sendActionsForControlEvents(DRAG_EXIT);
    } else {
        sendActionsForControlEvents(DRAG_OUTSIDE);
    }
}

// The highlight ends before the place is tested, so a zoomed button is back at scale 1 and the
// release is judged against its ordinary box.
void ControlButton::touchEnded(Touch* touch) {
    _isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(isTouchInside(touch) ? TOUCH_UP_INSIDE : TOUCH_UP_OUTSIDE);
}

void ControlButton::touchCancelled(Touch*) {
    _isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(TOUCH_CANCEL);
}

// ---- ControlSlider ---------------------------------------------------------------------

ControlSlider* ControlSlider::create(Sprite* background, Sprite* progress, Sprite* thumb) {
    auto* s = new ControlSlider();
    return autoreleasedIf(s, s->initWithSprites(background, progress, thumb));
}

ControlSlider* ControlSlider::create(Sprite* background, Sprite* progress, Sprite* thumb, Sprite* selectedThumb) {
    auto* s = new ControlSlider();
    return autoreleasedIf(s, s->initWithSprites(background, progress, thumb, selectedThumb));
}

ControlSlider* ControlSlider::create(const char* backgroundFile, const char* progressFile, const char* thumbFile) {
    return create(backgroundFile, progressFile, thumbFile, nullptr);
}

// The selected thumb is optional: null means none. If a file is named for it but cannot be loaded,
// no slider is made, just as when one of the other three images fails.
ControlSlider* ControlSlider::create(const char* backgroundFile, const char* progressFile, const char* thumbFile,
                                     const char* selectedThumbFile) {
    Sprite* background = spriteFromFile(backgroundFile);
    Sprite* progress = spriteFromFile(progressFile);
    Sprite* thumb = spriteFromFile(thumbFile);
    Sprite* selected = selectedThumbFile ? spriteFromFile(selectedThumbFile) : nullptr;
    if (!background || !progress || !thumb || (selectedThumbFile && !selected)) return nullptr;
    return create(background, progress, thumb, selected);
}

ControlSlider::~ControlSlider() {
    // The list holds the addresses of the members, so that dropRef works on the slots themselves
    // and not on copies of the pointers.
    for (Sprite** slot : {&_background, &_progress, &_thumb, &_selectedThumb}) making::dropRef(*slot);
}

bool ControlSlider::initWithSprites(Sprite* background, Sprite* progress, Sprite* thumb) {
    return initWithSprites(background, progress, thumb, nullptr);
}

bool ControlSlider::initWithSprites(Sprite* background, Sprite* progress, Sprite* thumb, Sprite* selectedThumb) {
    if (!background || !progress || !thumb) {
        log("ControlSlider: a slider needs a background, a progress and a thumb sprite");
        return false;
    }
    Control::init();
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    replaceSprite(_background, background, 0);
    replaceSprite(_progress, progress, 1);
    // The whole rect has to be read before needsLayout, which narrows the sprite's rect to the
    // value; with the starting value 0 the width left to read would be 0.
    _progressRect = progress->getTextureRect();
    replaceSprite(_thumb, thumb, 2);
    replaceSprite(_selectedThumb, selectedThumb, 2);
    // The two thumbs stand in the same place, and needsLayout shows one of them at a time
    // depending on _selected.
    if (_selectedThumb) _selectedThumb->setVisible(false);
    setContentSize(background->getContentSize());
    _minimumValue = _minimumAllowedValue = 0;
    _maximumValue = _maximumAllowedValue = 1;
    _value = 0;
    needsLayout();
    return true;
}

void ControlSlider::replaceSprite(Sprite*& slot, Sprite* sprite, int z) { replaceChild(this, slot, sprite, z); }

void ControlSlider::setBackgroundSprite(Sprite* sprite) {
    replaceSprite(_background, sprite, 0);
    // The control's width is the track along which values are laid out, so a new background
    // changes how far the thumb travels. With null the old size stays.
    if (sprite) setContentSize(sprite->getContentSize());
    needsLayout();
}

void ControlSlider::setProgressSprite(Sprite* sprite) {
    replaceSprite(_progress, sprite, 1);
    // The rect read here is what the full value will show, so a new sprite has to come with its
    // whole image in its texture rect.
    if (_progress) _progressRect = _progress->getTextureRect();
    needsLayout();
}

void ControlSlider::setThumbSprite(Sprite* sprite) {
    replaceSprite(_thumb, sprite, 2);
    needsLayout();
}

void ControlSlider::setSelectedThumbSprite(Sprite* sprite) {
    replaceSprite(_selectedThumb, sprite, 2);
    needsLayout();
}

// The event is sent when the clamped value differs from the old one. Value and layout are finished
// before it, so a handler sees the slider as it now is, and a handler that sets the same value
// again does not start another round.
void ControlSlider::setValue(float value) {
    value = clampf(value, _minimumValue, _maximumValue);
    const bool changed = value != _value;
    _value = value;
    needsLayout();
    if (changed) sendActionsForControlEvents(VALUE_CHANGED);
}

// The range is kept from becoming empty by pushing the other end. With a range of 0 to 1, a
// minimum of 5 gives 5 to 6, and a value of 0 is then raised to 5, with an event. The limits for
// touches are reset along with the range.
void ControlSlider::setMinimumValue(float value) {
    _minimumValue = _minimumAllowedValue = value;
    if (_minimumValue >= _maximumValue) _maximumValue = _maximumAllowedValue = _minimumValue + 1.0f;
    setValue(_value);
}

void ControlSlider::setMaximumValue(float value) {
    _maximumValue = _maximumAllowedValue = value;
    // The mirror case: with a minimum of 0, a maximum of -3 moves the minimum to -4.
    if (_maximumValue <= _minimumValue) _minimumValue = _minimumAllowedValue = _maximumValue - 1.0f;
    setValue(_value);
}

void ControlSlider::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    if (_thumb) _thumb->setOpacity(enabled ? 255 : 128);
}

// Places the parts from the value. With a range of 0 to 10, a value of 2.5 and a width of 200, the
// fraction is 0.25 and the thumb's centre stands at x = 50. Without a thumb nothing is laid out.
void ControlSlider::needsLayout() {
    if (!_thumb) return;
    const float range = _maximumValue - _minimumValue;
    const float percent = range > 0 ? (_value - _minimumValue) / range : 0;
    const Size size = getContentSize();
    const Vec2 thumbAt(percent * size.width, size.height / 2);
    _thumb->setPosition(thumbAt);
    // The ordinary thumb is hidden only when there is a selected one to take its place; otherwise
    // it stays visible while dragged.
    if (_selectedThumb) {
        _selectedThumb->setPosition(thumbAt);
        _selectedThumb->setVisible(_selected);
        _thumb->setVisible(!_selected);
    }
    if (_background) _background->setPosition(centreOf(size));
    if (_progress) {
        // Anchored at its left edge, the progress image stays put there while its right end moves
        // with the value.
        _progress->setAnchorPoint(Vec2(0, 0.5f));
        _progress->setPosition(Vec2(0, size.height / 2));
        // The part of the whole image the value reaches (the rect the sprite came with,
        // which may lie anywhere in a sheet).
        _progress->setTextureRect(Rect(_progressRect.origin.x, _progressRect.origin.y,
                                       _progressRect.size.width * percent, _progressRect.size.height));
    }
}

// A finger that has slid past either end counts as being at that end, so the slider still reaches
// its extreme values.
Vec2 ControlSlider::locationFromTouch(Touch* touch) const {
    Vec2 location = convertToNodeSpace(touch->getLocation());
    location.x = clampf(location.x, 0, getContentSize().width);
    return location;
}

// The reverse of the placing in needsLayout: x = 50 on a width of 200 with a range of 0 to 10
// gives 2.5. The allowed limits can narrow what a touch may choose; setValue itself keeps to the
// full range.
float ControlSlider::valueForLocation(const Vec2& location) const {
    const float width = getContentSize().width;
    const float percent = width > 0 ? location.x / width : 0;
    return clampf(_minimumValue + percent * (_maximumValue - _minimumValue), _minimumAllowedValue,
                  _maximumAllowedValue);
}

bool ControlSlider::touchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    // The thumb jumps to the finger at once, so a press can already change the value. Selecting
    // first means that the handlers of that change see the slider as selected.
    setSelected(true);
    setValue(valueForLocation(locationFromTouch(touch)));
    return true;
}

void ControlSlider::touchMoved(Touch* touch) { setValue(valueForLocation(locationFromTouch(touch))); }

void ControlSlider::touchEnded(Touch*) { setSelected(false); }

// ---- ControlStepper --------------------------------------------------------------------

namespace {
constexpr float kAutorepeatDelay = 0.5f;    // held this long, a part starts repeating
constexpr float kAutorepeatInterval = 0.1f; // then steps this often
// Tints a part under the finger, and also the label of a part whose limit has been reached.
const Color3B kPressedColor(128, 128, 128);
const Color3B kReleasedColor(255, 255, 255);
} // namespace

ControlStepper* ControlStepper::create(Sprite* minusSprite, Sprite* plusSprite) {
    auto* s = new ControlStepper();
    return autoreleasedIf(s, s->initWithMinusSpriteAndPlusSprite(minusSprite, plusSprite));
}

ControlStepper::~ControlStepper() {
    Node* slots[] = {_minusSprite, _plusSprite, _minusLabel, _plusLabel};
    for (Node* n : slots)
        if (n) n->release();
}

bool ControlStepper::initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite) {
    if (!minusSprite || !plusSprite) {
        log("ControlStepper: a stepper needs a minus and a plus sprite");
        return false;
    }
    Control::init();
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _value = _minimumValue = 0;
    _maximumValue = 100;
    _stepValue = 1;
    _wraps = false;
    _continuous = true;
    setMinusSprite(minusSprite);
    setPlusSprite(plusSprite);
    setMinusLabel(Label::createWithSystemFont("-", "", 40));
    setPlusLabel(Label::createWithSystemFont("+", "", 40));
    layoutParts();
    // Runs the starting value through the usual path without an event. As the value is at the
    // minimum, this shows the minus label as having reached its limit.
    setValueWithSendingEvent(_value, false);
    return true;
}

void ControlStepper::setMinusSprite(Sprite* sprite) {
    replaceChild(this, _minusSprite, sprite, 0);
    layoutParts();
}

void ControlStepper::setPlusSprite(Sprite* sprite) {
    replaceChild(this, _plusSprite, sprite, 0);
    layoutParts();
}

void ControlStepper::setMinusLabel(Label* label) {
    replaceChild(this, _minusLabel, label, 1);
    layoutParts();
}

void ControlStepper::setPlusLabel(Label* label) {
    replaceChild(this, _plusLabel, label, 1);
    layoutParts();
}

// Sets the two parts side by side and makes the control as large as both. A minus of 40 by 40 and
// a plus of 50 by 60 give 90 by 60, with centres at (20, 30) and (65, 30). A missing sprite counts
// as having no size.
void ControlStepper::layoutParts() {
    const Size minus = _minusSprite ? _minusSprite->getContentSize() : Size();
    const Size plus = _plusSprite ? _plusSprite->getContentSize() : Size();
    const Size size(minus.width + plus.width, std::max(minus.height, plus.height));
    setContentSize(size);
    const Vec2 minusAt(minus.width / 2, size.height / 2), plusAt(minus.width + plus.width / 2, size.height / 2);
    if (_minusSprite) _minusSprite->setPosition(minusAt);
    if (_plusSprite) _plusSprite->setPosition(plusAt);
    if (_minusLabel) _minusLabel->setPosition(minusAt);
    if (_plusLabel) _plusLabel->setPosition(plusAt);
}

// A value past one end stops there or, with wrapping, goes to the other end itself, with no
// remainder carried over: in 0 to 100 both 101 and 105 become 0, and -1 becomes 100. When `send`
// is set the event goes out even if the value stayed the same, unlike the slider's.
void ControlStepper::setValueWithSendingEvent(double value, bool send) {
    if (value < _minimumValue) value = _wraps ? _maximumValue : _minimumValue;
    else if (value > _maximumValue) value = _wraps ? _minimumValue : _maximumValue;
    _value = value;
    // With wrapping no end is a limit, so the labels are left alone; setWraps has already cleared
    // their tint. The exact comparisons hold because a stopped value is a copy of the limit.
    if (!_wraps) {
        if (_minusLabel) _minusLabel->setColor(value == _minimumValue ? kPressedColor : kReleasedColor);
        if (_plusLabel) _plusLabel->setColor(value == _maximumValue ? kPressedColor : kReleasedColor);
    }
    if (send) sendActionsForControlEvents(VALUE_CHANGED);
}

// A minimum that reaches the maximum is refused and logged; the other limit is not pushed along as
// the slider does. An accepted one is applied to the current value without an event.
void ControlStepper::setMinimumValue(double value) {
    if (value >= _maximumValue) {
        log("ControlStepper: the minimum value must stay below the maximum (%g)", _maximumValue);
        return;
    }
    _minimumValue = value;
    setValueWithSendingEvent(_value, false);
}

void ControlStepper::setMaximumValue(double value) {
    if (value <= _minimumValue) {
        log("ControlStepper: the maximum value must stay above the minimum (%g)", _minimumValue);
        return;
    }
    _maximumValue = value;
    setValueWithSendingEvent(_value, false);
}

// The direction comes from the touched part, so the step has to be positive: a negative one would
// turn minus into plus.
void ControlStepper::setStepValue(double value) {
    if (value <= 0) {
        log("ControlStepper: the step value must be above 0");
        return;
    }
    _stepValue = value;
}

void ControlStepper::setWraps(bool wraps) {
    _wraps = wraps;
    // Any tint left from a reached limit is cleared here, since setValueWithSendingEvent does not
    // touch the labels while wrapping. When wrapping is turned off, the call below tints them
    // afresh.
    if (_wraps) {
        if (_minusLabel) _minusLabel->setColor(kReleasedColor);
        if (_plusLabel) _plusLabel->setColor(kReleasedColor);
    }
    setValueWithSendingEvent(_value, false);
}

// Each hold starts with both counters at zero. _repeats is also what touchEnded reads to tell a
// tap from a hold.
void ControlStepper::startAutorepeat() {
    _autorepeating = true;
    _heldFor = 0;
    _repeats = 0;
    scheduleUpdate();
}

void ControlStepper::stopAutorepeat() {
    if (!_autorepeating) return;
    _autorepeating = false;
    unscheduleUpdate();
}

// Counts the steps due since the press from the total time and not frame by frame, so a slow frame
// is caught up. Held for 0.75 s, 1 + int(0.25 / 0.1) = 3 steps are due, and those not yet made
// follow. Time spent with no part touched is not counted.
void ControlStepper::update(float delta) {
    if (!_autorepeating || _touchedPart == Part::None) return;
    _heldFor += delta;
    // Steps due by now: one at the delay, then one per interval.
    int due = 0;
    if (_heldFor >= kAutorepeatDelay) due = 1 + static_cast<int>((_heldFor - kAutorepeatDelay) / kAutorepeatInterval);
    // This call does not come through the touch entry points, so it needs a reference of its own:
    // a handler run by setValue may drop the stepper in the middle of the loop.
    Kept kept(this);
    // A handler may also end the repeating, so the flag is tested before each step.
    while (_repeats < due && _autorepeating) {
        ++_repeats;
        setValue(_value + (_touchedPart == Part::Minus ? -_stepValue : _stepValue));
    }
}

// Picks the part under the finger and tints it. A part that has reached its limit cannot be picked
// unless the value wraps: at value 0 with minimum 0, touching minus gives Part::None.
void ControlStepper::updateLayoutUsingTouchLocation(const Vec2& location) {
    // The border is where the minus sprite ends, which is also where layoutParts lets the plus
    // sprite begin.
    const float middle = _minusSprite ? _minusSprite->getContentSize().width : getContentSize().width / 2;
    if (location.x < middle && (_wraps || _value > _minimumValue)) {
        _touchedPart = Part::Minus;
        if (_minusSprite) _minusSprite->setColor(kPressedColor);
        if (_plusSprite) _plusSprite->setColor(kReleasedColor);
    } else if (location.x >= middle && (_wraps || _value < _maximumValue)) {
        _touchedPart = Part::Plus;
        if (_minusSprite) _minusSprite->setColor(kReleasedColor);
        if (_plusSprite) _plusSprite->setColor(kPressedColor);
    } else {
        _touchedPart = Part::None;
        resetParts();
    }
}

void ControlStepper::resetParts() {
    if (_minusSprite) _minusSprite->setColor(kReleasedColor);
    if (_plusSprite) _plusSprite->setColor(kReleasedColor);
}

// Pressing makes no step yet. It comes with the release or, while continuous, once the finger has
// been held for the delay.
bool ControlStepper::touchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    updateLayoutUsingTouchLocation(getTouchLocation(touch));
    if (_continuous) startAutorepeat();
    return true;
}

void ControlStepper::touchMoved(Touch* touch) {
    if (isTouchInside(touch)) {
        updateLayoutUsingTouchLocation(getTouchLocation(touch));
        // Sliding from one part to the other keeps the running count, so the steps go on in the
        // new direction without a new delay. Coming back from outside starts a new hold, delay
        // included.
        if (_continuous && !_autorepeating) startAutorepeat();
    } else {
        _touchedPart = Part::None;
        resetParts();
        stopAutorepeat();
    }
}

// A tap of 0.2 s makes its single step here. After a hold of 0.75 s update has already made three,
// and the release must not add a fourth.
void ControlStepper::touchEnded(Touch* touch) {
    resetParts();
    const bool repeated = _repeats > 0;
    stopAutorepeat();
    if (!repeated && isTouchInside(touch) && _touchedPart != Part::None)
        setValue(_value + (_touchedPart == Part::Minus ? -_stepValue : _stepValue));
    _touchedPart = Part::None;
}

// No step is made for a cancelled touch, but steps made by repeating before it stay.
void ControlStepper::touchCancelled(Touch*) {
    resetParts();
    stopAutorepeat();
    _touchedPart = Part::None;
}

// ---- ControlSwitch ---------------------------------------------------------------------

namespace {
constexpr float kSlideDuration = 0.2f; // seconds an animated change takes over the whole track
constexpr long kLargestWindow = 512 * 512; // texels of the largest mask composed through its alpha
} // namespace

ControlSwitch* ControlSwitch::create(Sprite* mask, Sprite* onSprite, Sprite* offSprite, Sprite* thumb) {
    auto* s = new ControlSwitch();
    return autoreleasedIf(s, s->initWithMaskSprite(mask, onSprite, offSprite, thumb));
}

ControlSwitch* ControlSwitch::create(Sprite* mask, Sprite* onSprite, Sprite* offSprite, Sprite* thumb, Label* onLabel,
                                     Label* offLabel) {
    auto* s = new ControlSwitch();
    return autoreleasedIf(s, s->initWithMaskSprite(mask, onSprite, offSprite, thumb, onLabel, offLabel));
}

ControlSwitch::~ControlSwitch() {
    // _parts owns the references to the mask, the sprites and the labels; the named members are
    // plain pointers to the same nodes and are not released separately.
    for (Node* n : _parts) n->release();
    making::dropRef(_window);
}

bool ControlSwitch::initWithMaskSprite(Sprite* mask, Sprite* onSprite, Sprite* offSprite, Sprite* thumb) {
    return initWithMaskSprite(mask, onSprite, offSprite, thumb, nullptr, nullptr);
}

bool ControlSwitch::initWithMaskSprite(Sprite* mask, Sprite* onSprite, Sprite* offSprite, Sprite* thumb,
                                       Label* onLabel, Label* offLabel) {
    if (!mask || !onSprite || !offSprite || !thumb) {
        log("ControlSwitch: a switch needs a mask, an on, an off and a thumb sprite");
        return false;
    }
    Control::init();
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // The init may run again on the same switch, so parts from an earlier run are detached and
    // released first.
    for (Node* n : _parts) {
        if (n->getParent() == this) removeChild(n, true);
        n->release();
    }
    _parts.clear();
    int z = 0;
    // The order of the list is the drawing order: each part added gets the next z, so the thumb
    // ends up on top of the labels and these on top of the sprites. Labels may be null and are
    // then left out.
    for (Node* n : {static_cast<Node*>(mask), static_cast<Node*>(onSprite), static_cast<Node*>(offSprite),
                    static_cast<Node*>(onLabel), static_cast<Node*>(offLabel), static_cast<Node*>(thumb)}) {
        if (!n) continue;
        n->retain();
        _parts.push_back(n);
        if (!n->getParent()) addChild(n, z++);
    }
    setContentSize(mask->getContentSize());
    for (Node* n : _parts) n->setPosition(centreOf(getContentSize()));
    _mask = mask, _onSprite = onSprite, _offSprite = offSprite, _thumb = thumb;
    if (!_window) {
        _window = Sprite::create();
        _window->retain();
    }
    if (!_window->getParent()) addChild(_window, offSprite->getLocalZOrder()); // over the parts it shows
    _onLabel = onLabel, _offLabel = offLabel;
    // The full rects are kept because showWithin cuts the sprites' own rects down when it lays
    // them out.
    _onRect = onSprite->getTextureRect();
    _offRect = offSprite->getTextureRect();
    // The mask gives the window the parts slide in; it is not drawn over them.
    _mask->setVisible(false);
    _on = true;
    _moved = false;
    stopSliding();
    // The switch starts as on, which is the right-hand end of _thumbX. The value runs from 0 to
    // the control's width and is not the thumb's real position; layoutParts works that out.
    _thumbX = getContentSize().width;
    layoutParts();
    return true;
}

// The state changes and the event goes out at once; an animation only lets the thumb catch up.
// Setting the state it already has sends nothing.
void ControlSwitch::setOn(bool isOn, bool animated) {
    const bool changed = isOn != _on;
    _on = isOn;
    const float target = _on ? getContentSize().width : 0;
    if (animated && _thumbX != target) {
        // A slide under way is simply turned round: update works out its target from _on each
        // time, so no second scheduling is needed.
        if (!_sliding) scheduleUpdate();
        _sliding = true;
    } else {
        stopSliding();
        _thumbX = target;
        layoutParts();
    }
    if (changed) sendActionsForControlEvents(VALUE_CHANGED);
}

void ControlSwitch::stopSliding() {
    if (!_sliding) return;
    _sliding = false;
    unscheduleUpdate();
}

void ControlSwitch::update(float delta) {
    if (!_sliding) return;
    const float width = getContentSize().width;
    const float target = _on ? width : 0;
    // The speed is such that the whole track takes kSlideDuration: with a width of 100, a frame of
    // 0.016 s moves 8. Half the way takes half the time. A negative delta counts as 0.
    const float step = width / kSlideDuration * std::max(delta, 0.0f);
    // Within one step of the target the thumb is set exactly on it; it would otherwise swing past
    // and back without arriving.
    if (std::fabs(target - _thumbX) <= step) {
        _thumbX = target;
        stopSliding();
    } else {
        _thumbX += target > _thumbX ? step : -step;
    }
    layoutParts();
}

namespace {
// Shows the part of `sprite` (whose whole texture rect is `full`) that falls within
// [0, width] of its owner when its left edge stands at `left`, vertically centred.
void showWithin(Sprite* sprite, const Rect& full, float left, float width, float height) {
    // A scale of 0 or less is taken as 1, so that the divisions below stay meaningful.
    const float scale = sprite->getScaleX() > 0 ? sprite->getScaleX() : 1.0f;
    const float span = full.size.width * scale;
    // Positions are in the owner's points, while the texture rect is unscaled, hence the divisions
    // by the scale. A sprite 80 wide at scale 1 with its left edge at -30 shows from 0 to 50: the
    // rect begins 30 further in and is 50 wide.
    const float from = std::max(left, 0.0f), to = std::min(left + span, width);
    if (to <= from) {
        sprite->setVisible(false);
        return;
    }
    sprite->setVisible(true);
    sprite->setTextureRect(
        Rect(full.origin.x + (from - left) / scale, full.origin.y, (to - from) / scale, full.size.height));
    sprite->setAnchorPoint(Vec2(0, 0.5f));
    sprite->setPosition(Vec2(from, height / 2));
}

// Centres a label at x, shown only while it fits within [0, width].
void showLabelAt(Node* label, float x, float width, float height) {
    if (!label) return;
    // A label 40 wide centred at 15 would begin at -5, so it is hidden and not cut.
    const float half = label->getContentSize().width * label->getScaleX() / 2;
    label->setPosition(Vec2(x, height / 2));
    label->setVisible(x - half >= 0 && x + half <= width);
}
} // namespace

namespace {
// An image's texels as the switch's window reads them: RGBA8888 rows from the top.
struct Texels {
    // Points into the texture's own pixel data and does not own it, so it is good only as long as
    // that data stays unchanged. With a stride of 100 and a rect at (10, 2), the texel (3, 1)
    // begins at byte ((2 + 1) * 100 + 10 + 3) * 4 = 1252.
    const unsigned char* data = nullptr;
    int stride = 0;                 // texels per row of the whole image
    int x = 0, y = 0, w = 0, h = 0; // the sprite's rect, y counted from the top
    bool premultiplied = false;
    // The texel at (u, v) of the rect, v counted from the rect's top.
    const unsigned char* at(int u, int v) const { return data + (static_cast<size_t>(y + v) * stride + x + u) * 4; }
};

// The texels of `rect` in an unturned, unscaled, unflipped sprite's RGBA8888 image, when
// they can be read as they are drawn (one point a texel, the rect whole within the image).
bool texelsOf(const Sprite* sprite, const Rect& rect, Texels& out) {
    Texture2D* texture = sprite->getTexture();
    if (!texture || texture->getPixelFormat() != Texture2D::PixelFormat::RGBA8888 ||
        Texture2D::getContentScale() != 1 || sprite->isTextureRectRotated() || sprite->isFlippedX() ||
        sprite->isFlippedY() || sprite->getScaleX() != 1 || sprite->getScaleY() != 1)
        return false;
    const int wide = texture->getPixelsWide(), high = texture->getPixelsHigh();
    // The pixel data held may be less than the whole image; a shorter buffer is refused before
    // anything is read from it.
    if (texture->getPixelData().size() < static_cast<size_t>(wide) * high * 4) return false;
    out.x = static_cast<int>(rect.origin.x), out.y = static_cast<int>(rect.origin.y);
    out.w = static_cast<int>(rect.size.width), out.h = static_cast<int>(rect.size.height);
    // Comparing the whole numbers with the originals turns away fractional rects: an origin of
    // 10.5 becomes 10 and no longer matches. The remaining tests keep each later read within the
    // image.
    if (out.x != rect.origin.x || out.y != rect.origin.y || out.w != rect.size.width || out.h != rect.size.height ||
        out.x < 0 || out.y < 0 || out.w <= 0 || out.h <= 0 || out.x + out.w > wide || out.y + out.h > high)
        return false;
    out.data = texture->getPixelData().data();
    out.stride = wide;
    out.premultiplied = texture->hasPremultipliedAlpha();
    return true;
}
} // namespace

// Composes what shows through the mask into one image, for a thumb centred at `centre`. It returns
// false when a texture cannot be read this way, and layoutParts then cuts the sprites instead.
bool ControlSwitch::composeWindow(float centre) {
    Texels mask, on, off;
    // The on and off parts have to agree on premultiplied alpha, because the composed image
    // carries a single flag for both.
    if (!_window || !texelsOf(_mask, _mask->getTextureRect(), mask) || !texelsOf(_onSprite, _onRect, on) ||
        !texelsOf(_offSprite, _offRect, off) || on.premultiplied != off.premultiplied)
        return false;
    // The window is the mask's image: each texel shows the on part left of the thumb's
    // centre and the off part right of it (both vertically centred), its alpha times the
    // mask's.
    const int w = mask.w, h = mask.h;
    if (static_cast<long>(w) * h > kLargestWindow) return false; // composed on every move: kept small
    const bool premultiplied = on.premultiplied;
    Texture2D* image = computedTexture(w, h, [&](int x, int y) {
        // y counts from the bottom here and texel rows from the top, hence the reversal; the same
        // is done for v below.
        const int maskAlpha = mask.at(x, h - 1 - y)[3];
        const float px = x + 0.5f;
        const Texels& part = px < centre ? on : off;
        // The on part ends at the centre and the off part begins there. With the centre at 40 and
        // an on part 60 wide, its left edge lies at -20, so pixel 10 reads u = 30; pixel 50 reads
        // u = 10 of the off part.
        const int u = static_cast<int>(std::floor(px - (px < centre ? centre - part.w : centre)));
        // floor is needed because a plain cast rounds towards zero. For a mask 30 high and a part
        // 20 high, y = 4 gives -0.5, which must become -1 and so lie outside; a cast would make it
        // 0 and repeat the part's edge row.
        const int v = static_cast<int>(std::floor(y + 0.5f - (h - part.h) / 2.0f));
        if (u < 0 || u >= part.w || v < 0 || v >= part.h || maskAlpha == 0) return Color4B(0, 0, 0, 0);
        const unsigned char* c = part.at(u, part.h - 1 - v);
        // Adding 127 rounds to the nearest whole: 200 at a mask alpha of 128 gives 25727 / 255 =
        // 100. A full mask alpha leaves the value unchanged.
        auto times = [maskAlpha](int value) { return static_cast<uint8_t>((value * maskAlpha + 127) / 255); };
        // Premultiplied colours have to shrink together with the alpha; straight ones keep their
        // colour and only the alpha is scaled.
        if (premultiplied) return Color4B(times(c[0]), times(c[1]), times(c[2]), times(c[3]));
        return Color4B(c[0], c[1], c[2], times(c[3]));
    });
    // The new image has to be marked like its sources, or it would be blended with the wrong
    // factors.
    image->setPremultipliedAlpha(premultiplied);
    _window->setTexture(image);
    _window->setTextureRect(Rect(0, 0, static_cast<float>(w), static_cast<float>(h)));
    _window->setPosition(centreOf(getContentSize()));
    return true;
}

// Turns _thumbX into positions for all the parts. With a width of 100 and a thumb 40 wide there
// are 60 to travel, so _thumbX = 0 puts the centre at 20, 50 at 50 and 100 at 80, and the thumb
// stays within the switch at both ends.
void ControlSwitch::layoutParts() {
    if (!_thumb) return;
    const Size size = getContentSize();
    const float thumbWidth = _thumb->getContentSize().width * _thumb->getScaleX();
    const float travel = std::max(size.width - thumbWidth, 0.0f);
    const float centre = thumbWidth / 2 + (size.width > 0 ? _thumbX / size.width : 0) * travel;
    _thumb->setPosition(Vec2(centre, size.height / 2));
    // The on part ends under the thumb's centre, the off part starts there. Seen through
    // the mask's image where its texels can be read, else cut to the mask's rectangle.
    const float onWidth = _onRect.size.width * _onSprite->getScaleX();
    const float offWidth = _offRect.size.width * _offSprite->getScaleX();
    const bool windowed = composeWindow(centre);
    // Either the window is shown or the two sprites are, not both; the sprites are hidden while
    // their texels are seen through the window.
    if (_window) _window->setVisible(windowed);
    if (windowed) {
        _onSprite->setVisible(false);
        _offSprite->setVisible(false);
    } else {
        showWithin(_onSprite, _onRect, centre - onWidth, size.width, size.height);
        showWithin(_offSprite, _offRect, centre, size.width, size.height);
    }
    // Each label is centred on the stretch between the thumb's edge and the far end of its part.
    // With the centre at 80, an on part 80 wide and a thumb 40 wide, that is 0 to 60, so the label
    // stands at 30.
    showLabelAt(_onLabel, (centre - onWidth + centre - thumbWidth / 2) / 2, size.width, size.height);
    showLabelAt(_offLabel, (centre + thumbWidth / 2 + centre + offWidth) / 2, size.width, size.height);
}

void ControlSwitch::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    for (Node* n : _parts) n->setOpacity(enabled ? 255 : 128);
    // The window is not among _parts, so it has to be dimmed on its own.
    if (_window) _window->setOpacity(enabled ? 255 : 128);
}

Vec2 ControlSwitch::locationFromTouch(Touch* touch) const { return convertToNodeSpace(touch->getLocation()); }

bool ControlSwitch::touchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    _moved = false;
    stopSliding(); // the finger takes the thumb where it stands
    // Keeping the distance between finger and thumb stops the thumb from jumping when it is
    // grabbed off its centre. A finger at 70 with _thumbX at 100 gives -30; moved to 50, it puts
    // _thumbX at 80.
    _grabOffset = locationFromTouch(touch).x - _thumbX;
    return true;
}

// A drag moves the thumb but leaves _on alone and sends no event; both wait for settle. A single
// move marks the touch as a drag and no longer a tap.
void ControlSwitch::touchMoved(Touch* touch) {
    _moved = true;
    _thumbX = clampf(locationFromTouch(touch).x - _grabOffset, 0, getContentSize().width);
    layoutParts();
}

// A tap flips the state. After a drag the half in which the thumb was left decides, with the exact
// middle counting as on, and setOn slides it the rest of the way. A thumb dragged out and back to
// its own half therefore sends no event.
void ControlSwitch::settle(Touch*) {
    if (_moved) setOn(_thumbX >= getContentSize().width / 2, true);
    else setOn(!_on, true);
}

void ControlSwitch::touchEnded(Touch* touch) { settle(touch); }

void ControlSwitch::touchCancelled(Touch* touch) { settle(touch); }

// ---- ControlPotentiometer --------------------------------------------------------------

ControlPotentiometer* ControlPotentiometer::create(const char* trackFile, const char* progressFile,
                                                   const char* thumbFile) {
    // As with the slider, an image that cannot be loaded means that no control is made.
    Sprite* track = spriteFromFile(trackFile);
    Sprite* progress = spriteFromFile(progressFile);
    Sprite* thumb = spriteFromFile(thumbFile);
    if (!track || !progress || !thumb) return nullptr;
    auto* p = new ControlPotentiometer();
    return autoreleasedIf(p, p->initWithTrackSprite_ProgressTimer_ThumbSprite(track, ProgressTimer::create(progress),
                                                                              thumb));
}

ControlPotentiometer::~ControlPotentiometer() {
    making::dropRef(_thumb);
    making::dropRef(_progressTimer);
}

bool ControlPotentiometer::initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* track, ProgressTimer* progress,
                                                                         Sprite* thumb) {
    if (!track || !progress || !thumb) {
        log("ControlPotentiometer: a potentiometer needs a track, a progress timer and a thumb sprite");
        return false;
    }
    Control::init();
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // The size comes first because the progress timer and the thumb are placed by center(), which
    // is worked out from it.
    setContentSize(track->getContentSize());
    // The track has no slot of its own, so being a child is what keeps it alive.
    if (!track->getParent()) addChild(track, 0);
    track->setPosition(centreOf(getContentSize()));
    setProgressTimer(progress);
    setThumbSprite(thumb);
    _minimumValue = _value = 0;
    _maximumValue = 1;
    return true;
}

void ControlPotentiometer::setThumbSprite(Sprite* sprite) {
    replaceChild(this, _thumb, sprite, 2);
    if (_thumb) {
        _thumb->setPosition(center());
        // A new thumb takes over the angle of the present value. The percentage runs from 0 to
        // 100, so 3.6 degrees for each percent make a full turn.
        _thumb->setRotation(percentDone() * 3.6f);
    }
}

void ControlPotentiometer::setProgressTimer(ProgressTimer* timer) {
    replaceChild(this, _progressTimer, timer, 1);
    if (_progressTimer) {
        _progressTimer->setPosition(center());
        _progressTimer->setPercentage(percentDone());
    }
}

Vec2 ControlPotentiometer::center() const { return centreOf(getContentSize()); }

// A range that is empty counts as 0 percent, which avoids a division by zero.
float ControlPotentiometer::percentDone() const {
    const float range = _maximumValue - _minimumValue;
    return range > 0 ? (_value - _minimumValue) / range * 100.0f : 0;
}

// In a range of 0 to 1 a value of 0.25 is 25 percent, which turns the thumb to 90 degrees. As with
// the slider, the event is sent only if the clamped value changed, after the parts show it.
void ControlPotentiometer::setValue(float value) {
    value = clampf(value, _minimumValue, _maximumValue);
    const bool changed = value != _value;
    _value = value;
    const float percent = percentDone();
    if (_progressTimer) _progressTimer->setPercentage(percent);
    // The thumb turns clockwise with the value: a whole turn over the range.
    if (_thumb) _thumb->setRotation(percent * 3.6f);
    if (changed) sendActionsForControlEvents(VALUE_CHANGED);
}

void ControlPotentiometer::setMinimumValue(float value) {
    _minimumValue = value;
    // The other limit is pushed one further so that the range does not become empty: a minimum of
    // 5 on a range of 0 to 1 makes it 5 to 6.
    if (_minimumValue >= _maximumValue) _maximumValue = _minimumValue + 1.0f;
    setValue(_value);
}

void ControlPotentiometer::setMaximumValue(float value) {
    _maximumValue = value;
    if (_maximumValue <= _minimumValue) _minimumValue = _maximumValue - 1.0f;
    setValue(_value);
}

void ControlPotentiometer::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    if (_thumb) _thumb->setOpacity(enabled ? 255 : 128);
}

// The knob is the circle that fits into the control: at 100 by 80 the radius is 40, and the
// corners of the box do not react.
bool ControlPotentiometer::isTouchInside(Touch* touch) const {
    const Vec2 location = getTouchLocation(touch);
    const Size size = getContentSize();
    const Vec2 d = location - center();
    return std::sqrt(d.x * d.x + d.y * d.y) <= std::min(size.width, size.height) / 2;
}

// The signed angle from line A to line B, from the cross and the dot product: positive is
// counter-clockwise. From (1, 0) to (0, 1) the cross product is 1 and the dot product 0, which
// gives 90. If one line has no length the result is 0.
float ControlPotentiometer::angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
    const Vec2& beginLineA, const Vec2& endLineA, const Vec2& beginLineB, const Vec2& endLineB) {
    const Vec2 a = endLineA - beginLineA, b = endLineB - beginLineB;
    const float radians = std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
    return radians * 180.0f / static_cast<float>(M_PI);
}

float ControlPotentiometer::distanceBetweenPointAndPoint(const Vec2& p1, const Vec2& p2) {
    const Vec2 d = p2 - p1;
    return std::sqrt(d.x * d.x + d.y * d.y);
}

// A press does not change the value. It records the starting point from which the first move is
// measured.
void ControlPotentiometer::potentiometerBegan(const Vec2& location) {
    setSelected(true);
    if (_thumb) _thumb->setColor(Color3B(128, 128, 128));
    _previousLocation = location;
}

// Each move adds the angle turned since the one before, so the value does not depend on where the
// knob was first touched. The present line is passed first and the previous one second, which
// makes clockwise positive: from the top to the right is 90 degrees and raises the value by a
// quarter of the range.
void ControlPotentiometer::potentiometerMoved(const Vec2& location) {
    // Turning clockwise (the screen's negative angle) raises the value, one turn the whole range.
    float angle = angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(center(), location, center(),
                                                                                     _previousLocation);
    if (angle > 180) angle -= 360;
    if (angle < -180) angle += 360;
    setValue(_value + angle / 360.0f * (_maximumValue - _minimumValue));
    // Stored even when the value has stopped at a limit. Turning on past the end is thus not saved
    // up, and turning back takes effect at once.
    _previousLocation = location;
}

void ControlPotentiometer::potentiometerEnded(const Vec2&) {
    if (_thumb) _thumb->setColor(Color3B(255, 255, 255));
    setSelected(false);
}

bool ControlPotentiometer::touchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    potentiometerBegan(getTouchLocation(touch));
    return true;
}

void ControlPotentiometer::touchMoved(Touch* touch) { potentiometerMoved(getTouchLocation(touch)); }

void ControlPotentiometer::touchEnded(Touch* touch) { potentiometerEnded(getTouchLocation(touch)); }

// ---- Colour pickers --------------------------------------------------------------------

namespace {
const Size kHueStripSize(20, 150);
const Size kSquareSize(150, 150);

// Hue is in degrees, the other two from 0 to 1. For hue 90 at full saturation and brightness, h is
// 1.5, c is 1 and x is 0.5, so case 1 gives (0.5, 1, 0), which is (128, 255, 0) in bytes.
Color3B rgbFromHsv(float hue, float saturation, float value) {
    if (!std::isfinite(hue)) hue = 0;
    // A hue below 0 is treated as 0, while one of 360 or more is folded back, so that 360 gives
    // the same red as 0 and h stays below 6.
    const float h = std::fmod(std::max(hue, 0.0f), 360.0f) / 60.0f;
    const float c = value * saturation;
    const float x = c * (1 - std::fabs(std::fmod(h, 2.0f) - 1));
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    // m is the grey share added to the three channels; it brings the strongest one up to `value`.
    const float m = value - c;
    auto byte = [m](float v) { return static_cast<uint8_t>(std::lround(clampf(v + m, 0, 1) * 255)); };
    return Color3B(byte(r), byte(g), byte(b));
}

// Hue is both input and output: a grey has none, so the caller's hue is kept and has to be set
// beforehand. Blue (0, 0, 255) gives 60 * (0 + 4) = 240. Black gives saturation 0 without dividing
// by its zero brightness.
void hsvFromRgb(const Color3B& color, float& hue, float& saturation, float& value) {
    const float r = color.r / 255.0f, g = color.g / 255.0f, b = color.b / 255.0f;
    const float high = std::max({r, g, b}), low = std::min({r, g, b}), d = high - low;
    value = high;
    saturation = high > 0 ? d / high : 0;
    if (d <= 0) return; // grey: the hue stays as it was
    if (high == r) hue = 60 * std::fmod((g - b) / d, 6.0f);
    else if (high == g) hue = 60 * ((b - r) / d + 2);
    else hue = 60 * ((r - g) / d + 4);
    // Reds leaning towards blue come out negative: (255, 0, 128) gives about -30, which becomes
    // 330.
    if (hue < 0) hue += 360;
}

Color4B opaque(const Color3B& c) { return Color4B(c.r, c.g, c.b, 255); }

// The strip's hue at a pixel row: the hue of the row's centre, 0 at the bottom to 360 at the top.
Color4B hueStripPixel(int y, int height) { return opaque(rgbFromHsv((y + 0.5f) / height * 360.0f, 1, 1)); }

// The square's colour at a pixel: saturation grows to the right, brightness upwards.
Color4B squarePixel(float hue, int x, int y, const Size& size) {
    return opaque(rgbFromHsv(hue, (x + 0.5f) / size.width, (y + 0.5f) / size.height));
}

// The hue strip's marker: a white bar with a dark rim, a little wider than the strip.
Sprite* hueMarker() {
    const int w = static_cast<int>(kHueStripSize.width) + 6, h = 5;
    return computedSprite(w, h, [w, h](int x, int y) {
        const bool rim = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        return rim ? Color4B(32, 32, 32, 255) : Color4B(255, 255, 255, 255);
    });
}

// The square's marker: a white ring with dark rims, empty in the middle.
Sprite* squareMarker() {
    constexpr int side = 12;
    return computedSprite(side, side, [](int x, int y) {
        const float dx = x + 0.5f - side / 2.0f, dy = y + 0.5f - side / 2.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        // From the middle outwards: empty up to 2.5, a dark rim to 3.5, white to 5, a dark rim to
        // 6, and empty again in the corners. Distances are measured between the pixel's centre and
        // the marker's.
        if (r > 6 || r < 2.5f) return Color4B(0, 0, 0, 0);
        if (r > 5 || r < 3.5f) return Color4B(32, 32, 32, 255);
        return Color4B(255, 255, 255, 255);
    });
}

// The picker's panel behind the square and the strip.
Sprite* pickerPanel(const Size& size) {
    return computedSprite(static_cast<int>(size.width), static_cast<int>(size.height),
                          [](int, int) { return Color4B(48, 48, 48, 255); });
}

// Makes a picker's part a child at the centre of a picker of `size`.
void placePart(Node* owner, Sprite*& slot, Sprite* sprite, int z, const Size& size) {
    replaceChild(owner, slot, sprite, z);
    if (slot) slot->setPosition(centreOf(size));
}
} // namespace

ControlHuePicker* ControlHuePicker::create(Node* target, Vec2 pos) {
    auto* p = new ControlHuePicker();
    return autoreleasedIf(p, p->initWithTargetAndPos(target, pos));
}

ControlHuePicker::~ControlHuePicker() {
    making::dropRef(_background);
    making::dropRef(_slider);
}

// The node argument is not used, and the picker does not add itself to it: the caller has to do
// that, as setHuePicker does. With the anchor at (0, 0), `pos` is the picker's bottom-left corner.
bool ControlHuePicker::initWithTargetAndPos(Node*, Vec2 pos) {
    Control::init();
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0, 0));
    setContentSize(kHueStripSize);
    setPosition(pos);
    _startPos = pos;
    const int w = static_cast<int>(kHueStripSize.width), h = static_cast<int>(kHueStripSize.height);
    placePart(this, _background, computedSprite(w, h, [h](int, int y) { return hueStripPixel(y, h); }), 0,
              kHueStripSize);
    placePart(this, _slider, hueMarker(), 1, kHueStripSize);
    setHuePercentage(0);
    return true;
}

void ControlHuePicker::setHue(float hue) { setHuePercentage(hue / 360.0f); }

void ControlHuePicker::setHuePercentage(float percentage) {
    _huePercentage = clampf(percentage, 0, 1);
    _hue = _huePercentage * 360.0f;
    if (_slider) _slider->setPosition(Vec2(getContentSize().width / 2, _huePercentage * getContentSize().height));
}

void ControlHuePicker::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    if (_slider) _slider->setOpacity(enabled ? 255 : 128);
}

void ControlHuePicker::setBackground(Sprite* sprite) { placePart(this, _background, sprite, 0, getContentSize()); }

void ControlHuePicker::setSlider(Sprite* sprite) {
    replaceChild(this, _slider, sprite, 1);
    // Setting the hue it already has moves the new marker to its place.
    setHuePercentage(_huePercentage);
}

// A finger that has left the strip gives a share outside 0 to 1, which setHuePercentage limits.
// The event goes out for each touch point, even when the hue has not changed.
void ControlHuePicker::pick(Touch* touch) {
    const float height = getContentSize().height;
    setHuePercentage(height > 0 ? getTouchLocation(touch).y / height : 0);
    sendActionsForControlEvents(VALUE_CHANGED);
}

bool ControlHuePicker::touchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    pick(touch);
    return true;
}

void ControlHuePicker::touchMoved(Touch* touch) { pick(touch); }

ControlSaturationBrightnessPicker* ControlSaturationBrightnessPicker::create(Node* target, Vec2 pos) {
    auto* p = new ControlSaturationBrightnessPicker();
    return autoreleasedIf(p, p->initWithTargetAndPos(target, pos));
}

ControlSaturationBrightnessPicker::~ControlSaturationBrightnessPicker() {
    for (Sprite** slot : {&_background, &_overlay, &_shadow, &_slider}) making::dropRef(*slot);
}

// As with the hue picker, the node argument is unused and `pos` is the bottom-left corner.
bool ControlSaturationBrightnessPicker::initWithTargetAndPos(Node*, Vec2 pos) {
    Control::init();
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0, 0));
    setContentSize(kSquareSize);
    setPosition(pos);
    _startPos = pos;
    // The square's image is computed for the hue; the overlay and shadow parts stay empty
    // sprites of its size (the computed image already holds their shading).
    placePart(this, _background, Sprite::create(), 0, kSquareSize);
    placePart(this, _overlay, Sprite::create(), 1, kSquareSize);
    placePart(this, _shadow, Sprite::create(), 2, kSquareSize);
    for (Sprite* part : {_overlay, _shadow}) part->setTextureRect(Rect(0, 0, kSquareSize.width, kSquareSize.height));
    placePart(this, _slider, squareMarker(), 3, kSquareSize);
    updateWithHue(0);
    updateWithSaturationBrightness(0, 0);
    return true;
}

// Saturation runs to the right and brightness upwards: 0.5 and 0.2 on the square of 150 put the
// marker at (75, 30). No event is sent, so an owner can call this without hearing an echo.
void ControlSaturationBrightnessPicker::updateWithSaturationBrightness(float saturation, float brightness) {
    _saturation = clampf(saturation, 0, 1);
    _brightness = clampf(brightness, 0, 1);
    const Size size = getContentSize();
    if (_slider) _slider->setPosition(Vec2(_saturation * size.width, _brightness * size.height));
}

// A new hue means computing 150 * 150 = 22500 pixels again, so the image is kept while the hue
// stays the same. _hasImage covers the first call, when the hue asked for may equal _imageHue
// although nothing has been computed.
void ControlSaturationBrightnessPicker::updateWithHue(float hue) {
    if (!_background || (_hasImage && hue == _imageHue)) return;
    const Size size = kSquareSize;
    _background->setTexture(computedTexture(static_cast<int>(size.width), static_cast<int>(size.height),
                                            [hue, size](int x, int y) { return squarePixel(hue, x, y, size); }));
    _background->setTextureRect(Rect(0, 0, size.width, size.height));
    _imageHue = hue;
    _hasImage = true;
}

void ControlSaturationBrightnessPicker::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    if (_slider) _slider->setOpacity(enabled ? 255 : 128);
}

void ControlSaturationBrightnessPicker::pick(Touch* touch) {
    const Size size = getContentSize();
    const Vec2 at = getTouchLocation(touch);
    // The zero tests avoid dividing by an empty size; places outside the square are limited by the
    // call itself.
    updateWithSaturationBrightness(size.width > 0 ? at.x / size.width : 0, size.height > 0 ? at.y / size.height : 0);
    sendActionsForControlEvents(VALUE_CHANGED);
}

bool ControlSaturationBrightnessPicker::touchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    pick(touch);
    return true;
}

void ControlSaturationBrightnessPicker::touchMoved(Touch* touch) { pick(touch); }

ControlColourPicker* ControlColourPicker::create() { return making::created<ControlColourPicker>(); }

// The hooks on the two pickers capture this object. A picker that something else still holds would
// outlive it, so the hooks are taken off before the references are dropped.
ControlColourPicker::~ControlColourPicker() {
    if (_huePicker) _huePicker->removeEventHooks(this);
    if (_colourPicker) _colourPicker->removeEventHooks(this);
    making::dropRef(_huePicker);
    making::dropRef(_colourPicker);
    making::dropRef(_background);
}

bool ControlColourPicker::init() {
    Control::init();
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // The square, a gap of 10 and the strip: 150 + 10 + 20 wide and 150 high, with the strip
    // beginning at x = 160.
    const Size size(kSquareSize.width + 10 + kHueStripSize.width, kSquareSize.height);
    setContentSize(size);
    setBackground(pickerPanel(size));
    setcolourPicker(ControlSaturationBrightnessPicker::create(this, Vec2(0, 0)));
    setHuePicker(ControlHuePicker::create(this, Vec2(kSquareSize.width + 10, 0)));
    _hue = 0;
    _saturation = _brightness = 1;
    // Full saturation and brightness put the marker in the square's top right corner; with hue 0
    // the colour shown at the start is pure red.
    _colourPicker->updateWithSaturationBrightness(_saturation, _brightness);
    showColor();
    return true;
}

void ControlColourPicker::setHuePicker(ControlHuePicker* picker) {
    // The old picker may live on elsewhere, so it is unhooked before it leaves the slot; its
    // touches would otherwise go on changing this colour.
    if (_huePicker) _huePicker->removeEventHooks(this);
    replaceChild(this, _huePicker, picker, 1);
    if (_huePicker) {
        _huePicker->setHue(_hue);
        // The hook is how a picked hue gets here: the picker's pick sends VALUE_CHANGED, and the
        // hook passes it to hueSliderValueChanged. `this` is given as the owner so that
        // removeEventHooks can find the hook again.
        _huePicker->addEventHook(this, VALUE_CHANGED,
                                 [this](Control* sender, int events) { hueSliderValueChanged(sender, events); });
    }
}

void ControlColourPicker::setcolourPicker(ControlSaturationBrightnessPicker* picker) {
    if (_colourPicker) _colourPicker->removeEventHooks(this);
    replaceChild(this, _colourPicker, picker, 1);
    if (_colourPicker) {
        // A new picker is brought to the present colour before it is hooked up, as in
        // setHuePicker.
        _colourPicker->updateWithSaturationBrightness(_saturation, _brightness);
        _colourPicker->updateWithHue(_hue);
        _colourPicker->addEventHook(this, VALUE_CHANGED,
                                    [this](Control* sender, int events) { colourSliderValueChanged(sender, events); });
    }
}

void ControlColourPicker::setBackground(Sprite* sprite) { placePart(this, _background, sprite, 0, getContentSize()); }

// Calls the base version on purpose. The class's own setColor would derive hue, saturation and
// brightness anew from rounded bytes: at brightness 0 the colour is black, its saturation reads
// back as 0, and the marker would jump to the left edge under the finger.
void ControlColourPicker::showColor() { Node::setColor(rgbFromHsv(_hue, _saturation, _brightness)); }

// Sets the colour from outside and moves both pickers to match. Their update methods send no
// events, so this sends none either. A grey keeps the earlier hue, so the strip's marker does not
// move for it.
void ControlColourPicker::setColor(const Color3B& color) {
    hsvFromRgb(color, _hue, _saturation, _brightness);
    Node::setColor(color);
    if (_huePicker) _huePicker->setHue(_hue);
    if (_colourPicker) {
        _colourPicker->updateWithHue(_hue);
        _colourPicker->updateWithSaturationBrightness(_saturation, _brightness);
    }
}

void ControlColourPicker::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    // The pickers take touches through listeners of their own, so disabling this control alone
    // would leave them working.
    if (_huePicker) _huePicker->setEnabled(enabled);
    if (_colourPicker) _colourPicker->setEnabled(enabled);
}

// The strip's change is taken over in three steps: store the hue, recolour the square for it, and
// show the resulting colour. This control then sends its own VALUE_CHANGED, so listeners need to
// watch it alone and not its pickers.
void ControlColourPicker::hueSliderValueChanged(Ref* sender, int) {
    auto* picker = dynamic_cast<ControlHuePicker*>(sender);
    if (!picker) return;
    _hue = picker->getHue();
    if (_colourPicker) _colourPicker->updateWithHue(_hue);
    showColor();
    sendActionsForControlEvents(VALUE_CHANGED);
}

// Saturation and brightness do not affect the strip, so only the stored values and the colour
// shown are updated before the event is passed on.
void ControlColourPicker::colourSliderValueChanged(Ref* sender, int) {
    auto* picker = dynamic_cast<ControlSaturationBrightnessPicker*>(sender);
    if (!picker) return;
    _saturation = picker->getSaturation();
    _brightness = picker->getBrightness();
    showColor();
    sendActionsForControlEvents(VALUE_CHANGED);
}

} // namespace cc
