// The frame's depth and stencil clear, owed until something of the frame can use those buffers:
// a 2D frame never makes it; a test switched on, a partial clear or a script's raw read makes it
// first, on the framebuffer it is owed to, whatever scissor and masks are in force.
#include "offscreen_frame.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLState.h"
#include <GL/glew.h>

using cc::Color4B;
using cc::Color4F;
using cc::Vec2;

namespace {

class FrameClear : public OffscreenFrame {
protected:
    static float depthAt(int x, int y) {
        float depth = -1;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    }
    static int stencilAt(int x, int y) {
        GLubyte stencil = 255;
        glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
        return stencil;
    }
    static GLint queried(GLenum name) {
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    }
    // Depth 0 and stencil 5 everywhere: what a frame must never start from.
    static void dirtyDepthAndStencil() {
        cc::GL::clearTarget(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, cc::GL::ClearValues{{}, 0, 5});
    }
    void TearDown() override {
        cc::GL::setDepth(cc::GL::Depth{});
        cc::GL::setStencil(cc::GL::Stencil{});
        cc::GL::setScissor(cc::GL::Scissor{});
    }
    cc::Sprite* block(int x, int y, int w, int h, Color4B colour) {
        auto* sprite = cc::Sprite::createWithTexture(solidTexture(w, h, colour));
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setPosition(Vec2(static_cast<float>(x), static_cast<float>(y)));
        return sprite;
    }
};

TEST_F(FrameClear, TwoDFramesClearColourAloneAndClippingClearsTheRest) {
    scene->addChild(block(20, 20, 40, 40, Color4B(255, 0, 0, 255)));
    capture();
    cc::GL::callCounts() = cc::GL::CallCounts();
    Frame frame = capture();
    EXPECT_PIXEL(frame, 30, 30, 255, 0, 0);
    EXPECT_EQ(cc::GL::callCounts().depthClears, 0u);
    EXPECT_EQ(cc::GL::callCounts().stencilClears, 0u);
    EXPECT_GE(cc::GL::callCounts().clears, 1u);

    // A clipping node reads the stencil: the frame's clear of it is made, once, before it.
    auto* shape = cc::DrawNode::create();
    shape->drawSolidRect(Vec2(100, 20), Vec2(140, 60), Color4F(1, 1, 1, 1));
    auto* clip = cc::ClippingNode::create(shape);
    clip->addChild(block(80, 0, 100, 100, Color4B(0, 255, 0, 255)));
    scene->addChild(clip);
    cc::GL::callCounts() = cc::GL::CallCounts();
    frame = capture();
    EXPECT_EQ(cc::GL::callCounts().stencilClears, 1u);
    EXPECT_PIXEL(frame, 120, 40, 0, 255, 0);
    EXPECT_PIXEL(frame, 90, 40, 0, 0, 0);
    EXPECT_PIXEL(frame, 30, 30, 255, 0, 0);
}

TEST_F(FrameClear, TheOwedClearIsWholeAndLeavesTheCallersStateInForce) {
    capture();
    bindDepthFrame();
    dirtyDepthAndStencil();
    cc::GL::clearFrame(0, 0, 0, 1);
    cc::GL::callCounts() = cc::GL::CallCounts();
    // A box of scissor, a stencil write mask and depth writes off, as a draw might set them.
    cc::GL::setScissor(cc::GL::Scissor{true, 10, 10, 20, 20});
    cc::GL::Stencil stencil;
    stencil.writeMask = 0x3;
    cc::GL::setStencil(stencil);
    cc::GL::Depth depth;
    depth.test = true;
    depth.write = false;
    depth.func = GL_LEQUAL;
    cc::GL::setDepth(depth);
    EXPECT_EQ(cc::GL::callCounts().depthClears, 1u);
    EXPECT_EQ(cc::GL::callCounts().stencilClears, 1u);
    // Outside the scissor box too.
    EXPECT_FLOAT_EQ(depthAt(200, 120), 1.0f);
    EXPECT_EQ(stencilAt(200, 120), 0);
    EXPECT_FLOAT_EQ(depthAt(15, 15), 1.0f);
    EXPECT_EQ(queried(GL_SCISSOR_TEST), GL_TRUE);
    EXPECT_EQ(queried(GL_STENCIL_WRITEMASK), 0x3);
    EXPECT_EQ(queried(GL_DEPTH_WRITEMASK), GL_FALSE);
    EXPECT_EQ(queried(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(queried(GL_DEPTH_FUNC), GL_LEQUAL);
    // Made once: switching the stencil test on afterwards clears nothing more.
    stencil.test = true;
    cc::GL::setStencil(stencil);
    EXPECT_EQ(cc::GL::callCounts().stencilClears, 1u);
}

TEST_F(FrameClear, TheOwedClearWaitsForItsFramebuffer) {
    capture();
    bindDepthFrame();
    // A texture target of its own, with depth and stencil.
    GLuint texture = 0, depthStencil = 0, targetBuffer = 0;
    glGenTextures(1, &texture);
    cc::GL::bindTexture2D(0, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &depthStencil);
    glGenFramebuffers(1, &targetBuffer);
    ASSERT_TRUE(cc::GL::attachTextureTarget(targetBuffer, depthStencil, texture, 16, 16));
    dirtyDepthAndStencil();
    const unsigned int frameBuffer = cc::GL::boundFramebuffer();
    cc::GL::clearFrame(0, 0, 0, 1);
    cc::GL::callCounts() = cc::GL::CallCounts();
    // The depth test goes on while the target is bound: not the framebuffer the clear is owed to.
    cc::GL::bindFramebuffer(targetBuffer);
    cc::GL::Depth depth;
    depth.test = true;
    cc::GL::setDepth(depth);
    EXPECT_EQ(cc::GL::callCounts().depthClears, 0u);
    // Back on the frame's framebuffer with the test still on: the clear is made on arrival.
    cc::GL::bindFramebuffer(frameBuffer);
    EXPECT_EQ(cc::GL::callCounts().depthClears, 1u);
    EXPECT_FLOAT_EQ(depthAt(100, 100), 1.0f);
    EXPECT_EQ(stencilAt(100, 100), 0);
    cc::GL::setDepth(cc::GL::Depth{});
    glDeleteFramebuffers(1, &targetBuffer);
    cc::GL::forgetFramebuffer(targetBuffer);
    glDeleteRenderbuffers(1, &depthStencil);
    cc::GL::bindRenderbuffer(0);
    glDeleteTextures(1, &texture);
    cc::GL::forgetTexture(texture);
}

TEST_F(FrameClear, RawClearsAfterSettlingKeepTheirValues) {
    capture();
    bindDepthFrame();
    dirtyDepthAndStencil();
    cc::GL::clearFrame(0, 0, 0, 1);
    // What a script's gl.clear does: the owed clear first, then its own.
    cc::GL::setClearDepth(0.5f);
    cc::GL::settleClears();
    glClear(GL_DEPTH_BUFFER_BIT);
    cc::GL::callCounts() = cc::GL::CallCounts();
    cc::GL::Depth depth;
    depth.test = true;
    cc::GL::setDepth(depth);
    EXPECT_EQ(cc::GL::callCounts().depthClears, 0u);
    EXPECT_FLOAT_EQ(depthAt(50, 50), 0.5f);
    EXPECT_EQ(stencilAt(50, 50), 0);
    EXPECT_FLOAT_EQ(cc::GL::clearDepth(), 0.5f);
    cc::GL::setClearDepth(1.0f);
}

} // namespace
