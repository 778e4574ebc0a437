// The sound libraries' own diagnostics: a machine without a sound card is normal here, and
// the host says so in one line of its own.
#pragma once

namespace platform {

// Stops ALSA's error messages and OpenAL Soft's log (unless ALSOFT_LOGLEVEL is set already)
// from reaching standard error. Once a process; it sets an environment variable, so the
// host calls it before it starts any thread.
void quietSoundLibraries();

} // namespace platform
