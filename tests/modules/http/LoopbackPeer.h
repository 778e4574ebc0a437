// Starts a loopback peer script (tests/modules/http/http_peer.py by default) on a free
// 127.0.0.1 port and drives engine frames.
#pragma once
#include "engine/scene/Director.h"
#include <chrono>
#include <csignal>
#include <functional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class LoopbackPeer {
public:
    // `script` (relative to the source folder) prints its ports on its first line and
    // serves until its standard input closes; `argument` is passed to it when not null.
    explicit LoopbackPeer(const char* script = "tests/modules/http/http_peer.py", const char* argument = nullptr) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        std::string path = std::string(HOST_SOURCE_DIR) + "/" + script;
        _pid = fork();
        if (_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", path.c_str(), argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        _stdin = in[1];
        std::string line;
        pollfd pfd{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&pfd, 1, 60000) > 0) {
            char buf[64];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        _line = line.substr(0, line.find('\n'));
        _port = atoi(line.c_str());
        if (_port <= 0) throw std::runtime_error("loopback peer did not start");
    }
    ~LoopbackPeer() {
        close(_stdin);
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
    // The peer's first line (its ports and whatever else it announces).
    const std::string& line() const { return _line; }

private:
    pid_t _pid = -1;
    int _stdin = -1;
    int _port = 0;
    std::string _line;
};

// One peer per test program, started on first use and stopped at exit.
inline LoopbackPeer& sharedPeer() {
    static LoopbackPeer peer;
    return peer;
}

// Runs engine frames until `done` holds or `seconds` pass (generous: a loaded machine
// is slow); true when `done` held.
inline bool runFramesUntil(const std::function<bool()>& done, double seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        cc::Director::getInstance()->mainLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A port on which nothing listens: bound once, then released.
inline int deadLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}
