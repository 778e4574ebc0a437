// A child program for the task and dialog tests.
// As a task: --print TEXT, --bytes N (N bytes of 'x'), --args-to FILE (its arguments,
// one per line), --wait-stdin (reads standard input until it closes), --exit N; the
// options act in the order given.
// As the dialog toolkit (FIXTURE_TOOLKIT set): writes its arguments to
// $FIXTURE_ARGS_FILE, prints $FIXTURE_REPLY and exits with $FIXTURE_STATUS.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

static void writeArgs(const char* path, int argc, char** argv) {
    FILE* f = std::fopen(path, "w");
    if (!f) return;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
}

int main(int argc, char** argv) {
    if (std::getenv("FIXTURE_TOOLKIT")) {
        if (const char* file = std::getenv("FIXTURE_ARGS_FILE")) writeArgs(file, argc, argv);
        if (const char* reply = std::getenv("FIXTURE_REPLY")) std::fputs(reply, stdout);
        const char* status = std::getenv("FIXTURE_STATUS");
        return status ? std::atoi(status) : 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (opt == "--print") {
            std::fputs(value, stdout);
            std::fflush(stdout);
            ++i;
        } else if (opt == "--bytes") {
            std::string block(1000, 'x');
            long left = std::atol(value);
            while (left > 0) {
                size_t n = left < 1000 ? static_cast<size_t>(left) : 1000;
                std::fwrite(block.data(), 1, n, stdout);
                left -= static_cast<long>(n);
            }
            std::fflush(stdout);
            ++i;
        } else if (opt == "--args-to") {
            writeArgs(value, argc, argv);
            ++i;
        } else if (opt == "--wait-stdin") {
            char c;
            while (read(0, &c, 1) > 0) {
            }
        } else if (opt == "--exit") {
            return std::atoi(value);
        }
    }
    return 0;
}
