// Tasks as child processes polled once per frame.
#include "runtime/PlayerTaskServiceWin.h"
#include "engine/scene/Director.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "platform/Dialogs.h"
#include "platform/System.h"
#include <cerrno>
#include <unistd.h>

namespace player {

namespace {
// The longest command line the task runs, in UTF-16 units as the desktop counts them.
constexpr size_t kCommandLineLimit = 4095;
// Read size of one poll step.
constexpr size_t kReadChunk = 4095;
const char* const kTerminal = "/usr/bin/x-terminal-emulator";

size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences need a surrogate pair
    }
    return units;
}
} // namespace

// ---- PlayerTaskWin ----

PlayerTaskWin* PlayerTaskWin::create(const std::string& name, const std::string& executablePath,
                                     const std::string& arguments) {
    auto* task = new PlayerTaskWin(name, executablePath, arguments);
    task->autorelease();
    return task;
}

PlayerTaskWin::PlayerTaskWin(const std::string& name, const std::string& executablePath,
                             const std::string& arguments)
    : PlayerTask(name, executablePath, arguments) {}

PlayerTaskWin::~PlayerTaskWin() {
    // Only reached running when its owner let go without ending it; the child is killed with it.
    if (_scheduled) cc::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
}

std::vector<std::string> PlayerTaskWin::argumentVector() const {
    std::vector<std::string> argv{_executablePath};
    for (std::string& a : platform::splitCommandLine(_arguments)) argv.push_back(std::move(a));
    return argv;
}

bool PlayerTaskWin::run() {
    if (_state != STATE_IDLE) {
        cc::log("PlayerTaskWin::run() - task is not idle");
        return false;
    }
    // The program gets its arguments as a vector: no shell reads the text, so a
    // file name in it cannot start another command.
    const std::string commandLine = "\"" + _executablePath + "\" " + _arguments;
    const int err = utf16Length(commandLine) > kCommandLineLimit ? E2BIG : _child.start(argumentVector());
    if (err != 0) {
        cc::log("PlayerTaskWin::run() - create process failed, for execute %s", _executablePath.c_str());
        finish();
        return false;
    }
    _state = STATE_RUNNING;
    _scheduled = true;
    cc::Director::getInstance()->getScheduler()->scheduleUpdateCallback([this](float dt) { pollOutput(dt); }, this,
                                                                        0, false);
    return true;
}

void PlayerTaskWin::collectOutput() {
    platform::ChildProcess::ReadResult r = _child.readAvailable(_output, OUTPUT_LIMIT, kReadChunk,
                                                                platform::ChildProcess::Limit::KeepCrossingRead);
    if (r.dropped > 0 && !_outputCut) {
        _outputCut = true;
        // Nothing is added once the output is past the limit: its length is final here.
        cc::log("PlayerTaskWin::pollOutput() - task %s wrote more than %zu bytes; only the first %zu are kept",
                _name.c_str(), _output.size(), _output.size());
    }
}

void PlayerTaskWin::pollOutput(float seconds) {
    if (_state != STATE_RUNNING) return;
    _elapsedTime += seconds;
    collectOutput();
    int code = 0;
    if (!_child.pollExit(code)) return;
    collectOutput(); // what the child wrote just before it ended
    _resultCode = code;
    finish();
}

void PlayerTaskWin::terminate() {
    if (_state == STATE_COMPLETED) return; // completed is final: no second event
    if (_child.isStarted()) {
        _child.kill();
        _resultCode = -1;
    }
    finish();
}

void PlayerTaskWin::finish() {
    if (_scheduled) {
        _scheduled = false;
        cc::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    }
    _child.close();
    _state = STATE_COMPLETED;
    cc::log("CMD: %s", _output.c_str());
    // A listener may drop the task; it lives until the dispatch is over.
    retain();
    cc::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(_name);
    release();
}

void PlayerTaskWin::runInConsole() {
    // A terminal of the desktop runs the program from the same argument vector.
    if (!platform::hasDisplay()) {
        cc::log("PlayerTaskWin::runInConsole() - no display for a console, for execute %s", _executablePath.c_str());
        return;
    }
    if (access(kTerminal, X_OK) != 0) {
        cc::log("PlayerTaskWin::runInConsole() - no terminal (%s), for execute %s", kTerminal, _executablePath.c_str());
        return;
    }
    std::vector<std::string> argv{kTerminal, "-e"};
    for (std::string& a : argumentVector()) argv.push_back(std::move(a));
    if (!platform::spawnProcess(argv))
        cc::log("PlayerTaskWin::runInConsole() - create process failed, for execute %s", _executablePath.c_str());
}

// ---- PlayerTaskServiceWin ----

PlayerTaskServiceWin::~PlayerTaskServiceWin() {
    // Ending a task announces it, and a listener may drop tasks meanwhile: walk a copy.
    cc::Vector<PlayerTaskWin*> tasks;
    for (auto& entry : _tasks) tasks.pushBack(entry.second);
    for (PlayerTaskWin* task : tasks) task->terminate();
    _tasks.clear();
}

PlayerTask* PlayerTaskServiceWin::addTask(const std::string& name, const std::string& executablePath,
                                          const std::string& arguments) {
    if (PlayerTaskWin* old = _tasks.at(name)) {
        // The old task would otherwise go on being polled after the map let it go.
        cc::log("PlayerTaskServiceWin::addTask() - Task already exists. (%s)", name.c_str());
        old->retain();
        old->terminate();
        _tasks.erase(name);
        old->release();
    }
    PlayerTaskWin* task = PlayerTaskWin::create(name, executablePath, arguments);
    _tasks.insert(name, task);
    return task;
}

PlayerTask* PlayerTaskServiceWin::findTask(const std::string& name) { return _tasks.at(name); }

void PlayerTaskServiceWin::dropTask(const std::string& name) {
    PlayerTaskWin* task = _tasks.at(name);
    if (!task) return;
    task->retain();
    if (!task->isFinished()) task->terminate();
    if (_tasks.at(name) == task) _tasks.erase(name);
    task->release();
}

} // namespace player
