// Fatal-signal handler. Everything it does after the signal is async-signal-safe:
// the paths are formed at install time except the time stamp, which is printed by hand.
#include "host/CrashHandler.h"
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace crash {

namespace {

// Fixed arrays, not strings, so that the signal handler can use them without allocating;
// installCrashHandler fills them before it registers any signal.
char s_prefix[4096];       // "<folder><exe name>."
char s_pendingPath[4096];  // "<folder><exe name>.dmp-pending": one report path per line
bool s_installed = false;
std::string s_folder, s_exeName;

// Appends at pos and returns the index of the new NUL, so calls chain. Needs pos < cap; text that
// does not fit is cut, with the NUL still inside the buffer.
size_t appendStr(char* buf, size_t pos, size_t cap, const char* s) {
    while (*s && pos + 1 < cap) buf[pos++] = *s++;
    buf[pos] = '\0';
    return pos;
}

size_t appendLong(char* buf, size_t pos, size_t cap, long v) {
    char digits[24];
    int n = 0;
    // Negating in unsigned arithmetic keeps the most negative long from overflowing. The digits
    // come out lowest first: -120 is stored as 0, 2, 1 and written back as "-120".
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u && n < 23);
    if (v < 0 && pos + 1 < cap) buf[pos++] = '-';
    while (n > 0 && pos + 1 < cap) buf[pos++] = digits[--n];
    buf[pos] = '\0';
    return pos;
}

size_t appendHex(char* buf, size_t pos, size_t cap, unsigned long v) {
    pos = appendStr(buf, pos, cap, "0x");
    char digits[20];
    int n = 0;
    // The loop runs at least once, so a null address prints as "0x0".
    do {
        digits[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v && n < 19);
    while (n > 0 && pos + 1 < cap) buf[pos++] = digits[--n];
    buf[pos] = '\0';
    return pos;
}

void writeAll(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
    // The report is named by the low 32 bits of the time, as a signed number.
    long seconds = static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(time(nullptr))));
    char path[4200];
    size_t pos = appendStr(path, 0, sizeof(path), s_prefix);
    pos = appendLong(path, pos, sizeof(path), seconds);
    appendStr(path, pos, sizeof(path), ".dmp");

    // O_EXCL keeps an existing report: a second crash within the same second finds the name taken
    // and writes neither a report nor a pending line.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        char line[256];
        size_t n = appendStr(line, 0, sizeof(line), "signal ");
        n = appendLong(line, n, sizeof(line), sig);
        n = appendStr(line, n, sizeof(line), " (");
        n = appendStr(line, n, sizeof(line), sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
        n = appendStr(line, n, sizeof(line), ") at address ");
        n = appendHex(line, n, sizeof(line), reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr));
        n = appendStr(line, n, sizeof(line), "\nbacktrace:\n");
        writeAll(fd, line, n);
        void* frames[64];
        int count = backtrace(frames, 64);
        // Writes straight to the descriptor, where backtrace_symbols would allocate memory in a
        // process that may have died inside malloc.
        backtrace_symbols_fd(frames, count, fd);
        close(fd);

        // Listed after the report is written and closed. O_APPEND keeps the lines of earlier
        // crashes that takePendingDumps has not collected yet.
        int pending = open(s_pendingPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (pending >= 0) {
            writeAll(pending, path, strlen(path));
            writeAll(pending, "\n", 1);
            close(pending);
        }
    }
    // _exit skips exit handlers and static destructors, which could touch broken state. SIGSEGV
    // (11) gives status 139.
    _exit(128 + sig);
}

std::string exePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    // readlink adds no NUL, so the string is built from the returned length.
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

} // namespace

// Before installCrashHandler the prefix is empty and this gives just "<seconds>.dmp". The handler
// narrows its time to 32 bits; this does not.
std::string dumpPathFor(long seconds) { return std::string(s_prefix) + std::to_string(seconds) + ".dmp"; }

void installCrashHandler(const std::string& folder) {
    std::string exe = exePath();
    size_t slash = exe.rfind('/');
    s_exeName = slash == std::string::npos ? (exe.empty() ? "simulator" : exe) : exe.substr(slash + 1);
    s_folder = !folder.empty() ? folder : (slash == std::string::npos ? "./" : exe.substr(0, slash + 1));
    if (s_folder.back() != '/') s_folder += '/';
    std::snprintf(s_prefix, sizeof(s_prefix), "%s%s.", s_folder.c_str(), s_exeName.c_str());
    std::snprintf(s_pendingPath, sizeof(s_pendingPath), "%s%s.dmp-pending", s_folder.c_str(), s_exeName.c_str());

    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void* warm[1];
    backtrace(warm, 1);

    // A stack overflow leaves no room to run the handler on the normal stack. The buffer is static
    // because it must outlive this call, and sigaltstack sets it for the calling thread.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof(altStack);
    sigaltstack(&ss, nullptr);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = onFatalSignal;
    // SA_RESETHAND restores the default action on entry, so the same fault inside the handler ends
    // the process instead of recursing.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
    s_installed = true;
}

std::vector<std::string> takePendingDumps() {
    std::vector<std::string> out;
    // Without an install there is no pending path to read.
    if (!s_installed) return out;
    std::ifstream in(s_pendingPath);
    std::string line;
    // A report deleted (or moved) since the crash is not handed to the scripts.
    struct stat st;
    while (std::getline(in, line))
        if (!line.empty() && stat(line.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(line);
    in.close();
    // Deleting the list is what makes each report be handed over once.
    unlink(s_pendingPath);
    return out;
}

} // namespace crash
