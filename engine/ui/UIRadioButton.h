// Radio buttons, and the group that keeps at most one of them selected.
#pragma once
#include "engine/ui/UICheckBox.h"

namespace cc {
namespace ui {

class RadioButtonGroup;

// A tap selects an unselected radio button; in a group the group's other button lets go.
class RadioButton : public AbstractCheckButton {
public:
    enum class EventType { SELECTED = 0, UNSELECTED };
    using ccRadioButtonCallback = std::function<void(RadioButton*, EventType)>;
    static RadioButton* create();
    static RadioButton* create(const std::string& backGround, const std::string& cross,
                               TextureResType texType = TextureResType::LOCAL);
    static RadioButton* create(const std::string& backGround, const std::string& backGroundSelected,
                               const std::string& cross, const std::string& backGroundDisabled,
                               const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();
    RadioButton() = default;
    void addEventListener(const ccRadioButtonCallback& callback) { _radioButtonEventCallback = callback; }
    RadioButtonGroup* getGroup() const { return _group; }

protected:
    friend class RadioButtonGroup;
    void toggleByTap() override;
    void dispatchSelectChangedEvent(bool selected);
    Widget* createCloneInstance() override { return create(); }

private:
    ccRadioButtonCallback _radioButtonEventCallback;
    RadioButtonGroup* _group = nullptr; // the group holds the button
};

// Radio buttons of which at most one is selected; without "no selection" allowed, the group
// selects a button whenever it has any.
class RadioButtonGroup : public Widget {
public:
    enum class EventType { SELECT_CHANGED = 0 };
    using ccRadioButtonGroupCallback = std::function<void(RadioButton*, int index, EventType)>;
    static RadioButtonGroup* create();
    RadioButtonGroup() = default;
    ~RadioButtonGroup() override;

    void addEventListener(const ccRadioButtonGroupCallback& callback) { _radioButtonGroupEventCallback = callback; }
    virtual int getSelectedButtonIndex() const;
    // By button (null: none, when allowed) or by index; a button outside the group or an index
    // out of range is refused with a log line. The group's listener hears a change.
    virtual void setSelectedButton(int index);
    virtual void setSelectedButton(RadioButton* radioButton);
    virtual void setSelectedButtonWithoutEvent(int index);
    virtual void setSelectedButtonWithoutEvent(RadioButton* radioButton);
    virtual void addRadioButton(RadioButton* radioButton);
    virtual void removeRadioButton(RadioButton* radioButton);
    virtual void removeAllRadioButtons();
    ssize_t getNumberOfRadioButtons() const { return _radioButtons.size(); }
    RadioButton* getRadioButtonByIndex(int index) const;
    void setAllowedNoSelection(bool allowedNoSelection) { _allowedNoSelection = allowedNoSelection; }
    bool isAllowedNoSelection() const { return _allowedNoSelection; }

protected:
    friend class RadioButton;
    // A tap selected `radioButton`: the previous one lets go (with its event) and the group tells.
    void onChangedRadioButtonSelect(RadioButton* radioButton);
    void select(RadioButton* radioButton, bool dispatch);
    int indexOf(RadioButton* radioButton) const;
    Widget* createCloneInstance() override { return create(); }

private:
    Vector<RadioButton*> _radioButtons;
    RadioButton* _selectedRadioButton = nullptr;
    bool _allowedNoSelection = false;
    ccRadioButtonGroupCallback _radioButtonGroupEventCallback;
};

} // namespace ui
} // namespace cc
