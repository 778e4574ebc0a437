// Child processes with a non-blocking output pipe.
#include "platform/ChildProcess.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs one child at a time, with a pipe on its standard input and another collecting its output.
// start sets both up, readAvailable and pollExit look in without waiting, and waitForExit combines
// reading, stopping and reaping. A positive _pid means a child not yet reaped; the pipe ends
// outlive it until they are closed, so output left by an ended child can still be read.
extern char** environ;

namespace platform {

ChildProcess::~ChildProcess() { close(); }

static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    // Resetting to -1 makes a second close harmless; the old number may by then belong to a file
    // another thread opened.
    fd = -1;
}

void ChildProcess::closePipes() {
    closeFd(_output);
    closeFd(_input);
}

int ChildProcess::start(const std::vector<std::string>& argv, Errors errors) {
    // A child reaped by pollExit still leaves its output pipe here, so close must come before
    // another start.
    if (_pid > 0 || _output >= 0) return EBUSY;
    if (argv.empty() || argv[0].empty()) return ENOENT;
    int out[2] = {-1, -1}, in[2] = {-1, -1};
    // Close-on-exec from the start, so a child started by another thread meanwhile
    // inherits none of them; the dup2 below clears the flag on the child's copies.
    if (pipe2(out, O_CLOEXEC) != 0) return errno;
    if (pipe2(in, O_CLOEXEC) != 0) {
        int err = errno;
        ::close(out[0]);
        ::close(out[1]);
        return err;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errors == Errors::IntoOutput) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The child starts with no blocked signals and the default SIGPIPE, whatever
    // this process has set for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int err = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(in[0]);
    // The parent has dropped its copies of the child's ends by now, in success and failure alike.
    // A write end kept here would stop the read end from ever reporting end of output.
    if (err != 0) {
        ::close(out[0]);
        ::close(in[1]);
        return err;
    }
    // Only the parent's read end becomes non-blocking; the child's end keeps ordinary blocking
    // writes.
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    _pid = pid;
    _output = out[0];
    _input = in[1];
    return 0;
}

ChildProcess::ReadResult ChildProcess::readAvailable(std::string& output, size_t limit, size_t chunk, Limit rule) {
    ReadResult result;
    if (_output < 0) {
        result.endOfOutput = true;
        return result;
    }
    std::string buffer(chunk, '\0');
    for (;;) {
        ssize_t n = ::read(_output, &buffer[0], buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) result.endOfOutput = true;
        // A negative count is normally EAGAIN, the pipe being empty for now; endOfOutput stays
        // false, so the caller knows to come back.
        if (n <= 0) break;
        size_t got = static_cast<size_t>(n);
        // With a limit of 10, 8 bytes held and 5 read, Cut keeps 2 and drops 3. KeepCrossingRead
        // keeps all 5, ends at 13 and drops the reads that follow.
        size_t keep = 0;
        if (rule == Limit::KeepCrossingRead)
            keep = output.size() <= limit ? got : 0;
        else
            keep = output.size() < limit ? std::min(got, limit - output.size()) : 0;
        output.append(buffer.data(), keep);
        result.kept += keep;
        result.dropped += got - keep;
    }
    return result;
}

static int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

bool ChildProcess::pollExit(int& exitCode) {
    // With no child to reap the answer is true and exitCode is left as the caller set it.
    if (_pid <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(_pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    exitCode = r < 0 ? errno : exitCodeOf(status);
    // The system may reuse the number of a reaped child, so it is forgotten before a later kill
    // could signal a stranger.
    _pid = -1;
    return true;
}

void ChildProcess::kill() {
    if (_pid <= 0) return;
    ::kill(_pid, SIGKILL);
    int status = 0;
    while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    _pid = -1;
}

void ChildProcess::terminate(int graceMs) {
    if (_pid <= 0) return;
    ::kill(_pid, SIGTERM);
    // The default 500 ms allows up to 50 polls; a grace of 0 goes straight to SIGKILL.
    for (int waited = 0; waited < graceMs; waited += 10) {
        int code = 0;
        if (pollExit(code)) return;
        usleep(10 * 1000);
    }
    kill();
}

int ChildProcess::waitForExit(std::string& output, size_t limit, const std::function<bool()>& stop) {
    int code = 0;
    constexpr int kStopCheckMs = 50;
    for (;;) {
        if (stop && stop()) {
            terminate();
            closePipes();
            return -1;
        }
        ReadResult r = readAvailable(output, limit);
        if (r.endOfOutput) break;
        pollfd p{_output, POLLIN, 0};
        // Without `stop` nothing needs rechecking, so the wait has no timeout. An interrupted poll
        // just goes round the loop again.
        if (poll(&p, 1, stop ? kStopCheckMs : -1) < 0 && errno != EINTR) break;
    }
    if (_pid > 0) {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(_pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        code = r < 0 ? errno : exitCodeOf(status);
        _pid = -1;
    }
    closePipes();
    return code;
}

void ChildProcess::close() {
    // Killing comes first, so a live child never sees its pipes close under it.
    kill();
    closePipes();
}

} // namespace platform
