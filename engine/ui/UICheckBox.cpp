// Check buttons and the check box.
#include "engine/ui/UICheckBox.h"

#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/internal/Making.h"
#include "engine/ui/internal/WidgetTextures.h"
#include "engine/ui/internal/CheckButtons.h"
#include <algorithm>

namespace cc {
namespace ui {

using making::autoreleasedIf;
using checkbuttons::createdCheckButton;

// ---- AbstractCheckButton --------------------------------------------------------------

AbstractCheckButton::AbstractCheckButton() {
    _ignoreSize = true;
    for (int part = 0; part < PART_COUNT; ++part) {
        // Made in the constructor because onSizeChanged() and showState() use every renderer
        // without a null check. As protected children they are held by the widget, so the
        // destructor has nothing to release.
        _renderers[part] = Sprite::create();
        // BACK and BACK_SELECTED go at -2, under the crosses at -1.
        addProtectedChild(_renderers[part], part < CROSS ? -2 : -1);
    }
    showState();
}

AbstractCheckButton::~AbstractCheckButton() = default;

bool AbstractCheckButton::init() {
    if (!Widget::init()) return false;
    setTouchEnabled(true);
    return true;
}

bool AbstractCheckButton::init(const std::string& backGround, const std::string& backGroundSelected,
                               const std::string& cross, const std::string& backGroundDisabled,
                               const std::string& frontCrossDisabled, TextureResType texType) {
    if (!init()) return false;
    // Clears a selection left from earlier use; on a new widget it changes nothing, as _isSelected
    // starts false.
    setSelected(false);
    loadTextures(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType);
    return true;
}

void AbstractCheckButton::loadTextures(const std::string& backGround, const std::string& backGroundSelected,
                                       const std::string& cross, const std::string& backGroundDisabled,
                                       const std::string& frontCrossDisabled, TextureResType texType) {
    loadTextureBackGround(backGround, texType);
    loadTextureBackGroundSelected(backGroundSelected, texType);
    loadTextureFrontCross(cross, texType);
    loadTextureBackGroundDisabled(backGroundDisabled, texType);
    loadTextureFrontCrossDisabled(frontCrossDisabled, texType);
}

void AbstractCheckButton::loadTextureBackGround(const std::string& name, TextureResType type) { loadPart(BACK, name, type); }
void AbstractCheckButton::loadTextureBackGroundSelected(const std::string& name, TextureResType type) {
    loadPart(BACK_SELECTED, name, type);
}
void AbstractCheckButton::loadTextureFrontCross(const std::string& name, TextureResType type) { loadPart(CROSS, name, type); }
void AbstractCheckButton::loadTextureBackGroundDisabled(const std::string& name, TextureResType type) {
    loadPart(BACK_DISABLED, name, type);
}
void AbstractCheckButton::loadTextureFrontCrossDisabled(const std::string& name, TextureResType type) {
    loadPart(CROSS_DISABLED, name, type);
}

void AbstractCheckButton::loadPart(Part part, const std::string& name, TextureResType type) {
    // An empty name keeps the part's present texture and record, so passing one does not clear an
    // image.
    if (name.empty()) return;
    // The record does more than remember the name: showState() takes an empty one to mean that the
    // part has no image.
    _files[part] = loadWidgetTexture(_renderers[part], name, type);
    if (part == BACK) setContentSize(_customSize); // the background's size, when adapting to it
    // Called directly as well, because the widget's size may be unchanged while the new texture
    // still has to be centred, scaled and shown or hidden.
    onSizeChanged();
}

void AbstractCheckButton::setSelected(bool selected) {
    // No listener is told from here. CheckBox does that in toggleByTap(), so a change made from
    // code is silent.
    if (selected == _isSelected) return;
    _isSelected = selected;
    showState();
}

void AbstractCheckButton::setEnabled(bool enabled) {
    Widget::setEnabled(enabled);
    // Has to follow the base call, since it reads _enabled.
    showState();
}

Size AbstractCheckButton::getVirtualRendererSize() const { return _renderers[BACK]->getContentSize(); }

void AbstractCheckButton::onSizeChanged() {
    Widget::onSizeChanged();
    const Vec2 centre(_contentSize.width / 2, _contentSize.height / 2);
    // Hidden renderers are centred too, because showState() changes only visibility and scale and
    // would otherwise reveal them out of place.
    for (Sprite* renderer : _renderers) renderer->setPosition(centre);
    showState();
}

void AbstractCheckButton::showState() {
    const bool enabled = _enabled;
    const bool pressed = enabled && _highlight;
    const bool hasPressed = _files[BACK_SELECTED].file.size() > 0;
    const bool hasDisabledBack = _files[BACK_DISABLED].file.size() > 0;
    const bool hasDisabledCross = _files[CROSS_DISABLED].file.size() > 0;
    // Exactly one background shows in any state. Pressed or disabled without an image of its own,
    // the widget falls back to BACK.
    _renderers[BACK]->setVisible(enabled ? !(pressed && hasPressed) : !hasDisabledBack);
    _renderers[BACK_SELECTED]->setVisible(pressed && hasPressed);
    _renderers[BACK_DISABLED]->setVisible(!enabled && hasDisabledBack);
    // At most one cross shows, and only while selected. A disabled widget without a disabled cross
    // keeps the normal one.
    _renderers[CROSS]->setVisible(_isSelected && (enabled || !hasDisabledCross));
    _renderers[CROSS_DISABLED]->setVisible(_isSelected && !enabled && hasDisabledCross);
    // Renderers fill the widget's size when it does not adapt to theirs; pressed, they zoom.
    const float zoom = pressed ? 1 + _zoomScale : 1;
    for (Sprite* renderer : _renderers) {
        const Size& own = renderer->getContentSize();
        // A renderer without a texture can have zero size; it keeps the plain zoom, which avoids
        // dividing by zero.
        const bool fit = !_ignoreSize && own.width > 0 && own.height > 0;
        // A 40 by 40 image in a fixed 60 by 30 widget gets scales 1.5 and 0.75; pressed at the
        // default zoom of 1.1 they become 1.65 and 0.825.
        renderer->setScaleX(zoom * (fit ? _contentSize.width / own.width : 1));
        renderer->setScaleY(zoom * (fit ? _contentSize.height / own.height : 1));
    }
}

bool AbstractCheckButton::onTouchBegan(Touch* touch, Event* event) {
    // The base handles the touch first, so that showState() draws from the _highlight it leaves.
    const bool claimed = Widget::onTouchBegan(touch, event);
    showState();
    return claimed;
}

void AbstractCheckButton::onTouchMoved(Touch* touch, Event* event) {
    Widget::onTouchMoved(touch, event);
    showState();
}

void AbstractCheckButton::onTouchEnded(Touch* touch, Event* event) {
    // Keeps the widget alive to the end of the method, even if a callback drops the last outside
    // reference to it.
    RefKeeper keep(this);
    // Read before the base call, which may clear it.
    const bool onWidget = _highlight; // the touch ended where it can click
    Widget::onTouchEnded(touch, event);
    showState();
    // _enabled is read only now, so a widget that was disabled during the base call does not
    // toggle.
    if (onWidget && _enabled) toggleByTap();
}

void AbstractCheckButton::onTouchCancelled(Touch* touch, Event* event) {
    Widget::onTouchCancelled(touch, event);
    // The press look is undone but nothing toggles, as only onTouchEnded() calls toggleByTap().
    showState();
}

void AbstractCheckButton::copySpecialProperties(Widget* model) {
    auto* button = dynamic_cast<AbstractCheckButton*>(model);
    if (!button) return;
    for (int part = 0; part < PART_COUNT; ++part) {
        const ResourceData& file = button->_files[part];
        // Parts the model has no image for pass an empty name, which loadPart() ignores.
        loadPart(static_cast<Part>(part), file.file, static_cast<TextureResType>(file.type));
    }
    setSelected(button->_isSelected);
    // Only stored; the renderers take it up at the next showState().
    _zoomScale = button->_zoomScale;
}

// ---- CheckBox -------------------------------------------------------------------------


CheckBox* CheckBox::create() { return making::created<CheckBox>(); }
CheckBox* CheckBox::create(const std::string& backGround, const std::string& cross, TextureResType texType) {
    // With no pressed or disabled images, showState() falls back to the normal background and
    // cross, and a press shows only as zoom.
    return createdCheckButton<CheckBox>(backGround, "", cross, "", "", texType);
}
CheckBox* CheckBox::create(const std::string& backGround, const std::string& backGroundSelected,
                           const std::string& cross, const std::string& backGroundDisabled,
                           const std::string& frontCrossDisabled, TextureResType texType) {
    return createdCheckButton<CheckBox>(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled,
                                        texType);
}
Ref* CheckBox::createInstance() { return create(); }

void CheckBox::toggleByTap() {
    // Changed before the callback runs, so a listener that asks isSelected() gets the new state.
    setSelected(!_isSelected);
    if (_checkBoxEventCallback) {
        // Called through a copy, so a listener may replace itself with addEventListener() without
        // destroying the function that is running.
        ccCheckBoxCallback callback = _checkBoxEventCallback;
        callback(this, _isSelected ? EventType::SELECTED : EventType::UNSELECTED);
    }
}

void CheckBox::copySpecialProperties(Widget* model) {
    AbstractCheckButton::copySpecialProperties(model);
    // The clone gets its own copy of the listener, set after the base has copied the selection.
    // Its calls pass the clone as the sender.
    if (auto* box = dynamic_cast<CheckBox*>(model)) _checkBoxEventCallback = box->_checkBoxEventCallback;
}

} // namespace ui
} // namespace cc
