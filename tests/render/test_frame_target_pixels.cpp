// Where frames are drawn: the window stand-in has a colour buffer only; a frame whose commands
// may use depth or stencil (a clipping node, depth-tested commands, the 2D depth test, a custom
// command that does not say otherwise) is drawn into the engine's depth target and copied onto
// the window, any other straight onto the window.
#include "offscreen_frame.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprite.h"
#include "engine/base/Log.h"
#include "engine/render/GLState.h"
#include "engine/render/ImmediateDraw.h"
#include <GL/glew.h>

using cc::Color4B;
using cc::Color4F;
using cc::Vec2;

namespace {

// A quad of one colour over (x0, y0)-(x1, y1) at depth z, drawn with the depth test and writes on.
class DepthQuad : public cc::Node {
public:
    DepthQuad(float x0, float y0, float x1, float y1, float z, Color4B colour) {
        _quad.bl.vertices = cc::Vec3(x0, y0, z);
        _quad.tl.vertices = cc::Vec3(x0, y1, z);
        _quad.br.vertices = cc::Vec3(x1, y0, z);
        _quad.tr.vertices = cc::Vec3(x1, y1, z);
        _quad.bl.colors = _quad.tl.colors = _quad.br.colors = _quad.tr.colors = colour;
        autorelease();
    }
    void draw(cc::Renderer* renderer, const cc::Mat4& transform) override {
        _command.init(getGlobalZOrder(), nullptr, nullptr, cc::BlendFunc(), &_quad, 1, transform);
        cc::DepthState depth;
        depth.test = depth.write = true;
        _command.setDepthState(depth);
        renderer->addCommand(&_command);
    }

private:
    cc::V3F_C4B_T2F_Quad _quad;
    cc::QuadCommand _command;
};

// A custom command left as it is made (it may use depth or stencil): it writes stencil 1 over
// x 0..119 (a clear under a scissor box), then draws yellow over the whole frame where the
// stencil is 1.
class StencilWriter : public cc::Node {
public:
    StencilWriter() { autorelease(); }
    void draw(cc::Renderer* renderer, const cc::Mat4& transform) override {
        _command.init(getGlobalZOrder());
        _command.func = [transform] {
            cc::GL::setScissor(cc::GL::Scissor{true, 0, 0, 120, 160});
            cc::GL::clearTarget(GL_STENCIL_BUFFER_BIT, cc::GL::ClearValues{{}, 1, 1});
            cc::GL::setScissor(cc::GL::Scissor{});
            cc::GL::Stencil stencil;
            stencil.test = true;
            stencil.func = GL_EQUAL;
            stencil.ref = 1;
            stencil.readMask = 1;
            cc::GL::setStencil(stencil);
            const Color4B yellow(255, 255, 0, 255);
            const cc::V3F_C4B_T2F verts[4] = {{cc::Vec3(0, 0, 0), yellow, cc::Tex2F{0, 0}},
                                              {cc::Vec3(240, 0, 0), yellow, cc::Tex2F{0, 0}},
                                              {cc::Vec3(0, 160, 0), yellow, cc::Tex2F{0, 0}},
                                              {cc::Vec3(240, 160, 0), yellow, cc::Tex2F{0, 0}}};
            const unsigned int indices[6] = {0, 1, 2, 2, 1, 3};
            cc::ImmediateDraw::draw(verts, 4, indices, 6, nullptr, nullptr, cc::BlendFunc(), transform);
            cc::GL::setStencil(cc::GL::Stencil{});
        };
        renderer->addCommand(&_command);
    }

private:
    cc::CustomCommand _command;
};

class FrameTarget : public OffscreenFrame {
protected:
    void SetUp() override {
        OffscreenFrame::SetUp();
        director->setProjection(cc::Director::Projection::_2D);
    }
    void TearDown() override { director->setDepthTest(false); }
    cc::Sprite* block(int x, int y, int w, int h, Color4B colour, float z = 0) {
        auto* sprite = cc::Sprite::createWithTexture(solidTexture(w, h, colour));
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setPosition3D(cc::Vec3(static_cast<float>(x), static_cast<float>(y), z));
        return sprite;
    }
    // Green over (60, 40)-(179, 119), shown only inside the stencil's (100, 20)-(139, 139).
    cc::ClippingNode* clippedBlock() {
        auto* shape = cc::DrawNode::create();
        shape->drawSolidRect(Vec2(100, 20), Vec2(140, 140), Color4F(1, 1, 1, 1));
        auto* clip = cc::ClippingNode::create(shape);
        clip->addChild(block(60, 40, 120, 80, Color4B(0, 255, 0, 255)));
        return clip;
    }
    void expectClipped(const Frame& frame) {
        EXPECT_PIXEL(frame, 120, 80, 0, 255, 0);
        EXPECT_PIXEL(frame, 100, 41, 0, 255, 0);
        EXPECT_PIXEL(frame, 139, 118, 0, 255, 0);
        EXPECT_PIXEL(frame, 80, 80, 0, 0, 0);
        EXPECT_PIXEL(frame, 160, 80, 0, 0, 0);
        EXPECT_PIXEL(frame, 120, 130, 0, 0, 0);  // the stencil without the block: nothing
    }
    // The object attached to the bound framebuffer at `attachment` (GL_NONE: nothing).
    static GLint attachedType(GLenum attachment) {
        GLint type = -1;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        return type;
    }
};

TEST_F(FrameTarget, ATwoDFrameIsDrawnStraightOntoTheColourOnlyWindow) {
    scene->addChild(block(20, 20, 40, 40, Color4B(255, 0, 0, 255)));
    scene->addChild(block(40, 40, 40, 40, Color4B(0, 0, 255, 128)));
    const Frame frame = capture();
    EXPECT_FALSE(director->isFrameInDepthTarget());
    EXPECT_EQ(cc::FrameDepthTarget::framebuffer(), 0u) << "no depth target is made for a 2D frame";
    EXPECT_EQ(cc::GL::boundFramebuffer(), director->getOpenGLView()->getOffscreenFramebuffer());
    EXPECT_EQ(attachedType(GL_DEPTH_ATTACHMENT), GL_NONE);
    EXPECT_EQ(attachedType(GL_STENCIL_ATTACHMENT), GL_NONE);
    EXPECT_EQ(attachedType(GL_COLOR_ATTACHMENT0), GL_RENDERBUFFER);
    EXPECT_PIXEL(frame, 30, 30, 255, 0, 0);
    EXPECT_PIXEL(frame, 50, 50, 128, 0, 128);  // half blue over red (premultiplied: 128 of each)
    EXPECT_PIXEL(frame, 70, 70, 0, 0, 128);
    EXPECT_PIXEL(frame, 100, 100, 0, 0, 0);
}

TEST_F(FrameTarget, ClippingPlainAndClippingFramesEachShowWhatTheyDraw) {
    auto* clip = clippedBlock();
    scene->addChild(clip);
    scene->addChild(block(0, 0, 20, 20, Color4B(255, 0, 0, 255)));
    Frame frame = capture();
    EXPECT_TRUE(director->isFrameInDepthTarget());
    const unsigned int target = cc::FrameDepthTarget::framebuffer();
    EXPECT_NE(target, 0u);
    expectClipped(frame);
    EXPECT_PIXEL(frame, 10, 10, 255, 0, 0);
    // Back on the window between frames.
    EXPECT_EQ(cc::GL::boundFramebuffer(), director->getOpenGLView()->getOffscreenFramebuffer());

    clip->setVisible(false);
    frame = capture();
    EXPECT_FALSE(director->isFrameInDepthTarget());
    EXPECT_PIXEL(frame, 120, 80, 0, 0, 0);
    EXPECT_PIXEL(frame, 10, 10, 255, 0, 0);

    clip->setVisible(true);
    frame = capture();
    EXPECT_TRUE(director->isFrameInDepthTarget());
    EXPECT_EQ(cc::FrameDepthTarget::framebuffer(), target) << "the target is kept";
    expectClipped(frame);
    EXPECT_PIXEL(frame, 10, 10, 255, 0, 0);
}

TEST_F(FrameTarget, DepthTestedDrawingShowsTheNearerWhateverItsOrder) {
    // Red nearer (z 10) over (40, 40)-(119, 119) queued first, blue farther (z 0) over
    // (80, 60)-(199, 99) second: with the depth test the red shows where they overlap. As
    // commands with a depth state of their own, and as sprites under the 2D depth test.
    for (bool sprites : {false, true}) {
        SCOPED_TRACE(sprites ? "sprites, 2D depth test" : "depth-tested commands");
        SetUp();
        director->setDepthTest(sprites);
        if (sprites) {
            scene->addChild(block(40, 40, 80, 80, Color4B(255, 0, 0, 255), 10));
            scene->addChild(block(80, 60, 120, 40, Color4B(0, 0, 255, 255), 0));
        } else {
            scene->addChild(new DepthQuad(40, 40, 120, 120, 10, Color4B(255, 0, 0, 255)));
            scene->addChild(new DepthQuad(80, 60, 200, 100, 0, Color4B(0, 0, 255, 255)));
        }
        Frame frame = capture();
        EXPECT_TRUE(director->isFrameInDepthTarget());
        EXPECT_PIXEL(frame, 100, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 60, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 150, 80, 0, 0, 255);
        EXPECT_PIXEL(frame, 150, 110, 0, 0, 0);
        if (!sprites) continue;
        // Without it the later sprite lies over the earlier one, on the window.
        director->setDepthTest(false);
        frame = capture();
        EXPECT_FALSE(director->isFrameInDepthTarget());
        EXPECT_PIXEL(frame, 100, 80, 0, 0, 255);
    }
}

TEST_F(FrameTarget, AClippingNodeInsideARenderTextureClipsThere) {
    // Asked on the window first: it has no stencil; the buffer's own is asked for itself.
    capture();
    ASSERT_EQ(cc::GL::boundFramebuffer(), director->getOpenGLView()->getOffscreenFramebuffer());
    EXPECT_EQ(cc::GL::stencilBits(), 0);
    // A 64 x 64 buffer cleared blue, centred on (60, 60) (over 28..91), holding a green block
    // over all of it clipped to its left half.
    auto* texture = cc::RenderTexture::create(64, 64);
    ASSERT_NE(texture, nullptr);
    texture->setAutoDraw(true);
    texture->setClearColor(Color4F(0, 0, 1, 1));
    texture->setClearFlags(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    auto* shape = cc::DrawNode::create();
    shape->drawSolidRect(Vec2(0, 0), Vec2(32, 64), Color4F(1, 1, 1, 1));
    auto* clip = cc::ClippingNode::create(shape);
    clip->addChild(block(0, 0, 64, 64, Color4B(0, 255, 0, 255)));
    texture->addChild(clip);
    texture->setPosition(Vec2(60, 60));
    scene->addChild(texture);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("frame " + std::to_string(round));
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 40, 60, 0, 255, 0);
        EXPECT_PIXEL(frame, 58, 89, 0, 255, 0);
        EXPECT_PIXEL(frame, 62, 60, 0, 0, 255);
        EXPECT_PIXEL(frame, 85, 35, 0, 0, 255);
        EXPECT_PIXEL(frame, 20, 60, 0, 0, 0);
    }
}

TEST_F(FrameTarget, TheTargetFollowsTheFrameSize) {
    // Clipping frames at 160 x 100, 240 x 160 and 200 x 120: a block over the whole frame
    // shows inside the stencil (x from 100 on) up to the frame's far corner.
    auto* shape = cc::DrawNode::create();
    shape->drawSolidRect(Vec2(100, 0), Vec2(240, 160), Color4F(1, 1, 1, 1));
    auto* clip = cc::ClippingNode::create(shape);
    clip->addChild(block(0, 0, 240, 160, Color4B(0, 255, 0, 255)));
    scene->addChild(clip);
    cc::GLView* view = director->getOpenGLView();
    const struct {
        int width, height;
    } sizes[] = {{160, 100}, {240, 160}, {200, 120}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        view->setFrameSize(static_cast<float>(size.width), static_cast<float>(size.height));
        view->setDesignResolutionSize(static_cast<float>(size.width), static_cast<float>(size.height),
                                      static_cast<int>(cc::ResolutionPolicy::EXACT_FIT));
        const Frame frame = capture();
        ASSERT_EQ(frame.width(), size.width);
        ASSERT_EQ(frame.height(), size.height);
        EXPECT_TRUE(director->isFrameInDepthTarget());
        EXPECT_PIXEL(frame, size.width - 1, size.height - 1, 0, 255, 0);
        EXPECT_PIXEL(frame, 101, 1, 0, 255, 0);
        EXPECT_PIXEL(frame, 98, size.height / 2, 0, 0, 0);
    }
}

TEST_F(FrameTarget, ACustomCommandThatSaysNothingHasTheStencil) {
    scene->addChild(new StencilWriter());
    const Frame frame = capture();
    EXPECT_TRUE(director->isFrameInDepthTarget());
    EXPECT_PIXEL(frame, 10, 10, 255, 255, 0);
    EXPECT_PIXEL(frame, 118, 150, 255, 255, 0);
    EXPECT_PIXEL(frame, 121, 10, 0, 0, 0);
    EXPECT_PIXEL(frame, 230, 150, 0, 0, 0);
}

} // namespace

TEST_F(FrameTarget, ATargetThatCannotBeMadeIsRefusedOnceAndTriedAgainForAnotherSize) {
    GLint maxTexture = 0, maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    const int tooWide = std::min(maxTexture, maxRenderbuffer) + 1;
    const cc::GLContextAttrs attrs = cc::GLView::getGLContextAttrs();
    std::vector<std::string> lines;
    const int observer = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
    while (glGetError() != GL_NO_ERROR) {
    }
    const unsigned int window = cc::GL::boundFramebuffer();
    // Asked every frame, as the director asks while a clipping node stays in the scene.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(cc::FrameDepthTarget::bind(tooWide, 16, attrs.depthBits, attrs.stencilBits));
        EXPECT_EQ(cc::GL::boundFramebuffer(), window) << "the window stays bound";
    }
    EXPECT_FALSE(cc::FrameDepthTarget::bind(16, tooWide, attrs.depthBits, attrs.stencilBits));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "refused before GL is asked for it";
    // A size that can be made is made, and the refused one stays refused without a word.
    EXPECT_TRUE(cc::FrameDepthTarget::bind(32, 16, attrs.depthBits, attrs.stencilBits));
    cc::GL::bindFramebuffer(window);
    EXPECT_FALSE(cc::FrameDepthTarget::bind(16, tooWide, attrs.depthBits, attrs.stencilBits));
    cc::removeLogObserver(observer);
    ASSERT_EQ(lines.size(), 2u) << "one line for each size refused";
    EXPECT_NE(lines[0].find(std::to_string(tooWide) + " x 16 framebuffer"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("16 x " + std::to_string(tooWide) + " framebuffer"), std::string::npos) << lines[1];
    // Frames go on as before: a clipping frame is drawn in the target and clips.
    scene->addChild(clippedBlock());
    expectClipped(capture());
    EXPECT_TRUE(director->isFrameInDepthTarget());
}
