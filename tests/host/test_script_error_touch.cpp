// A touch handler that fails, through the whole start-up: without __G__TRACKBACK__ the error is
// reported on standard error and in the debug log; with it, the handler alone hears it.
#include "host/LaunchSettings.h"
#include "tests/support/SimulatorRun.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;

// Standard error goes to a file while the object lives.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(std::string path) : _path(std::move(path)) {
        std::fflush(stderr);
        _saved = dup(2);
        const int fd = open(_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StandardErrorCapture() { restore(); }
    std::string text() {
        restore();
        return TempDir::read(_path);
    }

private:
    void restore() {
        if (_saved < 0) return;
        std::fflush(stderr);
        dup2(_saved, 2);
        close(_saved);
        _saved = -1;
    }
    std::string _path;
    int _saved = -1;
};

// The touch began handler on line 4 indexes nil on line 6.
const char kMain[] =
    "local director = cc.Director:getInstance()\n"
    "director:runWithScene(cc.Scene:create())\n"
    "local listener = cc.EventListenerTouchOneByOne:create()\n"
    "listener:registerScriptHandler(function(touch, event)\n"
    "    local target = nil\n"
    "    return target:hitTest(touch)\n"
    "end, 40)\n"
    "listener:registerScriptHandler(function() release_print('touch ended') end, 42)\n"
    "director:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)\n";

const char kHandler[] = "function __G__TRACKBACK__(message) release_print('handler heard: ' .. message) end\n";

struct TouchRun {
    std::string standardError;
    std::string debugLog;
    testsupport::SimulatorRun run;
    std::string main;
};

TouchRun runTouch(bool withHandler) {
    TempDir project;
    project.write("src/main.lua", kMain);
    if (withHandler) project.write("src/luaprepare.lua", kHandler);
    TouchRun result;
    result.main = project / "src/main.lua";
    StandardErrorCapture capture(project / "stderr.txt");
    result.run = testsupport::runSimulator(project, {}, [](SimulatorWin*, cc::GLView* view) {
        // Handled at the start of the next frame, before the probe ends the run.
        view->injectTouchEvent(cc::GLView::TouchPhase::Began, {cc::TouchPoint{1, 20, 20}});
        view->injectTouchEvent(cc::GLView::TouchPhase::Ended, {cc::TouchPoint{1, 20, 20}});
    });
    result.standardError = capture.text();
    result.debugLog = TempDir::read(project / "debug.log");
    cc::Director::getInstance()->getScheduler()->unscheduleAll();
    LaunchSettings::reset();
    return result;
}

size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(ScriptErrorTouch, AFailingTouchHandlerIsReported) {
    TouchRun touch = runTouch(false);
    EXPECT_EQ(touch.run.status, 0);
    const std::string chunk = "[string \"" + touch.main + "\"]";
    const std::string report = "[LUA ERROR] " + chunk + ":6: attempt to index local 'target' (a nil value)\n"
                               "stack traceback:\n"
                               "\t" + chunk + ":6: in function <" + chunk + ":4>\n";
    EXPECT_EQ(count(touch.standardError, "[LUA ERROR]"), 1u) << touch.standardError;
    EXPECT_NE(touch.standardError.find(report), std::string::npos) << touch.standardError;
    EXPECT_EQ(count(touch.debugLog, "[LUA ERROR]"), 1u) << touch.debugLog;
    EXPECT_NE(touch.debugLog.find(report), std::string::npos) << touch.debugLog;
    // As before: a began handler that fails claims no touch, so the listener hears no end.
    EXPECT_FALSE(touch.run.logged("touch ended"));
}

TEST(ScriptErrorTouch, AGameWithItsOwnHandlerHearsTheErrorAlone) {
    TouchRun touch = runTouch(true);
    EXPECT_EQ(touch.run.status, 0);
    const std::string cut = "[string \"" + touch.main.substr(0, 45) + (touch.main.size() > 45 ? "...\"]" : "\"]");
    EXPECT_TRUE(touch.run.logged("[LUA-print] handler heard: " + cut + ":6: attempt to index local 'target' (a nil value)"));
    EXPECT_EQ(count(touch.standardError, "[LUA ERROR]"), 0u) << touch.standardError;
    EXPECT_EQ(count(touch.debugLog, "[LUA ERROR]"), 0u) << touch.debugLog;
    EXPECT_EQ(count(touch.debugLog, "handler heard: "), 1u) << touch.debugLog;
    EXPECT_FALSE(touch.run.logged("touch ended"));
}

} // namespace
