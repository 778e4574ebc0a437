// Runs the simulator headless on a fixture that starts the demo and captures its frame,
// then reads the PNG back: the night-blue field, the golden disc and its white ring.
// Arguments: the simulator, the fixture folder, the source folder.
#include "engine/files/Image.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

int failures = 0;

void expectNear(const cc::Image& image, int x, int y, int r, int g, int b, const char* what) {
    // (x, y) from the bottom-left; the PNG's rows run from the top.
    const int channels = image.hasAlpha() ? 4 : 3;
    const unsigned char* p = image.getData() + (static_cast<size_t>(image.getHeight() - 1 - y) * image.getWidth() + x) * channels;
    if (std::abs(p[0] - r) > 3 || std::abs(p[1] - g) > 3 || std::abs(p[2] - b) > 3) {
        std::fprintf(stderr, "%s at (%d, %d): (%d, %d, %d), expected (%d, %d, %d)\n", what, x, y, p[0], p[1], p[2], r, g,
                     b);
        ++failures;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: check_demo_capture <simulator> <fixture> <source folder>\n");
        return 2;
    }
    char folder[] = "/tmp/demo-capture-XXXXXX";
    if (!mkdtemp(folder)) return 2;
    const std::string path = std::string(folder) + "/demo.png";
    // The child's environment: ours, headless, with the capture's path and the sources.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("HOST_OFFSCREEN_GL=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("HOST_CAPTURE_PATH=" + path);
    env.push_back(std::string("HOST_TEST_SOURCE_DIR=") + argv[3]);
    env.push_back("HOST_AUDIO_SILENT=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string workdir = argv[2];
    char workdirFlag[] = "-workdir";
    char* args[] = {argv[1], workdirFlag, &workdir[0], nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, argv[1], nullptr, nullptr, args, envp.data()) != 0) {
        std::perror("posix_spawn");
        return 2;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the simulator ended with status %d\n", status);
        return 1;
    }
    cc::Image image;
    if (!image.initWithImageFile(path) || image.getWidth() != 960 || image.getHeight() != 640) {
        std::fprintf(stderr, "no 960 x 640 capture in %s\n", path.c_str());
        return 1;
    }
    // The field is (0.1, 0.15, 0.3) over the whole frame; the disc (1, 0.8, 0.2) of radius 60
    // around the hero at (480, 320); the ring of radius 80 is white.
    const int field[3] = {static_cast<int>(std::lround(0.1 * 255)), static_cast<int>(std::lround(0.15 * 255)),
                          static_cast<int>(std::lround(0.3 * 255))};
    expectNear(image, 5, 5, field[0], field[1], field[2], "field, bottom-left");
    expectNear(image, 954, 634, field[0], field[1], field[2], "field, top-right");
    expectNear(image, 480 + 70, 320, field[0], field[1], field[2], "field between disc and ring");
    expectNear(image, 480, 320, 255, 204, 51, "disc centre");
    expectNear(image, 480 - 50, 320 + 20, 255, 204, 51, "disc inside its radius");
    std::remove(path.c_str());
    rmdir(folder);
    return failures == 0 ? 0 : 1;
}
