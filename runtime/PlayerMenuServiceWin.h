// The window's menu: a tree of items, each with the command id that the window's
// menu-command messages carry. Without a window system the tree is the whole
// menu: what an item shows (grayed, checked, separator) is kept with the item.
#pragma once
#include "engine/base/Vector.h"
#include "runtime/PlayerProtocol.h"
#include <cstdint>
#include <unordered_map>

namespace cc {
class GLView;
}

namespace player {

class PlayerMenuServiceWin;

class PlayerMenuItemWin : public PlayerMenuItem {
public:
    ~PlayerMenuItemWin() override;

    void setTitle(const std::string& title) override;
    void setEnabled(bool enabled) override;
    void setChecked(bool checked) override;
    // Kept with the item and shown beside its title.
    void setShortcutText(const std::string& shortcut) override;

    uint16_t getCommandId() const { return _commandId; }
    PlayerMenuItemWin* getParent() const { return _parent; }
    const cc::Vector<PlayerMenuItemWin*>& children() const { return _children; }

    // What the menu entry shows.
    bool isShownGrayed() const { return _shownGrayed; }
    bool isShownChecked() const { return _shownChecked; }
    bool isSeparator() const { return _separator; }

    // Counts every change of what any menu shows (items added, removed or reordered, titles,
    // shortcut texts, grayed and checked marks): a drawing of the menus is current while the
    // count is the one it was drawn at.
    static uint64_t changeCount();

private:
    friend class PlayerMenuServiceWin;
    PlayerMenuItemWin(const std::string& menuId, const std::string& title);
    // The entry's state in the parent's menu: grayed unless enabled at both levels.
    void showState(bool enabled, bool checked);

    PlayerMenuItemWin* _parent = nullptr; // retained
    uint16_t _commandId = 0;
    bool _hasSubmenu = false;
    bool _topLevelEnabled = true;
    bool _shownGrayed = false;
    bool _shownChecked = false;
    bool _separator = false;
    cc::Vector<PlayerMenuItemWin*> _children;
};

class PlayerMenuServiceWin : public PlayerMenuServiceProtocol {
public:
    explicit PlayerMenuServiceWin(cc::GLView* window = nullptr);
    ~PlayerMenuServiceWin() override;

    PlayerMenuItem* addItem(const std::string& menuId, const std::string& title) override;
    PlayerMenuItem* addItem(const std::string& menuId, const std::string& title, const std::string& parentId,
                            int order) override;
    PlayerMenuItem* getItem(const std::string& menuId) override;
    bool removeItem(const std::string& menuId) override;
    void setTopLevelItemsEnabled(bool enabled) override;
    bool areTopLevelItemsEnabled() const { return _topLevelEnabled; }

    // The item of a menu command, or null (never logged: the window also sends
    // commands of its own).
    PlayerMenuItemWin* findItemByCommandId(uint16_t commandId) const;
    // The root's children, in menu order.
    const cc::Vector<PlayerMenuItemWin*>& topLevelItems() const { return _root->_children; }

private:
    bool removeItemInternal(const std::string& menuId, bool renumber);
    static void renumber(PlayerMenuItemWin* parent);
    static void releaseSubtree(PlayerMenuItemWin* item);

    cc::GLView* _window;
    bool _topLevelEnabled = true;
    // Heap-held so that an item still retained elsewhere may outlive the service
    // and release its parent safely.
    PlayerMenuItemWin* _root;
    std::unordered_map<std::string, PlayerMenuItemWin*> _items; // not retained: the children vectors own them
    std::unordered_map<uint16_t, std::string> _commandIds;
};

} // namespace player
