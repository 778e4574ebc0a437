// Linux forms of the host's system services.
#include "platform/System.h"
#include "platform/Dialogs.h"
#include "platform/Thread.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Answers questions about the program and its machine from /proc, /sys, /etc and the environment,
// and starts other programs without waiting for their result. Lookups report failure as an empty
// string or a zero count rather than an error. Started children are each handed to a detached
// thread that reaps them, so the caller returns at once. The file dialog goes through askDialog,
// so scripted answers apply to it as well. No function here keeps state of its own between calls.
extern char** environ;

namespace platform {

std::string executablePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    // readlink writes no terminating zero, so the string is built from the returned length.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string executableDirectory() {
    std::string path = executablePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> out;
    std::string current;
    // `any` records that an argument has begun, even an empty one. The line a "" "b c" gives three
    // arguments: a, an empty one and b c; a run of spaces adds none.
    bool inQuotes = false, any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Only a backslash before a quote is an escape; other backslashes are kept, so C:\dir
        // passes unchanged.
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            current += '"';
            ++i;
            any = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any) out.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // An unclosed quote is no error: the rest of the line, spaces included, becomes the last
    // argument.
    if (any) out.push_back(current);
    return out;
}

std::string findProgram(const std::string& name) {
    if (name.empty()) return "";
    // A name with a slash is a path already and is checked as it stands, without the search.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        // An empty entry is the working folder, which a program is never taken from here.
        if (end > start && folders[start] == '/') {
            // Relative entries are skipped like empty ones: with a PATH of "bin:/usr/bin", only
            // the folder /usr/bin is tried.
            const std::string candidate = folders.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

bool spawnProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    return spawnProgram(argv[0], argv);
}

// `program` is the file to run and argv[0] the name the child sees, so the two may differ.
// posix_spawn does not search PATH; use findProgram first for a bare name.
bool spawnProgram(const std::string& program, const std::vector<std::string>& argv) {
    if (program.empty() || argv.empty()) return false;
    std::vector<char*> args;
    // The pointers borrow the caller's strings, which need to last only until posix_spawn returns.
    // The cast serves its signature; the strings are not modified.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) return false;
    // Reap the child when it ends so it leaves no zombie; nobody waits for its result.
    startThread([pid] {
        // The pid was captured by value because this detached thread outlives the call that
        // started it.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void runShellCommandDetached(const std::string& command) {
    std::string copy = command; // the thread owns its text
    startThread([copy] {
        const char* argv[] = {"/bin/sh", "-c", copy.c_str(), nullptr};
        pid_t pid = 0;
        // The spawn happens on the thread, so a shell that cannot start is not reported to the
        // caller.
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }).detach();
}

static std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int countProcessesNamed(const std::string& name) {
    // Without this check an empty name would match processes that show neither a link nor
    // arguments, such as kernel threads.
    if (name.empty()) return 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    int count = 0;
    while (dirent* e = readdir(proc)) {
        // In /proc only the entries named by a number are processes.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string base = std::string("/proc/") + e->d_name;
        char buf[4096];
        ssize_t n = readlink((base + "/exe").c_str(), buf, sizeof(buf) - 1);
        std::string exe;
        if (n > 0) {
            exe = baseName(std::string(buf, static_cast<size_t>(n)));
            // Linux adds this suffix to the link once the running file has been removed or
            // replaced, as an update does. "game (deleted)" is therefore compared as "game".
            const std::string deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.resize(exe.size() - deleted.size());
        } else {
            // Other users' processes hide their executable link; their first argument still names it.
            std::ifstream cmd(base + "/cmdline", std::ios::binary);
            std::string argv0;
            // Arguments in cmdline are separated by zero bytes, so reading up to the first one
            // gives argument zero alone.
            std::getline(cmd, argv0, '\0');
            exe = baseName(argv0);
        }
        // The calling process is counted too when its own executable has this name.
        if (exe == name) ++count;
    }
    closedir(proc);
    return count;
}

static std::string readFirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::string();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

unsigned long long fnv1a64(const std::string& bytes) {
    unsigned long long hash = 0xcbf29ce484222325ULL;
    // Going through unsigned char keeps bytes above 127 from being sign-extended into the upper
    // half of the hash. The multiplication wraps modulo 2^64, which unsigned arithmetic defines.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string uuidFromMachineId(const std::string& machineId) {
    if (machineId.empty()) return std::string();
    // machine-id(5): the id is confidential; scripts may send what they get to servers.
    const unsigned long long high = fnv1a64("gamehost-simulator/device-id/1/" + machineId);
    // A different prefix gives the second half its own value. Changing either prefix would change
    // the id derived for every machine.
    const unsigned long long low = fnv1a64("gamehost-simulator/device-id/2/" + machineId);
    char text[40];
    // The two hashes supply 8+4+4 and 4+12 hex digits. With four hyphens that makes 36 characters,
    // which fit in the buffer with the closing zero.
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", high >> 32, (high >> 16) & 0xFFFF,
                  high & 0xFFFF, low >> 48, low & 0xFFFFFFFFFFFFULL);
    return text;
}

std::string machineUuid() {
    std::string id = readFirstLine("/sys/class/dmi/id/product_uuid");
    // The firmware's id is normally readable by root only, so an ordinary user gets the derived
    // one, the same on each run while machine-id stays unchanged.
    if (id.empty()) id = uuidFromMachineId(readFirstLine("/etc/machine-id"));
    return id;
}

std::string localeCountryCode() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s(v);
        size_t us = s.find('_');
        // The first variable that is not empty decides: LC_ALL=C gives no country even when LANG
        // names one.
        if (us == std::string::npos) return std::string();
        std::string country;
        // Stops at the first character that is not a letter, so pt_BR.UTF-8 gives BR. The cast is
        // needed because isalpha is undefined for negative values.
        for (size_t i = us + 1; i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])); ++i) country += s[i];
        return country;
    }
    return std::string();
}

std::string openFileDialog(const std::string& title) {
    DialogRequest request;
    request.kind = DialogRequest::Kind::OpenFile;
    request.title = title;
    DialogReply reply = askDialog({"--file-selection", "--title=" + title}, &request);
    // Cancelling in the toolkit arrives as answered with status 1, so both fields are checked.
    // Scripted and window replies leave status at 0.
    if (!reply.answered || reply.status != 0) return std::string();
    std::vector<std::string> paths = splitDialogLines(reply.text);
    // A reply of several lines is cut to its first path; an accepted but empty one reads as
    // cancelled.
    return paths.empty() ? std::string() : paths.front();
}

void queueFileDialogAnswer(const std::string& path) { queueDialogAnswer(path); }

} // namespace platform
