// Cameras drawn on the offscreen context: viewports, camera masks, background brushes,
// frame-buffer targets and depth testing, with the pixels worked out from the geometry.
#include "offscreen_frame.h"
#include "engine/nodes/Layer.h"
#include "engine/render/FrameBuffer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Lights.h"
#include "engine/render/TextureCube.h"
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using cc::Camera;
using cc::CameraFlag;
using cc::Color4B;
using cc::Color4F;
using cc::Vec3;

namespace {

constexpr unsigned short kUser1 = static_cast<unsigned short>(CameraFlag::USER1);
constexpr unsigned short kUser2 = static_cast<unsigned short>(CameraFlag::USER2);

cc::BlendFunc opaque() {
    cc::BlendFunc blend;
    blend.src = 1;  // GL_ONE
    blend.dst = 0;  // GL_ZERO
    return blend;
}

// A square of one colour drawn as a 3D quad: depth-tested and depth-writing.
class DepthSquare : public cc::Node {
public:
    static DepthSquare* create(float side, const Color4B& color) {
        auto* node = new DepthSquare();
        node->init();
        node->setContentSize(cc::Size(side, side));
        const float corners[4][2] = {{0, 0}, {0, side}, {side, 0}, {side, side}};  // bl, tl, br, tr
        cc::V3F_C4B_T2F* v[4] = {&node->_quad.bl, &node->_quad.tl, &node->_quad.br, &node->_quad.tr};
        for (int i = 0; i < 4; ++i) {
            v[i]->vertices = Vec3(corners[i][0], corners[i][1], 0);
            v[i]->colors = color;
        }
        node->_command.setOwner(node);
        node->autorelease();
        return node;
    }
    void draw(cc::Renderer* renderer, const cc::Mat4& transform) override {
        _command.init(getGlobalZOrder(), nullptr, nullptr, opaque(), &_quad, 1, transform);
        cc::DepthState depth;
        depth.test = depth.write = true;
        _command.setDepthState(depth);
        _command.set3D(true);
        renderer->addCommand(&_command);
    }

private:
    cc::V3F_C4B_T2F_Quad _quad;
    cc::QuadCommand _command;
};

// An orthographic camera that maps the window's points one to one (before its viewport).
Camera* windowCamera(CameraFlag flag, float width, float height) {
    Camera* camera = Camera::createOrthographic(width, height, -1024, 1024);
    camera->setCameraFlag(flag);
    return camera;
}

cc::experimental::Viewport viewport(float left, float bottom, float width, float height) {
    cc::experimental::Viewport v;
    v._left = left, v._bottom = bottom, v._width = width, v._height = height;
    return v;
}

// The box of the pixels matching `ink` is exactly (x0, y0)..(x1, y1).
template <class Ink>
void expectBox(const Frame& frame, Ink ink, int x0, int y0, int x1, int y1) {
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(ink, box));
    EXPECT_EQ(box[0], x0);
    EXPECT_EQ(box[1], y0);
    EXPECT_EQ(box[2], x1);
    EXPECT_EQ(box[3], y1);
}

class CameraPixels : public OffscreenFrame {
protected:
    // A red 40 x 40 square at (40, 40)..(80, 80) that only cameras of USER1 draw.
    cc::LayerColor* userSquare() {
        auto* square = cc::LayerColor::create(Color4B(255, 0, 0, 255), 40, 40);
        square->setPosition(40, 40);
        square->setCameraMask(kUser1);
        scene->addChild(square);
        return square;
    }
};

// Each camera squeezes the 240 x 160 window into its 120 x 160 half: the square lands at
// x 20..39 in the left half and at x 140..159 in the right one, y unchanged (40..79). A
// right camera of another flag than the square's mask leaves it out.
TEST_F(CameraPixels, TwoCamerasDrawTheSameNodeInTheirViewports) {
    userSquare();
    struct Case {
        CameraFlag right;
        bool rightDraws;
    } cases[] = {{CameraFlag::USER1, true}, {CameraFlag::USER2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rightDraws ? "both cameras draw" : "the right camera's flag is not in the mask");
        Camera* left = windowCamera(CameraFlag::USER1, kWidth, kHeight);
        left->setViewport(viewport(0, 0, 120, 160));
        Camera* right = windowCamera(c.right, kWidth, kHeight);
        right->setViewport(viewport(120, 0, 120, 160));
        scene->addChild(left);
        scene->addChild(right);
        const Frame frame = capture();
        expectBox(frame, [](const Pixel& p) { return p.r > 128; }, 20, 40, c.rightDraws ? 159 : 39, 79);
        EXPECT_PIXEL(frame, 30, 60, 255, 0, 0);
        // Where the default camera would have drawn it: the mask leaves it out.
        EXPECT_PIXEL(frame, 60, 60, 0, 0, 0);
        EXPECT_PIXEL(frame, 130, 60, 0, 0, 0);
        const int red = c.rightDraws ? 255 : 0;
        EXPECT_PIXEL(frame, 150, 60, red, 0, 0);
        EXPECT_EQ(director->getRenderer()->getDrawingCamera(), nullptr);
        left->removeFromParent();
        right->removeFromParent();
    }
}

// A colour brush fills exactly its camera's viewport (60, 40, 80 x 50) over what the
// default camera drew before it (green everywhere).
TEST_F(CameraPixels, ColourBrushFillsItsViewport) {
    scene->addChild(cc::LayerColor::create(Color4B(0, 255, 0, 255)));
    Camera* camera = windowCamera(CameraFlag::USER3, kWidth, kHeight);
    camera->setViewport(viewport(60, 40, 80, 50));
    camera->setBackgroundBrush(cc::CameraBackgroundBrush::createColorBrush(Color4F(0, 0, 1, 1), 1));
    scene->addChild(camera);
    const Frame frame = capture();
    expectBox(frame, [](const Pixel& p) { return p.b > 128; }, 60, 40, 139, 89);
    EXPECT_PIXEL(frame, 100, 65, 0, 0, 255);
    EXPECT_PIXEL(frame, 59, 65, 0, 255, 0);
    EXPECT_PIXEL(frame, 100, 90, 0, 255, 0);
    EXPECT_GE(camera->getBackgroundBrush()->getDrawCount(), 1u);
}

// A camera with a 64 x 32 frame buffer draws into it, not into the window: its brush
// (blue) fills the buffer and its red 16 x 16 square lands at (8, 8)..(23, 23).
TEST_F(CameraPixels, FrameBufferReceivesItsCamerasDrawing) {
    auto* fb = cc::experimental::FrameBuffer::create(64, 32);
    ASSERT_NE(fb, nullptr);
    auto* square = cc::LayerColor::create(Color4B(255, 0, 0, 255), 16, 16);
    square->setPosition(8, 8);
    square->setCameraMask(kUser1);
    scene->addChild(square);
    Camera* camera = windowCamera(CameraFlag::USER1, 64, 32);
    camera->setFrameBufferObject(fb);
    camera->setBackgroundBrush(cc::CameraBackgroundBrush::createColorBrush(Color4F(0, 0, 1, 1), 1));
    scene->addChild(camera);
    const Frame frame = capture();
    const std::vector<uint8_t> pixels = fb->readPixels();
    ASSERT_EQ(pixels.size(), 64u * 32u * 4u);
    auto at = [&pixels](int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 64 + x) * 4];
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    struct Spot {
        int x, y, r, g, b;
    } spots[] = {{8, 8, 255, 0, 0}, {23, 23, 255, 0, 0}, {16, 16, 255, 0, 0}, {24, 16, 0, 0, 255},
                 {16, 24, 0, 0, 255}, {7, 8, 0, 0, 255}, {63, 31, 0, 0, 255}, {40, 4, 0, 0, 255}};
    for (const Spot& s : spots)
        EXPECT_TRUE(near(at(s.x, s.y), s.r, s.g, s.b)) << "buffer at (" << s.x << ", " << s.y << "): " << at(s.x, s.y);
    // The window shows neither the brush nor the square.
    EXPECT_PIXEL(frame, 16, 16, 0, 0, 0);
    EXPECT_PIXEL(frame, 40, 4, 0, 0, 0);
    // The buffer's colour target is a texture others can show.
    ASSERT_NE(fb->getRenderTarget(), nullptr);
    EXPECT_NE(fb->getRenderTarget()->getTexture()->getName(), 0u);
}

TEST_F(CameraPixels, FrameBufferRefusesBadSizesAndMismatchedTargets) {
    EXPECT_EQ(cc::experimental::FrameBuffer::create(0, 16), nullptr);
    EXPECT_EQ(cc::experimental::FrameBuffer::create(16, cc::experimental::FrameBuffer::kMaxSide + 1), nullptr);
    auto* fb = cc::experimental::FrameBuffer::create(16, 16);
    ASSERT_NE(fb, nullptr);
    auto* other = cc::experimental::RenderTarget::create(8, 16);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(fb->attachRenderTarget(other));
    EXPECT_NE(fb->getRenderTarget(), other);
    EXPECT_TRUE(fb->isUsable());
}

// Two overlapping depth-tested squares seen by the director's perspective (eye at z =
// zEye = 80 / tan 30 = 138.6 above the window's centre (120, 80)): the red one at z = 20
// is scaled by zEye / (zEye - 20) = 1.169 about the centre, covering x 49.9..120,
// y 33.2..103.4; the green one at z = -20 by 0.874, covering x 93.8..146.2, y 62.5..115.
// Where they overlap the nearer red one shows, whichever is drawn last.
TEST_F(CameraPixels, DepthTestShowsTheNearerOfTwoQuadsInEitherOrder) {
    for (bool redFirst : {true, false}) {
        SCOPED_TRACE(redFirst ? "red queued first" : "green queued first");
        auto* red = DepthSquare::create(60, Color4B(255, 0, 0, 255));
        red->setPosition3D(Vec3(60, 40, 20));
        auto* green = DepthSquare::create(60, Color4B(0, 255, 0, 255));
        green->setPosition3D(Vec3(90, 60, -20));
        auto* holder = cc::Node::create();
        holder->addChild(redFirst ? red : green);
        holder->addChild(redFirst ? green : red);
        scene->addChild(holder);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 105, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 115, 70, 255, 0, 0);
        EXPECT_PIXEL(frame, 135, 80, 0, 255, 0);
        EXPECT_PIXEL(frame, 60, 45, 255, 0, 0);
        EXPECT_PIXEL(frame, 30, 80, 0, 0, 0);
        holder->removeFromParent();
    }
}

// The default camera skips its depth clear right after the frame's clear (the depth is 1.0
// already); a camera drawn after it still clears the depth it left. The red square (z = 20,
// nearer) is drawn by the default camera, the green one (z = -20, farther) by a second camera
// placed as the director's eye: its depth brush clears the red square's depth first, so the
// green one shows where they overlap.
TEST_F(CameraPixels, ACameraAfterTheFirstClearsTheDepthTheFirstLeft) {
    auto* red = DepthSquare::create(60, Color4B(255, 0, 0, 255));
    red->setPosition3D(Vec3(60, 40, 20));
    auto* green = DepthSquare::create(60, Color4B(0, 255, 0, 255));
    green->setPosition3D(Vec3(90, 60, -20));
    green->setCameraMask(kUser1);
    scene->addChild(red);
    scene->addChild(green);
    const float zEye = 80.0f / std::tan(3.14159265f / 6);
    Camera* camera = Camera::createPerspective(60, static_cast<float>(kWidth) / kHeight, 10, 1000);
    camera->setCameraFlag(CameraFlag::USER1);
    camera->setPosition3D(Vec3(120, 80, zEye));
    camera->lookAt(Vec3(120, 80, 0));
    scene->addChild(camera);
    for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
        SCOPED_TRACE(frameNumber);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 105, 80, 0, 255, 0);
        EXPECT_PIXEL(frame, 60, 45, 255, 0, 0);
        EXPECT_PIXEL(frame, 135, 80, 0, 255, 0);
    }
    camera->removeFromParent();
    red->removeFromParent();
    green->removeFromParent();
}

// The node's rotation about y reaches the vertices: a 40 x 40 layer turned by 60 degrees
// about its centre (120, 80) spans 40 cos 60 = 20 points across, x 110..129, under an
// orthographic camera; its height stays 60..99.
TEST_F(CameraPixels, RotationAboutYNarrowsAQuadByTheCosine) {
    auto* layer = cc::LayerColor::create(Color4B(0, 255, 0, 255), 40, 40);
    layer->setIgnoreAnchorPointForPosition(false);
    layer->setAnchorPoint(cc::Vec2(0.5f, 0.5f));
    layer->setPosition(120, 80);
    layer->setRotation3D(Vec3(0, 60, 0));
    layer->setCameraMask(kUser1);
    scene->addChild(layer);
    scene->addChild(windowCamera(CameraFlag::USER1, kWidth, kHeight));
    const Frame frame = capture();
    expectBox(frame, [](const Pixel& p) { return p.g > 128; }, 110, 60, 129, 99);
}

// A script's perspective camera draws with its own projection and view: placed as the
// director places its eye (zEye = 80 / tan 30 above the point it looks at, 60 degrees
// across the 160-point height), a square at z = 0 lands where its points say; moved 40
// points to the right (looking straight down still), the square moves 40 pixels left.
TEST_F(CameraPixels, PerspectiveCameraDrawsWithItsOwnProjectionAndView) {
    userSquare();  // (40, 40)..(80, 80)
    const float zEye = 80.0f / std::tan(3.14159265f / 6);
    struct Case {
        float eyeX;
        int x0, x1;
    } cases[] = {{120, 40, 79}, {160, 0, 39}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eyeX);
        Camera* camera = Camera::createPerspective(60, static_cast<float>(kWidth) / kHeight, 10, 1000);
        camera->setCameraFlag(CameraFlag::USER1);
        camera->setPosition3D(Vec3(c.eyeX, 80, zEye));
        camera->lookAt(Vec3(c.eyeX, 80, 0));
        scene->addChild(camera);
        const Frame frame = capture();
        expectBox(frame, [](const Pixel& p) { return p.r > 128; }, c.x0, 40, c.x1, 79);
        camera->removeFromParent();
    }
}

// The sky box brush hands its drawing to the hook, at GL time, with its camera visiting
// and that camera's projection on the renderer; an invalid brush (switched off) does not.
TEST_F(CameraPixels, SkyBoxBrushDrawsThroughItsHookWhileValid) {
    auto* cube = new cc::TextureCube();
    auto* brush = cc::CameraBackgroundSkyBoxBrush::create();
    brush->setTexture(cube);
    cube->release();
    Camera* camera = windowCamera(CameraFlag::USER2, kWidth, kHeight);
    camera->setBackgroundBrush(brush);
    scene->addChild(camera);
    std::vector<const Camera*> calls;
    bool projectionMatched = false;
    cc::CameraBackgroundSkyBoxBrush::setDrawHook([&](cc::CameraBackgroundSkyBoxBrush* b, Camera* c) {
        calls.push_back(c);
        projectionMatched = b == brush && director->getRenderer()->getDrawingCamera() == c &&
                            director->getRenderer()->getProjection() == c->getViewProjectionMatrix();
    });
    director->mainLoop(0);
    brush->setActived(false);
    director->mainLoop(0);
    cc::CameraBackgroundSkyBoxBrush::setDrawHook(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], camera);
    EXPECT_TRUE(projectionMatched);
    EXPECT_EQ(brush->getDrawCount(), 2u);
}

// Records, while it is drawn, which camera visits and the lights that camera sees.
class LightProbe : public cc::Node {
public:
    static LightProbe* create() {
        auto* node = new LightProbe();
        node->init();
        node->autorelease();
        return node;
    }
    void draw(cc::Renderer* renderer, const cc::Mat4&) override {
        const Camera* camera = renderer->getDrawingCamera();
        seen.push_back({camera, camera ? camera->getLights() : std::vector<cc::BaseLight*>()});
    }
    struct Seen {
        const Camera* camera;
        std::vector<cc::BaseLight*> lights;
    };
    std::vector<Seen> seen;
};

// Each camera sees the enabled lights whose camera mask holds its flag; nodes are visited
// once per camera that their mask holds, in the cameras' order.
TEST_F(CameraPixels, CamerasCollectTheLightsTheirFlagSees) {
    auto* ambient = cc::AmbientLight::create(cc::Color3B(255, 255, 255));
    auto* sun = cc::DirectionLight::create(Vec3(0, 0, -1), cc::Color3B(255, 255, 255));
    sun->setCameraMask(kUser1 | 1);
    auto* off = cc::PointLight::create(Vec3(0, 0, 10), cc::Color3B(255, 0, 0), 100);
    off->setCameraMask(kUser1);
    off->setEnabled(false);
    scene->addChild(ambient);
    scene->addChild(sun);
    scene->addChild(off);
    Camera* user = windowCamera(CameraFlag::USER1, kWidth, kHeight);
    user->setDepth(3);
    scene->addChild(user);
    auto* probe = LightProbe::create();
    probe->setCameraMask(kUser1 | kUser2 | 1);
    scene->addChild(probe);
    director->mainLoop(0);
    ASSERT_EQ(probe->seen.size(), 2u);
    EXPECT_EQ(probe->seen[0].camera, scene->getDefaultCamera());
    EXPECT_EQ(probe->seen[0].lights, (std::vector<cc::BaseLight*>{ambient, sun}));
    EXPECT_EQ(probe->seen[1].camera, user);
    EXPECT_EQ(probe->seen[1].lights, (std::vector<cc::BaseLight*>{sun}));
    EXPECT_EQ(director->getRenderer()->getDrawingCamera(), nullptr);
    // A light that leaves the scene is no longer one of its lights.
    sun->removeFromParent();
    EXPECT_EQ(scene->getLights(), (std::vector<cc::BaseLight*>{ambient, off}));
    user->removeFromParent();
    EXPECT_EQ(scene->getCameras(), (std::vector<Camera*>{scene->getDefaultCamera()}));
}

} // namespace

namespace {

// In one queue, at global order 0, opaque 3D commands run first, then transparent 3D ones
// from the farthest to the nearest, then 2D ones; other orders keep plain global-Z order.
TEST(RenderOrder, ThreeDimensionalCommandsAtOrderZeroComeBeforeTwoDimensionalOnes) {
    cc::Renderer renderer;
    std::vector<std::string> ran;
    struct Spec {
        const char* name;
        float order;
        bool is3D, transparent;
        float depth;
    } specs[] = {{"2d", 0, false, false, 0},          {"near glass", 0, true, true, 5},
                 {"solid", 0, true, false, 0},        {"far glass", 0, true, true, 50},
                 {"behind", -1, false, false, 0},     {"front 3d", 1, true, false, 0},
                 {"second 2d", 0, false, false, 0}};
    std::vector<cc::CustomCommand> commands(std::size(specs));
    for (size_t i = 0; i < commands.size(); ++i) {
        const Spec& s = specs[i];
        commands[i].init(s.order);
        commands[i].set3D(s.is3D);
        commands[i].setTransparent(s.transparent);
        commands[i].setDepthInView(s.depth);
        commands[i].func = [&ran, name = std::string(s.name)] { ran.push_back(name); };
        renderer.addCommand(&commands[i]);
    }
    renderer.render();
    EXPECT_EQ(ran, (std::vector<std::string>{"behind", "solid", "far glass", "near glass", "2d", "second 2d", "front 3d"}));
}

} // namespace
