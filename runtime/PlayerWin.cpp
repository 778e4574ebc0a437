// The single player and its registry.
#include "runtime/PlayerWin.h"
#include <cassert>

namespace player {

static PlayerProtocol* s_player = nullptr;

PlayerProtocol::PlayerProtocol() {
    assert(s_player == nullptr && "CAN NOT CREATE MORE PLAYER INSTANCE");
    s_player = this;
}

PlayerProtocol::~PlayerProtocol() {
    if (s_player == this) s_player = nullptr;
}

PlayerProtocol* PlayerProtocol::getInstance() { return s_player; }

void PlayerProtocol::purgeInstance() { delete s_player; }

PlayerWin* PlayerWin::createForWindow(cc::GLView* window) { return new PlayerWin(window); }

PlayerWin::PlayerWin(cc::GLView* window) : _window(window), _menu(new PlayerMenuServiceWin()) {}

PlayerWin::~PlayerWin() = default;

} // namespace player
