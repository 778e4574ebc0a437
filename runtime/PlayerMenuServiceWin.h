// The window's menu tree, kept in memory; each item has a command id that
// menu-command window messages carry.
#pragma once
#include "runtime/PlayerProtocol.h"
#include <map>
#include <memory>

namespace player {

class PlayerMenuServiceWin;

class PlayerMenuItemWin : public PlayerMenuItem {
public:
    unsigned short getCommandId() const { return _commandId; }
    PlayerMenuItemWin* getParent() const { return _parent; }
    const std::vector<PlayerMenuItem*>& children() const { return _children; }
    void setChecked(bool checked) override;

private:
    friend class PlayerMenuServiceWin;
    unsigned short _commandId = 0;
    PlayerMenuItemWin* _parent = nullptr;
};

class PlayerMenuServiceWin : public PlayerMenuServiceProtocol {
public:
    PlayerMenuServiceWin();
    ~PlayerMenuServiceWin() override;

    PlayerMenuItem* addItem(const std::string& menuId, const std::string& title, const std::string& parentId,
                            int order) override;
    PlayerMenuItem* addItem(const std::string& menuId, const std::string& title) override;
    PlayerMenuItem* getItem(const std::string& menuId) override;
    bool removeItem(const std::string& menuId) override;
    void setMenuBarEnabled(bool enabled) override { _menuBarEnabled = enabled; }
    bool isMenuBarEnabled() const { return _menuBarEnabled; }

    PlayerMenuItemWin* findItemByCommandId(unsigned short commandId) const;
    // Top-level items in menu order.
    const std::vector<PlayerMenuItem*>& topLevelItems() const { return _root._children; }

private:
    void removeRecursive(PlayerMenuItemWin* item);
    PlayerMenuItemWin _root;
    std::map<std::string, std::unique_ptr<PlayerMenuItemWin>> _items;
    std::map<unsigned short, PlayerMenuItemWin*> _commandIds;
    bool _menuBarEnabled = true;
};

} // namespace player
