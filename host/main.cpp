// Entry point of the simulator: runs a game project headless until it ends or
// the process is asked to stop.
#include "engine/Log.h"
#include "host/BootstrapApp.h"
#include <csignal>
#include <cstring>
#include <string>

static void onStopSignal(int) { cc::Application::requestStop(); }

int main(int argc, char** argv) {
    std::string workdir = ".";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-workdir") == 0 && i + 1 < argc) workdir = argv[++i];
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onStopSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    BootstrapApp app(workdir);
    return app.run();
}
