// Background tasks: named child processes whose output is collected once per frame
// on the main thread and whose end is announced as a custom event named after the task.
#pragma once
#include "engine/base/Map.h"
#include "engine/base/Vector.h"
#include "platform/ChildProcess.h"
#include "runtime/PlayerProtocol.h"

namespace cc {
class GLView;
}

namespace player {

class PlayerTask : public cc::Ref {
public:
    static constexpr int STATE_IDLE = 0;
    static constexpr int STATE_RUNNING = 1;
    static constexpr int STATE_COMPLETED = 2;
    // The collected output stops growing once it is longer than this many bytes; the
    // read that crosses it is kept whole.
    static constexpr size_t OUTPUT_LIMIT = 16384;

    const std::string& taskName() const { return _name; }
    const std::string& executablePath() const { return _executablePath; }
    const std::string& argumentText() const { return _arguments; }
    const std::string& outputText() const { return _output; }
    float elapsedTime() const { return _elapsedTime; }
    int taskState() const { return _state; }
    bool isNotStarted() const { return _state == STATE_IDLE; }
    bool isInProgress() const { return _state == STATE_RUNNING; }
    bool isFinished() const { return _state == STATE_COMPLETED; }
    int exitCode() const { return _resultCode; }

    virtual bool run() = 0;
    virtual void terminate() = 0;
    virtual void runInConsole() = 0;

protected:
    PlayerTask(const std::string& name, const std::string& executablePath, const std::string& arguments)
        : _name(name), _executablePath(executablePath), _arguments(arguments) {}

    std::string _name;
    std::string _executablePath;
    std::string _arguments;
    std::string _output;
    float _elapsedTime = 0;
    int _state = STATE_IDLE;
    int _resultCode = 0;
};

class PlayerTaskWin : public PlayerTask {
public:
    // Autoreleased.
    static PlayerTaskWin* create(const std::string& name, const std::string& executablePath,
                                 const std::string& arguments);
    ~PlayerTaskWin() override;

    // Starts the executable (a path: no shell, no PATH search) with the argument text
    // split into arguments (blanks separate, double quotes group).
    bool run() override;
    // Ends a running child (result -1); a task that never ran completes as it is.
    void terminate() override;
    // Opens the command in a terminal window of the desktop; the task does not change.
    void runInConsole() override;
    // One frame: collects output and completes the task once the child has ended.
    void pollOutput(float seconds);

    // The program's argument vector.
    std::vector<std::string> argumentVector() const;

private:
    PlayerTaskWin(const std::string& name, const std::string& executablePath, const std::string& arguments);
    void collectOutput();
    // Every end of a task: unschedule, close, complete, log and announce.
    void finish();

    platform::ChildProcess _child;
    bool _scheduled = false;
    bool _outputCut = false;
};

class PlayerTaskServiceProtocol : public PlayerServiceProtocol {
public:
    virtual PlayerTask* addTask(const std::string& name, const std::string& executablePath,
                                const std::string& arguments) = 0;
    virtual PlayerTask* findTask(const std::string& name) = 0;
    virtual void dropTask(const std::string& name) = 0;
};

class PlayerTaskServiceWin : public PlayerTaskServiceProtocol {
public:
    explicit PlayerTaskServiceWin(cc::GLView* owner) : _owner(owner) {}
    // Ends every task still running.
    ~PlayerTaskServiceWin() override;

    // A name in use is logged; the new task replaces the old one, which is ended first.
    PlayerTask* addTask(const std::string& name, const std::string& executablePath,
                        const std::string& arguments) override;
    PlayerTask* findTask(const std::string& name) override;
    void dropTask(const std::string& name) override;

private:
    cc::GLView* _owner;
    cc::Map<std::string, PlayerTaskWin*> _tasks;
};

} // namespace player
