// A child process started from an argument vector (never through a shell), with its
// standard output and error in one pipe that the parent reads without waiting.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running when its owner goes is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Where the child's standard error goes: into the output pipe, or to this
    // process's own standard error (for a child whose output is a reply to parse).
    enum class Errors { IntoOutput, Inherited };
    // Starts `argv[0]` (a path: no PATH search) with the arguments. Standard output
    // goes to the output pipe; standard input is a pipe whose write end the parent
    // holds and never writes. Returns 0, or the errno of the failed step.
    int start(const std::vector<std::string>& argv, Errors errors = Errors::IntoOutput);
    bool isStarted() const { return _pid > 0; }
    pid_t pid() const { return _pid; }

    struct ReadResult {
        size_t kept = 0;      // bytes appended to the output
        size_t dropped = 0;   // bytes read past the limit and thrown away
        bool endOfOutput = false;
    };
    // How `limit` bounds the output: cut at exactly `limit` bytes, or keep whole each
    // read that begins while the output holds at most `limit` bytes (the output then
    // ends past the limit by less than one read).
    enum class Limit { Cut, KeepCrossingRead };
    // Reads what waits in the output pipe without blocking, in reads of at most
    // `chunk` bytes, until the pipe is empty. Bytes are appended to `output` within
    // `limit` as `rule` says; the rest is read and dropped, so the child never blocks
    // on a full pipe.
    ReadResult readAvailable(std::string& output, size_t limit, size_t chunk = 4095, Limit rule = Limit::Cut);

    // Without waiting: true once the child has ended, with its exit status in
    // `exitCode` (128 + the signal for a child killed by a signal). When the status
    // cannot be read, true with `exitCode` set to the errno.
    bool pollExit(int& exitCode);
    // Kills the child (SIGKILL) and reaps it.
    void kill();
    // Waits for the child: reads its whole output (see readAvailable) and its exit status.
    // With `stop`, asked several times a second: once it holds, the child is ended (SIGTERM,
    // then SIGKILL when it lingers) and reaped, and the answer is -1.
    int waitForExit(std::string& output, size_t limit, const std::function<bool()>& stop = {});
    // Ends the child: SIGTERM, and SIGKILL after `grace` milliseconds; reaps it.
    void terminate(int graceMs = 500);
    // Closes the pipes; a child not yet reaped is killed and reaped first.
    void close();

private:
    void closePipes();
    pid_t _pid = -1;
    int _output = -1; // parent's read end
    int _input = -1;  // parent's write end, held open
};

} // namespace platform
