// The engine's own pixel transfers (texture uploads, captureScreen, RenderTexture read-back)
// against the pack and unpack parameters and pixel buffers a script may leave set through "gl".
#include "offscreen_frame.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprite.h"
#include <GL/glew.h>

using cc::Color4B;
using cc::Vec2;

namespace {

class PixelTransfers : public OffscreenFrame {
protected:
    // What a hostile script leaves set: rows far longer than any frame, skipped rows and
    // pixels, alignment 8, and a pixel buffer bound for packing and for unpacking.
    void setScriptState() {
        glGenBuffers(2, buffers);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[0]);
        glBufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
        for (const auto& p : kScript) glPixelStorei(p.name, p.value);
    }
    // The script's parameters and buffers are in force again.
    void expectScriptState() {
        for (const auto& p : kScript) {
            GLint value = -1;
            glGetIntegerv(p.name, &value);
            EXPECT_EQ(value, p.value) << std::hex << p.name;
        }
        GLint pack = 0, unpack = 0;
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
        EXPECT_EQ(static_cast<GLuint>(pack), buffers[0]);
        EXPECT_EQ(static_cast<GLuint>(unpack), buffers[1]);
    }
    void TearDown() override {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glDeleteBuffers(2, buffers);
        for (const auto& p : kScript)
            glPixelStorei(p.name, p.name == GL_PACK_ALIGNMENT || p.name == GL_UNPACK_ALIGNMENT ? 4 : 0);
    }
    struct Parameter {
        GLenum name;
        GLint value;
    };
    static constexpr Parameter kScript[] = {
        {GL_PACK_ROW_LENGTH, 100000}, {GL_UNPACK_ROW_LENGTH, 100000}, {GL_PACK_SKIP_ROWS, 7},
        {GL_PACK_SKIP_PIXELS, 5},     {GL_UNPACK_SKIP_ROWS, 7},       {GL_UNPACK_SKIP_PIXELS, 5},
        {GL_PACK_ALIGNMENT, 8},       {GL_UNPACK_ALIGNMENT, 8},
    };
    GLuint buffers[2] = {0, 0};
};

TEST_F(PixelTransfers, UploadsAndCapturesIgnoreTheScriptsParameters) {
    setScriptState();
    // Uploaded under the script's parameters: a 6 x 3 texture (rows of 18 bytes, not a
    // multiple of 8) whose pixels must come from its own rows.
    auto* sprite = cc::Sprite::createWithTexture(solidTexture(6, 3, Color4B(255, 0, 0, 255)));
    sprite->setScale(4);
    sprite->setPosition(Vec2(100, 60));  // 24 x 12: x 88..111, y 54..65
    scene->addChild(sprite);
    const Frame frame = capture();
    expectScriptState();
    ASSERT_EQ(frame.width(), kWidth);
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
    EXPECT_EQ(box[0], 88);
    EXPECT_EQ(box[1], 54);
    EXPECT_EQ(box[2], 111);
    EXPECT_EQ(box[3], 65);
    EXPECT_PIXEL(frame, 100, 60, 255, 0, 0);
    EXPECT_PIXEL(frame, 10, 10, 0, 0, 0);
}

TEST_F(PixelTransfers, RenderTextureReadBackIgnoresTheScriptsParameters) {
    auto* target = cc::RenderTexture::create(5, 3);
    ASSERT_NE(target, nullptr);
    target->beginWithClear(0, 0, 1, 1);
    target->end();
    setScriptState();
    cc::Image* image = target->newImage(true);
    expectScriptState();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->getDataLen(), 5 * 3 * 4);
    for (int i = 0; i < 5 * 3; ++i) {
        EXPECT_EQ(image->getData()[i * 4], 0) << i;
        EXPECT_EQ(image->getData()[i * 4 + 2], 255) << i;
    }
    image->release();
}

} // namespace
