// The one walk of the node tree: the order of a protected node's tiers, the camera a visit
// hands down, and children that change the tree while they are visited or drawn.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Node.h"
#include "engine/scene/ProtectedNode.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records its name when drawn and runs what a test gives it there (a script's custom draw).
class Recorder : public cc::Node {
public:
    // Held by its parent only once added: the tree's removal is what ends it.
    static Recorder* make(std::vector<std::string>* drawn, const std::string& name) {
        auto* node = new Recorder();
        node->init();
        node->_drawn = drawn;
        node->setName(name);
        return node;
    }
    void draw(cc::Renderer*, const cc::Mat4&) override {
        _drawn->push_back(getName());
        if (onDraw) onDraw();
    }
    std::function<void()> onDraw;

private:
    std::vector<std::string>* _drawn = nullptr;
};

class RecordingProtectedNode : public cc::ProtectedNode {
public:
    explicit RecordingProtectedNode(std::vector<std::string>* drawn) : _drawn(drawn) {}
    void draw(cc::Renderer*, const cc::Mat4&) override { _drawn->push_back("self"); }

private:
    std::vector<std::string>* _drawn;
};

// Adds a recorder that only its new parent holds.
Recorder* addRecorder(cc::Node* parent, std::vector<std::string>* drawn, const std::string& name, int z = 0) {
    Recorder* node = Recorder::make(drawn, name);
    parent->addChild(node, z);
    node->release();
    return node;
}

} // namespace

TEST(NodeVisit, AProtectedNodeDrawsItsPartsUnderThePlainChildrenOfTheirTier) {
    std::vector<std::string> drawn;
    auto* node = new RecordingProtectedNode(&drawn);
    node->init();
    for (int z : {1, -1, 0}) {
        Recorder* part = Recorder::make(&drawn, "part" + std::to_string(z));
        node->addProtectedChild(part, z);
        part->release();
        addRecorder(node, &drawn, "child" + std::to_string(z), z);
    }
    node->visit(nullptr, cc::Mat4::IDENTITY);
    EXPECT_EQ(drawn, (std::vector<std::string>{"part-1", "child-1", "self", "part0", "part1", "child0", "child1"}));
    node->release();
}

TEST(NodeVisit, TheVisitsCameraDecidesWhoDrawsAndChildrenDecideForThemselves) {
    std::vector<std::string> drawn;
    auto* root = Recorder::make(&drawn, "root");
    Recorder* child = addRecorder(root, &drawn, "child");
    root->setCameraMask(static_cast<unsigned short>(cc::CameraFlag::USER1), false);
    child->setCameraMask(static_cast<unsigned short>(cc::CameraFlag::USER2), false);
    cc::Camera* camera = cc::Camera::create();
    for (cc::CameraFlag flag : {cc::CameraFlag::USER1, cc::CameraFlag::USER2, cc::CameraFlag::DEFAULT}) {
        camera->setCameraFlag(flag);
        drawn.clear();
        root->visit(cc::NodeVisit::by(nullptr, camera), cc::Mat4::IDENTITY);
        std::vector<std::string> expected;
        if (flag == cc::CameraFlag::USER1) expected.push_back("root");
        if (flag == cc::CameraFlag::USER2) expected.push_back("child");
        EXPECT_EQ(drawn, expected) << static_cast<int>(flag);
    }
    // Without a camera every node draws.
    drawn.clear();
    root->visit(cc::NodeVisit::by(nullptr, nullptr), cc::Mat4::IDENTITY);
    EXPECT_EQ(drawn, (std::vector<std::string>{"root", "child"}));
    root->release();
    cc::AutoreleasePool::getInstance()->clear();
}

// A child that, while drawn, takes itself, a sibling or its own parent out of the tree: the
// node it removes may end at once (the tree held the only reference), and the walk goes on
// to every other node once, in order. Each case draws twice: the second frame shows the
// tree as the removal left it.
TEST(NodeVisit, AChildThatChangesTheTreeWhileDrawnEndsNothingTheWalkStillNeeds) {
    struct Case {
        const char* name;
        const char* remover;  // the child that removes, while drawn
        const char* removed;  // what it removes: a child's name, or "parent"
        bool protectedParts;  // the children are a protected node's parts
        std::vector<std::string> first, second;
    };
    const std::vector<Case> cases = {
        {"itself", "b", "b", false, {"a", "b", "c", "d", "after"}, {"a", "c", "d", "after"}},
        {"an earlier sibling", "b", "a", false, {"a", "b", "c", "d", "after"}, {"b", "c", "d", "after"}},
        {"a later sibling", "b", "c", false, {"a", "b", "d", "after"}, {"a", "b", "d", "after"}},
        {"its parent", "b", "parent", false, {"a", "b", "c", "d", "after"}, {"after"}},
        {"itself, a protected part", "b", "b", true, {"a", "b", "c", "d", "after"}, {"a", "c", "d", "after"}},
        {"an earlier part", "c", "a", true, {"a", "b", "c", "d", "after"}, {"b", "c", "d", "after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> drawn;
        // root: [parent: a b c d] after
        auto* root = new cc::Node();
        root->init();
        cc::Node* parent = c.protectedParts ? static_cast<cc::Node*>(new cc::ProtectedNode()) : new cc::Node();
        parent->init();
        root->addChild(parent);
        parent->release();
        addRecorder(root, &drawn, "after", 1);
        std::vector<Recorder*> children;
        for (const char* name : {"a", "b", "c", "d"}) {
            Recorder* child = Recorder::make(&drawn, name);
            if (c.protectedParts)
                static_cast<cc::ProtectedNode*>(parent)->addProtectedChild(child);
            else
                parent->addChild(child);
            child->release();
            children.push_back(child);
        }
        Recorder* remover = nullptr;
        cc::Node* removed = std::string(c.removed) == "parent" ? parent : nullptr;
        for (Recorder* child : children) {
            if (child->getName() == c.remover) remover = child;
            if (child->getName() == c.removed) removed = child;
        }
        ASSERT_TRUE(remover && removed);
        bool done = false;
        remover->onDraw = [&done, removed] {
            if (done) return;
            done = true;
            removed->removeFromParent();  // may end the drawer itself: nothing is read after
        };
        root->visit(nullptr, cc::Mat4::IDENTITY);
        EXPECT_EQ(drawn, c.first);
        drawn.clear();
        root->visit(nullptr, cc::Mat4::IDENTITY);
        EXPECT_EQ(drawn, c.second);
        root->release();
    }
}

TEST(NodeVisit, ChildrenAddedOrReorderedWhileDrawnWaitForTheNextVisit) {
    std::vector<std::string> drawn;
    auto* root = new cc::Node();
    root->init();
    Recorder* a = addRecorder(root, &drawn, "a");
    addRecorder(root, &drawn, "b");
    Recorder* c = addRecorder(root, &drawn, "c");
    bool done = false;
    a->onDraw = [&] {
        if (done) return;
        done = true;
        c->setLocalZOrder(-1);  // moves before a
        for (int i = 0; i < 64; ++i) addRecorder(root, &drawn, "new" + std::to_string(i), -2);
    };
    root->visit(nullptr, cc::Mat4::IDENTITY);
    EXPECT_EQ(drawn, (std::vector<std::string>{"a", "b", "c"}));
    drawn.clear();
    root->visit(nullptr, cc::Mat4::IDENTITY);
    ASSERT_EQ(drawn.size(), 67u);
    EXPECT_EQ(drawn[63], "new63");
    EXPECT_EQ(std::vector<std::string>(drawn.end() - 3, drawn.end()), (std::vector<std::string>{"c", "a", "b"}));
    root->release();
}

// The transform a draw is handed is the parent's times the node's own, to the bit, whether the
// node was just moved (its product made from its scales and translation only) or not; under
// parents that are plain, turned in the plane, turned out of it, or carry negative zeros.
TEST(NodeVisit, ADrawGetsTheWholeProductOfItsTransformsToTheBit) {
    struct Drawn : cc::Node {
        void draw(cc::Renderer*, const cc::Mat4& transform) override { seen = transform; }
        cc::Mat4 seen;
    };
    auto parent = [](std::initializer_list<float> values) {
        cc::Mat4 m;
        std::copy(values.begin(), values.end(), m.m);
        return m;
    };
    const cc::Mat4 parents[] = {
        cc::Mat4::IDENTITY,
        parent({0.8f, 0.6f, 0, 0, -1.2f, 1.6f, 0, 0, 0, 0, 1, 0, 310.25f, -17.5f, 0, 1}),
        parent({1, 0, 0, 0, 0, 0.5f, 0.8660254f, 0, 0, -0.8660254f, 0.5f, 0, 4, 5, -300, 1}),
        parent({-0.0f, 1, 0, 0, -1, -0.0f, 0, 0, 0, 0, 2, 0, -0.0f, 3, 0, 1}),
        parent({0.1f, 0.2f, 0.3f, 0.001f, 0.4f, 0.5f, 0.6f, 0.002f, 0.7f, 0.8f, 0.9f, 0, 1, 2, 3, 1}),
    };
    struct Place {
        float x, y, z, scaleX, scaleY, anchorX, anchorY;
    };
    const Place places[] = {{0, 0, 0, 1, 1, 0, 0},          {13.5f, -7.25f, 0, 1, 1, 0.5f, 0.5f},
                            {-0.0f, 0, 2.5f, -2, 0.5f, 0, 1}, {1e6f, 3e-3f, -1, 3, -0.0f, 0.25f, 0.75f}};
    for (const cc::Mat4& above : parents)
        for (const Place& place : places) {
            auto* node = new Drawn();
            node->init();
            node->setContentSize(cc::Size(40, 30));
            node->setAnchorPoint(cc::Vec2(place.anchorX, place.anchorY));
            node->setScaleX(place.scaleX);
            node->setScaleY(place.scaleY);
            node->setPosition3D(cc::Vec3(place.x, place.y, place.z));
            for (int frame = 0; frame < 2; ++frame) {  // moved, then as it was
                node->visit(nullptr, above);
                const cc::Mat4 expected = above * node->getNodeToParentTransform();
                EXPECT_EQ(std::memcmp(node->seen.m, expected.m, sizeof expected.m), 0)
                    << "place (" << place.x << ", " << place.y << ") frame " << frame;
            }
            node->release();
        }
}
