// The single player and its services.
#include "runtime/PlayerWin.h"
#include <cassert>

namespace player {

// Set and cleared by the base class, so getInstance() returns the player while createServices() is
// still running and until the end of ~PlayerWin.
static PlayerProtocol* s_player = nullptr;

PlayerProtocol::PlayerProtocol() {
    assert(s_player == nullptr && "CAN NOT CREATE MORE PLAYER INSTANCE");
    s_player = this;
}

PlayerProtocol::~PlayerProtocol() {
    if (s_player == this) s_player = nullptr;
}

PlayerProtocol* PlayerProtocol::getInstance() { return s_player; }

// The virtual destructor runs ~PlayerWin first, and the base destructor then clears s_player.
// Without a player the delete does nothing.
void PlayerProtocol::destroyInstance() { delete s_player; }

PlayerWin* PlayerWin::createForWindow(cc::GLView* window) {
    auto* player = new PlayerWin(window);
    player->createServices();
    return player;
}

PlayerWin::PlayerWin(cc::GLView* window) : _window(window) {}

void PlayerWin::createServices() {
    // The menu stands for all the services here, being the first one created.
    assert(_menu == nullptr && "CAN'T INITIALIZATION SERVICES MORE THAN ONCE");
    _menu.reset(new PlayerMenuServiceWin(_window));
    _messageBox.reset(new PlayerMessageBoxServiceWin(_window));
    _fileDialog.reset(new PlayerFileDialogServiceWin(_window));
    _editBox.reset(new PlayerEditBoxServiceWin(_window, SCREEN_PIXELS_PER_INCH));
    cc::ui::EditBox::setEditWindowHost(_editBox.get());
    _tasks.reset(new PlayerTaskServiceWin(_window));
}

PlayerWin::~PlayerWin() {
    // Tasks first: ending them announces them to listeners that may still use the menu.
    _tasks.reset();
    // The rest go in reverse order of creation, which leaves the menu until last.
    _editBox.reset();
    _fileDialog.reset();
    _messageBox.reset();
    _menu.reset();
}

} // namespace player
