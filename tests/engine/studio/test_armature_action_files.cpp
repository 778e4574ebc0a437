// Armature files and action lists in the family's binary form: the same records as from
// their JSON text.
#include "engine/files/DataDocument.h"
#include "engine/files/FileUtils.h"
#include "engine/studio/Studio.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>

using namespace cc;
using namespace cc::studio;

namespace {

// The arm hangs on the body, so its resting place is 3 + 5 = 8. The key at index 4 leads to a
// frame with an event, while the one at 0 leaves its values out.
const char* kRobot = R"({"format": "armature", "version": 1,
  "armatures": [{"name": "robot", "bones": [{"name": "body", "x": 3}, {"name": "arm", "parent": "body", "x": 5}]}],
  "animations": [{"name": "robot", "movements": [{"name": "wave", "duration": 4,
    "bones": [{"name": "arm", "frames": [{"index": 0}, {"index": 4, "x": 8, "event": "top"}]}]}]}]})";

// The last index of 2 at 0.5 s per unit makes an action of 1 s.
const char* kActions = R"({"format": "actions", "version": 1,
  "actions": [{"name": "slide", "unitTime": 0.5, "nodes": [{"widget": "w", "frames": [
    {"kind": "move", "index": 0, "x": 0}, {"kind": "move", "index": 2, "x": 10}]}]}]})";

// Writes the JSON text and its binary form beside it; gives the binary file's name.
std::string writeBoth(const testsupport::TempDir& tmp, const std::string& name, const char* text,
                      const char* format) {
    tmp.write(name + ".json", text);
    // FileUtils remembers what it has looked up, so a name asked for before its file was written
    // could still be answered from memory. The same holds for the binary file below.
    FileUtils::getInstance()->purgeCachedEntries();
    doc::Document json;
    EXPECT_TRUE(json.load(name + ".json", format, 1));
    // The binary form is made from the document just parsed, so both files carry the same records.
    tmp.write(name + ".bin", doc::toBinary(json.root()));
    FileUtils::getInstance()->purgeCachedEntries();
    return name + ".bin";
}

class DataFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FileUtils is shared by the whole process. The paths are saved here and put back in
        // TearDown, or later tests would search a folder that is gone.
        _searchPaths = FileUtils::getInstance()->getSearchPaths();
        FileUtils::getInstance()->addSearchPath(tmp.path() + "/", true);
    }
    void TearDown() override { FileUtils::getInstance()->setSearchPaths(_searchPaths); }
    testsupport::TempDir tmp;
    std::vector<std::string> _searchPaths;
};

} // namespace

TEST_F(DataFilesTest, AnArmatureFileInItsBinaryFormGivesTheSameRecords) {
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    // The list is built before the first round, so writeBoth has already written both files by
    // then.
    for (const std::string& file : {std::string("robot.json"), writeBoth(tmp, "robot", kRobot, "armature")}) {
        SCOPED_TRACE(file);
        if (file == "robot.json") tmp.write(file, kRobot);
        manager->addArmatureFileInfo(file);
        ArmatureData* data = manager->getArmatureData("robot");
        ASSERT_NE(data, nullptr);
        ASSERT_NE(data->getBoneData("arm"), nullptr);
        EXPECT_EQ(data->getBoneData("arm")->parentName, "body");
        MovementData* wave = manager->getAnimationData("robot")->getMovement("wave");
        ASSERT_NE(wave, nullptr);
        // The argument is the place in the list of frames and not the frame's index: place 1 holds
        // the frame with index 4.
        FrameData* top = wave->getMovementBoneData("arm")->getFrameData(1);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->frameID, 4);
        EXPECT_EQ(top->strEvent, "top");
        Armature* armature = Armature::create("robot");
        ASSERT_NE(armature, nullptr);
        // No movement has been played, so this is the resting place worked out through the parent.
        EXPECT_FLOAT_EQ(armature->getBone("arm")->getWorldInfo()->x, 8);
        // Without this the second round would find the records of the JSON file and prove nothing
        // about the binary one.
        manager->removeArmatureFileInfo(file);
        EXPECT_EQ(manager->getArmatureData("robot"), nullptr);
    }
}

TEST_F(DataFilesTest, AnActionListInItsBinaryFormGivesTheSameActions) {
    ActionManagerEx* manager = ActionManagerEx::getInstance();
    Node* root = Node::create();
    Node* widget = Node::create();
    // The action list names its target as "w", and the name is looked up below root.
    widget->setName("w");
    root->addChild(widget);
    for (const std::string& file : {std::string("list.json"), writeBoth(tmp, "list", kActions, "actions")}) {
        SCOPED_TRACE(file);
        if (file == "list.json") tmp.write(file, kActions);
        ASSERT_TRUE(manager->initWithFile(file, root));
        // Actions are kept under the name of their file, so both lists can stay loaded side by
        // side until the end of the test.
        ActionObject* slide = manager->getActionByName(file.c_str(), "slide");
        ASSERT_NE(slide, nullptr);
        EXPECT_FLOAT_EQ(slide->getTotalTime(), 1);
        // Half of the one-second action, so the widget is halfway between 0 and 10.
        slide->updateToFrameByTime(0.5f);
        EXPECT_FLOAT_EQ(widget->getPositionX(), 5);
    }
    manager->releaseActions();
}
