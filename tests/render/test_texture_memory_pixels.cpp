// Textures keep their pixels in memory only while no context holds them or once a feature
// asks for them: drawn, read back, and given to the next context.
#include "offscreen_frame.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLState.h"

#include <cstring>

namespace {

using cc::Color4B;
using cc::Vec2;

class TextureMemoryPixels : public OffscreenFrame {};

TEST_F(TextureMemoryPixels, ADrawnTextureKeepsNoPixelsAndTheNextContextGetsThem) {
    cc::Texture2D* texture = solidTexture(4, 4, Color4B(0, 255, 0, 255));
    texture->retain();
    EXPECT_NE(texture->getName(), 0u);
    EXPECT_FALSE(texture->holdsPixelData());  // the context has them
    auto show = [&] {
        scene->removeAllChildren();
        auto* sprite = cc::Sprite::createWithTexture(texture);
        sprite->setScale(10);
        sprite->setPosition(Vec2(60, 80));
        scene->addChild(sprite);
        return capture();
    };
    EXPECT_PIXEL(show(), 60, 80, 0, 255, 0);
    EXPECT_FALSE(texture->holdsPixelData());

    // The context goes: the pixels are read back first. The next one (here the same one made
    // current again) gets them uploaded, and the texture lets them go again.
    scene->removeAllChildren();
    director->mainLoop(0);
    cc::GL::setContextCurrent(false);
    EXPECT_TRUE(texture->holdsPixelData());
    cc::GL::setContextCurrent(true);
    EXPECT_PIXEL(show(), 60, 80, 0, 255, 0);
    EXPECT_FALSE(texture->holdsPixelData());

    // A feature that asks for the pixels reads them back once and keeps them from then on.
    std::vector<unsigned char> green(4 * 4 * 4);
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
    EXPECT_EQ(texture->getPixelData(), green);
    EXPECT_TRUE(texture->holdsPixelData());
    texture->release();
}

TEST_F(TextureMemoryPixels, PixelsReadBackAreTheBytesGivenInEveryFormat) {
    using PF = cc::Texture2D::PixelFormat;
    struct Case {
        PF format;
        std::vector<unsigned char> bytes;  // 2 x 2 pixels
    };
    const Case cases[] = {
        {PF::RGBA8888, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {PF::BGRA8888, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {PF::RGB888, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {PF::A8, {10, 20, 30, 40}},
        {PF::I8, {10, 20, 30, 40}},
        {PF::AI88, {1, 2, 3, 4, 5, 6, 7, 8}},
        {PF::RGB565, {0x1f, 0xf8, 0xe0, 0x07, 0x00, 0xf8, 0xff, 0xff}},
        {PF::RGBA4444, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}},
    };
    for (const Case& c : cases) {
        auto* texture = cc::Texture2D::create();
        ASSERT_TRUE(texture->initWithData(c.bytes.data(), static_cast<ssize_t>(c.bytes.size()), c.format, 2, 2,
                                          cc::Size(2, 2)));
        SCOPED_TRACE(texture->getStringForFormat());
        EXPECT_FALSE(texture->holdsPixelData());
        EXPECT_EQ(texture->getPixelData(), c.bytes);
    }
}

} // namespace
