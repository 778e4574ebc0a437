// The scene visit queues drawing with composed transforms; the renderer runs its queue in
// global Z order and keeps each command's owner alive until the queue has run.
#include "engine/legacy/DrawPrimitives.h"
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"
#include "engine/nodes/RenderTexture.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A node that queues one command naming it, with the transform it was drawn with.
class RecordingNode : public cc::Node {
public:
    RecordingNode(std::string name, std::vector<std::string>* log) : _name(std::move(name)), _log(log) {
        _command.setOwner(this);
    }
    void draw(cc::Renderer* renderer, const cc::Mat4& transform) override {
        drawnAt = transform;
        _command.init(getGlobalZOrder());
        _command.func = [this] { _log->push_back(_name); };
        renderer->addCommand(&_command);
    }
    cc::Mat4 drawnAt;

private:
    std::string _name;
    std::vector<std::string>* _log;
    cc::CustomCommand _command;
};

} // namespace

TEST(Renderer, VisitOrderGlobalZAndTransforms) {
    std::vector<std::string> log;
    auto* root = new RecordingNode("root", &log);
    auto* back = new RecordingNode("back", &log);
    auto* front = new RecordingNode("front", &log);
    auto* top = new RecordingNode("top", &log);
    root->setPosition(cc::Vec2(100, 0));
    front->setPosition(cc::Vec2(10, 20));
    top->setGlobalZOrder(5);
    root->addChild(front, 1);
    root->addChild(back, -1);
    root->addChild(top, 0);

    cc::Renderer renderer;
    root->visit(&renderer, cc::Mat4::IDENTITY);
    EXPECT_EQ(renderer.queuedCommands(), 4u);
    renderer.render();
    // Negative local Z before the parent, then the others; a higher global Z last.
    EXPECT_EQ(log, (std::vector<std::string>{"back", "root", "front", "top"}));
    EXPECT_EQ(renderer.queuedCommands(), 0u);
    EXPECT_FLOAT_EQ(front->drawnAt.m[12], 110);
    EXPECT_FLOAT_EQ(front->drawnAt.m[13], 20);

    // An invisible node draws neither itself nor its children.
    log.clear();
    root->setVisible(false);
    root->visit(&renderer, cc::Mat4::IDENTITY);
    renderer.render();
    EXPECT_TRUE(log.empty());
    root->release();
    back->release();
    front->release();
    top->release();
}

TEST(Renderer, QueuedOwnerOutlivesItsLastReference) {
    std::vector<std::string> log;
    auto* node = new RecordingNode("node", &log);
    cc::Renderer renderer;
    node->visit(&renderer, cc::Mat4::IDENTITY);
    EXPECT_EQ(node->getReferenceCount(), 2u);
    node->release(); // the queue holds the last reference
    renderer.render(); // runs the command, then lets the node go (ASan sees any later use)
    EXPECT_EQ(log, (std::vector<std::string>{"node"}));
}

TEST(DrawPrimitives, RecordsRequestsAndState) {
    namespace draw = cc::DrawPrimitives;
    draw::takeRequests();
    draw::setDrawColor4B(44, 0, 255, 255);
    const cc::Vec2 points[] = {{0, 0}, {1, 0}, {0, 1}};
    draw::drawPoly(points, 3, true);
    draw::drawSolidPoly(points, 3, cc::Color4F(1, 0, 0, 1));
    draw::setPointSize(4);
    const auto requests = draw::takeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].shape, "closedPoly");
    EXPECT_EQ(requests[0].points, 3u);
    EXPECT_FLOAT_EQ(requests[0].color.r, 44 / 255.0f);
    EXPECT_EQ(requests[1].color, cc::Color4F(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(draw::getPointSize(), 4);
    EXPECT_TRUE(draw::takeRequests().empty());
}
