// The simulator's start-up and window procedure, run in-process on a small project.
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/GLView.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "host/AppEvent.h"
#include "host/DebugLogChannel.h"
#include "host/SimulatorWin.h"
#include "runtime/FileServer.h"
#include "runtime/PlayerWin.h"
#include "tests/support/SimulatorRun.h"
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <chrono>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::SimulatorRun;

// Runs the simulator once on the project and hands back what the run recorded. Tests look at the
// live simulator and view inside onFirstFrame, copy what they need into locals captured by
// reference, and check those after the call. The status check is an EXPECT, so a run that ends
// badly fails the test but still returns its record for the later checks.
SimulatorRun startWith(const testsupport::TempDir& project, std::vector<std::string> extraArgs,
                       const std::function<void(SimulatorWin*, cc::GLView*)>& onFirstFrame) {
    SimulatorRun run = testsupport::runSimulator(project, extraArgs, onFirstFrame);
    EXPECT_EQ(run.status, 0);
    return run;
}

// Other tests depend on these values: the window title "probe", the 960x640 frame size that
// zooming must leave alone, and the "cb:name:text" line that nativeCallback prints for the drop
// test. Change them together. tostring keeps a nil text from breaking the Lua concatenation.
void makeProject(const testsupport::TempDir& dir) {
    dir.write("config.json", R"({"init_cfg": {"width": 960, "height": 640, "name": "probe"}})");
    dir.write("src/main.lua", "function nativeCallback(name, text) release_print('cb:' .. name .. ':' .. tostring(text)) end\n");
}

TEST(SimulatorWin, ResolutionAndPositionReachTheView) {
    testsupport::TempDir project;
    makeProject(project);
    cc::Size frame;
    // Start values that the expected results cannot equal, so a callback that did not run fails
    // the checks below.
    int x = -1, y = -1;
    std::string title;
    // 800x600 differs from the 960x640 in config.json, which shows that the command line wins over
    // the project's own size. The title is not given here, so it has to come from the config.
    startWith(project, {"-resolution", "800x600", "-position", "100,300"}, [&](SimulatorWin*, cc::GLView* view) {
        frame = view->getFrameSize();
        x = view->getWindowPositionX();
        y = view->getWindowPositionY();
        title = view->getViewName();
    });
    EXPECT_EQ(frame, cc::Size(800, 600));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 300);
    EXPECT_EQ(title, "probe");
}

TEST(SimulatorWin, APositionWithAZeroIsIgnored) {
    testsupport::TempDir project;
    makeProject(project);
    // Starts at -1 so that the 0 expected below must have been read from the view.
    int x = -1;
    startWith(project, {"-position", "0,300"}, [&](SimulatorWin*, cc::GLView* view) { x = view->getWindowPositionX(); });
    EXPECT_EQ(x, 0);
}

TEST(SimulatorWin, ZoomMenuCommandSetsTheZoomAndChecksOnlyThatItem) {
    testsupport::TempDir project;
    makeProject(project);
    float zoom = 0;
    std::vector<bool> checks;
    SimulatorRun run = startWith(project, {}, [&](SimulatorWin* sim, cc::GLView* view) {
        // The casts are unchecked: they hold only while the player behind the protocol is a
        // PlayerWin and its menu items are PlayerMenuItemWin objects.
        auto* menu = static_cast<player::PlayerWin*>(player::PlayerProtocol::getInstance())->menuServiceWin();
        auto* item = static_cast<player::PlayerMenuItemWin*>(menu->getItem("VIEW_SCALE_MENU_50"));
        // ASSERT leaves just this lambda, not the test. The run then goes on, and the checks after
        // it fail as well because zoom stays 0 and checks stays empty.
        ASSERT_NE(item, nullptr);
        // The state before the command: 100 is the checked item, so finding it unchecked later
        // proves that the command moved the mark.
        EXPECT_TRUE(menu->getItem("VIEW_SCALE_MENU_100")->isItemChecked());
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::MenuCommand;
        e.commandId = item->getCommandId();
        // The command takes effect before windowProcedure returns, which is why the zoom and the
        // check marks can be read straight away.
        sim->windowProcedure(e);
        zoom = view->getFrameZoomFactor();
        // The order of these ids fixes the order of the expected flags: 100, 75, 50, 25 gives
        // false, false, true, false.
        for (const char* id : {"VIEW_SCALE_MENU_100", "VIEW_SCALE_MENU_75", "VIEW_SCALE_MENU_50", "VIEW_SCALE_MENU_25"})
            checks.push_back(menu->getItem(id)->isItemChecked());
        EXPECT_EQ(view->getFrameSize(), cc::Size(960, 640)) << "zooming does not grow the window";
    });
    EXPECT_FLOAT_EQ(zoom, 0.5f);
    EXPECT_EQ(checks, (std::vector<bool>{false, false, true, false}));
    // ASSERT guards the index on the next line. The event is then compared as exact text, so key
    // order and spacing count too.
    ASSERT_EQ(run.appEvents.size(), 1u);
    EXPECT_EQ(run.appEvents[0], R"({"data":"VIEW_SCALE_MENU_50","name":"menuClicked"})");
}

// The menus' listeners belong to the simulator that built them: a later simulator
// in the same process hears its own menu commands only.
TEST(SimulatorWin, ASecondSimulatorInTheProcessHasOnlyItsOwnMenuListeners) {
    testsupport::TempDir project;
    makeProject(project);
    // Looks the item up anew in whichever simulator is running, so the second run sends its own
    // item's command id and not one kept from the first.
    auto zoomTo50 = [](SimulatorWin* sim, cc::GLView*) {
        auto* menu = static_cast<player::PlayerWin*>(player::PlayerProtocol::getInstance())->menuServiceWin();
        auto* item = static_cast<player::PlayerMenuItemWin*>(menu->getItem("VIEW_SCALE_MENU_50"));
        ASSERT_NE(item, nullptr);
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::MenuCommand;
        e.commandId = item->getCommandId();
        sim->windowProcedure(e);
    };
    // This run registers the menu listeners and fires them once, so a listener left behind would
    // still be there when the second run sends the same command.
    startWith(project, {}, zoomTo50);
    float zoom = 0;
    startWith(project, {}, [&](SimulatorWin* sim, cc::GLView* view) {
        zoomTo50(sim, view);
        zoom = view->getFrameZoomFactor();
    });
    EXPECT_FLOAT_EQ(zoom, 0.5f);
}

TEST(SimulatorWin, MenuIdsWithQuotesGiveValidJson) {
    testsupport::TempDir project;
    makeProject(project);
    SimulatorRun run = startWith(project, {}, [&](SimulatorWin* sim, cc::GLView*) {
        auto* menu = static_cast<player::PlayerWin*>(player::PlayerProtocol::getInstance())->menuServiceWin();
        // As a C++ literal this id is ID"WITH\QUOTE. Both the quote and the backslash need
        // escaping inside a JSON string.
        auto* item = static_cast<player::PlayerMenuItemWin*>(menu->addItem("ID\"WITH\\QUOTE", "odd"));
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::MenuCommand;
        e.commandId = item->getCommandId();
        sim->windowProcedure(e);
        e.commandId = 32778; // About: no item, no event, a dialog request
        sim->windowProcedure(e);
        EXPECT_EQ(sim->aboutDialogRequests(), 1);
    });
    // Two commands were sent but one event is expected: the item's. The About command adds to the
    // dialog count instead.
    ASSERT_EQ(run.appEvents.size(), 1u);
    // Parsing the event and comparing the decoded value accepts whichever valid escaping the
    // sender uses. The parse check has to come first, since looking up "data" needs a parsed
    // object.
    rapidjson::Document doc;
    doc.Parse(run.appEvents[0].c_str());
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_STREQ(doc["data"].GetString(), "ID\"WITH\\QUOTE");
}

TEST(SimulatorWin, DroppedFilesRaiseOneEventForTheFirst) {
    testsupport::TempDir project;
    makeProject(project);
    std::vector<std::string> drops;
    SimulatorRun run = startWith(project, {}, [&](SimulatorWin* sim, cc::GLView*) {
        // The listener holds drops by reference, so drops is declared outside the callback and
        // outlives the run. The cast relies on events of this name being AppEvent objects.
        cc::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            "APP.EVENT.DROP", [&](cc::EventCustom* e) { drops.push_back(static_cast<AppEvent*>(e)->getDataText()); });
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::DropFiles;
        e.paths = {"/tmp/first.png", "/tmp/second.png"};
        sim->windowProcedure(e);
    });
    // Comparing whole vectors checks the number of events as well as the path: a second event for
    // second.png would fail here.
    EXPECT_EQ(drops, std::vector<std::string>{"/tmp/first.png"});
    // The same drop also reaches the script, through the nativeCallback that makeProject writes,
    // with the event name spelled with underscores instead of dots.
    EXPECT_TRUE(run.logged("[LUA-print] cb:APP_EVENT_DROP:/tmp/first.png"));
    EXPECT_FALSE(run.logged("second.png"));
}

TEST(SimulatorWin, DebugLogHoldsTheRunsLogLinesAndCopyDataText) {
    testsupport::TempDir project;
    makeProject(project);
    startWith(project, {"-write-debug-log", "debug.log"}, [&](SimulatorWin* sim, cc::GLView*) {
        cc::log("a line for the debug log");
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::CopyData;
        e.dataKind = 1;
        // The explicit length is needed because a string built from a plain literal would stop at
        // the embedded null. The 26 bytes are 20 of text, the null, 4 of "tail" and the literal's
        // own terminator. The log must hold the text up to the first null and nothing after it.
        e.data = std::string("from another process\0tail", 26);
        sim->windowProcedure(e);
        // Same event with another dataKind: its text must not reach the log, so kind 1 is the one
        // that is written.
        e.dataKind = 2;
        e.data = "ignored";
        sim->windowProcedure(e);
    });
    SimulatorWin::destroyInstance(); // closes the file
    // The command line gave a bare file name, and the log is found below the project folder.
    std::string text = testsupport::TempDir::read(project / "debug.log");
    EXPECT_NE(text.find("a line for the debug log\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Project Config:"), std::string::npos);
    EXPECT_NE(text.find("from another process"), std::string::npos);
    EXPECT_EQ(text.find("tail"), std::string::npos);
    EXPECT_EQ(text.find("ignored"), std::string::npos);
}

TEST(SimulatorWin, AnotherProgramsTextReachesTheDebugLogThroughTheChannel) {
    testsupport::TempDir project;
    makeProject(project);
    const std::string logPath = project / "debug.log";
    bool arrived = false;
    startWith(project, {"-write-debug-log", "debug.log"}, [&](SimulatorWin*, cc::GLView*) {
        // Another process's datagram, on the socket named after this process.
        const std::string socketPath = DebugLogChannel::defaultPath(static_cast<int>(getpid()));
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        const char text[] = "sent by a tool\n";
        // Sends 15 bytes, leaving out the terminating null, so the datagram holds just the text
        // and its newline.
        sendto(fd, text, sizeof text - 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        close(fd);
        // Waits up to about 5 seconds (500 tries, 10 ms apart) and stops as soon as the text is
        // found. The wait blocks the callback, so the text has to reach the file without the frame
        // loop moving on, and be readable while the simulator still runs.
        for (int i = 0; i < 500 && !arrived; ++i) {
            arrived = testsupport::TempDir::read(logPath).find("sent by a tool\n") != std::string::npos;
            if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_TRUE(arrived);
    // access gives 0 when the path exists, so any other result means the socket file has been
    // removed by the time the run is over.
    EXPECT_NE(access(DebugLogChannel::defaultPath(static_cast<int>(getpid())).c_str(), F_OK), 0)
        << "the socket goes with the simulator";
}

TEST(SimulatorWin, UnusableScaleAndDebugLogAreReportedOnceAndPopupNotifyIsOff) {
    testsupport::TempDir project;
    makeProject(project);
    // Switched on beforehand so that the false read in the callback must come from the start-up.
    cc::FileUtils::getInstance()->setPopupNotify(true);
    const std::string logPath = project / "no-such-folder/debug.log";
    bool popupNotify = true;
    float zoom = 0;
    // The log's folder does not exist, so the file cannot be opened, and 1e39 is beyond the
    // largest float, about 3.4e38. Neither may stop the run: startWith still expects status 0.
    SimulatorRun run = startWith(project, {"-write-debug-log", logPath, "-scale", "1e39"}, [&](SimulatorWin*, cc::GLView* view) {
        popupNotify = cc::FileUtils::getInstance()->isPopupNotify();
        zoom = view->getFrameZoomFactor();
    });
    EXPECT_FALSE(popupNotify);
    EXPECT_EQ(zoom, 1.0f) << "the scale stays at its default";
    int logReports = 0, scaleReports = 0;
    for (const std::string& line : run.logLines) {
        // Each comparison adds 1 for a line that holds the text, so the totals count log lines,
        // and a repeated report would give 2.
        logReports += line.find("cannot open the debug log " + logPath) != std::string::npos;
        scaleReports += line.find("-scale \"1e39\"") != std::string::npos;
    }
    EXPECT_EQ(logReports, 1);
    EXPECT_EQ(scaleReports, 1);
}

TEST(SimulatorWin, RefreshStartsANewInstanceAndEndsThisOne) {
    testsupport::TempDir project;
    makeProject(project);
    SimulatorRun run = startWith(project, {"-position", "40,50"}, [&](SimulatorWin* sim, cc::GLView*) {
        auto* menu = static_cast<player::PlayerWin*>(player::PlayerProtocol::getInstance())->menuServiceWin();
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::MenuCommand;
        e.commandId = static_cast<player::PlayerMenuItemWin*>(menu->getItem("REFRESH_MENU"))->getCommandId();
        sim->windowProcedure(e);
        // Checked inside the callback: the command has asked the director to end by the time
        // windowProcedure returns.
        EXPECT_TRUE(cc::Director::getInstance()->isEnding());
    });
    ASSERT_EQ(run.spawned.size(), 1u);
    // The new instance must open the same project at the same place, so its command line has to
    // carry both the work folder and the position this run was started with.
    EXPECT_NE(run.spawned[0].find("-workdir " + project.path()), std::string::npos) << run.spawned[0];
    EXPECT_NE(run.spawned[0].find("-position 40,50"), std::string::npos) << run.spawned[0];
}

} // namespace

// Uploaded files take the place of the game's own, so the upload folder is the game's: below
// the writable path the command line gives, never the folder every game shares by default.
TEST(SimulatorWin, TheUploadFolderLiesBelowTheGamesWritablePath) {
    testsupport::TempDir project;
    makeProject(project);
    // Ends with a slash, because the expected folder below is made by plain joining.
    const std::string writable = project.path() + "/save/";
    FileServer::destroyInstance(); // made anew by this start-up, as in a new process
    std::string folder;
    std::vector<std::string> paths;
    startWith(project, {"-writable-path", writable}, [&](SimulatorWin*, cc::GLView*) {
        folder = FileServer::getInstance()->writableDirectory();
        paths = cc::FileUtils::getInstance()->getSearchPaths();
    });
    EXPECT_EQ(folder, writable + "debugruntime/");
    // ASSERT, since front() on an empty vector is undefined.
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), folder) << "the upload folder is searched first";
}
