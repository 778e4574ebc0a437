// In-memory menu tree with process-wide command ids.
#include "runtime/PlayerMenuServiceWin.h"
#include "engine/Log.h"
#include <algorithm>

namespace player {

namespace {
unsigned short s_nextCommandId = 1000;
}

void PlayerMenuItemWin::setChecked(bool checked) { _checked = checked; }

PlayerMenuServiceWin::PlayerMenuServiceWin() = default;
PlayerMenuServiceWin::~PlayerMenuServiceWin() = default;

PlayerMenuItem* PlayerMenuServiceWin::addItem(const std::string& menuId, const std::string& title) {
    return addItem(menuId, title, std::string(), 9999);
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
    PlayerMenuItemWin* parent = &_root;
    if (!parentId.empty()) {
        auto it = _items.find(parentId);
        if (it != _items.end()) parent = it->second.get();
    }
    auto item = std::make_unique<PlayerMenuItemWin>();
    item->_itemId = menuId;
    item->_title = title;
    item->_parent = parent;
    item->_commandId = s_nextCommandId++;
    // The order is a position among the parent's children, limited to their number.
    int count = static_cast<int>(parent->_children.size());
    int position = order < 0 ? 0 : std::min(order, count);
    item->_order = position;
    parent->_children.insert(parent->_children.begin() + position, item.get());
    PlayerMenuItemWin* raw = item.get();
    _commandIds[raw->_commandId] = raw;
    _items[menuId] = std::move(item);
    return raw;
}

PlayerMenuItem* PlayerMenuServiceWin::getItem(const std::string& menuId) {
    auto it = _items.find(menuId);
    return it == _items.end() ? nullptr : it->second.get();
}

void PlayerMenuServiceWin::removeRecursive(PlayerMenuItemWin* item) {
    for (PlayerMenuItem* child : std::vector<PlayerMenuItem*>(item->_children))
        removeRecursive(static_cast<PlayerMenuItemWin*>(child));
    _commandIds.erase(item->_commandId);
    _items.erase(item->_itemId);
}

bool PlayerMenuServiceWin::removeItem(const std::string& menuId) {
    auto it = _items.find(menuId);
    if (it == _items.end()) return false;
    PlayerMenuItemWin* item = it->second.get();
    auto& siblings = item->_parent->_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    removeRecursive(item);
    return true;
}

PlayerMenuItemWin* PlayerMenuServiceWin::findItemByCommandId(unsigned short commandId) const {
    auto it = _commandIds.find(commandId);
    return it == _commandIds.end() ? nullptr : it->second;
}

} // namespace player
