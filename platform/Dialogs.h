// Modal dialogs of the desktop: shown by the dialog toolkit (zenity, as a child
// process) when a display is present, else drawn by the game window itself when it has
// a presenter, or answered from a scripted list.
#pragma once
#include <string>
#include <vector>

namespace platform {

// Once answers are scripted (by tests or the command line), every dialog takes the
// next answer of the list and nothing is shown; an exhausted list answers as if the
// dialog had been cancelled.
void setScriptedDialogAnswers(const std::vector<std::string>& answers);
// Appends one answer (and turns scripting on).
void queueDialogAnswer(const std::string& answer);
// Back to the toolkit (or to no dialog without a display); the list is emptied.
void stopScriptingDialogs();
bool isDialogScripted();

// $DISPLAY or $WAYLAND_DISPLAY is set.
bool hasDisplay();
// The toolkit program; "/usr/bin/zenity" unless a test gives another.
void setDialogToolkitPath(const std::string& path);
// A display is present and the toolkit is installed.
bool isDialogToolkitAvailable();

// What a dialog asks, in the form a presenter that draws dialogs itself needs.
struct DialogRequest {
    enum class Kind { Message, OpenFile, OpenFiles, SaveFile, ChooseFolder };
    Kind kind = Kind::Message;
    std::string title;
    std::string message;  // Message
    int buttons = 0;      // Message: 0 OK, 1 OK and Cancel, 2 Yes and No, 3 Yes, No and Cancel
    std::string folder;   // the file kinds: where browsing starts ("" the current directory)
    std::string fileName; // SaveFile: the proposed path or name
    struct Filter {
        std::string display;  // "Lua (*.lua;*.luac)"
        std::string patterns; // "*.lua;*.luac"
    };
    std::vector<Filter> filters; // none: every file
};

// Draws a dialog and waits for the user (the game window's own dialogs). The answer is
// given as scripted answers are: "ok", "cancel", "yes" or "no" for a message, the chosen
// paths one per line (none when cancelled) for the others. False when it could not be shown.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual bool present(const DialogRequest& request, std::string& answer) = 0;
};
// The presenter used when no toolkit is available (null for none). Not owned.
void setDialogPresenter(DialogPresenter* presenter);
DialogPresenter* dialogPresenter();

// Async-signal-safe: the program is stopping. A toolkit dialog shown now is closed (its
// process ended) and no new one is started; both answer as cancelled.
void stopDialogs();
bool dialogsStopped();
// For tests: dialogs may be shown again.
void resumeDialogs();

struct DialogReply {
    enum class Source { Scripted, Toolkit, Window, None };
    Source source = Source::None;
    // Scripted: false when the list had no answer left. Toolkit: the program ran.
    bool answered = false;
    // The toolkit's exit status (0 accepted, 1 cancelled or closed, others are errors).
    int status = 0;
    // The scripted or the window's answer, or what the toolkit printed without its last line ending.
    std::string text;
};
// Takes the next scripted answer, or runs the toolkit with `toolkitArgs` and waits
// for it, or has the presenter draw `request` (when both are there), or answers
// nothing at once (source None).
DialogReply askDialog(const std::vector<std::string>& toolkitArgs, const DialogRequest* request = nullptr);
// One line for the log when a reply is no answer of the user's: "" when it is one.
std::string describeUnansweredDialog(const DialogReply& reply);

// Splits a reply holding one path per line; an empty reply gives no paths.
std::vector<std::string> splitDialogLines(const std::string& text);

} // namespace platform
