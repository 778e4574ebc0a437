// The clipboard reader against real X clients (xclip) on the X server named by DISPLAY:
// text forms, large texts in increments, the size limit and an owner that never answers.
#include "engine/base/Log.h"
#include "host/X11Clipboard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using std::chrono::milliseconds;

// Long enough for any loaded machine; a working read takes a few milliseconds.
constexpr milliseconds kGenerousWait{30000};

// An xclip that holds a file's bytes as the clipboard, offered as `target`, until it is ended.
class XclipOwner {
public:
    XclipOwner(X11ClipboardReader& reader, const std::string& file, const char* target) : _reader(reader) {
        const unsigned long before = reader.owner();
        std::vector<std::string> args = {"xclip", "-quiet", "-i", "-selection", "clipboard", "-t", target, file};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&_pid, "xclip", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            _pid = -1;
            return;
        }
        // It owns the clipboard once the owner has changed (each xclip has a window of its own).
        const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
        while (std::chrono::steady_clock::now() < deadline) {
            const unsigned long now = reader.owner();
            if (now != 0 && now != before) {
                _owning = true;
                _window = now;
                break;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    ~XclipOwner() {
        if (_pid <= 0) return;
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        // The server frees the window (and so the selection) when it sees the connection close,
        // which may come after the process is gone. Wait for that: the next xclip may be given
        // the very same window id, and would then never be seen taking the clipboard over.
        if (!_owning) return;
        const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
        while (_reader.owner() == _window && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
    }
    bool owning() const { return _owning; }
    // Keeps it alive and owning, but deaf to requests.
    void freeze() { kill(_pid, SIGSTOP); }

private:
    X11ClipboardReader& _reader;
    unsigned long _window = 0;
    pid_t _pid = -1;
    bool _owning = false;
};

class DesktopClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        observer = cc::addLogObserver([this](const std::string& line) {
            if (line.rfind("clipboard:", 0) == 0) logged.push_back(line);
        });
    }
    void TearDown() override { cc::removeLogObserver(observer); }
    X11ClipboardReader reader;
    testsupport::TempDir dir;
    std::vector<std::string> logged;
    int observer = 0;
};

TEST_F(DesktopClipboard, TextFormsOfferedByAnotherClient) {
    struct Row { std::string bytes; const char* target; std::string expected; const char* why; };
    const Row rows[] = {
        {"w\xC3\xB6rld \xE2\x9C\x93", "UTF8_STRING", "w\xC3\xB6rld \xE2\x9C\x93", "UTF-8 text as it is"},
        {"a\xFF\xFE" "b", "UTF8_STRING", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b", "invalid UTF-8 repaired"},
        {"caf\xE9", "STRING", "caf\xC3\xA9", "ISO 8859-1 text converted"},
        {"\x89PNG\r\n", "image/png", "", "no text offered"},
    };
    for (const Row& r : rows) {
        XclipOwner owner(reader, dir.write("offer", r.bytes), r.target);
        ASSERT_TRUE(owner.owning()) << r.why;
        EXPECT_EQ(reader.readText(kGenerousWait), r.expected) << r.why;
    }
    EXPECT_TRUE(logged.empty()) << logged.front();
}

// Texts larger than one request come in increments; over the limit the text is refused whole.
TEST_F(DesktopClipboard, LargeTextsAndTheLimit) {
    std::string large(3u << 20, 'x');
    for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('a' + i / 4096 % 26);
    {
        XclipOwner owner(reader, dir.write("large", large), "UTF8_STRING");
        ASSERT_TRUE(owner.owning());
        const std::string got = reader.readText(kGenerousWait);
        EXPECT_EQ(got.size(), large.size());
        EXPECT_TRUE(got == large);
    }
    EXPECT_TRUE(logged.empty());
    XclipOwner owner(reader, dir.write("huge", std::string(X11ClipboardReader::kMaxBytes + 1, 'y')), "UTF8_STRING");
    ASSERT_TRUE(owner.owning());
    EXPECT_EQ(reader.readText(kGenerousWait), "");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("limit"), std::string::npos) << logged[0];
}

TEST_F(DesktopClipboard, AnOwnerThatNeverAnswersCostsOnlyTheWait) {
    XclipOwner owner(reader, dir.write("offer", "never"), "UTF8_STRING");
    ASSERT_TRUE(owner.owning());
    owner.freeze();
    const milliseconds wait{300};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.readText(wait), "");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, wait);
    EXPECT_LT(took, kGenerousWait);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("in time"), std::string::npos) << logged[0];
}

TEST_F(DesktopClipboard, NothingOwnsTheClipboard) {
    {
        XclipOwner owner(reader, dir.write("offer", "gone"), "UTF8_STRING");
        ASSERT_TRUE(owner.owning());
    } // its end leaves the clipboard without an owner
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (reader.owner() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(reader.owner(), 0u);
    EXPECT_EQ(reader.readText(kGenerousWait), "");
    EXPECT_TRUE(logged.empty());
}

} // namespace
