// The launch sequence and the application events, through the whole start-up.
#include "engine/files/FileUtils.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "host/AppDelegate.h"
#include "host/LaunchSettings.h"
#include "host/MYLog.h"
#include "tests/support/SimulatorRun.h"
#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

// Runs whole simulator launches on small projects in a temporary folder, then checks the log, the
// exit status and the launch settings. A test writes its scripts and passes the project with
// command-line arguments to runSimulator, whose callback receives the window and view and is where
// application events are raised. The window, director and settings are shared by the whole
// process, so tests that launch in a loop clear them between rounds. An empty prepare script is
// not written at all.
void writeProject(const TempDir& dir, const std::string& mainLua, const std::string& prepareLua = "") {
    dir.write("config.json", R"({"init_cfg": {"width": 960, "height": 640}})");
    dir.write("src/main.lua", mainLua);
    if (!prepareLua.empty()) dir.write("src/luaprepare.lua", prepareLua);
}

TEST(AppDelegate, PrepareRunsBeforeMainAndNativeGlobalsExist) {
    TempDir project;
    // The main script prints a global that only the prepare script sets, so "yes" shows both the
    // order of the two and that they share one Lua state; run the other way round it would print
    // "nil".
    writeProject(project,
                 "release_print('main sees ' .. tostring(prepared))\n"
                 "btprint('a', 1, nil, 'b')\n"
                 "release_print('is64', tostring(is64Bits()), 'about', tostring(isAbout()))\n"
                 "release_print('account', getAccount(), 'pool', getAccountSocketAddrPool(), 'ignore', tostring(isIgnoreNetConfig()))\n"
                 "release_print('types', type(makeClangCrash), type(stopRecord), type(getPassword))\n",
                 "prepared = 'yes'\n");
    auto run = testsupport::runSimulator(project, {"-account", "hero", "-socketAccountAddrPool", "1.2.3.4:5"},
                                         [](SimulatorWin*, cc::GLView*) {});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.logged("[LUA-print] main sees yes"));
    // A nil argument keeps its place as an empty field, hence two tabs in a row between 1 and b.
    EXPECT_TRUE(run.logged("[qv] -> a\t1\t\tb"));
    EXPECT_TRUE(run.logged("[LUA-print] is64\tfalse\tabout\ttrue"));
    EXPECT_TRUE(run.logged("[LUA-print] account\thero\tpool\t1.2.3.4:5\tignore\tfalse"));
    EXPECT_TRUE(run.logged("[LUA-print] types\tfunction\tfunction\tfunction"));
}

TEST(AppDelegate, CommandLineSearchPathsAreSearchedAfterTheProjectsOwn) {
    TempDir project;
    writeProject(project,
                 "local extra = require('extra_module')\n"
                 "release_print('module says ' .. extra.word)\n"
                 "release_print('data from ' .. cc.FileUtils:getInstance():getStringFromFile('which.txt'))\n");
    // The same file name in both folders shows which is searched first, while the module exists
    // only under "more" and so is found only if the command-line path was added.
    project.write("res/which.txt", "res");
    project.write("more/which.txt", "more");
    project.write("more/extra_module.lua", "return {word = 'found'}\n");
    // The trailing semicolons leave empty entries in the list, which must not upset the launch.
    auto run = testsupport::runSimulator(project, {"-search-path", project.path() + "/more;;"},
                                         [](SimulatorWin*, cc::GLView*) {});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.logged("[LUA-print] module says found"));
    EXPECT_TRUE(run.logged("[LUA-print] data from res"));
}

// Without a window an entry script that raises or does not compile fails the launch too; in a
// window the launch goes on and the window shows the error (tests/window).
TEST(AppDelegate, MainReturningOneMakesTheLaunchFail) {
    struct Row { const char* main; int status; };
    // Both 1 and true count as failure; 0, no return value and an empty script count as success.
    for (const Row& row : {Row{"return 1", 1}, Row{"return true", 1}, Row{"return 0", 0}, Row{"local x = 1", 0},
                           Row{"", 0}, Row{"error('boom')", 1}, Row{"this is not lua", 1}}) {
        TempDir project;
        writeProject(project, row.main);
        auto run = testsupport::runSimulator(project, {}, [](SimulatorWin*, cc::GLView*) {});
        EXPECT_EQ(run.status, row.status) << row.main;
        // The window goes before the next round so that each launch makes its own, and callbacks
        // left in the shared scheduler cannot run into it.
        SimulatorWin::destroyInstance();
        cc::Director::getInstance()->getScheduler()->unscheduleAll();
        LaunchSettings::reset();
    }
}

// One launch and its expected settings: args go on the command line, xml is the fragment placed
// inside the plist's dict, and the last three fields are compared after the run.
struct LaunchRow {
    const char* name;
    std::vector<std::string> args;
    const char* xml;
    const char* pool;
    const char* http;
    bool ignoreNetConfig;
};

const char* kPlist(const char* body) { return body; }

TEST(AppDelegate, LaunchConfigCases) {
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    const std::string tail = "</dict></plist>";
    // Knows only the name "dev", so the row asking for "prod" finds no address and expects an
    // empty one.
    const std::string map = "<key>net_config_map</key><dict><key>dev</key><string>http://dev/cfg</string></dict>";
    // The net config is ignored in the first row alone, where a non-empty pool comes from the
    // file. A pool given on the command line takes precedence but leaves the flag false, and an
    // empty pool in the file counts as none.
    const LaunchRow rows[] = {
        {"pool from the file", {}, "<key>socketAddrPool</key><string>9.9.9.9:1</string>", "9.9.9.9:1", "", true},
        {"command-line pool wins", {"-socketAccountAddrPool", "1.1.1.1:2"},
         "<key>socketAddrPool</key><string>9.9.9.9:1</string>", "1.1.1.1:2", "", false},
        {"http address given: file not read", {"-httpNetConfigAddress", "http://cli"},
         "<key>socketAddrPool</key><string>9.9.9.9:1</string>", "", "http://cli", false},
        {"named entry", {}, "<key>default_net_config_name</key><string>dev</string>", "", "http://dev/cfg", false},
        {"missing name", {}, "<key>default_net_config_name</key><string>prod</string>", "", "", false},
        {"empty pool text", {}, "<key>socketAddrPool</key><string></string>", "", "", false},
    };
    for (const LaunchRow& row : rows) {
        TempDir project;
        writeProject(project, "");
        // The name-to-address map is added only for rows that name a default entry.
        std::string xml = head + row.xml + (std::string(row.xml).find("default_net_config_name") != std::string::npos ? map : "") + tail;
        project.write("launch_config.xml", kPlist(xml.c_str()));
        auto run = testsupport::runSimulator(project, row.args, [](SimulatorWin*, cc::GLView*) {});
        // The settings outlive the run, so they can be read here, but must be reset before the
        // next row or its values would mix with these.
        EXPECT_EQ(LaunchSettings::getAccountSocketAddrPool(), row.pool) << row.name;
        EXPECT_EQ(LaunchSettings::getHttpNetConfigAddress(), row.http) << row.name;
        EXPECT_EQ(LaunchSettings::isIgnoreNetConfig(), row.ignoreNetConfig) << row.name;
        SimulatorWin::destroyInstance();
        LaunchSettings::reset();
    }
}

TEST(AppDelegate, ApplicationEventsReachNativeCallback) {
    TempDir project;
    writeProject(project, "function nativeCallback(name) release_print('cb:' .. name) end\n");
    // A short silent WAV (8 kHz, 16-bit mono, 0.5 s): the music must really play to be paused.
    std::string wav = std::string("RIFF") + std::string("\xc4\x0f\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x01\0", 8) +
                      std::string("\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 12) + "data" + std::string("\xa0\x0f\0\0", 4) +
                      std::string(4000, '\0');
    // The header pieces above carry explicit lengths because a plain C string would end at its
    // first zero byte.
    std::string music = project.write("m.wav", wav);
    auto* audio = simpleaudio::SimpleAudioEngine::getInstance();
    bool pausedInBackground = false, loggerPaused = false;
    auto run = testsupport::runSimulator(project, {}, [&](SimulatorWin*, cc::GLView* view) {
        auto* app = cc::Application::getInstance();
        audio->playBackgroundMusic(music.c_str());
        app->onEnterBackground();
        // Sampled between the two events, since returning to the foreground clears the paused
        // state again; the values are asserted after the run.
        pausedInBackground = audio->isBackgroundMusicPaused() && audio->areEffectsPaused();
        loggerPaused = MYLog::getInstance()->isPaused();
        app->onEnterForeground();
        app->onScreenSizeChanged(1024, 768);
        EXPECT_EQ(view->getFrameSize(), cc::Size(1024, 768));
        // The script defines nativeCallback, so the close is passed to it and the director keeps
        // running; the next test covers a script without that function.
        app->onVmClose();
        EXPECT_FALSE(cc::Director::getInstance()->isEnding()) << "the script handled the close";
    });
    EXPECT_TRUE(pausedInBackground);
    EXPECT_TRUE(loggerPaused);
    EXPECT_FALSE(MYLog::getInstance()->isPaused());
    EXPECT_TRUE(run.logged("[LUA-print] cb:APP_ENTER_BACKGROUND"));
    EXPECT_TRUE(run.logged("[LUA-print] cb:APP_ENTER_FOREGROUND"));
    EXPECT_TRUE(run.logged("[LUA-print] cb:SCREEN_SIZE_CHANGE"));
    EXPECT_TRUE(run.logged("[LUA-print] cb:APP_VM_CLOSE"));
}

TEST(AppDelegate, CloseWithoutNativeCallbackEndsTheDirector) {
    TempDir project;
    writeProject(project, "");
    bool ending = false;
    testsupport::runSimulator(project, {}, [&](SimulatorWin*, cc::GLView*) {
        cc::Application::getInstance()->onVmClose();
        // Read inside the callback, while the launch is still up, to catch the direct effect of
        // the close.
        ending = cc::Director::getInstance()->isEnding();
    });
    EXPECT_TRUE(ending);
}

} // namespace

namespace {

TEST(AppDelegate, AReplacedStopRecordFunctionIsReleased) {
    testsupport::TempDir project;
    // The script counts how often its first function appears in the registry table of functions
    // held for native code: 1 after it is registered, 0 once another replaces it. The local
    // variable keeps the function alive throughout, so a count of 0 means the table entry was
    // dropped, not that the function was collected.
    project.write("src/main.lua",
                  "local first = function() end\n"
                  "stopRecord(first)\n"
                  "local kept = 0\n"
                  "for _, f in pairs(debug.getregistry().toluafix_refid_function_mapping) do if f == first then kept = kept + 1 end end\n"
                  "release_print('first kept ' .. kept)\n"
                  "stopRecord(function() end)\n"
                  "kept = 0\n"
                  "for _, f in pairs(debug.getregistry().toluafix_refid_function_mapping) do if f == first then kept = kept + 1 end end\n"
                  "release_print('first after replacement ' .. kept)\n");
    auto run = testsupport::runSimulator(project, {}, [](SimulatorWin*, cc::GLView*) {});
    EXPECT_TRUE(run.logged("[LUA-print] first kept 1"));
    EXPECT_TRUE(run.logged("[LUA-print] first after replacement 0"));
}

} // namespace
