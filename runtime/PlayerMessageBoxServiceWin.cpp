// Message boxes through the desktop's dialog toolkit or the scripted answers.
#include "runtime/PlayerMessageBoxServiceWin.h"
#include "engine/base/Log.h"
#include "platform/Dialogs.h"
#include <cctype>

namespace player {

// Asks the user a question and returns the code of the chosen button. showMessageBox describes the
// box as toolkit arguments and as a DialogRequest, passes both to askDialog and reads the reply by
// its source. Scripted and window answers are words for scriptedButton, the toolkit's are exit
// codes for toolkitButton, and an unanswered box counts as OK.
static std::string lowered(std::string text) {
    // The cast is needed because tolower is undefined for the negative values that a signed char
    // gives for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

static int scriptedButton(const std::string& answer) {
    // "YES" matches yes, but blanks are not trimmed: "yes " is logged and counts as OK.
    const std::string a = lowered(answer);
    if (a == "cancel") return PlayerMessageBoxServiceProtocol::BUTTON_CANCEL;
    if (a == "yes") return PlayerMessageBoxServiceProtocol::BUTTON_YES;
    if (a == "no") return PlayerMessageBoxServiceProtocol::BUTTON_NO;
    if (a != "ok")
        cc::log("PlayerMessageBoxServiceWin::showMessageBox() - scripted answer \"%s\" is not ok, cancel, yes or no",
                answer.c_str());
    return PlayerMessageBoxServiceProtocol::BUTTON_OK;
}

// The toolkit exits 0 for its first button and 1 for the second or a closed box;
// the extra button also exits 1 and prints its label.
static int toolkitButton(int buttons, const platform::DialogReply& reply) {
    using P = PlayerMessageBoxServiceProtocol;
    const bool first = reply.status == 0;
    switch (buttons) {
    case P::BUTTONS_OK_CANCEL:
        return first ? P::BUTTON_OK : P::BUTTON_CANCEL;
    case P::BUTTONS_YES_NO:
        return first ? P::BUTTON_YES : P::BUTTON_NO;
    case P::BUTTONS_YES_NO_CANCEL:
        if (first) return P::BUTTON_YES;
        // Status 1 with no text is No; status 1 with the label "Cancel" printed, or any other
        // non-zero status, is Cancel.
        return reply.status == 1 && reply.text.empty() ? P::BUTTON_NO : P::BUTTON_CANCEL;
    default:
        return P::BUTTON_OK;
    }
}

int PlayerMessageBoxServiceWin::showMessageBox(const std::string& title, const std::string& message, int buttons) {
    cc::log("PlayerMessageBoxServiceWin::showMessageBox() - title = %s, message = %s", title.c_str(), message.c_str());
    // Without "--no-markup" the toolkit would read "<" and "&" in the message as markup.
    std::vector<std::string> args{"--title=" + title, "--text=" + message, "--no-markup"};
    switch (buttons) {
    case BUTTONS_OK_CANCEL:
        // The label options decide which word belongs to which exit code: the OK label exits 0 and
        // the cancel label 1, as toolkitButton expects.
        args.insert(args.begin(), {"--question", "--ok-label=OK", "--cancel-label=Cancel"});
        break;
    case BUTTONS_YES_NO:
        args.insert(args.begin(), {"--question", "--ok-label=Yes", "--cancel-label=No"});
        break;
    case BUTTONS_YES_NO_CANCEL:
        args.insert(args.begin(), {"--question", "--ok-label=Yes", "--cancel-label=No", "--extra-button=Cancel"});
        break;
    default:
        // An unknown value becomes BUTTONS_OK, so the request below asks for the same single
        // button as the toolkit arguments.
        buttons = BUTTONS_OK;
        args.insert(args.begin(), "--info");
        break;
    }

    platform::DialogRequest request;
    request.title = title;
    request.message = message;
    request.buttons = buttons;
    platform::DialogReply reply = platform::askDialog(args, &request);
    int result = BUTTON_OK;
    std::string unanswered = platform::describeUnansweredDialog(reply);
    if (!unanswered.empty()) {
        cc::log("PlayerMessageBoxServiceWin::showMessageBox() - %s", unanswered.c_str());
    } else if (reply.source == platform::DialogReply::Source::Scripted ||
               reply.source == platform::DialogReply::Source::Window) {
        result = scriptedButton(reply.text);
    } else {
        result = toolkitButton(buttons, reply);
    }
    cc::log("PlayerMessageBoxServiceWin::showMessageBox() - result = %d", result);
    return result;
}

} // namespace player
