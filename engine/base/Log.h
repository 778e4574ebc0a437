// The engine's log function: one line per message on standard output.
#pragma once
#include <functional>
#include <string>

namespace cc {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Observers see every logged line (without its newline); the host's debug log uses this.
// They run one at a time, on the thread that logs; once removeLogObserver returns, the
// observer runs no more on any thread.
using LogObserver = std::function<void(const std::string& line)>;
int addLogObserver(LogObserver observer);
void removeLogObserver(int id);

// Runs fn while the process's standard output goes nowhere, for a library that prints a
// banner of its own; lines logged meanwhile by other threads wait and are written after.
void runWithStandardOutputSilenced(const std::function<void()>& fn);

} // namespace cc
