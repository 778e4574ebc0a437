// The crash handler: on a fatal signal it writes a crash report beside the
// executable and ends the process with a non-zero status.
#pragma once
#include <string>
#include <vector>

namespace crash {

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate stack. Reports go to `folder` (with a trailing "/"), by default the
// executable's own folder.
void installCrashHandler(const std::string& folder = std::string());

// The report path the handler forms for time `seconds`: "<folder><exe name>.<seconds>.dmp".
std::string dumpPathFor(long seconds);

// Reports written by earlier runs that the scripts have not been told about yet;
// the list is emptied. The scripts cannot be called safely from inside a signal
// handler, so they learn of a crash at the next start.
std::vector<std::string> takePendingDumps();

} // namespace crash
