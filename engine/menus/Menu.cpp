// The menu's touch tracking and layouts; the sprite, image and toggle items.
#include "engine/scene/Director.h"
#include "engine/scene/Events.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/text/Label.h"
#include "engine/text/LabelAtlas.h"
#include "engine/base/Log.h"
#include "engine/menus/Menus.h"
#include "engine/nodes/Sprite.h"
#include "engine/scene/Touch.h"
#include "engine/base/internal/Making.h"
#include <algorithm>
#include <climits>

namespace cc {

// Tracks one touch at a time over a menu's items, lays the items out, and gives the item kinds
// their looks and behaviour. A touch that lands on an item makes the menu hold that item in
// _selectedItem and switch to TRACKING_TOUCH; moves shift the highlight, and the end of the touch
// activates the item still held. Items answer selected, unselected and activate by swapping
// pictures, scaling or stepping to the next sub-item. Code that drops the tracked item goes
// through track, which keeps the reference count right.
Menu* Menu::create() { return createWithArray(Vector<MenuItem*>()); }

Menu* Menu::createWithArray(const Vector<MenuItem*>& items) {
    auto* menu = new Menu();
    return making::autoreleasedIf(menu, menu->initWithArray(items));
}

Menu::~Menu() {
    if (_touchListener) {
        // The listener leaves the dispatcher before the menu gives up its own reference, so no
        // further touch is sent to a destroyed menu.
        getEventDispatcher()->removeEventListener(_touchListener);
        _touchListener->release();
    }
    if (_selectedItem) _selectedItem->release();
}

bool Menu::init() { return initWithArray(Vector<MenuItem*>()); }

bool Menu::initWithArray(const Vector<MenuItem*>& items) {
    if (!Layer::init()) return false;
    _enabled = true;
    const Size win = Director::getInstance()->getWinSize();
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(win);
    // The layout methods place items around (0, 0), and this position puts that point in the
    // middle of the window: 480, 320 for a window of 960 by 640.
    setPosition(win.width / 2, win.height / 2);
    int z = 0;
    // Rising z values keep the array's order as the drawing order, so later items lie on top of
    // earlier ones.
    for (ssize_t i = 0; i < items.size(); ++i) addChild(items.at(i), z++);
    track(nullptr);
    // Running init again keeps the listener already there, so touches are not delivered twice.
    if (!_touchListener) _touchListener = addSwallowingTouchListener();
    _state = State::WAITING;
    return true;
}

void Menu::track(MenuItem* item) {
    // The new item is retained before the old one is released, so passing the item already held
    // cannot destroy it in between.
    if (item) item->retain();
    if (_selectedItem) _selectedItem->release();
    _selectedItem = item;
}

// Children that are not menu items are left out; the layout methods rely on the result following
// child order.
std::vector<MenuItem*> Menu::items() const {
    std::vector<MenuItem*> out;
    for (Node* child : getChildren())
        if (auto* item = dynamic_cast<MenuItem*>(child)) out.push_back(item);
    return out;
}

MenuItem* Menu::itemForTouch(Touch* touch) const {
    const Vec2 location = touch->getLocation();
    // The item drawn last (on top) is the one hit.
    const ChildList& children = getChildren();
    for (ssize_t i = children.size() - 1; i >= 0; --i) {
        auto* item = dynamic_cast<MenuItem*>(children.at(i));
        if (!item || !item->isVisible() || !item->isEnabled()) continue;
        // The test is made in the item's own space, so its position, scale and rotation are
        // already accounted for and a plain box from the origin is enough.
        const Vec2 local = item->convertToNodeSpace(location);
        const Size size = item->getContentSize();
        if (Rect(0, 0, size.width, size.height).containsPoint(local)) return item;
    }
    return nullptr;
}

bool Menu::onTouchBegan(Touch* touch, Event*) {
    // A second finger is refused while one is tracked, because the state is then no longer
    // WAITING.
    if (_state != State::WAITING || !_visible || !_enabled) return false;
    // An invisible ancestor hides the menu even though its own flag says visible, so the whole
    // parent chain is checked before the touch is claimed.
    for (Node* c = _parent; c; c = c->getParent())
        if (!c->isVisible()) return false;
    MenuItem* item = itemForTouch(touch);
    if (!item) return false;
    track(item);
    _state = State::TRACKING_TOUCH;
    item->selected();
    return true;
}

void Menu::onTouchMoved(Touch* touch, Event*) {
    if (_state != State::TRACKING_TOUCH) return;
    MenuItem* item = itemForTouch(touch);
    if (item == _selectedItem) return;
    // The old item is told before track releases it, since that release may be its last reference.
    // Off every item, the tracked item becomes null but the state stays, so sliding back onto an
    // item highlights it again.
    if (_selectedItem) _selectedItem->unselected();
    track(item);
    if (item) item->selected();
}

void Menu::onTouchEnded(Touch*, Event*) {
    if (_state != State::TRACKING_TOUCH) return;
    // State and tracked item are reset before the callback runs, so a callback that changes this
    // menu finds it idle.
    _state = State::WAITING;
    MenuItem* item = _selectedItem;
    if (!item) return;
    // This extra reference keeps the item alive after track lets go and while its callback may
    // remove it from the menu. Nothing of the menu itself is read after activate.
    item->retain();
    track(nullptr);
    // The item may have left the menu under the touch: then it hears nothing.
    if (item->getParent() == this) {
        // The highlight goes first: a toggle moves to its next sub-item in activate, and
        // unselected has to reach the one that was highlighted.
        item->unselected();
        item->activate();
    }
    item->release();
}

void Menu::onTouchCancelled(Touch*, Event*) {
    if (_state != State::TRACKING_TOUCH) return;
    _state = State::WAITING;
    if (_selectedItem && _selectedItem->getParent() == this) _selectedItem->unselected();
    track(nullptr);
}

void Menu::removeChild(Node* child, bool cleanup) {
    // Dropping the tracked item here means the end of the touch finds none and activates nothing.
    if (child && child == _selectedItem) track(nullptr);
    Layer::removeChild(child, cleanup);
}

void Menu::removeAllChildrenWithCleanup(bool cleanup) {
    track(nullptr);
    Layer::removeAllChildrenWithCleanup(cleanup);
}

void Menu::onExit() {
    // Leaving the scene in mid-touch is handled like a cancelled touch; otherwise the state would
    // stay at TRACKING_TOUCH and refuse the next touch.
    if (_state == State::TRACKING_TOUCH) {
        if (_selectedItem && _selectedItem->getParent() == this) _selectedItem->unselected();
        track(nullptr);
        _state = State::WAITING;
    }
    Layer::onExit();
}

namespace {

float scaledWidth(const Node* n) { return n->getContentSize().width * n->getScaleX(); }
float scaledHeight(const Node* n) { return n->getContentSize().height * n->getScaleY(); }

} // namespace

void Menu::alignItemsVerticallyWithPadding(float padding) {
    const std::vector<MenuItem*> all = items();
    // Starting at minus one padding cancels the one added after the last item. Heights 40 and 60
    // with padding 10 give 110, so y starts at 55 and the items are centred at 35 and -25, filling
    // 55 down to -55.
    float height = -padding;
    for (MenuItem* item : all) height += scaledHeight(item) + padding;
    float y = height / 2;
    for (MenuItem* item : all) {
        item->setPosition(0, y - scaledHeight(item) / 2);
        y -= scaledHeight(item) + padding;
    }
}

void Menu::alignItemsHorizontallyWithPadding(float padding) {
    const std::vector<MenuItem*> all = items();
    // Same sum along x, from the left: widths 100 and 50 with padding 10 give 160, so the centres
    // fall at -30 and 55.
    float width = -padding;
    for (MenuItem* item : all) width += scaledWidth(item) + padding;
    float x = -width / 2;
    for (MenuItem* item : all) {
        item->setPosition(x + scaledWidth(item) / 2, 0);
        x += scaledWidth(item) + padding;
    }
}

// Accepts the counts only if each is positive and together they use every item, since alignInLines
// indexes the items by them without a further check. Counts of 2 and 3 need exactly five items. On
// false, out may already hold some counts.
bool Menu::countsFit(const ValueVector& counts, const char* row, std::vector<int>* out) const {
    size_t total = 0;
    for (const Value& v : counts) {
        const int n = v.asInt();
        if (n <= 0) {
            log("Menu:%s: a count of %d items; nothing aligned", row, n);
            return false;
        }
        out->push_back(n);
        total += static_cast<size_t>(n);
    }
    if (total != items().size()) {
        log("Menu:%s: the counts add up to %d items, the menu has %d; nothing aligned", row, static_cast<int>(total),
            static_cast<int>(items().size()));
        return false;
    }
    return true;
}

// Lines of items (rows across, or columns down): each line's items are spread evenly
// over the window's extent along the line; the lines, as thick as their thickest item,
// are stacked 5 apart and centred on the menu.
void Menu::alignInLines(const ValueVector& counts, const char* row, bool rows) {
    std::vector<int> lines;
    if (!countsFit(counts, row, &lines)) return;
    const std::vector<MenuItem*> all = items();
    auto thickness = [rows](const Node* n) { return rows ? n->getContentSize().height : n->getContentSize().width; };
    std::vector<float> thick;
    size_t next = 0;
    float total = -kDefaultPadding;
    for (int n : lines) {
        float most = 0;
        // The first pass walks the items only to find each line's thickness, as the stack has to
        // be centred before any item is placed.
        for (int i = 0; i < n; ++i) most = std::max(most, thickness(all[next++]));
        thick.push_back(most);
        total += most + kDefaultPadding;
    }
    const Size win = Director::getInstance()->getWinSize();
    const float extent = rows ? win.width : win.height;
    float across = rows ? total / 2 : -total / 2; // rows go down from the top, columns right from the left
    next = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        // Dividing by one more than the count leaves equal gaps at both ends: two items in a 900
        // wide window get a step of 300 and stand at -150 and 150, while a single item stands at
        // 0.
        const float step = extent / static_cast<float>(lines[l] + 1);
        for (int i = 0; i < lines[l]; ++i) {
            MenuItem* item = all[next++];
            const float along = step * static_cast<float>(i + 1) - extent / 2;
            if (rows)
                item->setPosition(along, across - thickness(item) / 2);
            else
                item->setPosition(across + thick[l] / 2, -along);
        }
        across += rows ? -(thick[l] + kDefaultPadding) : thick[l] + kDefaultPadding;
    }
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled) {
    auto* item = new MenuItemSprite();
    return making::autoreleasedIf(item, item->initWithNormalSprite(normal, selected, disabled, nullptr));
}

bool MenuItemSprite::initWithNormalSprite(Node* normal, Node* selected, Node* disabled,
                                          const std::function<void(Ref*)>& callback) {
    initWithCallback(callback);
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    if (_normalImage) setContentSize(_normalImage->getContentSize());
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

// Puts a picture in one of the three slots; slot is a reference, so the member itself changes.
// Null empties the slot, and the item's size follows the normal picture only.
void MenuItemSprite::setImage(Node*& slot, Node* image, int tag) {
    if (image == slot) return;
    if (image) {
        addChild(image, 0, tag);
        image->setAnchorPoint(Vec2(0, 0));
    }
    // The call names Node's version to pass by this class's override, whose slot clearing is not
    // needed because the slot is overwritten next.
    if (slot) Node::removeChild(slot, true);
    slot = image;
    if (tag == kNormalTag && image) setContentSize(image->getContentSize());
    updateImagesVisibility();
}

void MenuItemSprite::removeChild(Node* child, bool cleanup) {
    // A picture removed from outside must also leave its slot, or later visibility changes would
    // reach a node that may be gone.
    for (Node** slot : {&_normalImage, &_selectedImage, &_disabledImage})
        if (child && *slot == child) *slot = nullptr;
    MenuItem::removeChild(child, cleanup);
}

void MenuItemSprite::updateImagesVisibility() {
    // A disabled item without a disabled picture goes on showing its normal one.
    const bool showDisabled = !_enabled && _disabledImage;
    if (_normalImage) _normalImage->setVisible(!showDisabled);
    if (_selectedImage) _selectedImage->setVisible(false);
    if (_disabledImage) _disabledImage->setVisible(showDisabled);
}

void MenuItemSprite::selected() {
    MenuItem::selected();
    // Without a selected picture the current one stays up, so the item does not vanish while
    // pressed.
    if (!_selectedImage) return;
    if (_normalImage) _normalImage->setVisible(false);
    if (_disabledImage) _disabledImage->setVisible(false);
    _selectedImage->setVisible(true);
}

void MenuItemSprite::unselected() {
    MenuItem::unselected();
    updateImagesVisibility();
}

void MenuItemSprite::setEnabled(bool enabled) {
    if (enabled == _enabled) return;
    MenuItem::setEnabled(enabled);
    // Runs after the base call because the choice of picture depends on _enabled.
    updateImagesVisibility();
}

MenuItemImage* MenuItemImage::create() {
    auto* item = new MenuItemImage();
    return making::autoreleasedIf(item, item->init());
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected) {
    return create(normal, selected, "");
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled) {
    auto* item = new MenuItemImage();
    return making::autoreleasedIf(item, item->initWithNormalImage(normal, selected, disabled, nullptr));
}

bool MenuItemImage::init() { return initWithNormalImage("", "", "", nullptr); }

bool MenuItemImage::initWithNormalImage(const std::string& normal, const std::string& selected,
                                        const std::string& disabled, const std::function<void(Ref*)>& callback) {
    // An empty file name means no picture: the slot receives null and no sprite is created.
    auto sprite = [](const std::string& file) -> Node* { return file.empty() ? nullptr : Sprite::create(file); };
    return initWithNormalSprite(sprite(normal), sprite(selected), sprite(disabled), callback);
}

void MenuItemImage::setNormalSpriteFrame(SpriteFrame* frame) { setNormalImage(Sprite::createWithSpriteFrame(frame)); }
void MenuItemImage::setSelectedSpriteFrame(SpriteFrame* frame) {
    setSelectedImage(Sprite::createWithSpriteFrame(frame));
}
void MenuItemImage::setDisabledSpriteFrame(SpriteFrame* frame) {
    setDisabledImage(Sprite::createWithSpriteFrame(frame));
}

MenuItemToggle* MenuItemToggle::create() { return create(nullptr); }

MenuItemToggle* MenuItemToggle::create(MenuItem* item) {
    auto* toggle = new MenuItemToggle();
    return making::autoreleasedIf(toggle, toggle->initWithItem(item));
}

bool MenuItemToggle::initWithItem(MenuItem* item) {
    initWithCallback(nullptr);
    _subItems.clear();
    if (item) _subItems.pushBack(item);
    // UINT_MAX stands for nothing chosen; it differs from index 0, so setSelectedIndex(0) does
    // show the first item.
    _selectedIndex = UINT_MAX;
    if (item) setSelectedIndex(0);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemToggle::addSubItem(MenuItem* item) {
    if (item) _subItems.pushBack(item);
}

void MenuItemToggle::setSubItems(const Vector<MenuItem*>& items) {
    _subItems = items;
    // The old index is kept if the new list still reaches it, otherwise the first item is shown:
    // index 2 survives a list of three but becomes 0 with a list of two.
    const unsigned int keep = _selectedIndex;
    _selectedIndex = UINT_MAX;
    if (!_subItems.empty()) show(keep < static_cast<unsigned int>(_subItems.size()) ? keep : 0);
    else if (_shown) {
        removeChild(_shown, true);
        _shown = nullptr;
    }
}

MenuItem* MenuItemToggle::getSelectedItem() const {
    if (_selectedIndex >= static_cast<unsigned int>(_subItems.size())) return nullptr;
    return _subItems.at(_selectedIndex);
}

void MenuItemToggle::setSelectedIndex(unsigned int index) {
    if (index >= static_cast<unsigned int>(_subItems.size())) {
        log("MenuItemToggle:setSelectedIndex: no sub-item %u (the toggle has %d)", index,
            static_cast<int>(_subItems.size()));
        return;
    }
    if (index != _selectedIndex) show(index);
}

void MenuItemToggle::show(unsigned int index) {
    _selectedIndex = index;
    // No cleanup here, because the sub-item stays in the list and may be shown again.
    if (_shown) removeChild(_shown, false);
    _shown = _subItems.at(index);
    addChild(_shown);
    const Size size = _shown->getContentSize();
    setContentSize(size);
    _shown->setPosition(size.width / 2, size.height / 2);
}

void MenuItemToggle::activate() {
    // Steps before the base call, so a callback reads the new choice. With three sub-items index 2
    // goes on to 0, and UINT_MAX plus one wraps to 0, which shows the first item of a toggle that
    // had none chosen.
    if (_enabled && !_subItems.empty())
        setSelectedIndex((_selectedIndex + 1) % static_cast<unsigned int>(_subItems.size()));
    MenuItem::activate();
}

void MenuItemToggle::selected() {
    MenuItem::selected();
    if (MenuItem* item = getSelectedItem()) item->selected();
}

void MenuItemToggle::unselected() {
    MenuItem::unselected();
    if (MenuItem* item = getSelectedItem()) item->unselected();
}

void MenuItemToggle::setEnabled(bool enabled) {
    if (enabled == _enabled) return;
    MenuItem::setEnabled(enabled);
    for (MenuItem* item : _subItems) item->setEnabled(enabled);
}

MenuItemLabel* MenuItemLabel::create(Node* label) {
    auto* item = new MenuItemLabel();
    return making::autoreleasedIf(item, item->initWithLabel(label, nullptr));
}

bool MenuItemLabel::initWithLabel(Node* label, const std::function<void(Ref*)>& callback) {
    initWithCallback(callback);
    _originalScale = 1;
    _colorBackup = Color3B::WHITE;
    setDisabledColor(Color3B(126, 126, 126));
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemLabel::setLabel(Node* label) {
    if (label == _label) return;
    if (label) {
        // The new label is added before the old one is removed; with null only the removal happens
        // and the size stays as it was.
        addChild(label);
        label->setAnchorPoint(Vec2(0, 0));
        setContentSize(label->getContentSize());
    }
    if (_label) Node::removeChild(_label, true);
    _label = label;
}

void MenuItemLabel::removeChild(Node* child, bool cleanup) {
    if (child && child == _label) _label = nullptr;
    MenuItem::removeChild(child, cleanup);
}

std::string MenuItemLabel::getString() const {
    if (auto* label = dynamic_cast<Label*>(_label)) return label->getString();
    if (auto* atlas = dynamic_cast<LabelAtlas*>(_label)) return atlas->getString();
    return "";
}

void MenuItemLabel::setString(const std::string& text) {
    if (auto* label = dynamic_cast<Label*>(_label))
        label->setString(text);
    else if (auto* atlas = dynamic_cast<LabelAtlas*>(_label))
        atlas->setString(text);
    else
        return;
    // Reached only when a cast succeeded, so _label is not null; the touch area follows the new
    // text.
    setContentSize(_label->getContentSize());
}

void MenuItemLabel::activate() {
    if (!_enabled) return;
    // The scale goes back before the base call, so a callback does not see the enlarged item.
    if (_zoomed) {
        setScale(_originalScale);
        _zoomed = false;
    }
    MenuItem::activate();
}

void MenuItemLabel::selected() {
    if (!_enabled) return;
    MenuItem::selected();
    // The scale is saved only on the first call: from 1.0 a repeated selected gives 1.2 again, not
    // 1.44.
    if (!_zoomed) {
        _originalScale = getScaleX();
        _zoomed = true;
    }
    setScale(_originalScale * 1.2f);
}

void MenuItemLabel::unselected() {
    if (!_enabled) return;
    MenuItem::unselected();
    if (_zoomed) {
        setScale(_originalScale);
        _zoomed = false;
    }
}

void MenuItemLabel::setEnabled(bool enabled) {
    // This early return also protects the saved colour: disabling twice would otherwise store the
    // disabled colour as the one to restore.
    if (enabled == _enabled) return;
    if (_label) {
        if (!enabled) {
            _colorBackup = _label->getColor();
            _label->setColor(_disabledColor);
        } else {
            _label->setColor(_colorBackup);
        }
    }
    MenuItem::setEnabled(enabled);
}

bool MenuItemAtlasFont::initWithString(const std::string& text, const std::string& charMapFile, int itemWidth,
                                       int itemHeight, char startChar, const std::function<void(Ref*)>& callback) {
    // The cast keeps characters above 127 positive where char is signed: -56 becomes 200.
    LabelAtlas* label = LabelAtlas::create(text, charMapFile, itemWidth, itemHeight, static_cast<unsigned char>(startChar));
    if (!label) return false;
    return initWithLabel(label, callback);
}

// One shared default name behind a reference; initWithString copies it, so a later change affects
// new items only.
std::string& MenuItemFont::fontName() {
    static std::string name = "Arial";
    return name;
}

int& MenuItemFont::fontSize() {
    static int size = 32;
    return size;
}

MenuItemFont* MenuItemFont::create(const std::string& text) {
    auto* item = new MenuItemFont();
    return making::autoreleasedIf(item, item->initWithString(text, nullptr));
}

bool MenuItemFont::initWithString(const std::string& text, const std::function<void(Ref*)>& callback) {
    _fontName = fontName();
    _fontSize = fontSize();
    Label* label = Label::createWithSystemFont(text, _fontName, static_cast<float>(_fontSize));
    if (!label) return false;
    return initWithLabel(label, callback);
}

// Applies this item's own font and size to its label, then resizes the item to match; a label of
// another kind is left alone.
void MenuItemFont::relayout() {
    auto* label = dynamic_cast<Label*>(getLabel());
    if (!label) return;
    label->setSystemFontName(_fontName);
    label->setSystemFontSize(static_cast<float>(_fontSize));
    setContentSize(label->getContentSize());
}

void MenuItemFont::setFontNameObj(const std::string& name) {
    _fontName = name;
    relayout();
}

void MenuItemFont::setFontSizeObj(int size) {
    _fontSize = size;
    relayout();
}

} // namespace cc
