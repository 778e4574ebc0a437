// The clipboard reader and owner against real X clients (xclip) on the X server named by
// DISPLAY: text forms, large texts in increments both ways, the size limit, an owner that
// never answers and a paste that goes away half-way.
#include "engine/base/Log.h"
#include "host/X11Clipboard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <chrono>
#include <fstream>
#include <sstream>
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

// An xclip that pastes the clipboard (as `target`) into a file while the owner serves it.
class XclipPaste {
public:
    XclipPaste(const std::string& file, const char* target = "UTF8_STRING") : _file(file) {
        std::vector<std::string> args = {"xclip", "-o", "-selection", "clipboard", "-t", target};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&_pid, "xclip", &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~XclipPaste() { kill(); }
    // Serves until xclip has ended (true) or the generous wait has passed.
    bool servedBy(X11ClipboardOwner& owner) {
        const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
        while (_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            owner.serve(milliseconds(5));
            if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
                _pid = -1;
                return true;
            }
        }
        return false;
    }
    std::string pasted() const {
        std::ifstream in(_file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void kill() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

private:
    std::string _file;
    pid_t _pid = -1;
};

// What a script copies is served by our own owner; texts larger than one X request go in
// increments (another program's paste of 17 MB once ended the host with X's BadLength).
TEST_F(DesktopClipboard, OurTextsPastedByAnotherClient) {
    X11ClipboardOwner owner;
    std::string large(17u << 20, 'x');
    for (size_t i = 0; i < large.size(); i += 1000) large[i] = static_cast<char>('a' + i / 1000 % 26);
    large += "\xE2\x9C\x93 end";
    struct Row { std::string text; const char* target; std::string expected; const char* why; };
    const Row rows[] = {
        {"h\xC3\xA9llo \xE2\x9C\x93", "UTF8_STRING", "h\xC3\xA9llo \xE2\x9C\x93", "UTF-8 text"},
        {"h\xC3\xA9llo \xE2\x9C\x93", "STRING", "h\xE9llo ?", "ISO 8859-1 text: what it cannot hold becomes '?'"},
        {"abc", "TARGETS", "TARGETS\nTIMESTAMP\nUTF8_STRING\nSTRING\n", "the forms offered"},
        {large, "UTF8_STRING", large, "17 MB in increments"},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(owner.offer(r.text)) << r.why;
        EXPECT_TRUE(owner.owns());
        EXPECT_EQ(reader.owner(), owner.window());
        XclipPaste paste(dir.path() + "/pasted");
        XclipPaste typed(dir.path() + "/typed", r.target);
        ASSERT_TRUE(typed.servedBy(owner)) << r.why;
        const std::string got = typed.pasted();
        EXPECT_EQ(got.size(), r.expected.size()) << r.why;
        EXPECT_TRUE(got == r.expected) << r.why;
        ASSERT_TRUE(paste.servedBy(owner)) << r.why; // a second paste at the same time
        EXPECT_TRUE(paste.pasted() == r.text) << r.why;
    }
    EXPECT_LT(owner.partBytes(), large.size() / 8) << "the large text went in increments";
    EXPECT_EQ(owner.transfersUnderWay(), 0u);
    EXPECT_TRUE(logged.empty()) << logged.front();

    // Another program's copy takes the clipboard over.
    XclipOwner other(reader, dir.write("other", "theirs"), "UTF8_STRING");
    ASSERT_TRUE(other.owning());
    EXPECT_FALSE(owner.owns());
}

TEST_F(DesktopClipboard, APasteThatGoesAwayHalfWayIsDropped) {
    X11ClipboardOwner owner;
    const std::string large(20u << 20, 'q');
    ASSERT_TRUE(owner.offer(large));
    {
        XclipPaste paste(dir.path() + "/half");
        const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
        while (owner.transfersUnderWay() == 0 && std::chrono::steady_clock::now() < deadline)
            owner.serve(milliseconds(1)); // one part at most at a time
        ASSERT_EQ(owner.transfersUnderWay(), 1u);
        paste.kill();
    }
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (owner.transfersUnderWay() != 0 && std::chrono::steady_clock::now() < deadline) owner.serve(milliseconds(5));
    EXPECT_EQ(owner.transfersUnderWay(), 0u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("dropped"), std::string::npos) << logged[0];
    // The next paste gets the whole text.
    XclipPaste again(dir.path() + "/again");
    ASSERT_TRUE(again.servedBy(owner));
    EXPECT_TRUE(again.pasted() == large);
    // Over the limit nothing is offered and the clipboard keeps its text.
    EXPECT_FALSE(owner.offer(std::string(X11ClipboardOwner::kMaxBytes + 1, 'z')));
    EXPECT_TRUE(owner.owns());
    EXPECT_EQ(owner.text().size(), large.size());
}

// A client that asks for the clipboard many times over, each answer into a property of its
// own, and never takes what it is given.
class GreedyRequestor {
public:
    GreedyRequestor() {
        _display = XOpenDisplay(nullptr);
        if (_display) _window = XCreateSimpleWindow(_display, DefaultRootWindow(_display), 0, 0, 1, 1, 0, 0, 0);
    }
    ~GreedyRequestor() {
        if (_display) XCloseDisplay(_display);
    }
    bool ready() const { return _display != nullptr; }
    void ask(int count, const char* target) {
        const Atom clipboard = XInternAtom(_display, "CLIPBOARD", False), type = XInternAtom(_display, target, False);
        for (int i = 0; i < count; ++i) {
            const Atom property = XInternAtom(_display, ("GREEDY_" + std::to_string(i)).c_str(), False);
            XConvertSelection(_display, clipboard, type, property, _window, CurrentTime);
        }
        XSync(_display, False); // every request has reached the server
    }
    // The answers so far, and how many of them were refusals.
    size_t answers() {
        XSync(_display, False);
        XEvent event;
        while (XCheckTypedWindowEvent(_display, _window, SelectionNotify, &event)) {
            ++_answers;
            if (event.xselection.property == None) ++_refusals;
        }
        return _answers;
    }
    size_t refusals() const { return _refusals; }

private:
    Display* _display = nullptr;
    Window _window = 0;
    size_t _answers = 0, _refusals = 0;
};

// A requestor that asks a hundred times for a large text as ISO 8859-1 and reads nothing: the
// text is converted once, the transfers under way stay bounded, and one serve answers a
// bounded share of the requests (the rest come in the next ones).
TEST_F(DesktopClipboard, RequestsThatAreNeverReadCostBoundedWork) {
    X11ClipboardOwner owner;
    const std::string text = std::string(2u << 20, 'a') + "\xC3\xA9";
    ASSERT_TRUE(owner.offer(text));
    ASSERT_GT(text.size(), owner.partBytes()) << "each answer is an increment transfer";
    GreedyRequestor greedy;
    ASSERT_TRUE(greedy.ready());
    greedy.ask(100, "STRING");
    owner.serve(milliseconds(0));
    EXPECT_LE(greedy.answers(), X11ClipboardOwner::kRequestsPerServe);
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (greedy.answers() < 100 && std::chrono::steady_clock::now() < deadline) owner.serve(milliseconds(1));
    ASSERT_EQ(greedy.answers(), 100u);
    EXPECT_EQ(owner.transfersUnderWay(), X11ClipboardOwner::kMaxTransfers);
    EXPECT_EQ(greedy.refusals(), 100u - X11ClipboardOwner::kMaxTransfers);
    EXPECT_EQ(owner.heldBytes(), text.size() - 1) << "one ISO 8859-1 copy for every transfer";
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("refused"), std::string::npos) << logged[0];
    // The UTF-8 form shares the text itself: a paste of it needs no copy.
    GreedyRequestor other;
    X11ClipboardOwner second;
    ASSERT_TRUE(second.offer(text));
    other.ask(4, "UTF8_STRING");
    while (other.answers() < 4 && std::chrono::steady_clock::now() < deadline) second.serve(milliseconds(1));
    EXPECT_EQ(second.heldBytes(), text.size());
}

} // namespace
