// Check buttons, radio buttons and their group, tab headers and the tab control.
#include "engine/ui/UICheckBox.h"

#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/internal/Making.h"
#include "engine/ui/internal/WidgetTextures.h"
#include <algorithm>

namespace cc {
namespace ui {

using making::autoreleasedIf;

// ---- AbstractCheckButton --------------------------------------------------------------

AbstractCheckButton::AbstractCheckButton() {
    _ignoreSize = true;
    for (int part = 0; part < PART_COUNT; ++part) {
        _renderers[part] = Sprite::create();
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
    if (name.empty()) return;
    _files[part] = loadWidgetTexture(_renderers[part], name, type);
    if (part == BACK) setContentSize(_customSize); // the background's size, when adapting to it
    onSizeChanged();
}

void AbstractCheckButton::setSelected(bool selected) {
    if (selected == _isSelected) return;
    _isSelected = selected;
    showState();
}

void AbstractCheckButton::setEnabled(bool enabled) {
    Widget::setEnabled(enabled);
    showState();
}

Size AbstractCheckButton::getVirtualRendererSize() const { return _renderers[BACK]->getContentSize(); }

void AbstractCheckButton::onSizeChanged() {
    Widget::onSizeChanged();
    const Vec2 centre(_contentSize.width / 2, _contentSize.height / 2);
    for (Sprite* renderer : _renderers) renderer->setPosition(centre);
    showState();
}

void AbstractCheckButton::showState() {
    const bool enabled = _enabled;
    const bool pressed = enabled && _highlight;
    const bool hasPressed = _files[BACK_SELECTED].file.size() > 0;
    const bool hasDisabledBack = _files[BACK_DISABLED].file.size() > 0;
    const bool hasDisabledCross = _files[CROSS_DISABLED].file.size() > 0;
    _renderers[BACK]->setVisible(enabled ? !(pressed && hasPressed) : !hasDisabledBack);
    _renderers[BACK_SELECTED]->setVisible(pressed && hasPressed);
    _renderers[BACK_DISABLED]->setVisible(!enabled && hasDisabledBack);
    _renderers[CROSS]->setVisible(_isSelected && (enabled || !hasDisabledCross));
    _renderers[CROSS_DISABLED]->setVisible(_isSelected && !enabled && hasDisabledCross);
    // Renderers fill the widget's size when it does not adapt to theirs; pressed, they zoom.
    const float zoom = pressed ? 1 + _zoomScale : 1;
    for (Sprite* renderer : _renderers) {
        const Size& own = renderer->getContentSize();
        const bool fit = !_ignoreSize && own.width > 0 && own.height > 0;
        renderer->setScaleX(zoom * (fit ? _contentSize.width / own.width : 1));
        renderer->setScaleY(zoom * (fit ? _contentSize.height / own.height : 1));
    }
}

bool AbstractCheckButton::onTouchBegan(Touch* touch, Event* event) {
    const bool claimed = Widget::onTouchBegan(touch, event);
    showState();
    return claimed;
}

void AbstractCheckButton::onTouchMoved(Touch* touch, Event* event) {
    Widget::onTouchMoved(touch, event);
    showState();
}

void AbstractCheckButton::onTouchEnded(Touch* touch, Event* event) {
    RefKeeper keep(this);
    const bool onWidget = _highlight; // the touch ended where it can click
    Widget::onTouchEnded(touch, event);
    showState();
    if (onWidget && _enabled) toggleByTap();
}

void AbstractCheckButton::onTouchCancelled(Touch* touch, Event* event) {
    Widget::onTouchCancelled(touch, event);
    showState();
}

void AbstractCheckButton::copySpecialProperties(Widget* model) {
    auto* button = dynamic_cast<AbstractCheckButton*>(model);
    if (!button) return;
    for (int part = 0; part < PART_COUNT; ++part) {
        const ResourceData& file = button->_files[part];
        loadPart(static_cast<Part>(part), file.file, static_cast<TextureResType>(file.type));
    }
    setSelected(button->_isSelected);
    _zoomScale = button->_zoomScale;
}

// ---- CheckBox -------------------------------------------------------------------------

namespace {
template <class T>
T* createdCheckButton(const std::string& back, const std::string& backSelected, const std::string& cross,
                      const std::string& backDisabled, const std::string& crossDisabled,
                      Widget::TextureResType type) {
    auto* button = new T();
    return autoreleasedIf(button, button->init(back, backSelected, cross, backDisabled, crossDisabled, type));
}
} // namespace

CheckBox* CheckBox::create() { return making::created<CheckBox>(); }
CheckBox* CheckBox::create(const std::string& backGround, const std::string& cross, TextureResType texType) {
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
    setSelected(!_isSelected);
    if (_checkBoxEventCallback) {
        ccCheckBoxCallback callback = _checkBoxEventCallback;
        callback(this, _isSelected ? EventType::SELECTED : EventType::UNSELECTED);
    }
}

void CheckBox::copySpecialProperties(Widget* model) {
    AbstractCheckButton::copySpecialProperties(model);
    if (auto* box = dynamic_cast<CheckBox*>(model)) _checkBoxEventCallback = box->_checkBoxEventCallback;
}

// ---- RadioButton ----------------------------------------------------------------------

RadioButton* RadioButton::create() { return making::created<RadioButton>(); }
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

void RadioButton::toggleByTap() {
    if (_isSelected) return;
    setSelected(true);
    dispatchSelectChangedEvent(true);
}

void RadioButton::dispatchSelectChangedEvent(bool selected) {
    RefKeeper keep(this);
    if (_radioButtonEventCallback) {
        ccRadioButtonCallback callback = _radioButtonEventCallback;
        callback(this, selected ? EventType::SELECTED : EventType::UNSELECTED);
    }
    if (selected && _group) _group->onChangedRadioButtonSelect(this);
}

// ---- RadioButtonGroup -----------------------------------------------------------------

RadioButtonGroup* RadioButtonGroup::create() { return making::created<RadioButtonGroup>(); }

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

void RadioButtonGroup::select(RadioButton* radioButton, bool dispatch) {
    if (!radioButton && !_allowedNoSelection) return;
    if (radioButton && !_radioButtons.contains(radioButton)) {
        cc::log("RadioButtonGroup: the radio button is not in this group");
        return;
    }
    if (radioButton == _selectedRadioButton) return;
    RefKeeper keep(this);
    if (_selectedRadioButton) _selectedRadioButton->setSelected(false);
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
    if (RadioButton* button = getRadioButtonByIndex(index)) select(button, true);
}
void RadioButtonGroup::setSelectedButtonWithoutEvent(int index) {
    if (RadioButton* button = getRadioButtonByIndex(index)) select(button, false);
}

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

void RadioButtonGroup::addRadioButton(RadioButton* radioButton) {
    if (!radioButton || _radioButtons.contains(radioButton)) return;
    if (radioButton->_group) radioButton->_group->removeRadioButton(radioButton);
    _radioButtons.pushBack(radioButton);
    radioButton->_group = this;
    if (radioButton->isSelected()) {
        if (_selectedRadioButton)
            radioButton->setSelected(false); // the group's selection stays
        else
            _selectedRadioButton = radioButton;
    }
    if (!_allowedNoSelection && !_selectedRadioButton) setSelectedButton(radioButton);
}

void RadioButtonGroup::removeRadioButton(RadioButton* radioButton) {
    if (!radioButton || !_radioButtons.contains(radioButton)) return;
    RefKeeper keep(radioButton);
    if (_selectedRadioButton == radioButton) {
        radioButton->setSelected(false);
        _selectedRadioButton = nullptr;
    }
    radioButton->_group = nullptr;
    _radioButtons.eraseObject(radioButton);
    if (!_allowedNoSelection && !_selectedRadioButton && !_radioButtons.empty()) setSelectedButton(0);
}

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

// ---- TabHeader ------------------------------------------------------------------------

TabHeader::TabHeader() {
    _tabLabelRender = Label::createWithSystemFont("", "Arial", _tabLabelFontSize);
    addProtectedChild(_tabLabelRender, 0);
}

TabHeader::~TabHeader() = default;

TabHeader* TabHeader::create() { return making::created<TabHeader>(); }

TabHeader* TabHeader::create(const std::string& titleStr, const std::string& backGround, const std::string& cross,
                             TextureResType texType) {
    TabHeader* header = createdCheckButton<TabHeader>(backGround, "", cross, "", "", texType);
    if (header) header->setTitleText(titleStr);
    return header;
}

TabHeader* TabHeader::create(const std::string& titleStr, const std::string& backGround,
                             const std::string& backGroundSelected, const std::string& cross,
                             const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                             TextureResType texType) {
    TabHeader* header = createdCheckButton<TabHeader>(backGround, backGroundSelected, cross, backGroundDisabled,
                                                      frontCrossDisabled, texType);
    if (header) header->setTitleText(titleStr);
    return header;
}

void TabHeader::setTitleText(const std::string& text) {
    _tabLabelRender->setString(text);
    onSizeChanged();
}
std::string TabHeader::getTitleText() const { return _tabLabelRender->getString(); }
void TabHeader::setTitleColor(const Color4B& color) { _tabLabelRender->setTextColor(color); }
const Color4B& TabHeader::getTitleColor() const { return _tabLabelRender->getTextColor(); }

void TabHeader::setTitleFontSize(float size) {
    _tabLabelFontSize = size;
    setLabelFontSize(_tabLabelRender, size);
    onSizeChanged();
}
float TabHeader::getTitleFontSize() const { return _tabLabelFontSize; }

void TabHeader::setTitleFontName(const std::string& fontName) {
    setLabelFont(_tabLabelRender, fontName, _tabLabelFontSize);
    onSizeChanged();
}
std::string TabHeader::getTitleFontName() const { return labelFontName(_tabLabelRender); }

int TabHeader::getIndexInTabControl() const { return _tabView ? _tabView->indexOfTabHeader(this) : -1; }

void TabHeader::toggleByTap() {
    if (_tabView && !_isSelected) _tabView->setSelectTab(this);
}

void TabHeader::onSizeChanged() {
    AbstractCheckButton::onSizeChanged();
    if (_tabLabelRender) _tabLabelRender->setPosition(Vec2(_contentSize.width / 2, _contentSize.height / 2));
}

// ---- TabControl -----------------------------------------------------------------------

TabControl* TabControl::create() { return making::created<TabControl>(); }

TabControl::~TabControl() {
    for (TabItem& item : _tabItems) {
        item.header->_tabView = nullptr;
        item.header->release();
        item.container->release();
    }
}

void TabControl::insertTab(int index, TabHeader* header, Layout* container) {
    if (!header || !container) {
        cc::log("TabControl: a tab needs a header and a container");
        return;
    }
    if (indexOfTabHeader(header) >= 0 || header->_tabView) {
        cc::log("TabControl: the header already belongs to a tab control");
        return;
    }
    const int count = static_cast<int>(_tabItems.size());
    index = index < 0 ? 0 : (index > count ? count : index);
    header->retain();
    container->retain();
    _tabItems.insert(_tabItems.begin() + index, TabItem{header, container});
    header->_tabView = this;
    header->setSelected(false);
    container->setVisible(false);
    addProtectedChild(header, 1);
    addProtectedChild(container, 0);
    if (_selectedIndex >= index) ++_selectedIndex;
    layoutTabs();
    if (_selectedIndex < 0) setSelectTab(index);
}

void TabControl::removeTab(int index) {
    if (index < 0 || index >= static_cast<int>(_tabItems.size())) {
        cc::log("TabControl: no tab at index %d", index);
        return;
    }
    RefKeeper keep(this);
    if (index == _selectedIndex) deselect();
    TabItem item = _tabItems[index];
    _tabItems.erase(_tabItems.begin() + index);
    if (_selectedIndex > index) --_selectedIndex;
    item.header->_tabView = nullptr;
    removeProtectedChild(item.header);
    removeProtectedChild(item.container);
    item.header->release();
    item.container->release();
    layoutTabs();
}

void TabControl::deselect() {
    if (_selectedIndex < 0) return;
    TabItem& item = _tabItems[_selectedIndex];
    item.header->setSelected(false);
    item.header->setScale(1);
    item.container->setVisible(false);
    _selectedIndex = -1;
}

void TabControl::setSelectTab(TabHeader* tabHeader) {
    const int index = indexOfTabHeader(tabHeader);
    if (index < 0) {
        cc::log("TabControl: the header is not in this tab control");
        return;
    }
    setSelectTab(index);
}

void TabControl::setSelectTab(int index) {
    if (index < 0 || index >= static_cast<int>(_tabItems.size())) {
        cc::log("TabControl: no tab at index %d", index);
        return;
    }
    if (index == _selectedIndex) return;
    RefKeeper keep(this);
    deselect();
    _selectedIndex = index;
    TabItem& item = _tabItems[index];
    item.header->setSelected(true);
    item.header->setScale(1 + _currentHeaderZoom);
    item.container->setVisible(true);
    if (_tabChangedCallback) {
        ccTabControlCallback callback = _tabChangedCallback;
        callback(index, EventType::SELECT_CHANGED);
    }
}

int TabControl::getSelectedTabIndex() const { return _selectedIndex; }

TabHeader* TabControl::getTabHeader(int index) const {
    return index >= 0 && index < static_cast<int>(_tabItems.size()) ? _tabItems[index].header : nullptr;
}

Layout* TabControl::getTabContainer(int index) const {
    return index >= 0 && index < static_cast<int>(_tabItems.size()) ? _tabItems[index].container : nullptr;
}

int TabControl::indexOfTabHeader(const TabHeader* tabCell) const {
    for (size_t i = 0; i < _tabItems.size(); ++i)
        if (_tabItems[i].header == tabCell) return static_cast<int>(i);
    return -1;
}

void TabControl::setHeaderWidth(float headerWidth) {
    _headerWidth = static_cast<int>(headerWidth);
    layoutTabs();
}

void TabControl::setHeaderHeight(float headerHeight) {
    _headerHeight = static_cast<int>(headerHeight);
    layoutTabs();
}

void TabControl::setHeaderDockPlace(Dock dockPlace) {
    _headerDockPlace = dockPlace;
    layoutTabs();
}

void TabControl::ignoreHeadersTextureSize(bool ignore) {
    _ignoreHeaderTextureSize = ignore;
    layoutTabs();
}

void TabControl::setHeaderSelectedZoom(float zoom) {
    _currentHeaderZoom = zoom;
    if (TabHeader* header = getTabHeader(_selectedIndex)) header->setScale(1 + zoom);
}

void TabControl::onSizeChanged() {
    Widget::onSizeChanged();
    layoutTabs();
}

// Headers one after another from the docked side's start (left, or top for the side docks);
// the containers fill what the header strip leaves.
void TabControl::layoutTabs() {
    const float w = _contentSize.width, h = _contentSize.height;
    const float hw = static_cast<float>(_headerWidth), hh = static_cast<float>(_headerHeight);
    Vec2 containerOrigin;
    Size containerSize;
    switch (_headerDockPlace) {
    case Dock::TOP: containerSize = Size(w, h - hh); break;
    case Dock::BOTTOM: containerOrigin = Vec2(0, hh); containerSize = Size(w, h - hh); break;
    case Dock::LEFT: containerOrigin = Vec2(hw, 0); containerSize = Size(w - hw, h); break;
    case Dock::RIGHT: containerSize = Size(w - hw, h); break;
    }
    containerSize = Size(std::max(0.f, containerSize.width), std::max(0.f, containerSize.height));
    for (size_t i = 0; i < _tabItems.size(); ++i) {
        TabHeader* header = _tabItems[i].header;
        Layout* container = _tabItems[i].container;
        header->ignoreContentAdaptWithSize(!_ignoreHeaderTextureSize);
        if (_ignoreHeaderTextureSize) header->setContentSize(Size(hw, hh));
        header->setAnchorPoint(Vec2(0.5f, 0.5f));
        const float n = static_cast<float>(i);
        Vec2 centre;
        switch (_headerDockPlace) {
        case Dock::TOP: centre = Vec2(hw * (n + 0.5f), h - hh / 2); break;
        case Dock::BOTTOM: centre = Vec2(hw * (n + 0.5f), hh / 2); break;
        case Dock::LEFT: centre = Vec2(hw / 2, h - hh * (n + 0.5f)); break;
        case Dock::RIGHT: centre = Vec2(w - hw / 2, h - hh * (n + 0.5f)); break;
        }
        header->setPosition(centre);
        container->setAnchorPoint(Vec2(0, 0));
        container->setPosition(containerOrigin);
        container->setContentSize(containerSize);
    }
}

} // namespace ui
} // namespace cc
