// The player of this platform: one per process, bound to the game window.
#pragma once
#include "runtime/PlayerEditBoxServiceWin.h"
#include "runtime/PlayerFileDialogServiceWin.h"
#include "runtime/PlayerMenuServiceWin.h"
#include "runtime/PlayerMessageBoxServiceWin.h"
#include "runtime/PlayerProtocol.h"
#include "runtime/PlayerTaskServiceWin.h"
#include <memory>

namespace cc {
class GLView;
}

namespace player {

class PlayerWin : public PlayerProtocol, public cc::Ref {
public:
    // Pixels per logical inch of the screen the window is on (a headless screen
    // reports the standard 96).
    static constexpr int SCREEN_PIXELS_PER_INCH = 96;

    // Creates the single player and its services for the window; it lives until
    // destroyInstance.
    static PlayerWin* createForWindow(cc::GLView* window);
    ~PlayerWin() override;

    PlayerFileDialogServiceProtocol* fileDialogService() override { return _fileDialog.get(); }
    PlayerMessageBoxServiceProtocol* messageBoxService() override { return _messageBox.get(); }
    PlayerMenuServiceProtocol* menuService() override { return _menu.get(); }
    PlayerEditBoxServiceProtocol* editBoxService() override { return _editBox.get(); }
    PlayerTaskServiceProtocol* taskService() override { return _tasks.get(); }
    PlayerMenuServiceWin* menuServiceWin() { return _menu.get(); }
    cc::GLView* window() const { return _window; }

private:
    explicit PlayerWin(cc::GLView* window);
    void createServices();

    cc::GLView* _window;
    std::unique_ptr<PlayerMenuServiceWin> _menu;
    std::unique_ptr<PlayerMessageBoxServiceWin> _messageBox;
    std::unique_ptr<PlayerFileDialogServiceWin> _fileDialog;
    std::unique_ptr<PlayerEditBoxServiceWin> _editBox;
    std::unique_ptr<PlayerTaskServiceWin> _tasks;
};

} // namespace player
