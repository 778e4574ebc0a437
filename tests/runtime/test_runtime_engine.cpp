// The runtime's search-path set-up from the project settings, and the file server's upload folder.
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/GLView.h"
#include "host/ConfigJsonReader.h"
#include "runtime/ConsoleCommand.h"
#include "runtime/RuntimeProtocol.h"
#include "engine/scene/Touch.h"
#include "tests/host/LogCapture.h"
#include "host/ProjectSettings.h"
#include "runtime/FileServer.h"
#include "runtime/RuntimeEngine.h"
#include "tests/support/TempDir.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class RuntimeSearchPaths : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root + "/res");
        fs::create_directories(root + "/proj");
        cc::FileUtils* files = cc::FileUtils::getInstance();
        files->setDefaultResourceRootPath(root + "/res/");
        files->setWritablePath(root + "/save");
        files->setSearchPaths({"/opt/shared/", root + "/res/"});
        FileServer::destroyInstance();
    }
    void TearDown() override { FileServer::destroyInstance(); }

    testsupport::TempDir dir;
    const std::string root = dir.path();
};

TEST_F(RuntimeSearchPaths, UploadFolderFirstThenFirstPathsThenProjectThenTheEngines) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> middle; // between the upload folder and the engine's own paths
    };
    const std::string proj = "/tmp/runtime_engine_project/";
    const Row rows[] = {
        {"project only", {"prog", "-workdir", proj}, {proj}},
        {"first search paths in order",
         {"prog", "-workdir", proj, "-first-search-path", "/fa;/fb"},
         {"/fa/", "/fb/", proj}},
        {"no project folder", {"prog"}, {executableDirectory() + "/"}},
    };
    for (const Row& row : rows) {
        cc::FileUtils::getInstance()->setSearchPaths({"/opt/shared/", root + "/res/"});
        ProjectSettings settings;
        settings.parseArguments(row.args);
        RuntimeEngine::getInstance()->setProjectSettings(settings);

        std::vector<std::string> expected{root + "/save/debugruntime/"};
        expected.insert(expected.end(), row.middle.begin(), row.middle.end());
        expected.push_back("/opt/shared/");
        expected.push_back(root + "/res/");
        EXPECT_EQ(cc::FileUtils::getInstance()->getSearchPaths(), expected) << row.name;
        EXPECT_EQ(RuntimeEngine::getInstance()->projectSettings().projectDirectory(), settings.projectDirectory());
    }
}

TEST_F(RuntimeSearchPaths, UploadedFilesTakeThePlaceOfTheProjectsOwn) {
    fs::create_directories(root + "/proj/src");
    std::ofstream(root + "/proj/src/main.lua") << "-- project\n";
    ProjectSettings settings;
    settings.setProjectDirectory(root + "/proj");
    RuntimeEngine::getInstance()->setProjectSettings(settings);
    cc::FileUtils* files = cc::FileUtils::getInstance();
    EXPECT_EQ(files->fullPathForFilename("src/main.lua"), root + "/proj/src/main.lua");

    fs::create_directories(root + "/save/debugruntime/src");
    std::ofstream(root + "/save/debugruntime/src/main.lua") << "-- uploaded\n";
    files->purgeCachedEntries();
    EXPECT_EQ(files->fullPathForFilename("src/main.lua"), root + "/save/debugruntime/src/main.lua");
}

TEST_F(RuntimeSearchPaths, UploadFolderIsFixedWhenTheServerIsCreated) {
    cc::FileUtils::getInstance()->setWritablePath(root + "/w1/");
    EXPECT_EQ(FileServer::getInstance()->writableDirectory(), root + "/w1/debugruntime/");
    cc::FileUtils::getInstance()->setWritablePath(root + "/w2");
    EXPECT_EQ(FileServer::getInstance()->writableDirectory(), root + "/w1/debugruntime/");
    FileServer::destroyInstance();
    EXPECT_EQ(FileServer::getInstance()->writableDirectory(), root + "/w2/debugruntime/");
}

TEST(RuntimeEngine, ExecutableDirectory) {
    std::string dir = executableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::exists(dir + "/runtime_tests"));
}

TEST(RuntimeEngine, TheEntryFilesEndingChoosesTheRuntime) {
    struct Row {
        const char* script;
        const char* typeName;
        bool studio; // the studio-scene runtime is current; otherwise none is
    };
    const Row rows[] = {
        {"scene.csd", "ccs", true},       {"main.luac", "lua", false},    {"ui/scene.csb", "ccs", true},
        {"notes.lua.txt", "ccs", true},   {"app.js", "js", false},        {"scene.csd.lua", "lua", false},
        {"README", "lua", false},
    };
    RuntimeEngine* engine = RuntimeEngine::getInstance();
    for (const Row& row : rows) {
        ProjectSettings settings;
        settings.setProjectDirectory("/tmp/runtime_entry_project/");
        settings.setScriptFile(std::string("/tmp/runtime_entry_project/") + row.script);
        settings.setBindAddress("127.0.0.1");
        engine->setProjectSettings(settings);
        engine->selectRuntimeForEntry();
        EXPECT_EQ(ConfigJsonReader::getInstance()->entryFile(), row.script);
        EXPECT_EQ(ConfigJsonReader::getInstance()->bindAddress(), "127.0.0.1");
        EXPECT_EQ(engine->runtimeTypeName(), row.typeName) << row.script;
        EXPECT_EQ(dynamic_cast<RuntimeCCSImpl*>(engine->currentRuntime()) != nullptr, row.studio) << row.script;
        EXPECT_EQ(engine->currentRuntime() == nullptr, !row.studio) << row.script;
    }
    ConfigJsonReader::purge();
}

TEST(RuntimeEngine, ASecondRuntimeForATakenTypeIsRefused) {
    LogCapture log;
    RuntimeEngine::getInstance()->registerRuntime(RuntimeCCSImpl::create(), RuntimeEngine::kRuntimeStudio);
    EXPECT_TRUE(log.anyContains("RuntimeEngine already has Runtime type 4."));
}

TEST(RuntimeEngine, TheStudioRuntimeAsksTheLoaderForTheConfiguredEntry) {
    LogCapture log;
    ConfigJsonReader::getInstance()->setEntryFile("missing/scene.csd");
    RuntimeCCSImpl runtime;
    runtime.startScript("");
    EXPECT_TRUE(log.anyContains("LOAD Studio FILE (.csd): missing/scene.csd"));
    EXPECT_TRUE(log.anyContains("missing/scene.csd"));
    EXPECT_EQ(cc::Director::getInstance()->getRunningScene(), nullptr); // no node, no scene

    RuntimeProtocol base;
    rapidjson::Document request, reply;
    base.onReload(request, reply);
    EXPECT_TRUE(log.anyContains("RuntimeProtocol::onReload: NOT SUPPRT"));
    ConfigJsonReader::purge();
}

TEST(RuntimeEngine, UsageEventsStayOffAndTheClientIdHash) {
    RuntimeEngine* engine = RuntimeEngine::getInstance();
    EXPECT_FALSE(engine->usageReporting());
    EXPECT_FALSE(engine->sendUsageEvent("lua"));
    EXPECT_EQ(xxHash32("", 0, 0), 0x02cc5d05u);
    EXPECT_EQ(xxHash32("abc", 3, 0), 0x32d153ffu);
    const std::string text = "Nobody inspects the spammish repetition";
    EXPECT_EQ(xxHash32(text.data(), text.size(), 0), 0xe2293b2fu);
}

TEST(RuntimeEngine, DesignResolutionFollowsTheOrientation) {
    cc::GLView* view = cc::GLViewImpl::createWithRect("runtime", cc::Rect(0, 0, 960, 640));
    cc::Director::getInstance()->setOpenGLView(view);
    ConfigJsonReader::getInstance()->setInitViewSize(cc::Size(640, 960));
    applyConfiguredDesignResolution(); // landscape by default
    EXPECT_EQ(view->getDesignResolutionSize(), cc::Size(960, 640));
    cc::Director::getInstance()->setOpenGLView(nullptr);
    cc::AutoreleasePool::getInstance()->clear(); // the view's autorelease
    ConfigJsonReader::purge();
}

TEST(RuntimeEngine, ReplaceAllSearchesOnAfterEachReplacement) {
    EXPECT_EQ(replaceAll("a\\b\\\\c", "\\", "/"), "a/b//c");
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
}

TEST_F(RuntimeSearchPaths, ASessionAddsTheScriptAndProjectFoldersBehindAndRunsTheEntry) {
    fs::create_directories(root + "/proj/src");
    ProjectSettings settings;
    settings.setProjectDirectory(root + "/proj/");
    settings.setScriptFile(root + "/proj/src/scene.csd");
    settings.setSearchPaths({"/sa/", "/sb/"});
    RuntimeEngine* engine = RuntimeEngine::getInstance();
    engine->setProjectSettings(settings);
    LogCapture log;
    engine->startSession();

    const std::vector<std::string> expected{root + "/save/debugruntime/", root + "/proj/", "/opt/shared/",
                                            root + "/res/", root + "/proj/src/", "/sa/", "/sb/"};
    EXPECT_EQ(cc::FileUtils::getInstance()->getSearchPaths(), expected);
    EXPECT_EQ(engine->runtimeTypeName(), "ccs");
    EXPECT_TRUE(log.anyContains("LOAD Studio FILE (.csd): src/scene.csd"));
    ConfigJsonReader::purge();
}

TEST(ConnectWaitLayer, ShowsTheAddressVersionsAndTransferAndPlayStartsTheEntry) {
    ConfigJsonReader::purge();
    ProjectSettings settings; // the play button chooses the runtime for the project's entry
    settings.setProjectDirectory("/tmp/runtime_wait_project/");
    settings.setScriptFile("/tmp/runtime_wait_project/scene.csb");
    settings.setBindAddress("127.0.0.1");
    RuntimeEngine::getInstance()->setProjectSettings(settings);
    ConfigJsonReader::getInstance()->setBindAddress("127.0.0.1");
    ConnectWaitLayer* layer = new ConnectWaitLayer();
    EXPECT_EQ(layer->addressText(), "IP: 127.0.0.1");
    EXPECT_EQ(layer->versionText(), std::string("runtimeVersion:2.0 \nengineVersion:") + engineVersionText());
    EXPECT_EQ(layer->statusText(), "waiting for debugger to connect ...");
    layer->update(0.016f);
    EXPECT_EQ(layer->statusText(), "waiting for debugger to connect ..."); // nothing is being transferred

    const float height = cc::Director::getInstance()->getWinSize().height;
    auto touchAt = [height](float x, float y) {
        cc::Touch* touch = new cc::Touch();
        touch->setTouchInfo(0, x, height - y);
        return touch;
    };
    LogCapture log;
    cc::Touch* outside = touchAt(10, 10);
    EXPECT_FALSE(layer->onTouchBegan(outside, nullptr));
    cc::Touch* inside = touchAt(902, 400); // the play button, landscape
    EXPECT_TRUE(layer->onTouchBegan(inside, nullptr));
    inside->setTouchInfo(0, 10, height - 10); // lifted outside: nothing starts
    layer->onTouchEnded(inside, nullptr);
    EXPECT_FALSE(log.anyContains("LOAD Studio FILE"));

    inside->setTouchInfo(0, 902, height - 400);
    EXPECT_TRUE(layer->onTouchBegan(inside, nullptr));
    layer->onTouchEnded(inside, nullptr);
    EXPECT_TRUE(log.anyContains("LOAD Studio FILE (.csb): scene.csb"));
    outside->release();
    inside->release();
    layer->release();
    ConfigJsonReader::purge();
}

} // namespace
