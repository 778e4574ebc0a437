// Screenshots of the demo's window on the X server named by DISPLAY, taken until its
// drawing shows (or a generous bound passes): the window must not be blank.
#include <chrono>
#include <thread>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long to wait between two looks at the demo (its window or its exit).
constexpr std::chrono::milliseconds kPollStep{100};

struct Rgb {
    int r, g, b;
};

// The colours the demo draws: its field and the hero's disc.
constexpr Rgb kField{26, 38, 77};
constexpr Rgb kDisc{255, 204, 51};
constexpr long kFieldPixels = 100000;  // of 960 x 640 less the disc
constexpr long kDiscPixels = 8000;     // a disc of radius 60 holds about 11300
constexpr int kTries = 600;            // 100 ms apart: a minute for a slow software renderer

bool near(const Rgb& a, const Rgb& b) { return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3; }

int channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
    return static_cast<int>(value * 255 / top);
}

Rgb rgbAt(XImage* image, int x, int y) {
    const unsigned long pixel = XGetPixel(image, x, y);
    return {channel(pixel, image->red_mask), channel(pixel, image->green_mask), channel(pixel, image->blue_mask)};
}

void savePpm(XImage* image, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const Rgb c = rgbAt(image, x, y);
            const unsigned char bytes[3] = {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                            static_cast<unsigned char>(c.b)};
            std::fwrite(bytes, 1, 3, f);
        }
    std::fclose(f);
}

// Ends the demo with SIGTERM; its status, or -1 when it had to be killed.
int stopDemo(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(kPollStep);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <simulator> <demo folder>\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        execl(argv[1], argv[1], "-workdir", argv[2], static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return 1;

    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    long field = 0, disc = 0;
    bool shown = false, ended = false;
    XImage* last = nullptr;
    for (int attempt = 0; attempt < kTries && !shown && !ended; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kPollStep);
        int status = 0;
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (last) XDestroyImage(last);
        last = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!last) continue;
        field = disc = 0;
        for (int y = 0; y < last->height; ++y)
            for (int x = 0; x < last->width; ++x) {
                const Rgb c = rgbAt(last, x, y);
                field += near(c, kField);
                disc += near(c, kDisc);
            }
        shown = field >= kFieldPixels && disc >= kDiscPixels;
    }
    int failures = 0;
    if (!shown) {
        std::printf("FAIL screenshot: %ld field and %ld disc pixels (want %ld and %ld)%s\n", field, disc, kFieldPixels,
                    kDiscPixels, ended ? "; the demo ended first" : "");
        char folder[] = "/tmp/demo-screenshot-XXXXXX";
        if (last && mkdtemp(folder)) {
            const std::string path = std::string(folder) + "/screen.ppm";
            savePpm(last, path);
            std::printf("the last screenshot is %s\n", path.c_str());
        }
        ++failures;
    } else {
        std::printf("screenshot: %ld field and %ld disc pixels\n", field, disc);
    }
    if (last) XDestroyImage(last);
    XCloseDisplay(display);
    if (!ended) {
        const int status = stopDemo(pid);
        if (status != 0) {
            std::printf("FAIL the demo ended with status %d after SIGTERM\n", status);
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
