// The runtime's search-path set-up from the project settings, and the file server's upload folder.
#include "engine/base/AutoreleasePool.h"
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
#include <cmath>
#include "engine/scene/Scene.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary tree and the same known search paths, so that a whole path list can
// be compared exactly. The file utilities and the file server are singletons, which is why their
// state is set anew before each test.
class RuntimeSearchPaths : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root + "/res");
        fs::create_directories(root + "/proj");
        cc::FileUtils* files = cc::FileUtils::getInstance();
        files->setDefaultResourceRootPath(root + "/res/");
        // Given without a final slash on purpose or not, the upload folder is still expected as
        // root + "/save/debugruntime/", so the separator gets added on the way.
        files->setWritablePath(root + "/save");
        files->setSearchPaths({"/opt/shared/", root + "/res/"});
        // A server keeps the upload folder it was created with. Dropping any earlier one after the
        // writable path is set makes the next getInstance() take this test's folder.
        FileServer::destroyInstance();
    }
    // Otherwise the next user of the server would get one that still points into this test's
    // temporary folder.
    void TearDown() override { FileServer::destroyInstance(); }

    testsupport::TempDir dir;
    // Must stay declared after `dir`: members are initialised in declaration order, and this one
    // reads dir.path().
    const std::string root = dir.path();
};

TEST_F(RuntimeSearchPaths, UploadFolderFirstThenFirstPathsThenProjectThenTheEngines) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> middle; // between the upload folder and the engine's own paths
    };
    const std::string proj = "/tmp/runtime_engine_project/";
    // Row two shows the splitting: "/fa;/fb" becomes "/fa/" and "/fb/", in that order and ahead of
    // the project. Without -workdir the executable's own folder stands in for the project.
    const Row rows[] = {
        {"project only", {"prog", "-workdir", proj}, {proj}},
        {"first search paths in order",
         {"prog", "-workdir", proj, "-first-search-path", "/fa;/fb"},
         {"/fa/", "/fb/", proj}},
        {"no project folder", {"prog"}, {executableDirectory() + "/"}},
    };
    for (const Row& row : rows) {
        // The settings put their paths in front of those already present, so each row starts again
        // from the two engine paths.
        cc::FileUtils::getInstance()->setSearchPaths({"/opt/shared/", root + "/res/"});
        ProjectSettings settings;
        settings.parseArguments(row.args);
        RuntimeEngine::getInstance()->setProjectSettings(settings);

        // For the first row this gives four entries: the upload folder, the project, /opt/shared/
        // and the res folder. Order matters, since the first folder that has a file wins.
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
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the lookup below.
    std::ofstream(root + "/proj/src/main.lua") << "-- project\n";
    ProjectSettings settings;
    settings.setProjectDirectory(root + "/proj");
    RuntimeEngine::getInstance()->setProjectSettings(settings);
    cc::FileUtils* files = cc::FileUtils::getInstance();
    EXPECT_EQ(files->fullPathForFilename("src/main.lua"), root + "/proj/src/main.lua");

    fs::create_directories(root + "/save/debugruntime/src");
    std::ofstream(root + "/save/debugruntime/src/main.lua") << "-- uploaded\n";
    // The lookup above has already resolved this name, and resolved paths are cached. Without the
    // purge the project's path could be returned again although the uploaded file now comes first.
    files->purgeCachedEntries();
    EXPECT_EQ(files->fullPathForFilename("src/main.lua"), root + "/save/debugruntime/src/main.lua");
}

TEST_F(RuntimeSearchPaths, UploadFolderIsFixedWhenTheServerIsCreated) {
    cc::FileUtils::getInstance()->setWritablePath(root + "/w1/");
    EXPECT_EQ(FileServer::getInstance()->writableDirectory(), root + "/w1/debugruntime/");
    cc::FileUtils::getInstance()->setWritablePath(root + "/w2");
    // The second writable path has no effect on the existing server; only the instance created
    // after destroyInstance() picks up w2.
    EXPECT_EQ(FileServer::getInstance()->writableDirectory(), root + "/w1/debugruntime/");
    FileServer::destroyInstance();
    EXPECT_EQ(FileServer::getInstance()->writableDirectory(), root + "/w2/debugruntime/");
}

TEST(RuntimeEngine, ExecutableDirectory) {
    std::string dir = executableDirectory();
    ASSERT_FALSE(dir.empty());
    // No slash at the end is part of the contract: callers append their own, as the search-path
    // rows do with executableDirectory() + "/".
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(fs::is_directory(dir));
    // Ties the result to the running program, so the test binary has to be called runtime_tests
    // and lie in that folder.
    EXPECT_TRUE(fs::exists(dir + "/runtime_tests"));
}

TEST(RuntimeEngine, TheEntryFilesEndingChoosesTheRuntime) {
    struct Row {
        const char* script;
        const char* typeName;
        bool studio; // the studio-scene runtime is current; otherwise none is
    };
    // Only the last ending counts: notes.lua.txt is judged by .txt and scene.csd.lua by .lua. An
    // ending that is neither Lua nor JavaScript goes to the studio runtime, while a name with no
    // ending, like README, is taken as Lua.
    const Row rows[] = {
        {"scene.csd", "ccs", true},       {"main.luac", "lua", false},    {"ui/scene.csb", "ccs", true},
        {"notes.lua.txt", "ccs", true},   {"app.js", "js", false},        {"scene.csd.lua", "lua", false},
        {"README", "lua", false},
    };
    RuntimeEngine* engine = RuntimeEngine::getInstance();
    for (const Row& row : rows) {
        ProjectSettings settings;
        settings.setProjectDirectory("/tmp/runtime_entry_project/");
        // The script is given as an absolute path, but the configuration must receive it relative
        // to the project folder, so ui/scene.csb keeps its subfolder.
        settings.setScriptFile(std::string("/tmp/runtime_entry_project/") + row.script);
        settings.setBindAddress("127.0.0.1");
        engine->setProjectSettings(settings);
        engine->selectRuntimeForEntry();
        EXPECT_EQ(ConfigJsonReader::getInstance()->entryFile(), row.script);
        EXPECT_EQ(ConfigJsonReader::getInstance()->bindAddress(), "127.0.0.1");
        EXPECT_EQ(engine->runtimeTypeName(), row.typeName) << row.script;
        // The type name is set even where no runtime object is registered for it: for "lua" and
        // "js" currentRuntime() is null, and the cast of a null pointer is null as well. The next
        // check tells that apart from a runtime of some other class.
        EXPECT_EQ(dynamic_cast<RuntimeCCSImpl*>(engine->currentRuntime()) != nullptr, row.studio) << row.script;
        EXPECT_EQ(engine->currentRuntime() == nullptr, !row.studio) << row.script;
    }
    // The configuration is a singleton; purging it keeps the last row's entry file and address out
    // of the tests that follow.
    ConfigJsonReader::purge();
}

TEST(RuntimeEngine, ASecondRuntimeForATakenTypeIsRefused) {
    LogCapture log;
    // The engine has its own studio runtime by now, so this one is turned away and the log reports
    // the type by number.
    RuntimeEngine::getInstance()->registerRuntime(RuntimeCCSImpl::create(), RuntimeEngine::kRuntimeStudio);
    EXPECT_TRUE(log.anyContains("RuntimeEngine already has Runtime type 4."));
}

TEST(RuntimeEngine, TheStudioRuntimeAsksTheLoaderForTheConfiguredEntry) {
    LogCapture log;
    // Set directly in the configuration, without project settings, so the name in the log can only
    // have come from there.
    ConfigJsonReader::getInstance()->setEntryFile("missing/scene.csd");
    RuntimeCCSImpl runtime;
    runtime.startScript("");
    EXPECT_TRUE(log.anyContains("LOAD Studio FILE (.csd): missing/scene.csd"));
    EXPECT_TRUE(log.anyContains("missing/scene.csd"));
    // A load that yields no node must not replace the running scene with an empty one. The check
    // also relies on earlier tests having left no scene running.
    EXPECT_EQ(cc::Director::getInstance()->getRunningScene(), nullptr); // no node, no scene

    RuntimeProtocol base;
    rapidjson::Document request, reply;
    base.onReload(request, reply);
    // Matched letter for letter, so the text here and the one in the log call have to change
    // together.
    EXPECT_TRUE(log.anyContains("RuntimeProtocol::onReload: NOT SUPPRT"));
    ConfigJsonReader::purge();
}

TEST(RuntimeEngine, UsageEventsStayOffAndTheClientIdHash) {
    RuntimeEngine* engine = RuntimeEngine::getInstance();
    EXPECT_FALSE(engine->usageReporting());
    // With reporting off, the call returns false to say that nothing was sent.
    EXPECT_FALSE(engine->sendUsageEvent("lua"));
    // The three inputs take different paths through the hash: no bytes, three tail bytes only, and
    // 39 bytes, which are two 16-byte blocks, one 4-byte word and three single bytes. Seed 0 is
    // used throughout.
    EXPECT_EQ(xxHash32("", 0, 0), 0x02cc5d05u);
    EXPECT_EQ(xxHash32("abc", 3, 0), 0x32d153ffu);
    const std::string text = "Nobody inspects the spammish repetition";
    EXPECT_EQ(xxHash32(text.data(), text.size(), 0), 0xe2293b2fu);
}

TEST(RuntimeEngine, DesignResolutionFollowsTheOrientation) {
    cc::GLView* view = cc::GLViewImpl::createWithRect("runtime", cc::Rect(0, 0, 960, 640));
    cc::Director::getInstance()->setOpenGLView(view);
    // The configured size is portrait, 640 x 960. Landscape wants the longer side as the width, so
    // the two are swapped to 960 x 640.
    ConfigJsonReader::getInstance()->setInitViewSize(cc::Size(640, 960));
    applyConfiguredDesignResolution(); // landscape by default
    EXPECT_EQ(view->getDesignResolutionSize(), cc::Size(960, 640));
    // The director lets go of the view first; clearing the pool then drops the reference still
    // held there. The view must not be used after this.
    cc::Director::getInstance()->setOpenGLView(nullptr);
    cc::AutoreleasePool::getInstance()->clear(); // the view's autorelease
    ConfigJsonReader::purge();
}

TEST(RuntimeEngine, ReplaceAllSearchesOnAfterEachReplacement) {
    // In plain characters the input is a\b\\c: each backslash is replaced by itself, so the double
    // one becomes two slashes.
    EXPECT_EQ(replaceAll("a\\b\\\\c", "\\", "/"), "a/b//c");
    // The search goes on behind the inserted text. Started again at the insertion, it would find
    // the new "a" each time and never finish; this way three matches give six letters.
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    // An empty pattern matches at every position, so it has to be turned away and the text
    // returned as it was.
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
}

TEST_F(RuntimeSearchPaths, ASessionAddsTheScriptAndProjectFoldersBehindAndRunsTheEntry) {
    fs::create_directories(root + "/proj/src");
    ProjectSettings settings;
    settings.setProjectDirectory(root + "/proj/");
    settings.setScriptFile(root + "/proj/src/scene.csd");
    settings.setSearchPaths({"/sa/", "/sb/"});
    RuntimeEngine* engine = RuntimeEngine::getInstance();
    // The settings supply the front of the list, the upload folder and the project; startSession()
    // then adds the script's folder and the extra search paths at the back.
    engine->setProjectSettings(settings);
    LogCapture log;
    engine->startSession();

    // Files in the script folder or in /sa/ and /sb/ are thus found only when neither the project
    // nor the engine's own folders have one of that name.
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
    // Created with `new`, so the test owns a reference and gives it back with release() at the
    // end. The bind address has to be configured before, because the label text is read right
    // after construction.
    ConnectWaitLayer* layer = new ConnectWaitLayer();
    EXPECT_EQ(layer->addressText(), "IP: 127.0.0.1");
    EXPECT_EQ(layer->versionText(), std::string("runtimeVersion:2.0 \nengineVersion:") + engineVersionText());
    EXPECT_EQ(layer->statusText(), "waiting for debugger to connect ...");
    // An update without a running transfer must leave the waiting text alone.
    layer->update(0.016f);
    EXPECT_EQ(layer->statusText(), "waiting for debugger to connect ..."); // nothing is being transferred

    const float height = cc::Director::getInstance()->getWinSize().height;
    // Touches carry y measured from the top, while the layout counts from the bottom, so the
    // helper flips it: the button's 400 is passed as height - 400. The caller owns the returned
    // touch and must release it.
    auto touchAt = [height](float x, float y) {
        cc::Touch* touch = new cc::Touch();
        touch->setTouchInfo(0, x, height - y);
        return touch;
    };
    LogCapture log;
    cc::Touch* outside = touchAt(10, 10);
    EXPECT_FALSE(layer->onTouchBegan(outside, nullptr));
    cc::Touch* inside = touchAt(902, 400); // the play button, landscape
    // Returning true claims the touch, and only a claimed touch is followed to its end.
    EXPECT_TRUE(layer->onTouchBegan(inside, nullptr));
    // The same touch object is moved before the end call, since the end looks at where the finger
    // is then and not at where it went down.
    inside->setTouchInfo(0, 10, height - 10); // lifted outside: nothing starts
    layer->onTouchEnded(inside, nullptr);
    EXPECT_FALSE(log.anyContains("LOAD Studio FILE"));

    // Back on the button, a full press and release now starts the entry, named relative to the
    // project folder.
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

namespace {

// The wait screen in a view of 1280 x 800 (landscape): every picture and text at its place,
// the shine's fade, and a touch through the view on the play button.
TEST(ConnectWaitLayer, BuildsTheScreenAndATouchThroughTheViewOnPlayStartsTheEntry) {
    ConfigJsonReader::purge();
    ProjectSettings settings;
    settings.setProjectDirectory("/tmp/runtime_wait_view/");
    settings.setScriptFile("/tmp/runtime_wait_view/scene.csb");
    RuntimeEngine::getInstance()->setProjectSettings(settings);
    ConfigJsonReader::getInstance()->setBindAddress("10.1.2.3");
    cc::Director* director = cc::Director::getInstance();
    cc::GLView* view = cc::GLViewImpl::createWithRect("wait", cc::Rect(0, 0, 1280, 800));
    // The view has to be in place before the scene is built, as the positions below are worked out
    // from its 1280 x 800 size.
    director->setOpenGLView(view);
    showConnectWaitScene();
    // The director switches scenes at a frame, so one frame without elapsed time makes the new
    // scene the running one.
    director->mainLoop(0);
    cc::Scene* scene = director->getRunningScene();
    ASSERT_NE(scene, nullptr);
    ConnectWaitLayer* layer = nullptr;
    // The layer is looked up by type, because a scene may have other children besides it; the
    // first match is taken.
    for (cc::Node* child : scene->getChildren())
        if (!layer) layer = dynamic_cast<ConnectWaitLayer*>(child);
    ASSERT_NE(layer, nullptr);

    struct Place {
        const char* what;
        cc::Node* node;
        int z;
        cc::Vec2 position;
    };
    const float addressY = 800 - 200;
    // The version text ends at the right edge: its x is the view width less the label's width, cut
    // to whole pixels before the subtraction.
    const float versionX = 1280 - std::trunc(layer->versionLabel()->getContentSize().width);
    // The z values put the background (9000) under the texts, the shine (9998) above them and the
    // button (9999) on top of its shine. The status line lies 72 below the address: 600 - 72 =
    // 528.
    for (const Place& p : {Place{"background", layer->background(), 9000, cc::Vec2(640, 400)},
                           Place{"play button", layer->playButton(), 9999, cc::Vec2(902, 400)},
                           Place{"shine", layer->shine(), 9998, cc::Vec2(902, 400)},
                           Place{"address", layer->addressLabel(), 9001, cc::Vec2(72, addressY)},
                           Place{"version", layer->versionLabel(), 9002, cc::Vec2(versionX, 0)},
                           Place{"status", layer->statusLabel(), 9003, cc::Vec2(72, addressY - 72)}}) {
        ASSERT_NE(p.node, nullptr) << p.what;
        EXPECT_EQ(p.node->getParent(), layer) << p.what;
        EXPECT_EQ(p.node->getLocalZOrder(), p.z) << p.what;
        EXPECT_EQ(p.node->getPosition(), p.position) << p.what;
    }
    EXPECT_EQ(layer->addressLabel()->getString(), "IP: 10.1.2.3");
    EXPECT_EQ(layer->statusLabel()->getString(), "waiting for debugger to connect ...");
    EXPECT_EQ(layer->background()->getContentSize(), cc::Size(1280, 800)) << "the built-in picture was decoded";
    EXPECT_GT(layer->playButton()->getContentSize().width, 0);

    // The shine: hidden 0.4 s, up to 200 over 0.8 s, then 255, 200 and 0, hidden 0.4 s, and again
    // from 4 s.
    struct Fade {
        float at;
        int opacity;
    };
    float clock = 0;
    // The times must rise, since the clock runs on from row to row. The last row is 1.2 s into the
    // second round (4 + 1.2 = 5.2) and so expects the same 200 as the second row.
    for (const Fade& f : {Fade{0.2f, 0}, Fade{1.2f, 200}, Fade{2.0f, 255}, Fade{2.8f, 200}, Fade{3.6f, 0},
                          Fade{5.2f, 200}}) {
        // The small tolerance absorbs the rounding of repeated 0.05 steps, which could otherwise
        // add a frame: 0.2 s is meant to take exactly four.
        while (clock < f.at - 1e-4f) {
            director->mainLoop(0.05f);
            clock += 0.05f;
        }
        // On the 0.8 s ramps between 0 and 200 the opacity changes by 12.5 per 0.05 s frame, so 20
        // allows one late frame but not two.
        EXPECT_NEAR(layer->shine()->getOpacity(), f.opacity, 20) << "at " << f.at << " s"; // a frame's lag at most
    }

    // A touch through the view (window pixels, origin top-left): the press shrinks the button,
    // lifting it on the button starts the entry.
    LogCapture log;
    view->injectTouchEvent(cc::GLView::TouchPhase::Began, {cc::TouchPoint{1, 902, 800 - 400}});
    // The press starts an action that needs a frame with elapsed time to show, hence two frames
    // before the scale is read.
    director->mainLoop(0.02f);
    director->mainLoop(0.02f);
    EXPECT_LT(layer->playButton()->getScale(), 1.0f) << "the press animation runs";
    // Twenty frames of 0.02 s are 0.4 s, enough for the button to return to full size while the
    // finger is still down. Holding it must not start the entry.
    for (int i = 0; i < 20; ++i) director->mainLoop(0.02f);
    EXPECT_FLOAT_EQ(layer->playButton()->getScale(), 1.0f);
    EXPECT_FALSE(log.anyContains("LOAD Studio FILE"));
    // Uses touch id 1 again, which links this release to the press above.
    view->injectTouchEvent(cc::GLView::TouchPhase::Ended, {cc::TouchPoint{1, 902, 800 - 400}});
    director->mainLoop(0.02f);
    EXPECT_TRUE(log.anyContains("LOAD Studio FILE (.csb): scene.csb"));

    // A touch beside the button is not the button's.
    view->injectTouchEvent(cc::GLView::TouchPhase::Began, {cc::TouchPoint{2, 100, 100}});
    view->injectTouchEvent(cc::GLView::TouchPhase::Ended, {cc::TouchPoint{2, 100, 100}});
    director->mainLoop(0.02f);
    // end() takes effect in the next frame, so one is run before reopen() makes the shared
    // director usable for later tests. The view is detached last, when nothing draws into it any
    // more.
    director->end();
    director->mainLoop(0);
    director->reopen();
    director->setOpenGLView(nullptr);
    ConfigJsonReader::purge();
}

} // namespace
