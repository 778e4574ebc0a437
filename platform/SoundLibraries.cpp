// Silences the sound libraries' own diagnostics once a process.
#include "platform/SoundLibraries.h"
#include <alsa/asoundlib.h>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
} // namespace

void quietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(quietAlsa);
        // OpenAL Soft reads its log level when it starts; 0 logs nothing.
        setenv("ALSOFT_LOGLEVEL", "0", 0);
    });
}

} // namespace platform
