// Entry point of the simulator: installs the crash handler and runs the
// simulator's start-up, whose result is the exit status.
#include "host/CrashHandler.h"
#include "host/SimulatorWin.h"
#include "host/StopSignal.h"
#include "platform/ProcessEnd.h"
#include "platform/SoundLibraries.h"
#include <string>
#include <vector>

int main(int argc, char** argv) {
    crash::installCrashHandler();
    platform::quietSoundLibraries(); // before any thread: it sets an environment variable
    stop_signal::install();

    // Arguments arrive as the UTF-8 bytes the process was given.
    std::vector<std::string> args(argv, argv + argc);
    int status = SimulatorWin::getInstance()->startSimulator(args);
    SimulatorWin::destroyInstance();
    // Threads that outlive their owners (transfers still running) end before the exit handlers.
    platform::runExitSteps(status);
    return status;
}
