// The menu tree with process-wide command ids.
#include "runtime/PlayerMenuServiceWin.h"
#include "engine/base/Log.h"
#include <algorithm>
#include <atomic>

namespace player {

namespace {
// Shared by every menu service; incremented before use, so the first item gets 4097.
uint16_t s_lastCommandId = 0x1000;
// Shared by the items of every menu service. Relaxed order keeps the count exact but does not
// order the menu data around it, so another thread learns that something changed, not that it can
// already see the new state.
std::atomic<uint64_t> s_changes{0};
void menuChanged() { s_changes.fetch_add(1, std::memory_order_relaxed); }
} // namespace

uint64_t PlayerMenuItemWin::changeCount() { return s_changes.load(std::memory_order_relaxed); }

// ---- items ----

PlayerMenuItemWin::PlayerMenuItemWin(const std::string& menuId, const std::string& title) {
    _itemId = menuId;
    _title = title;
    _separator = title == "-";
}

PlayerMenuItemWin::~PlayerMenuItemWin() {
    if (_hasSubmenu)
        cc::log("PlayerMenuItemWin::~PlayerMenuItemWin() - %s (HMENU)", _itemId.c_str());
    else
        cc::log("PlayerMenuItemWin::~PlayerMenuItemWin() - %s", _itemId.c_str());
    _children.clear();
    // Gives back the reference taken in addItem, which may destroy the parent in turn. Since each
    // child holds such a reference, an item is not destroyed while it still has children.
    if (_parent) _parent->release();
}

void PlayerMenuItemWin::showState(bool enabled, bool checked) {
    // Only setTopLevelItemsEnabled changes _topLevelEnabled, and only on the root's children, so a
    // deeper item is grayed by its own flag alone.
    _shownGrayed = !(enabled && _topLevelEnabled);
    _shownChecked = checked;
    menuChanged();
}

void PlayerMenuItemWin::setShortcutText(const std::string& shortcut) {
    _shortcut = shortcut;
    menuChanged();
}

void PlayerMenuItemWin::setTitle(const std::string& title) {
    if (title.empty()) {
        cc::log("MenuServiceWin::setTitle() - can not set menu title to empty, menu id (%s)", _itemId.c_str());
        return;
    }
    // The title alone decides this: "-" makes the item a separator, and a later title such as
    // "Open" makes it a normal entry again.
    _separator = title == "-";
    _title = title;
    menuChanged();
}

void PlayerMenuItemWin::setEnabled(bool enabled) {
    // The stored checked flag is passed along so that a change of the enabled flag leaves the
    // check mark as it was; setChecked does the reverse.
    showState(enabled, _isChecked);
    _isEnabled = enabled;
}

void PlayerMenuItemWin::setChecked(bool checked) {
    showState(_isEnabled, checked);
    _isChecked = checked;
}

// ---- service ----

PlayerMenuServiceWin::PlayerMenuServiceWin(cc::GLView* window)
    : _window(window), _root(new PlayerMenuItemWin("__ROOT__", "")) {
    // The root stands for the window's menu bar, which always exists.
    _root->_hasSubmenu = true;
}

// A child retains its parent and the parent's vector retains the child, so the tree
// is let go from the leaves up; an item someone else still holds keeps its parents.
void PlayerMenuServiceWin::releaseSubtree(PlayerMenuItemWin* item) {
    // The walk goes down before the list is cleared. Clearing first would lose the way to the
    // grandchildren, whose references would then keep their parents alive.
    for (PlayerMenuItemWin* child : item->_children) releaseSubtree(child);
    item->_children.clear();
}

PlayerMenuServiceWin::~PlayerMenuServiceWin() {
    // The maps hold plain pointers, so they are emptied before the items they point to can go.
    _items.clear();
    _commandIds.clear();
    releaseSubtree(_root);
    _root->release();
}

PlayerMenuItem* PlayerMenuServiceWin::addItem(const std::string& menuId, const std::string& title) {
    return addItem(menuId, title, std::string(), MAX_ORDER);
}

PlayerMenuItem* PlayerMenuServiceWin::addItem(const std::string& menuId, const std::string& title,
                                              const std::string& parentId, int order) {
    if (menuId.empty() || title.empty()) {
        cc::log("MenuServiceWin::addItem() - menuId and title must is non-empty");
        return nullptr;
    }
    if (_items.count(menuId)) {
        cc::log("MenuServiceWin::addItem() - menu id (%s) is exists", menuId.c_str());
        return nullptr;
    }
    PlayerMenuItemWin* parent = _root;
    if (!parentId.empty()) {
        auto it = _items.find(parentId);
        // An unknown parent id is no error: the item goes into the menu bar, and nothing is
        // logged.
        if (it != _items.end()) parent = it->second;
    }
    // The first child turns a plain item into a submenu. Removing the last child later does not
    // clear these flags.
    if (!parent->_hasSubmenu) {
        parent->_hasSubmenu = true;
        parent->_isGroup = true;
    }

    auto* item = new PlayerMenuItemWin(menuId, title);
    item->_commandId = ++s_lastCommandId;
    item->_parent = parent;
    // This reference belongs to the item's _parent pointer; the item's destructor releases it.
    parent->retain();
    const int count = static_cast<int>(parent->_children.size());
    // Keeps the index valid for insert: with 3 children an order of 10 gives 3, the end, and an
    // order of -1 gives 0.
    const int position = std::max(0, std::min(order, count));
    parent->_children.insert(position, item);
    item->release(); // the parent's children hold it now

    _items[menuId] = item;
    _commandIds[item->_commandId] = menuId;
    // An item put in the middle shifts its later siblings, so every _order is set again; this also
    // counts the change.
    renumber(parent);
    return item;
}

PlayerMenuItem* PlayerMenuServiceWin::getItem(const std::string& menuId) {
    auto it = _items.find(menuId);
    if (it == _items.end()) {
        cc::log("MenuServiceWin::getItem() - Invalid menu id (%s)", menuId.c_str());
        return nullptr;
    }
    return it->second;
}

bool PlayerMenuServiceWin::removeItem(const std::string& menuId) { return removeItemInternal(menuId, true); }

bool PlayerMenuServiceWin::removeItemInternal(const std::string& menuId, bool renumberSiblings) {
    auto it = _items.find(menuId);
    if (it == _items.end()) {
        cc::log("MenuServiceWin::removeItem() - Invalid menu id (%s)", menuId.c_str());
        return false;
    }
    PlayerMenuItemWin* item = it->second;
    // The front child is taken each time because the list shrinks with every call. Renumbering is
    // skipped for these children since their siblings go as well.
    while (!item->_children.empty()) {
        if (!removeItemInternal(item->_children.front()->_itemId, false)) return false;
    }

    PlayerMenuItemWin* parent = item->_parent;
    const uint16_t commandId = item->_commandId;
    const std::string id = menuId; // the item (and the caller's text) may go with it
    _items.erase(id);
    _commandIds.erase(commandId);
    parent->retain(); // erasing the item releases its parent
    auto& siblings = parent->_children;
    auto found = std::find_if(siblings.begin(), siblings.end(),
                              [commandId](PlayerMenuItemWin* c) { return c->_commandId == commandId; });
    if (found != siblings.end()) {
        cc::log("MenuServiceWin::removeItem() - remove menu item (%s)", id.c_str());
        siblings.erase(found - siblings.begin());
        // Counted here because a nested removal skips renumber, which would otherwise count it.
        menuChanged();
    } else {
        cc::log("MenuServiceWin::removeItem() - remove menu item (%s) failed, not found command id from "
                "parent->children",
                id.c_str());
    }
    if (renumberSiblings) renumber(parent);
    parent->release();
    return true;
}

void PlayerMenuServiceWin::renumber(PlayerMenuItemWin* parent) {
    int index = 0;
    for (PlayerMenuItemWin* child : parent->_children) child->_order = index++;
    menuChanged();
}

void PlayerMenuServiceWin::setTopLevelItemsEnabled(bool enabled) {
    _topLevelEnabled = enabled;
    for (PlayerMenuItemWin* child : _root->_children) {
        child->_topLevelEnabled = enabled;
        // The gray mark is worked out again from the item's own flag, so enabling the menu bar
        // leaves an item that was disabled by itself gray.
        child->showState(child->_isEnabled, child->_isChecked);
    }
}

// Goes from command id to menu id to item. removeItemInternal erases both map entries, so the
// command id of a removed item gives null.
PlayerMenuItemWin* PlayerMenuServiceWin::findItemByCommandId(uint16_t commandId) const {
    auto command = _commandIds.find(commandId);
    if (command == _commandIds.end()) return nullptr;
    auto item = _items.find(command->second);
    return item == _items.end() ? nullptr : item->second;
}

} // namespace player
