// Tab headers and the tab control.
#include "engine/ui/UITabControl.h"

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

// ---- TabHeader ------------------------------------------------------------------------

TabHeader::TabHeader() {
    // Made in the constructor so that the title setters, which use the label without a null check,
    // work on any header.
    _tabLabelRender = Label::createWithSystemFont("", "Arial", _tabLabelFontSize);
    addProtectedChild(_tabLabelRender, 0);
}

TabHeader::~TabHeader() = default;

TabHeader* TabHeader::create() { return making::created<TabHeader>(); }

TabHeader* TabHeader::create(const std::string& titleStr, const std::string& backGround, const std::string& cross,
                             TextureResType texType) {
    TabHeader* header = createdCheckButton<TabHeader>(backGround, "", cross, "", "", texType);
    // The header is null when creation failed, and that null is passed on to the caller.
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
    // The stored size goes along with the name, so changing the font keeps the title's size.
    setLabelFont(_tabLabelRender, fontName, _tabLabelFontSize);
    onSizeChanged();
}
std::string TabHeader::getTitleFontName() const { return labelFontName(_tabLabelRender); }

// Searched for on each call, not stored, so it stays right when tabs are inserted or removed
// before this one.
int TabHeader::getIndexInTabControl() const { return _tabView ? _tabView->indexOfTabHeader(this) : -1; }

void TabHeader::toggleByTap() {
    // A tap on the selected header does nothing, so tapping cannot leave the control without a
    // selection. The header's own selected state is changed by the control, in setSelectTab and
    // deselect.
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
        // A header may outlive the control if someone else holds it; clearing the pointer keeps
        // its later taps and index queries away from the destroyed control.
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
    // A header has a single _tabView, so it can stand in one control at a time and must be removed
    // from there before it is inserted elsewhere.
    if (indexOfTabHeader(header) >= 0 || header->_tabView) {
        cc::log("TabControl: the header already belongs to a tab control");
        return;
    }
    const int count = static_cast<int>(_tabItems.size());
    // With three tabs, -2 becomes 0 and 9 becomes 3, which appends.
    index = index < 0 ? 0 : (index > count ? count : index);
    header->retain();
    container->retain();
    _tabItems.insert(_tabItems.begin() + index, TabItem{header, container});
    header->_tabView = this;
    // A new tab starts unselected and hidden, whatever state its parts came in, so that only
    // setSelectTab brings a container into view.
    header->setSelected(false);
    container->setVisible(false);
    addProtectedChild(header, 1);
    addProtectedChild(container, 0);
    // Keeps the index on the same tab: with tab 2 selected, inserting at 1 makes it 3, while
    // inserting at 3 leaves it at 2. An index of -1 is never shifted.
    if (_selectedIndex >= index) ++_selectedIndex;
    layoutTabs();
    // Applies whenever nothing is selected, so also to the next tab inserted after the selected
    // one was removed. It calls the listener like any other selection.
    if (_selectedIndex < 0) setSelectTab(index);
}

void TabControl::removeTab(int index) {
    if (index < 0 || index >= static_cast<int>(_tabItems.size())) {
        cc::log("TabControl: no tab at index %d", index);
        return;
    }
    RefKeeper keep(this);
    // Must come before the erase, since deselect finds the tab through _selectedIndex. No
    // neighbour is selected in its place and the listener is not called.
    if (index == _selectedIndex) deselect();
    // A copy, because the erase destroys the entry while its header and container are still needed
    // below.
    TabItem item = _tabItems[index];
    _tabItems.erase(_tabItems.begin() + index);
    // With tab 3 selected, removing tab 1 moves the selection to index 2, which is the same tab.
    if (_selectedIndex > index) --_selectedIndex;
    item.header->_tabView = nullptr;
    removeProtectedChild(item.header);
    removeProtectedChild(item.container);
    // The list's references are given up last, so both nodes stay alive while they are taken out
    // of the control.
    item.header->release();
    item.container->release();
    layoutTabs();
}

void TabControl::deselect() {
    if (_selectedIndex < 0) return;
    TabItem& item = _tabItems[_selectedIndex];
    item.header->setSelected(false);
    // Undoes the zoom setSelectTab gave the header.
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
    // Selecting the current tab again is no change, so the listener stays quiet.
    if (index == _selectedIndex) return;
    RefKeeper keep(this);
    // Has to run while _selectedIndex still names the old tab; after the assignment below it would
    // hide the new one.
    deselect();
    _selectedIndex = index;
    TabItem& item = _tabItems[index];
    item.header->setSelected(true);
    item.header->setScale(1 + _currentHeaderZoom);
    item.container->setVisible(true);
    if (_tabChangedCallback) {
        // The listener may replace itself or change the tabs, so a copy is called, after the
        // selection is complete and with no use of the item afterwards.
        ccTabControlCallback callback = _tabChangedCallback;
        callback(index, EventType::SELECT_CHANGED);
    }
}

int TabControl::getSelectedTabIndex() const { return _selectedIndex; }

TabHeader* TabControl::getTabHeader(int index) const {
    // Null for an index out of range, including the -1 of an empty selection;
    // setHeaderSelectedZoom relies on that.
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
    // The fraction is dropped: 50.9 is kept as 50.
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
    // Places every tab anew from the current sizes, so it can run after any change and in any
    // state, even without tabs.
    const float w = _contentSize.width, h = _contentSize.height;
    const float hw = static_cast<float>(_headerWidth), hh = static_cast<float>(_headerHeight);
    Vec2 containerOrigin;
    Size containerSize;
    // In a control of 300 x 200 with headers 20 high, TOP leaves a container of 300 x 180 at the
    // origin, and BOTTOM the same size raised by 20. TOP and RIGHT need no shift, as their strip
    // lies at the far edge.
    switch (_headerDockPlace) {
    case Dock::TOP: containerSize = Size(w, h - hh); break;
    case Dock::BOTTOM: containerOrigin = Vec2(0, hh); containerSize = Size(w, h - hh); break;
    case Dock::LEFT: containerOrigin = Vec2(hw, 0); containerSize = Size(w - hw, h); break;
    case Dock::RIGHT: containerSize = Size(w - hw, h); break;
    }
    // A control smaller than its header strip would give a negative size; its containers get 0
    // instead.
    containerSize = Size(std::max(0.f, containerSize.width), std::max(0.f, containerSize.height));
    for (size_t i = 0; i < _tabItems.size(); ++i) {
        TabHeader* header = _tabItems[i].header;
        Layout* container = _tabItems[i].container;
        header->ignoreContentAdaptWithSize(!_ignoreHeaderTextureSize);
        // Works only once the header has stopped following its texture, hence the call before it.
        // Headers that keep their texture's size are still spaced by the set width and height.
        if (_ignoreHeaderTextureSize) header->setContentSize(Size(hw, hh));
        // The positions below are centres, and the selected header then grows evenly around its
        // own.
        header->setAnchorPoint(Vec2(0.5f, 0.5f));
        const float n = static_cast<float>(i);
        Vec2 centre;
        switch (_headerDockPlace) {
        // Tab 2 with headers 50 wide is centred at 50 * 2.5 = 125.
        case Dock::TOP: centre = Vec2(hw * (n + 0.5f), h - hh / 2); break;
        case Dock::BOTTOM: centre = Vec2(hw * (n + 0.5f), hh / 2); break;
        // y grows upwards, so the side docks count down from the top: at height 200 with headers
        // 20 high, tab 0 is centred at 190 and tab 1 at 170.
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
