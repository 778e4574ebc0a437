// The player: the development frame's services around the game window (menu,
// message box, file dialog, edit box, tasks). One player per process.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace player {

class PlayerMenuItem {
public:
    virtual ~PlayerMenuItem() = default;
    std::string getItemId() const { return _itemId; }
    std::string getTitle() const { return _title; }
    int getOrder() const { return _order; }
    bool isGroup() const { return !_children.empty(); }
    bool isEnabled() const { return _enabled; }
    bool isItemChecked() const { return _checked; }
    bool isSeparator() const { return _title == "-"; }
    virtual void setTitle(const std::string& title) { _title = title; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    virtual void setChecked(bool checked) = 0;
    virtual void setShortcut(const std::string& shortcut) { _shortcut = shortcut; }
    const std::string& getShortcut() const { return _shortcut; }

protected:
    friend class PlayerMenuServiceWin;
    std::string _itemId, _title, _shortcut;
    int _order = 0;
    bool _enabled = true;
    bool _checked = false;
    std::vector<PlayerMenuItem*> _children;
};

class PlayerMenuServiceProtocol {
public:
    virtual ~PlayerMenuServiceProtocol() = default;
    virtual PlayerMenuItem* addItem(const std::string& menuId, const std::string& title, const std::string& parentId,
                                    int order) = 0;
    virtual PlayerMenuItem* addItem(const std::string& menuId, const std::string& title) = 0;
    virtual PlayerMenuItem* getItem(const std::string& menuId) = 0;
    virtual bool removeItem(const std::string& menuId) = 0;
    virtual void setMenuBarEnabled(bool enabled) = 0;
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
    static void purgeInstance();

    virtual PlayerMenuServiceProtocol* menuService() = 0;
    virtual PlayerFileDialogServiceProtocol* fileDialogService() = 0;
    virtual PlayerMessageBoxServiceProtocol* messageBoxService() = 0;
    virtual PlayerEditBoxServiceProtocol* editBoxService() = 0;
    virtual PlayerTaskServiceProtocol* taskService() = 0;

protected:
    PlayerProtocol();
};

} // namespace player
