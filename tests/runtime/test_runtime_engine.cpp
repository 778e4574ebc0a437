// The runtime's search-path set-up from the project settings, and the file server's upload folder.
#include "engine/FileUtils.h"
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
    EXPECT_TRUE(fs::exists(dir + "/runtime_test_runtime_engine"));
}

} // namespace
