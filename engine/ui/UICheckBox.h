// Selection widgets: the check button base with its five renderers, the check box, radio buttons
// and the group that keeps at most one of them selected, and the tab control with its headers.
#pragma once
#include "engine/text/Label.h"
#include "engine/base/Vector.h"
#include "engine/ui/UILayout.h"

namespace cc {
namespace ui {

// A widget that is selected or not: a background (normal, pressed, disabled) and a cross shown
// while selected (normal, disabled). A tap that ends on the widget toggles it (toggleByTap).
class AbstractCheckButton : public Widget {
public:
    ~AbstractCheckButton() override;
    virtual bool init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                      TextureResType texType = TextureResType::LOCAL);
    bool init() override;

    // A name that is empty loads nothing; a file or frame that does not load leaves the renderer
    // without a texture and the record empty. The background's size is the widget's own.
    void loadTextures(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                      TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGround(const std::string& backGround, TextureResType type = TextureResType::LOCAL);
    void loadTextureBackGroundSelected(const std::string& backGroundSelected, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCross(const std::string& crossTextureName, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGroundDisabled(const std::string& backGroundDisabled, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCrossDisabled(const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);

    bool isSelected() const { return _isSelected; }
    void setSelected(bool selected);
    // Pressed, the renderers grow by this fraction.
    void setZoomScale(float scale) { _zoomScale = scale; }
    float getZoomScale() const { return _zoomScale; }

    Sprite* getRendererBackground() const { return _renderers[BACK]; }
    Sprite* getRendererBackgroundSelected() const { return _renderers[BACK_SELECTED]; }
    Sprite* getRendererFrontCross() const { return _renderers[CROSS]; }
    Sprite* getRendererBackgroundDisabled() const { return _renderers[BACK_DISABLED]; }
    Sprite* getRendererFrontCrossDisabled() const { return _renderers[CROSS_DISABLED]; }
    ResourceData getBackNormalFile() const { return _files[BACK]; }
    ResourceData getBackPressedFile() const { return _files[BACK_SELECTED]; }
    ResourceData getBackDisabledFile() const { return _files[BACK_DISABLED]; }
    ResourceData getCrossNormalFile() const { return _files[CROSS]; }
    ResourceData getCrossDisabledFile() const { return _files[CROSS_DISABLED]; }

    void setEnabled(bool enabled) override;
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override { return _renderers[BACK]; }
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    enum Part { BACK = 0, BACK_SELECTED, CROSS, BACK_DISABLED, CROSS_DISABLED, PART_COUNT };
    AbstractCheckButton();
    // A tap ended on the widget: the subclass decides what selecting means.
    virtual void toggleByTap() = 0;
    void onSizeChanged() override;
    void copySpecialProperties(Widget* model) override;
    void loadPart(Part part, const std::string& name, TextureResType type);
    void showState(); // which renderers show, and their press zoom

    Sprite* _renderers[PART_COUNT] = {};
    ResourceData _files[PART_COUNT];
    bool _isSelected = false;
    float _zoomScale = 0.1f;
};

class CheckBox : public AbstractCheckButton {
public:
    enum class EventType { SELECTED = 0, UNSELECTED };
    using ccCheckBoxCallback = std::function<void(Ref*, EventType)>;
    static CheckBox* create();
    static CheckBox* create(const std::string& backGround, const std::string& cross,
                            TextureResType texType = TextureResType::LOCAL);
    static CheckBox* create(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();
    CheckBox() = default;
    void addEventListener(const ccCheckBoxCallback& callback) { _checkBoxEventCallback = callback; }

protected:
    void toggleByTap() override;
    Widget* createCloneInstance() override { return create(); }
    void copySpecialProperties(Widget* model) override;

private:
    ccCheckBoxCallback _checkBoxEventCallback;
};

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

class TabControl;

// A tab's header: a check button with a title label; a tap selects its tab in the control.
class TabHeader : public AbstractCheckButton {
public:
    enum class EventType { SELECTED = 0, UNSELECTED };
    static TabHeader* create();
    static TabHeader* create(const std::string& titleStr, const std::string& backGround, const std::string& cross,
                             TextureResType texType = TextureResType::LOCAL);
    static TabHeader* create(const std::string& titleStr, const std::string& backGround,
                             const std::string& backGroundSelected, const std::string& cross,
                             const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                             TextureResType texType = TextureResType::LOCAL);
    TabHeader();
    ~TabHeader() override;

    Label* getTitleRenderer() const { return _tabLabelRender; }
    void setTitleText(const std::string& text);
    std::string getTitleText() const;
    void setTitleColor(const Color4B& color);
    const Color4B& getTitleColor() const;
    void setTitleFontSize(float size);
    float getTitleFontSize() const;
    // A font file that exists makes the title a TrueType label; any other name a system font.
    void setTitleFontName(const std::string& fontName);
    std::string getTitleFontName() const;
    // Its place in the control that holds it; -1 outside one.
    int getIndexInTabControl() const;

protected:
    friend class TabControl;
    void toggleByTap() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override { return create(); }

private:
    Label* _tabLabelRender = nullptr;
    float _tabLabelFontSize = 12;
    TabControl* _tabView = nullptr; // the control holds the header
};

// Tabs of a header and a container each: the headers are lined up along one side, the selected
// tab's container shows in the rest of the control and the others are hidden.
class TabControl : public Widget {
public:
    enum class Dock { TOP = 0, LEFT, BOTTOM, RIGHT };
    enum class EventType { SELECT_CHANGED = 0 };
    using ccTabControlCallback = std::function<void(int tabIndex, EventType)>;
    static TabControl* create();
    TabControl() = default;
    ~TabControl() override;

    // The index is clamped to the tabs there are; the first tab inserted is selected.
    void insertTab(int index, TabHeader* header, Layout* container);
    void removeTab(int index);
    size_t getTabCount() const { return _tabItems.size(); }
    void setSelectTab(int index);
    void setSelectTab(TabHeader* tabHeader);
    int getSelectedTabIndex() const;
    TabHeader* getTabHeader(int index) const;
    Layout* getTabContainer(int index) const;
    int indexOfTabHeader(const TabHeader* tabCell) const;

    void setHeaderWidth(float headerWidth);
    float getHeaderWidth() const { return static_cast<float>(_headerWidth); }
    void setHeaderHeight(float headerHeight);
    int getHeaderHeight() const { return _headerHeight; }
    void setHeaderDockPlace(Dock dockPlace);
    Dock getHeaderDockPlace() const { return _headerDockPlace; }
    // Without it a header keeps its texture's size; with it every header is width x height.
    void ignoreHeadersTextureSize(bool ignore);
    bool isIgnoreHeadersTextureSize() const { return _ignoreHeaderTextureSize; }
    // The selected header is scaled by 1 + this zoom.
    void setHeaderSelectedZoom(float zoom);
    float getHeaderSelectedZoom() const { return _currentHeaderZoom; }
    void setTabChangedEventListener(const ccTabControlCallback& callback) { _tabChangedCallback = callback; }

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override { return create(); }

private:
    struct TabItem {
        TabHeader* header; // retained
        Layout* container; // retained
    };
    void layoutTabs();
    void deselect();
    std::vector<TabItem> _tabItems;
    int _selectedIndex = -1;
    int _headerHeight = 20, _headerWidth = 50;
    Dock _headerDockPlace = Dock::TOP;
    bool _ignoreHeaderTextureSize = true;
    float _currentHeaderZoom = 0.1f;
    ccTabControlCallback _tabChangedCallback;
};

} // namespace ui
} // namespace cc
