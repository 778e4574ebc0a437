// Stop signals: a polite request first, the end of the process when it goes unheard.
#include "host/StopSignal.h"
#include "engine/scene/Application.h"
#include "platform/Dialogs.h"
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace stop_signal {

namespace {

volatile sig_atomic_t s_received = 0; // the first stop signal's number
unsigned s_graceSeconds = kGraceSeconds;

// Only async-signal-safe calls here: lock-free atomic stores, alarm and _exit.
void onStopSignal(int sig) {
    if (s_received) _exit(128 + s_received);
    s_received = sig;
    cc::Application::requestStop();
    platform::stopDialogs(); // a dialog's own process goes with us
    alarm(s_graceSeconds);
}

void onGraceOver(int) { _exit(128 + (s_received ? s_received : SIGTERM)); }

} // namespace

void install(unsigned graceSeconds) {
    s_graceSeconds = graceSeconds > 0 ? graceSeconds : 1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onStopSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = onGraceOver;
    sigaction(SIGALRM, &sa, nullptr);
}

} // namespace stop_signal
