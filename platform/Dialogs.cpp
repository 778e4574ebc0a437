// Dialog answers from a script, from zenity, or none.
#include "platform/Dialogs.h"
#include "platform/ChildProcess.h"
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <unistd.h>

namespace platform {

namespace {
// Gets a dialog answered by the first source that applies: the scripted list, the toolkit process,
// then the presenter. askDialog makes that choice and records it in the reply's source, from which
// describeUnansweredDialog later words its log line. The settings here are shared by threads under
// s_lock, which is held only to read or change them and not while a dialog is up, so a long dialog
// blocks no other caller. The stop flag stays outside the lock.
std::mutex s_lock;
bool s_scripted = false;
std::deque<std::string> s_answers;
std::string s_toolkit = "/usr/bin/zenity";
// The pointer is used after the lock is released, so the presenter must outlive any askDialog call
// still showing a dialog.
DialogPresenter* s_presenter = nullptr;
std::atomic<bool> s_stopped{false}; // lock-free: set from a signal handler
// A dialog's reply is a few paths at most; a toolkit printing more is cut here.
constexpr size_t kReplyLimit = 1 << 20;
} // namespace

void setScriptedDialogAnswers(const std::vector<std::string>& answers) {
    std::lock_guard<std::mutex> lock(s_lock);
    // An empty list also turns scripting on; dialogs then answer as cancelled.
    s_scripted = true;
    s_answers.assign(answers.begin(), answers.end());
}

void queueDialogAnswer(const std::string& answer) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_scripted = true;
    s_answers.push_back(answer);
}

void stopScriptingDialogs() {
    std::lock_guard<std::mutex> lock(s_lock);
    s_scripted = false;
    s_answers.clear();
}

bool isDialogScripted() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_scripted;
}

void setDialogToolkitPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_toolkit = path;
}

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no display.
        if (value && *value) return true;
    }
    return false;
}

// Takes s_lock itself, and the mutex is not recursive, so callers must not hold it.
static std::string toolkitPath() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_toolkit;
}

bool isDialogToolkitAvailable() {
    std::string toolkit = toolkitPath();
    return hasDisplay() && !toolkit.empty() && access(toolkit.c_str(), X_OK) == 0;
}

void setDialogPresenter(DialogPresenter* presenter) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_presenter = presenter;
}

DialogPresenter* dialogPresenter() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_presenter;
}

void stopDialogs() { s_stopped.store(true); }
bool dialogsStopped() { return s_stopped.load(); }
void resumeDialogs() { s_stopped.store(false); }

DialogReply askDialog(const std::vector<std::string>& toolkitArgs, const DialogRequest* request) {
    DialogReply reply;
    {
        // The enclosing block releases the lock before the toolkit check below, which takes it
        // again and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(s_lock);
        if (s_scripted) {
            reply.source = DialogReply::Source::Scripted;
            if (!s_answers.empty()) {
                reply.answered = true;
                reply.text = s_answers.front();
                s_answers.pop_front();
            }
            return reply;
        }
    }
    if (!isDialogToolkitAvailable()) {
        DialogPresenter* presenter = dialogPresenter();
        // A caller that passes no request cannot be served by the presenter; its reply keeps
        // source None.
        if (!presenter || !request) return reply;
        reply.source = DialogReply::Source::Window;
        reply.answered = presenter->present(*request, reply.text);
        // Text written before the presenter gave up must not pass for an answer.
        if (!reply.answered) reply.text.clear();
        return reply;
    }
    reply.source = DialogReply::Source::Toolkit;
    // Catches a stop that came before the dialog; one that comes while it is shown is noticed by
    // waitForExit, which polls the same flag.
    if (dialogsStopped()) {
        reply.status = ECANCELED;
        return reply;
    }
    std::vector<std::string> argv{toolkitPath()};
    argv.insert(argv.end(), toolkitArgs.begin(), toolkitArgs.end());
    ChildProcess child;
    // The toolkit's warnings stay out of the pipe, where they would be read as part of the chosen
    // paths.
    int err = child.start(argv, ChildProcess::Errors::Inherited);
    if (err != 0) {
        reply.status = err;
        return reply;
    }
    const int status = child.waitForExit(reply.text, kReplyLimit, dialogsStopped);
    // Real exit statuses are not negative, so a value below zero can only be the stop answer.
    if (status < 0) {
        // Closed because the program is stopping: no answer of the user's.
        reply.text.clear();
        reply.status = ECANCELED;
        return reply;
    }
    // True even when the user cancelled: the toolkit ran, and status tells acceptance from
    // cancelling.
    reply.answered = true;
    reply.status = status;
    // Removes one line ending only; any other newlines separate the paths of a multiple choice.
    if (!reply.text.empty() && reply.text.back() == '\n') reply.text.pop_back();
    return reply;
}

std::string describeUnansweredDialog(const DialogReply& reply) {
    switch (reply.source) {
    case DialogReply::Source::Scripted:
        return reply.answered ? std::string() : "no scripted dialog answer left; answered as cancelled";
    case DialogReply::Source::Toolkit:
        if (reply.answered) return std::string();
        // ECANCELED is the mark askDialog sets for a stop; other values are start errors.
        if (reply.status == ECANCELED) return "the dialog was closed because the program is stopping; answered as cancelled";
        return "the dialog toolkit could not be started (errno " + std::to_string(reply.status) + ")";
    case DialogReply::Source::Window:
        return reply.answered ? std::string() : "the window could not show the dialog; answered as cancelled";
    case DialogReply::Source::None:
        break;
    }
    return "no display or no dialog toolkit: no dialog shown, answered as cancelled";
}

std::vector<std::string> splitDialogLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Blank lines give no entry: "a\n\nb" yields a and b, and the last line needs no newline.
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace platform
