// The player: the development frame's services around the game window (menu,
// message box, file dialog, edit box, tasks). One player per process.
#pragma once
#include "engine/base/Ref.h"
#include <string>

namespace player {

// Base of every service the player holds.
class PlayerServiceProtocol {
public:
    virtual ~PlayerServiceProtocol() = default;
};

class PlayerMenuItem : public cc::Ref {
public:
    std::string getItemId() const { return _itemId; }
    const std::string& getItemTitle() const { return _title; }
    int getItemOrder() const { return _order; }
    bool isGroupItem() const { return _isGroup; }
    bool isItemEnabled() const { return _isEnabled; }
    bool isItemChecked() const { return _isChecked; }
    const std::string& getShortcutText() const { return _shortcut; }

    virtual void setTitle(const std::string& title) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setChecked(bool checked) = 0;
    virtual void setShortcutText(const std::string& shortcut) = 0;

protected:
    PlayerMenuItem() = default;
    std::string _itemId;
    std::string _title;
    int _order = 0;
    bool _isGroup = false;
    bool _isEnabled = true;
    bool _isChecked = false;
    std::string _shortcut;
};

class PlayerMenuServiceProtocol : public PlayerServiceProtocol {
public:
    static constexpr int MAX_ORDER = 9999;
    // Adds at the end of the root menu.
    virtual PlayerMenuItem* addItem(const std::string& menuId, const std::string& title) = 0;
    // `order` is the position among the parent's children (clamped); an unknown
    // parent id means the root. Null when the item cannot be added.
    virtual PlayerMenuItem* addItem(const std::string& menuId, const std::string& title, const std::string& parentId,
                                    int order) = 0;
    virtual PlayerMenuItem* getItem(const std::string& menuId) = 0;
    virtual bool removeItem(const std::string& menuId) = 0;
    virtual void setTopLevelItemsEnabled(bool enabled) = 0;
};

class PlayerMessageBoxServiceProtocol;
class PlayerFileDialogServiceProtocol;
class PlayerEditBoxServiceProtocol;
class PlayerTaskServiceProtocol;

class PlayerProtocol {
public:
    virtual ~PlayerProtocol();
    // The single player, or null while none exists.
    static PlayerProtocol* getInstance();
    // Deletes the single player, if there is one.
    static void destroyInstance();
    static void purgeInstance() { destroyInstance(); }

    virtual PlayerFileDialogServiceProtocol* fileDialogService() = 0;
    virtual PlayerMessageBoxServiceProtocol* messageBoxService() = 0;
    virtual PlayerMenuServiceProtocol* menuService() = 0;
    virtual PlayerEditBoxServiceProtocol* editBoxService() = 0;
    virtual PlayerTaskServiceProtocol* taskService() = 0;

protected:
    // A second player is a programming error (asserted).
    PlayerProtocol();
};

} // namespace player
