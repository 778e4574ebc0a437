// The studio runtime shows a node file: sized to the view, laid out, and centred when its root is
// a plain node or a skeleton.
#include "engine/base/Ref.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "runtime/RuntimeProtocol.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <string>

using namespace cc;

namespace {

constexpr float kFrame = 1.0f / 60;

// Each case writes a small node file into the temporary root, starts a new runtime on it, runs one
// frame and then inspects the running scene. SCOPED_TRACE puts the file name into a failure, since
// the cases share the same checks.
TEST(StudioRuntime, LaysTheTreeOutAndCentresPlainNodesAndSkeletons) {
    testsupport::TempDir tmp;
    FileUtils::getInstance()->setDefaultResourceRootPath(tmp.path());
    FileUtils::getInstance()->setSearchPaths({});
    const Size visible = Director::getInstance()->getVisibleSize();
    struct Case {
        const char* file;
        const char* rootType;
        // The root type alone does not decide this: project.csd and scene.csb both have a cc.Node
        // root, yet only the first is expected in the centre.
        bool centred;
    } cases[] = {{"project.csd", "cc.Node", true},
                 {"skeleton.csd", "ccs.SkeletonNode", true},
                 {"layout.csd", "ccui.Layout", false},
                 {"scene.csb", "cc.Node", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The position [3, 4] is a marker: a root that is not centred must still have it
        // afterwards, while a centred one must have lost it.
        tmp.write(c.file, std::string(R"({"format": "studio-nodes", "version": 1, "root": {"type": ")") + c.rootType +
                              R"(", "position": [3, 4],
            "children": [{"type": "cc.Node", "name": "fill", "percentSize": [100, 50]}]}})");
        RuntimeCCSImpl runtime;
        runtime.startScript(c.file);
        Director::getInstance()->mainLoop(kFrame);
        Scene* scene = Director::getInstance()->getRunningScene();
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->getChildrenCount(), 1u);
        Node* root = scene->getChildren().at(0);
        EXPECT_EQ(root->getContentSize(), visible);
        // The child asks for 100% by 50% of its parent, so it gets the full visible width and half
        // the height only if layout ran after the root was resized.
        EXPECT_EQ(root->getChildByName("fill")->getContentSize(), Size(visible.width, visible.height / 2));
        EXPECT_EQ(root->getPosition(), c.centred ? Vec2(visible.width / 2, visible.height / 2) : Vec2(3, 4));
    }
    // Drops the instance whose root path points into this test's temporary directory, so that
    // later users of FileUtils do not inherit it.
    FileUtils::destroyInstance();
}

} // namespace
