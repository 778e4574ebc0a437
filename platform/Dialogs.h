// Modal dialogs of the desktop: shown by the dialog toolkit (zenity, as a child
// process) when a display is present, or answered from a scripted list.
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

struct DialogReply {
    enum class Source { Scripted, Toolkit, None };
    Source source = Source::None;
    // Scripted: false when the list had no answer left. Toolkit: the program ran.
    bool answered = false;
    // The toolkit's exit status (0 accepted, 1 cancelled or closed, others are errors).
    int status = 0;
    // The scripted answer, or what the toolkit printed without its last line ending.
    std::string text;
};
// Takes the next scripted answer, or runs the toolkit with `toolkitArgs` and waits
// for it, or (no display) answers nothing at once (source None).
DialogReply askDialog(const std::vector<std::string>& toolkitArgs);
// One line for the log when a reply is no answer of the user's: "" when it is one.
std::string describeUnansweredDialog(const DialogReply& reply);

// Splits a reply holding one path per line; an empty reply gives no paths.
std::vector<std::string> splitDialogLines(const std::string& text);

} // namespace platform
