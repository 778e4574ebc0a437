/*
 * Keeps one scratch folder per process, its path held in a file-level string that stays empty
 * until setUp has run. The writers build their paths from that string, so setUp has to come first.
 * Each write or removal of a scratch file is followed by a purge of the engine's file cache, since
 * the same names are reused from input to input.
 */
#include "FuzzSupport.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include "engine/files/FileUtils.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fuzzsupport {

namespace {
std::string g_scratch;

// Runs at normal exit only; abort skips atexit handlers, so the folder then stays on disk.
void removeScratch() {
    std::error_code ec;
    if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ec);
}
} // namespace

void setUp() {
    if (!g_scratch.empty()) return;
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "hostfuzz-XXXXXX").string();
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_scratch = pattern;
    std::atexit(removeScratch);
    cc::FileUtils::getInstance()->addSearchPath(g_scratch + "/", true);
    if (!std::getenv("FUZZ_SHOW_LOG")) {
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
}

const std::string& scratch() { return g_scratch; }

std::string writeScratch(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = g_scratch + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, because buffered bytes may fail to reach the disk only then.
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    cc::FileUtils::getInstance()->purgeCachedEntries();
    return path;
}

std::string writeNestedParts(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    static const std::string separator = "\n----\n";
    std::string first;
    size_t at = 0;
    for (int part = 0; part < kNestedParts; ++part) {
        // The last part takes all that remains, further separators included.
        const size_t end = part + 1 < kNestedParts ? input.find(separator, at) : std::string::npos;
        const std::string name = "nest" + std::to_string(part) + ".json";
        if (at == std::string::npos) {
            std::remove((g_scratch + "/" + name).c_str());
            continue;
        }
        const std::string bytes = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part == 0) first = bytes;
        else writeScratch(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // For "a\n----\nb", end is 1 and the next part starts at 7.
        at = end == std::string::npos ? std::string::npos : end + separator.size();
    }
    // The removals above bypass writeScratch and its purge.
    cc::FileUtils::getInstance()->purgeCachedEntries();
    return first;
}

void endInput() { cc::AutoreleasePool::getInstance()->clear(); }

} // namespace fuzzsupport
