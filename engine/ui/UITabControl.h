// The tab control and its tab headers.
#pragma once
#include "engine/ui/UICheckBox.h"

namespace cc {
namespace ui {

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
