// Menus and menu items: the menu layer tracks the item under a touch and activates it on
// release; items show a label, sprites or one of several sub-items.
#pragma once
#include "engine/nodes/Layer.h"
#include "engine/menus/MenuItem.h"
#include "engine/scene/Node.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include <string>

namespace cc {

class EventListenerTouchOneByOne;
class SpriteFrame;

class Menu : public Layer {
public:
    enum class State { WAITING, TRACKING_TOUCH };
    static constexpr float kDefaultPadding = 5;

    static Menu* create();
    static Menu* createWithArray(const Vector<MenuItem*>& items);
    Menu() = default;
    ~Menu() override;
    bool init() override;
    // The menu covers the window, centred on it, and takes touches one at a time.
    bool initWithArray(const Vector<MenuItem*>& items);

    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    State getState() const { return _state; }

    // Items in one column (row), centred on the menu, `padding` apart.
    void alignItemsVertically() { alignItemsVerticallyWithPadding(kDefaultPadding); }
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally() { alignItemsHorizontallyWithPadding(kDefaultPadding); }
    void alignItemsHorizontallyWithPadding(float padding);
    // Rows of items: each value is the number of items in its row; the items of a row are
    // spread evenly across the window's width, the rows stacked downwards 5 apart and
    // centred. Items beyond the counts, or counts that are not positive, are refused with a
    // log line and nothing moves.
    void alignItemsInColumnsWithArray(const ValueVector& rows) { alignInLines(rows, "alignItemsInColumns", true); }
    // Columns of items: each value is the number of items in its column; the items of a
    // column are spread evenly down the window's height, the columns set side by side 5
    // apart and centred.
    void alignItemsInRowsWithArray(const ValueVector& columns) { alignInLines(columns, "alignItemsInRows", false); }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    // An item that leaves the menu while a touch is on it is not called back.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void onExit() override;

private:
    MenuItem* itemForTouch(Touch* touch) const;
    void track(MenuItem* item);
    std::vector<MenuItem*> items() const;
    bool countsFit(const ValueVector& counts, const char* row, std::vector<int>* out) const;
    void alignInLines(const ValueVector& counts, const char* row, bool rows);

    State _state = State::WAITING;
    MenuItem* _selectedItem = nullptr; // retained while tracked
    bool _enabled = true;
    EventListenerTouchOneByOne* _touchListener = nullptr; // retained
};

// An item shown by up to three image nodes: normal, selected and disabled.
class MenuItemSprite : public MenuItem {
public:
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled = nullptr);
    MenuItemSprite() = default;
    bool initWithNormalSprite(Node* normal, Node* selected, Node* disabled, const std::function<void(Ref*)>& callback);
    Node* getNormalImage() const { return _normalImage; }
    void setNormalImage(Node* image) { setImage(_normalImage, image, kNormalTag); }
    Node* getSelectedImage() const { return _selectedImage; }
    void setSelectedImage(Node* image) { setImage(_selectedImage, image, kSelectedTag); }
    Node* getDisabledImage() const { return _disabledImage; }
    void setDisabledImage(Node* image) { setImage(_disabledImage, image, kDisabledTag); }

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    void removeChild(Node* child, bool cleanup = true) override;

protected:
    enum { kNormalTag = 0x1, kSelectedTag = 0x2, kDisabledTag = 0x3 };
    void setImage(Node*& slot, Node* image, int tag);
    void updateImagesVisibility();
    Node* _normalImage = nullptr; // children of the item
    Node* _selectedImage = nullptr;
    Node* _disabledImage = nullptr;
};

// A sprite item made from image files or sprite frames.
class MenuItemImage : public MenuItemSprite {
public:
    static MenuItemImage* create();
    static MenuItemImage* create(const std::string& normal, const std::string& selected);
    static MenuItemImage* create(const std::string& normal, const std::string& selected, const std::string& disabled);
    MenuItemImage() = default;
    bool init() override;
    // Empty names leave their image out.
    bool initWithNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             const std::function<void(Ref*)>& callback);
    void setNormalSpriteFrame(SpriteFrame* frame);
    void setSelectedSpriteFrame(SpriteFrame* frame);
    void setDisabledSpriteFrame(SpriteFrame* frame);
};

// Shows one of its sub-items; each activation selects the next one (wrapping round).
class MenuItemToggle : public MenuItem {
public:
    static MenuItemToggle* create();
    static MenuItemToggle* create(MenuItem* item);
    MenuItemToggle() = default;
    bool initWithItem(MenuItem* item);
    void addSubItem(MenuItem* item);
    void setSubItems(const Vector<MenuItem*>& items);
    const Vector<MenuItem*>& getSubItems() const { return _subItems; }
    MenuItem* getSelectedItem() const;
    unsigned int getSelectedIndex() const { return _selectedIndex; }
    // An index past the sub-items is refused with a log line.
    void setSelectedIndex(unsigned int index);

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

private:
    void show(unsigned int index);
    Vector<MenuItem*> _subItems;
    unsigned int _selectedIndex = 0;
    MenuItem* _shown = nullptr; // the child showing the selected sub-item
};

// An item shown by a label node; selected it grows by a fifth, disabled it takes the
// disabled colour.
class MenuItemLabel : public MenuItem {
public:
    static MenuItemLabel* create(Node* label);
    MenuItemLabel() = default;
    bool initWithLabel(Node* label, const std::function<void(Ref*)>& callback);
    Node* getLabel() const { return _label; }
    // The item takes the label's size; the label it had leaves it.
    void setLabel(Node* label);
    // The text of a Label or LabelAtlas; other nodes have none ("", and setting it does nothing).
    std::string getString() const;
    void setString(const std::string& text);
    const Color3B& getDisabledColor() const { return _disabledColor; }
    void setDisabledColor(const Color3B& color) { _disabledColor = color; }

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    void removeChild(Node* child, bool cleanup = true) override;

private:
    Node* _label = nullptr; // a child of the item
    Color3B _disabledColor = Color3B(126, 126, 126);
    Color3B _colorBackup = Color3B::WHITE;
    float _originalScale = 1;
    bool _zoomed = false;
};

// A label item of one line from a character map.
class MenuItemAtlasFont : public MenuItemLabel {
public:
    MenuItemAtlasFont() = default;
    bool initWithString(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                        char startChar, const std::function<void(Ref*)>& callback);
};

// A label item in a system font: the class-wide font name and size apply to items made
// after they are set; each item can change its own.
class MenuItemFont : public MenuItemLabel {
public:
    static MenuItemFont* create(const std::string& text);
    MenuItemFont() = default;
    bool initWithString(const std::string& text, const std::function<void(Ref*)>& callback);
    static void setFontName(const std::string& name) { fontName() = name; }
    static const std::string& getFontName() { return fontName(); }
    static void setFontSize(int size) { fontSize() = size; }
    static int getFontSize() { return fontSize(); }
    void setFontNameObj(const std::string& name);
    const std::string& getFontNameObj() const { return _fontName; }
    void setFontSizeObj(int size);
    int getFontSizeObj() const { return _fontSize; }

private:
    static std::string& fontName();
    static int& fontSize();
    void relayout();
    std::string _fontName;
    int _fontSize = 0;
};

} // namespace cc
