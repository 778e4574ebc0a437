// What scripts draw at once from inside a custom command (as a GL node's draw handler does):
// a draw node's fills, lines or points, and a texture at a point or stretched over a rect,
// each placed by the transform in force. The node whose command runs the drawing is in the
// scene; the draw node itself is not, so every pixel comes from the call under test.
#include "offscreen_frame.h"
#include "engine/legacy/DrawPrimitives.h"
#include "engine/nodes/DrawNode.h"
#include "engine/render/Renderer.h"

#include <functional>

using cc::Color4B;
using cc::Color4F;
using cc::Vec2;

namespace {

// Queues one custom command that runs `drawing` with the node's transform, the model-view
// stack holding that transform meanwhile (as a GL node does for its handler).
class CommandNode : public cc::Node {
public:
    std::function<void(const cc::Mat4&)> drawing;
    CommandNode() { _command.setOwner(this); }
    void draw(cc::Renderer* renderer, const cc::Mat4& transform) override {
        _command.init(getGlobalZOrder());
        _command.func = [this, transform] {
            cc::Director* director = cc::Director::getInstance();
            director->pushMatrix(cc::MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
            director->loadMatrix(cc::MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
            if (drawing) drawing(transform);
            director->popMatrix(cc::MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        };
        renderer->addCommand(&_command);
    }

private:
    cc::CustomCommand _command;
};

class ImmediateDrawPixels : public OffscreenFrame {
protected:
    // A node at `position` in the scene whose command runs `drawing`.
    void addCommandNode(const Vec2& position, std::function<void(const cc::Mat4&)> drawing) {
        auto* node = new CommandNode();
        node->drawing = std::move(drawing);
        node->setPosition(position);
        scene->addChild(node);
        node->release();
    }
};

TEST_F(ImmediateDrawPixels, DrawNodeDrawsTheAskedPartOfItsDrawingsWithTheGivenTransform) {
    // In the draw node's space: a red filled square (10..30, 10..30), a green line 4 wide
    // along y = 60 from x 10 to 70, a blue point 8 wide at (100, 20). The command node sits
    // at (40, 30), so each lands moved by that much.
    enum Part { FILLS, LINES, POINTS };
    struct Case {
        Part part;
        bool red, green, blue;
    };
    const Case cases[] = {{FILLS, true, false, false}, {LINES, false, true, false}, {POINTS, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.part));
        SetUp();
        cc::DrawNode* shapes = cc::DrawNode::create(4);
        shapes->drawSolidRect(Vec2(10, 10), Vec2(30, 30), Color4F(1, 0, 0, 1));
        shapes->drawLine(Vec2(10, 60), Vec2(70, 60), Color4F(0, 1, 0, 1));
        shapes->drawPoint(Vec2(100, 20), 8, Color4F(0, 0, 1, 1));
        shapes->retain();
        addCommandNode(Vec2(40, 30), [shapes, part = c.part](const cc::Mat4& transform) {
            if (part == FILLS) shapes->onDraw(transform);
            if (part == LINES) shapes->onDrawGLLine(transform);
            if (part == POINTS) shapes->onDrawGLPoint(transform);
        });
        const Frame frame = capture();
        shapes->release();
        int box[4] = {0, 0, 0, 0};
        EXPECT_EQ(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box), c.red);
        if (c.red) {
            EXPECT_EQ(box[0], 50);
            EXPECT_EQ(box[1], 40);
            EXPECT_EQ(box[2], 69);
            EXPECT_EQ(box[3], 59);
            EXPECT_PIXEL(frame, 60, 50, 255, 0, 0);
        }
        EXPECT_EQ(frame.inkedBox([](const Pixel& p) { return p.g > 128; }, box), c.green);
        if (c.green) {
            EXPECT_EQ(box[0], 50);
            EXPECT_EQ(box[2], 109);
            EXPECT_EQ(box[1], 88);
            EXPECT_EQ(box[3], 91);
        }
        EXPECT_EQ(frame.inkedBox([](const Pixel& p) { return p.b > 128; }, box), c.blue);
        if (c.blue) {
            EXPECT_EQ(box[0], 136);
            EXPECT_EQ(box[1], 46);
            EXPECT_EQ(box[2], 143);
            EXPECT_EQ(box[3], 53);
        }
    }
}

TEST_F(ImmediateDrawPixels, DrawNodeTintsByItsOpacityAndBlendsOverWhatIsThere) {
    // A white background, then half the node's opacity: white over white stays white, and
    // a red fill at opacity 128 gives (255, 127, 127) with premultiplied blending.
    auto* background = cc::DrawNode::create();
    background->drawSolidRect(Vec2(0, 0), Vec2(240, 160), Color4F(1, 1, 1, 1));
    scene->addChild(background);
    cc::DrawNode* shapes = cc::DrawNode::create();
    shapes->drawSolidRect(Vec2(0, 0), Vec2(20, 20), Color4F(1, 0, 0, 1));
    shapes->setOpacity(128);
    shapes->retain();
    addCommandNode(Vec2(100, 100), [shapes](const cc::Mat4& transform) { shapes->onDraw(transform); });
    const Frame frame = capture();
    shapes->release();
    EXPECT_PIXEL(frame, 110, 110, 255, 127, 127);
    EXPECT_PIXEL(frame, 90, 90, 255, 255, 255);
}

TEST_F(ImmediateDrawPixels, TextureDrawsAtAPointAndStretchedOverARectUnderTheModelView) {
    // A 8 x 6 texture: the top three rows red, the bottom three green (rows from the top).
    std::vector<unsigned char> pixels(8 * 6 * 4);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            unsigned char* p = &pixels[static_cast<size_t>(y * 8 + x) * 4];
            p[0] = y < 3 ? 255 : 0, p[1] = y < 3 ? 0 : 255, p[2] = 0, p[3] = 255;
        }
    auto* texture = cc::Texture2D::create();
    ASSERT_TRUE(texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                      cc::Texture2D::PixelFormat::RGBA8888, 8, 6, cc::Size(8, 6)));
    texture->setAliasTexParameters();
    texture->retain();
    // The command node at (20, 10): the point (100, 50) lands at (120, 60); the rect
    // (10, 80, 40, 30) covers x 30..69, y 90..119.
    addCommandNode(Vec2(20, 10), [texture](const cc::Mat4&) {
        texture->drawAtPoint(Vec2(100, 50));
        texture->drawInRect(cc::Rect(10, 80, 40, 30));
    });
    const Frame frame = capture();
    texture->release();
    int box[4] = {0, 0, 0, 0};
    // At the point: red above green, 8 x 6 in all.
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return (p.r > 128 || p.g > 128) && p.b < 64; }, box));
    EXPECT_EQ(box[0], 30);
    EXPECT_EQ(box[1], 60);
    EXPECT_EQ(box[2], 127);
    EXPECT_EQ(box[3], 119);
    EXPECT_PIXEL(frame, 121, 61, 0, 255, 0);
    EXPECT_PIXEL(frame, 126, 65, 255, 0, 0);
    EXPECT_PIXEL(frame, 128, 63, 0, 0, 0);
    // Over the rect: the top half red, the bottom half green.
    EXPECT_PIXEL(frame, 31, 91, 0, 255, 0);
    EXPECT_PIXEL(frame, 68, 103, 0, 255, 0);
    EXPECT_PIXEL(frame, 31, 106, 255, 0, 0);
    EXPECT_PIXEL(frame, 68, 118, 255, 0, 0);
    EXPECT_PIXEL(frame, 70, 100, 0, 0, 0);
    EXPECT_PIXEL(frame, 50, 120, 0, 0, 0);
}

TEST_F(ImmediateDrawPixels, DrawPrimitivesDrawsCurvesWithAtMostTheDrawNodesSegments) {
    // Every count a script may give (up to 2^32 - 1) is drawn with at most 4096 segments: a
    // solid circle of radius 20 at (60, 60) in the draw colour, and the curves beside it.
    namespace draw = cc::DrawPrimitives;
    draw::takeRequests();
    const unsigned int asked = 4294967295u;
    addCommandNode(Vec2(0, 0), [asked](const cc::Mat4&) {
        draw::setDrawColor4B(255, 0, 0, 255);
        draw::drawSolidCircle(Vec2(60, 60), 20, 0, asked, 1, 1);
        draw::drawCircle(Vec2(150, 60), 20, 0, asked, true, 1, 1);
        draw::drawQuadBezier(Vec2(10, 120), Vec2(40, 150), Vec2(70, 120), asked);
        draw::drawCubicBezier(Vec2(80, 120), Vec2(90, 150), Vec2(110, 150), Vec2(120, 120), asked);
        draw::drawCatmullRom({Vec2(130, 120), Vec2(150, 140), Vec2(170, 120)}, asked);
        draw::drawCardinalSpline({Vec2(180, 120), Vec2(200, 140), Vec2(220, 120)}, 0.2f, asked);
        draw::drawSolidCircle(Vec2(200, 20), 10, 0, 300000000u, 1, 1);
    });
    const Frame frame = capture();
    const auto requests = draw::takeRequests();
    ASSERT_EQ(requests.size(), 7u);
    for (const auto& request : requests) {
        if (request.shape != "catmullRom" && request.shape != "cardinalSpline") {
            EXPECT_EQ(request.points, cc::kMaxCurveSegments) << request.shape;
        }
    }
    EXPECT_PIXEL(frame, 60, 60, 255, 0, 0);
    EXPECT_PIXEL(frame, 60, 78, 255, 0, 0);
    EXPECT_PIXEL(frame, 60, 83, 0, 0, 0);
    EXPECT_PIXEL(frame, 200, 20, 255, 0, 0);
}

} // namespace
