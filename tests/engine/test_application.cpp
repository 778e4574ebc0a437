// The application's links: http, https and mailto go to the desktop's opener, started without a
// shell with the link as its one argument; anything else is refused. A stand-in opener written
// by the test records the arguments it gets.
#include "engine/scene/Application.h"
#include "engine/base/Log.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class LinkApplication : public cc::Application {
public:
    bool onLaunchFinished() override { return true; }
    void onEnterBackground() override {}
    void onEnterForeground() override {}
};

// Sets an environment variable for the test's life, putting back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        const char* old = std::getenv(name);
        _had = old != nullptr;
        if (_had) _old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (_had)
            setenv(_name.c_str(), _old.c_str(), 1);
        else
            unsetenv(_name.c_str());
    }

private:
    std::string _name, _old;
    bool _had = false;
};

class ApplicationLinks : public ::testing::Test {
protected:
    void SetUp() override {
        // The stand-in writes its argument count, each argument on a line of its own, and an
        // end mark, into a file named by the run.
        opener = dir.write("opener", "#!/bin/sh\nout=\"" + dir.path() + "/run$$\"\n"
                                     "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.part\"\n"
                                     "mv \"$out.part\" \"$out\"\n");
        chmod(opener.c_str(), 0755);
        app.setURLOpener(opener);
        observer = cc::addLogObserver([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override { cc::removeLogObserver(observer); }

    // The runs the stand-in recorded: waits (up to 10 s) until `count` are there.
    std::vector<std::string> runs(size_t count) {
        std::vector<std::string> found;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            found.clear();
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                if (entry.path().filename().string().rfind("run", 0) == 0 &&
                    entry.path().extension() != ".part")
                    found.push_back(testsupport::TempDir::read(entry.path().string()));
            if (found.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < until);
        return found;
    }

    testsupport::TempDir dir;
    std::string opener;
    LinkApplication app;
    std::vector<std::string> lines;
    int observer = 0;
    ScopedEnv display{"DISPLAY", ":99"};
    ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(ApplicationLinks, WebAndMailLinksReachTheOpenerAsOneArgument) {
    const std::string marker = dir / "made-by-a-shell";
    const std::string links[] = {
        "https://example.test/a b?x=1&y=$(touch " + marker + ");echo `id`",
        "HTTP://example.test/",
        "mailto:someone@example.test?subject=hi there",
    };
    for (const std::string& link : links) {
        lines.clear();
        const size_t before = runs(0).size();
        EXPECT_TRUE(app.openURL(link)) << link;
        const std::vector<std::string> now = runs(before + 1);
        ASSERT_EQ(now.size(), before + 1) << link;
        bool seen = false;
        for (const std::string& run : now) seen = seen || run == "1\n" + link + "\n";
        EXPECT_TRUE(seen) << "the opener got the link as its one argument: " << link;
        EXPECT_TRUE(lines.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "no shell read the link";
}

TEST_F(ApplicationLinks, OtherLinksAreRefusedWithOneLogLine) {
    const std::string refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/", "example.test", "",
        "http:example.test", "https://example.test/\nsecond line", std::string("https://a/") + '\x7f',
        "https://example.test/" + std::string(cc::Application::kMaxURLLength, 'a'),
    };
    for (const std::string& link : refused) {
        lines.clear();
        EXPECT_FALSE(app.openURL(link)) << link;
        EXPECT_EQ(lines.size(), 1u) << link;
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].find("passwd"), std::string::npos) << "the link is not echoed";
        }
    }
    // Without a display there is no desktop to open it on; without the opener, nothing starts.
    {
        ScopedEnv none("DISPLAY", nullptr);
        lines.clear();
        EXPECT_FALSE(app.openURL("https://example.test/"));
        EXPECT_EQ(lines.size(), 1u);
    }
    app.setURLOpener(dir / "no-such-opener");
    lines.clear();
    EXPECT_FALSE(app.openURL("https://example.test/"));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(runs(0).empty()) << "the opener never ran";
}

} // namespace
