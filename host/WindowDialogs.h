// Message boxes and file dialogs drawn in the game window (Dear ImGui, through the view's
// modal loop) for when the desktop has no dialog toolkit.
#pragma once
#include "platform/Dialogs.h"

class DesktopView;

class WindowDialogs : public platform::DialogPresenter {
public:
    explicit WindowDialogs(DesktopView* view) : _view(view) {}
    // Waits for the user's answer. A closed window or a stop request answers as cancelled.
    bool present(const platform::DialogRequest& request, std::string& answer) override;

    // The buttons of a message box of `buttons` kind, first (default) first, with the answer
    // each gives: 1 OK and Cancel, 2 Yes and No, 3 Yes, No and Cancel, any other OK.
    struct Button {
        const char* label;
        const char* answer;
    };
    static std::vector<Button> messageButtons(int buttons);

private:
    bool presentMessage(const platform::DialogRequest& request, std::string& answer);
    bool presentFiles(const platform::DialogRequest& request, std::string& answer);
    DesktopView* _view;
};
