// Builder documents in their binary form: a document converted to the family's binary form
// and named as a builder binary file reads into the same tree as its JSON text.
#include "engine/base/Scheduler.h"
#include "engine/builder/Builder.h"
#include "engine/scene/Action.h"
#include "engine/files/DataDocument.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/Director.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>

using namespace cc;
using namespace cc::ccb;

namespace {

const char* kMenu = R"({
  "format": "builder", "version": 1, "controller": "Menu",
  "sequences": [{"id": 2, "name": "show", "duration": 1,
                 "callbacks": [{"time": 0.5, "target": "document", "name": "onShown"}]}],
  "autoPlay": 2,
  "root": {"type": "Node", "name": "menu", "size": {"width": 50, "height": 25, "percent": true},
    "children": [{"type": "LayerColor", "name": "panel", "color": {"r": 1, "g": 2, "b": 3}, "opacity": 40,
                  "outlet": {"target": "owner", "name": "panel"},
                  "animations": [{"sequence": 2, "property": "position",
                                  "keys": [{"time": 0, "value": [0, 0]}, {"time": 1, "value": [100, 10]}]}]}]}
})";

// The tree and records the document gives, read from `file`.
void expectMenu(const std::string& file) {
    SCOPED_TRACE(file);
    auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
    Node* root = reader->readNodeGraphFromFile(file.c_str(), nullptr, Size(200, 100));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), "menu");
    EXPECT_EQ(root->getContentSize(), Size(100, 25));
    Node* panel = root->getChildByName("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getOpacity(), 40);
    ASSERT_EQ(reader->getOwnerOutletNames().size(), 1u);
    EXPECT_EQ(reader->getOwnerOutletNames()[0].asString(), "panel");
    CCBAnimationManager* manager = reader->getAnimationManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getDocumentControllerName(), "Menu");
    ASSERT_NE(manager->getRunningSequenceName(), nullptr);
    EXPECT_STREQ(manager->getRunningSequenceName(), "show");
    ASSERT_EQ(manager->getKeyframeCallbacks().size(), 1u);
    EXPECT_EQ(manager->getKeyframeCallbacks()[0].asString(), "1:onShown");
    int shown = 0;
    manager->setCallFunc(CallFunc::create([&shown] { ++shown; }), "1:onShown");
    for (int i = 0; i < 30; ++i) Director::getInstance()->getScheduler()->update(1.0f / 60);
    EXPECT_NEAR(panel->getPositionX(), 50, 0.5);
    EXPECT_EQ(shown, 1);
    manager->init();
    reader->release();
}

} // namespace

TEST(BuilderFiles, TheBinaryFormReadsIntoTheSameTreeAsTheJsonText) {
    testsupport::TempDir tmp;
    const std::vector<std::string> searchPaths = FileUtils::getInstance()->getSearchPaths();
    FileUtils::getInstance()->addSearchPath(tmp.path() + "/", true);
    tmp.write("menu.json", kMenu);
    expectMenu("menu.json");

    doc::Document json;
    ASSERT_TRUE(json.load("menu.json", "builder", 1));
    tmp.write("menu.ccbi", doc::toBinary(json.root()));
    FileUtils::getInstance()->purgeCachedEntries();
    const std::string bytes = testsupport::TempDir::read(tmp / "menu.ccbi");
    EXPECT_TRUE(doc::isBinary(bytes.data(), bytes.size()));
    expectMenu("menu.ccbi");
    FileUtils::getInstance()->setSearchPaths(searchPaths);
}

TEST(BuilderFiles, AManagerOutlivingItsTreeLetsTheRootGo) {
    testsupport::TempDir tmp;
    const std::vector<std::string> searchPaths = FileUtils::getInstance()->getSearchPaths();
    FileUtils::getInstance()->addSearchPath(tmp.path() + "/", true);
    tmp.write("spin.json", R"({"format": "builder", "version": 1,
      "sequences": [{"id": 0, "name": "spin", "duration": 1}], "autoPlay": 0,
      "root": {"type": "Node", "animations": [{"sequence": 0, "property": "rotation",
               "keys": [{"time": 0, "value": 0}, {"time": 1, "value": 90}]}]}})");
    auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
    Node* root = reader->readNodeGraphFromFile("spin.json", nullptr, Size(10, 10));
    ASSERT_NE(root, nullptr);
    CCBAnimationManager* manager = reader->getAnimationManager();
    ASSERT_NE(manager->getRunningSequenceName(), nullptr);
    // Something else keeps the manager; the reader, and with it the tree, goes.
    manager->retain();
    reader->release();
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(manager->getRootNode(), nullptr);
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
    for (int i = 0; i < 5; ++i) Director::getInstance()->getScheduler()->update(0.25f);
    manager->runAnimationsForSequenceNamed("spin");
    for (int i = 0; i < 5; ++i) Director::getInstance()->getScheduler()->update(0.25f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "spin");
    manager->release();
    FileUtils::getInstance()->setSearchPaths(searchPaths);
}
