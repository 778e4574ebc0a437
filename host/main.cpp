// Entry point of the simulator: installs the crash handler and runs the
// simulator's start-up, whose result is the exit status.
#include "engine/Application.h"
#include "host/CrashHandler.h"
#include "host/SimulatorWin.h"
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

static void onStopSignal(int) { cc::Application::requestStop(); }

int main(int argc, char** argv) {
    crash::installCrashHandler();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onStopSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // Arguments arrive as the UTF-8 bytes the process was given.
    std::vector<std::string> args(argv, argv + argc);
    int status = SimulatorWin::getInstance()->startSimulator(args);
    SimulatorWin::destroyInstance();
    return status;
}
