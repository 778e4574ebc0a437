// Radio buttons and their group.
#include "engine/ui/UIRadioButton.h"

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

// ---- RadioButton ----------------------------------------------------------------------

RadioButton* RadioButton::create() { return making::created<RadioButton>(); }
// The short form passes empty names for the selected background and for both disabled images.
RadioButton* RadioButton::create(const std::string& backGround, const std::string& cross, TextureResType texType) {
    return createdCheckButton<RadioButton>(backGround, "", cross, "", "", texType);
}
RadioButton* RadioButton::create(const std::string& backGround, const std::string& backGroundSelected,
                                 const std::string& cross, const std::string& backGroundDisabled,
                                 const std::string& frontCrossDisabled, TextureResType texType) {
    return createdCheckButton<RadioButton>(backGround, backGroundSelected, cross, backGroundDisabled,
                                           frontCrossDisabled, texType);
}
Ref* RadioButton::createInstance() { return create(); }

// A tap on the selected button does nothing, so tapping cannot unselect it. The state is set
// before the event goes out, so listeners already see the button selected.
void RadioButton::toggleByTap() {
    if (_isSelected) return;
    setSelected(true);
    dispatchSelectChangedEvent(true);
}

// The button's own listener runs first, then the group. With A selected and B tapped, the order is
// B SELECTED, A UNSELECTED, then the group's SELECT_CHANGED with B. An unselected event stops at
// the button, so the group's call for the previous button does not come back into the group.
void RadioButton::dispatchSelectChangedEvent(bool selected) {
    RefKeeper keep(this);
    if (_radioButtonEventCallback) {
        // The callback is copied because the listener may replace itself through
        // addEventListener() while it runs, which would destroy the function being executed.
        ccRadioButtonCallback callback = _radioButtonEventCallback;
        callback(this, selected ? EventType::SELECTED : EventType::UNSELECTED);
    }
    // _group is read after the callback: a listener that took the button out of its group leaves
    // nothing to tell.
    if (selected && _group) _group->onChangedRadioButtonSelect(this);
}

// ---- RadioButtonGroup -----------------------------------------------------------------

RadioButtonGroup* RadioButtonGroup::create() { return making::created<RadioButtonGroup>(); }

// Buttons can outlive the group, and their plain back pointers would then dangle.
RadioButtonGroup::~RadioButtonGroup() {
    for (RadioButton* button : _radioButtons) button->_group = nullptr;
}

int RadioButtonGroup::indexOf(RadioButton* radioButton) const {
    return static_cast<int>(_radioButtons.getIndex(radioButton));
}

int RadioButtonGroup::getSelectedButtonIndex() const {
    return _selectedRadioButton ? indexOf(_selectedRadioButton) : -1;
}

RadioButton* RadioButtonGroup::getRadioButtonByIndex(int index) const {
    if (index < 0 || index >= _radioButtons.size()) {
        cc::log("RadioButtonGroup: no radio button at index %d (%d in the group)", index,
                static_cast<int>(_radioButtons.size()));
        return nullptr;
    }
    return _radioButtons.at(index);
}

// The path for selection from code. Unlike a tap, it changes the buttons with setSelected() alone,
// so their own listeners hear nothing; at most the group's listener is called.
void RadioButtonGroup::select(RadioButton* radioButton, bool dispatch) {
    if (!radioButton && !_allowedNoSelection) return;
    if (radioButton && !_radioButtons.contains(radioButton)) {
        cc::log("RadioButtonGroup: the radio button is not in this group");
        return;
    }
    // Selecting the current button again ends here, without an event.
    if (radioButton == _selectedRadioButton) return;
    RefKeeper keep(this);
    if (_selectedRadioButton) _selectedRadioButton->setSelected(false);
    // Recorded before the callback, so a listener asking for getSelectedButtonIndex() gets the new
    // button.
    _selectedRadioButton = radioButton;
    if (!radioButton) return;
    radioButton->setSelected(true);
    if (dispatch && _radioButtonGroupEventCallback) {
        ccRadioButtonGroupCallback callback = _radioButtonGroupEventCallback;
        callback(radioButton, indexOf(radioButton), EventType::SELECT_CHANGED);
    }
}

void RadioButtonGroup::setSelectedButton(RadioButton* radioButton) { select(radioButton, true); }
void RadioButtonGroup::setSelectedButtonWithoutEvent(RadioButton* radioButton) { select(radioButton, false); }
void RadioButtonGroup::setSelectedButton(int index) {
    // The check keeps a refused index from reaching select() as null, which would clear the
    // selection where none is allowed.
    if (RadioButton* button = getRadioButtonByIndex(index)) select(button, true);
}
void RadioButtonGroup::setSelectedButtonWithoutEvent(int index) {
    if (RadioButton* button = getRadioButtonByIndex(index)) select(button, false);
}

// The tapped button has already selected itself, so only the record and the previous button are
// left to change. The record moves first, so the previous button's listener already finds the new
// selection in the group.
void RadioButtonGroup::onChangedRadioButtonSelect(RadioButton* radioButton) {
    RefKeeper keep(this);
    if (_selectedRadioButton != radioButton) {
        RadioButton* previous = _selectedRadioButton;
        _selectedRadioButton = radioButton;
        if (previous) {
            previous->setSelected(false);
            previous->dispatchSelectChangedEvent(false);
        }
    }
    if (_radioButtonGroupEventCallback) {
        ccRadioButtonGroupCallback callback = _radioButtonGroupEventCallback;
        callback(radioButton, indexOf(radioButton), EventType::SELECT_CHANGED);
    }
}

// A button that arrives selected becomes the group's selection if there is none yet, without an
// event; otherwise it is unselected.
void RadioButtonGroup::addRadioButton(RadioButton* radioButton) {
    if (!radioButton || _radioButtons.contains(radioButton)) return;
    // A button belongs to one group at a time. Leaving the old group also unselects it if it was
    // the selection there, so it arrives here unselected.
    if (radioButton->_group) radioButton->_group->removeRadioButton(radioButton);
    _radioButtons.pushBack(radioButton);
    radioButton->_group = this;
    if (radioButton->isSelected()) {
        if (_selectedRadioButton)
            radioButton->setSelected(false); // the group's selection stays
        else
            _selectedRadioButton = radioButton;
    }
    // The first unselected button added to an empty group is selected at once, and the group's
    // listener hears it.
    if (!_allowedNoSelection && !_selectedRadioButton) setSelectedButton(radioButton);
}

void RadioButtonGroup::removeRadioButton(RadioButton* radioButton) {
    if (!radioButton || !_radioButtons.contains(radioButton)) return;
    RefKeeper keep(radioButton);
    // The selection is dropped before the erase, so the last line can see that a replacement is
    // needed.
    if (_selectedRadioButton == radioButton) {
        radioButton->setSelected(false);
        _selectedRadioButton = nullptr;
    }
    radioButton->_group = nullptr;
    _radioButtons.eraseObject(radioButton);
    // The 0 is an index, taken after the erase: removing a selected A from A, B, C selects B and
    // tells the group's listener.
    if (!_allowedNoSelection && !_selectedRadioButton && !_radioButtons.empty()) setSelectedButton(0);
}

// Does not go through removeRadioButton(), which would select another button and send an event
// after each removal of the selected one while no selection is not allowed.
void RadioButtonGroup::removeAllRadioButtons() {
    while (!_radioButtons.empty()) {
        RadioButton* button = _radioButtons.back();
        if (_selectedRadioButton == button) {
            button->setSelected(false);
            _selectedRadioButton = nullptr;
        }
        button->_group = nullptr;
        _radioButtons.popBack();
    }
}

} // namespace ui
} // namespace cc
