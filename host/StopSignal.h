// SIGINT and SIGTERM: the frame loop ends at the next frame; a main thread that
// does not get back to the loop (a script that never returns) cannot hold the
// process: it ends at a second signal, or once the grace period has passed.
#pragma once

namespace stop_signal {

constexpr unsigned kGraceSeconds = 5;

// Installs the handlers of SIGINT, SIGTERM and SIGALRM (the grace period's end).
void install(unsigned graceSeconds = kGraceSeconds);

} // namespace stop_signal
