// Process, device and dialog services of the operating system, in the form the host uses them.
#pragma once
#include <string>
#include <vector>

namespace platform {

// Full path of the running executable; "" when it cannot be read.
std::string executablePath();
// Its folder, without a trailing "/".
std::string executableDirectory();

// Splits a command line into arguments: blanks separate, double quotes group,
// a backslash before a double quote keeps the quote.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// The program `name` as a path: `name` itself when it holds a "/", else the first executable
// file of that name in a folder of PATH; "" when there is none.
std::string findProgram(const std::string& name);

// Starts `argv[0]` with the arguments (no shell); true when the process was created.
bool spawnProcess(const std::vector<std::string>& argv);
// Starts the program at path `program` (no shell, no PATH search) with `argv` as
// the child's whole argument vector, argv[0] included, whatever it says.
bool spawnProgram(const std::string& program, const std::vector<std::string>& argv);
// Runs `command` through /bin/sh on a detached thread; returns at once.
void runShellCommandDetached(const std::string& command);

// Number of running processes whose executable file name equals `name` exactly.
int countProcessesNamed(const std::string& name);

// The machine's identity: /sys/class/dmi/id/product_uuid when readable, else
// uuidFromMachineId of /etc/machine-id; "" when neither can be read.
std::string machineUuid();
// An application-specific UUID ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX") derived from
// a machine id, which is confidential and never handed out as it is; "" for "".
std::string uuidFromMachineId(const std::string& machineId);
// 64-bit FNV-1a of the bytes.
unsigned long long fnv1a64(const std::string& bytes);

// The two-letter country of the user's locale ("US" from en_US.UTF-8); "" when none.
std::string localeCountryCode();

// File-open dialog (platform/Dialogs.h): "" when cancelled, when no dialog can be
// shown, or when the scripted answers are used up.
std::string openFileDialog(const std::string& title);
void queueFileDialogAnswer(const std::string& path);

} // namespace platform
