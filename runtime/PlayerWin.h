// The player of this platform: one per process, bound to the game window.
#pragma once
#include "runtime/PlayerMenuServiceWin.h"
#include "runtime/PlayerProtocol.h"

namespace cc {
class GLView;
}

namespace player {

class PlayerWin : public PlayerProtocol {
public:
    // Creates the single player and its services for the window.
    static PlayerWin* createForWindow(cc::GLView* window);
    ~PlayerWin() override;

    PlayerMenuServiceProtocol* menuService() override { return _menu.get(); }
    PlayerFileDialogServiceProtocol* fileDialogService() override { return nullptr; }
    PlayerMessageBoxServiceProtocol* messageBoxService() override { return nullptr; }
    PlayerEditBoxServiceProtocol* editBoxService() override { return nullptr; }
    PlayerTaskServiceProtocol* taskService() override { return nullptr; }
    PlayerMenuServiceWin* menuServiceWin() { return _menu.get(); }
    cc::GLView* window() const { return _window; }

private:
    explicit PlayerWin(cc::GLView* window);
    cc::GLView* _window;
    std::unique_ptr<PlayerMenuServiceWin> _menu;
};

} // namespace player
