// Message boxes owned by the game window.
#pragma once
#include "runtime/PlayerProtocol.h"

namespace cc {
class GLView;
}

namespace player {

class PlayerMessageBoxServiceProtocol : public PlayerServiceProtocol {
public:
    // The buttons argument.
    static constexpr int BUTTONS_OK = 0; // also any value not listed below
    static constexpr int BUTTONS_OK_CANCEL = 1;
    static constexpr int BUTTONS_YES_NO = 2;
    static constexpr int BUTTONS_YES_NO_CANCEL = 3;
    // The value returned for the button pressed.
    static constexpr int BUTTON_OK = 0;
    static constexpr int BUTTON_CANCEL = 1;
    static constexpr int BUTTON_YES = 2;
    static constexpr int BUTTON_NO = 3;

    virtual int showMessageBox(const std::string& title, const std::string& message, int buttons) = 0;
};

class PlayerMessageBoxServiceWin : public PlayerMessageBoxServiceProtocol {
public:
    explicit PlayerMessageBoxServiceWin(cc::GLView* owner) : _owner(owner) {}
    // Shows the box and waits for it. A scripted answer is "ok", "cancel", "yes" or
    // "no" (any case); an empty list, an unknown answer or no display gives BUTTON_OK.
    int showMessageBox(const std::string& title, const std::string& message, int buttons) override;

private:
    cc::GLView* _owner;
};

} // namespace player
