// Batches over several textures of one size, format and sampling draw from one array texture
// (a layer each): the pixels are those of each texture as its own sampling shows them, in one
// call, and the layers follow their textures through changes, releases and a new context.
// Textures of other sizes keep the batch's other way.
#include "offscreen_frame.h"
#include "gl_query_counter.h"
#include "engine/nodes/Layer.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLState.h"
#include "engine/render/TextureArrays.h"
#include <GL/glew.h>
#include <vector>

using cc::Color4B;
using cc::Vec2;

namespace {

namespace Arrays = cc::TextureArrays;

const Color4B kColours[8] = {Color4B(255, 0, 0, 255),   Color4B(0, 255, 0, 255),     Color4B(0, 0, 255, 255),
                             Color4B(255, 255, 0, 255), Color4B(255, 0, 255, 255),   Color4B(0, 255, 255, 255),
                             Color4B(255, 255, 255, 255), Color4B(128, 64, 0, 255)};

class TextureArrayPixels : public OffscreenFrame {
protected:
    void TearDown() override { Arrays::setAllowed(true); }

    // A sprite of `texture` whose centre is at (x, y), `side` pixels wide on screen.
    cc::Sprite* put(cc::Texture2D* texture, float x, float y, float side) {
        auto* sprite = cc::Sprite::createWithTexture(texture);
        sprite->setScale(side / static_cast<float>(texture->getPixelsWide()));
        sprite->setPosition(Vec2(x, y));
        scene->addChild(sprite);
        return sprite;
    }

    // Draws a frame after one that made everything (programs, uploads, arrays), and says what
    // the second one did.
    Frame steadyFrame(cc::GL::CallCounts& counts) {
        director->mainLoop(0);
        cc::GL::callCounts() = cc::GL::CallCounts();
        const Frame frame = capture();
        counts = cc::GL::callCounts();
        return frame;
    }

    // Pixels of `w` x `h` given per texel by `texel(x, y)`, rows from the top.
    template <class Texel>
    static cc::Texture2D* texture(int w, int h, Texel texel) {
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color4B c = texel(x, y);
                unsigned char* p = &pixels[static_cast<size_t>(y * w + x) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        auto* made = cc::Texture2D::create();
        made->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, w,
                           h, cc::Size(static_cast<float>(w), static_cast<float>(h)));
        return made;
    }
};

TEST_F(TextureArrayPixels, EightTexturesOfOneSizeDrawFromOneArrayInOneCall) {
    // Sixteen sprites in a row of pairs, the textures alternating along the drawing order; with
    // array textures switched off the batch samples every unit instead, and shows the same.
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "array" : "units");
        Arrays::setAllowed(allowed);
        scene->removeAllChildren();
        std::vector<cc::Texture2D*> textures;
        for (const Color4B& c : kColours) textures.push_back(solidTexture(4, 4, c));
        for (int i = 0; i < 16; ++i) put(textures[static_cast<size_t>((i * 3) % 8)], 14 + 14.0f * i, i % 2 ? 50 : 100, 12);
        cc::GL::CallCounts counts;
        const Frame frame = steadyFrame(counts);
        for (int i = 0; i < 16; ++i) {
            const Color4B& c = kColours[(i * 3) % 8];
            EXPECT_PIXEL(frame, 14 + 14 * i, i % 2 ? 50 : 100, c.r, c.g, c.b);
            EXPECT_PIXEL(frame, 14 + 14 * i, 75, 0, 0, 0);
        }
        EXPECT_EQ(director->getDrawCalls(), 1u);
        // One array bound, or eight 2D textures.
        EXPECT_EQ(counts.textureBinds, allowed ? 1u : 8u);
        if (allowed) {
            EXPECT_GE(Arrays::memberCount(), 8u);
            EXPECT_GE(Arrays::bytesHeld(), 8u * 4 * 4 * 4);  // eight layers of 4 x 4 RGBA
        }
    }
}

TEST_F(TextureArrayPixels, TexturesOfOtherSizesKeepTheirColoursInAtMostTwoCalls) {
    // Four textures of 4 x 4 and two of 8 x 8, interleaved and overlapping: the top sprite's
    // colour shows everywhere, in at most two calls.
    std::vector<cc::Texture2D*> textures;
    for (int i = 0; i < 6; ++i) textures.push_back(solidTexture(i < 4 ? 4 : 8, i < 4 ? 4 : 8, kColours[i]));
    struct Placed {
        float x;
        int texture;
    };
    std::vector<Placed> row;
    for (int i = 0; i < 12; ++i) row.push_back({20 + 15.0f * i, (i * 5) % 6});
    for (const Placed& p : row) put(textures[static_cast<size_t>(p.texture)], p.x, 80, 20);
    cc::GL::CallCounts counts;
    const Frame frame = steadyFrame(counts);
    // Each sprite covers x - 10 .. x + 10; the next one (drawn later) starts 15 further right.
    for (size_t i = 0; i < row.size(); ++i) {
        const Color4B& c = kColours[row[i].texture];
        EXPECT_PIXEL(frame, static_cast<int>(row[i].x) - 8, 80, c.r, c.g, c.b);
        EXPECT_PIXEL(frame, static_cast<int>(row[i].x) + 2, 80, c.r, c.g, c.b);
    }
    EXPECT_PIXEL(frame, 100, 100, 0, 0, 0);
    EXPECT_LE(director->getDrawCalls(), 2u);
}

TEST_F(TextureArrayPixels, LayersSampleAsTheirTexturesDo) {
    // Each case: two textures of one kind side by side in one call through the array, their
    // pixels worked out from the texture's own filtering.
    auto halves = [](Color4B left, Color4B right) {
        return texture(2, 2, [=](int x, int) { return x == 0 ? left : right; });
    };
    const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255);

    // Linear filtering (the default) across a 2-texel texture stretched over 40 pixels: the
    // texel coordinate at pixel centre p is (p + 0.5) / 40 * 2 - 0.5, clamped to the edge.
    {
        SCOPED_TRACE("linear");
        scene->removeAllChildren();
        put(halves(red, blue), 60, 80, 40);
        put(halves(green, blue), 160, 80, 40);
        cc::GL::CallCounts counts;
        const Frame frame = steadyFrame(counts);
        EXPECT_EQ(counts.textureBinds, 1u);
        EXPECT_EQ(director->getDrawCalls(), 1u);
        for (int p : {2, 12, 17, 20, 24, 30, 38}) {
            const float t = std::min(1.0f, std::max(0.0f, (p + 0.5f) / 40 * 2 - 0.5f));
            const int mixed = static_cast<int>(255 * (1 - t) + 0.5f), toBlue = static_cast<int>(255 * t + 0.5f);
            SCOPED_TRACE(p);
            EXPECT_TRUE(near(frame.at(40 + p, 80), mixed, 0, toBlue, 4)) << frame.at(40 + p, 80);
            EXPECT_TRUE(near(frame.at(140 + p, 80), 0, mixed, toBlue, 4)) << frame.at(140 + p, 80);
        }
    }
    // Nearest filtering: the halves meet without a blend at the middle.
    {
        SCOPED_TRACE("nearest");
        scene->removeAllChildren();
        cc::Texture2D* a = halves(red, blue);
        cc::Texture2D* b = halves(green, blue);
        a->setAliasTexParameters();
        b->setAliasTexParameters();
        put(a, 60, 80, 40);
        put(b, 160, 80, 40);
        cc::GL::CallCounts counts;
        const Frame frame = steadyFrame(counts);
        EXPECT_EQ(counts.textureBinds, 1u);
        EXPECT_PIXEL(frame, 59, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 60, 80, 0, 0, 255);
        EXPECT_PIXEL(frame, 159, 80, 0, 255, 0);
        EXPECT_PIXEL(frame, 160, 80, 0, 0, 255);
    }
    // Mipmaps: an 8 x 8 checker of one-texel squares drawn 4 pixels wide samples level 1,
    // where every texel is the mean of two colours (nearest within the level).
    {
        SCOPED_TRACE("mipmaps");
        scene->removeAllChildren();
        for (int i = 0; i < 2; ++i) {
            const Color4B other = i == 0 ? red : green;
            cc::Texture2D* checker = texture(8, 8, [=](int x, int y) { return (x + y) % 2 ? other : blue; });
            checker->generateMipmap();
            checker->setTexParameters(cc::TexParams{GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
            put(checker, 60 + 100.0f * i, 80, 4);
        }
        cc::GL::CallCounts counts;
        const Frame frame = steadyFrame(counts);
        EXPECT_EQ(counts.textureBinds, 1u);
        EXPECT_TRUE(near(frame.at(60, 80), 128, 0, 128, 2)) << frame.at(60, 80);
        EXPECT_TRUE(near(frame.at(160, 80), 0, 128, 128, 2)) << frame.at(160, 80);
    }
    // Premultiplied alpha: half-covering texels over an opaque white layer blend as
    // colour + white * (1 - alpha).
    {
        SCOPED_TRACE("premultiplied");
        scene->removeAllChildren();
        scene->addChild(cc::LayerColor::create(Color4B(255, 255, 255, 255), kWidth, kHeight));
        for (int i = 0; i < 2; ++i) {
            cc::Texture2D* half = solidTexture(4, 4, i == 0 ? Color4B(128, 0, 0, 128) : Color4B(0, 0, 128, 128));
            half->setPremultipliedAlpha(true);
            put(half, 60 + 100.0f * i, 80, 20);
        }
        cc::GL::CallCounts counts;
        const Frame frame = steadyFrame(counts);
        EXPECT_EQ(counts.textureBinds, 1u);
        EXPECT_PIXEL(frame, 60, 80, 128 + 127, 127, 127);
        EXPECT_PIXEL(frame, 160, 80, 127, 127, 128 + 127);
        EXPECT_PIXEL(frame, 110, 80, 255, 255, 255);
    }
    // Different sampling is another kind: such textures draw together without an array.
    {
        SCOPED_TRACE("two kinds");
        scene->removeAllChildren();
        cc::Texture2D* a = halves(red, blue);
        a->setAliasTexParameters();
        put(a, 60, 80, 40);
        put(halves(green, blue), 160, 80, 40);
        cc::GL::CallCounts counts;
        const Frame frame = steadyFrame(counts);
        EXPECT_EQ(counts.textureBinds, 2u);  // the two 2D textures (no array)
        EXPECT_EQ(director->getDrawCalls(), 1u);
        EXPECT_PIXEL(frame, 59, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 60, 80, 0, 0, 255);
        EXPECT_PIXEL(frame, 141, 80, 0, 255, 0);
    }
}

TEST_F(TextureArrayPixels, ASteadyFrameOfMixedTexturesAsksGLNothing) {
    // Each case a batch over several textures: one kind (through the array), two sizes, and one
    // texture that cannot join (it has an alpha texture). After the frame that made everything,
    // frames make no GL query (no glGet*, glGetError or read-back).
    enum class Mix { OneKind, TwoSizes, OneCannotJoin };
    for (const Mix mix : {Mix::OneKind, Mix::TwoSizes, Mix::OneCannotJoin}) {
        SCOPED_TRACE(static_cast<int>(mix));
        scene->removeAllChildren();
        for (int i = 0; i < 8; ++i) {
            const int side = mix == Mix::TwoSizes && i % 2 ? 8 : 4;
            cc::Texture2D* made = solidTexture(side, side, kColours[i]);
            if (mix == Mix::OneCannotJoin && i == 3) made->setAlphaTexture(solidTexture(4, 4, kColours[6]));
            put(made, 14 + 28.0f * i, 80, 12);
        }
        director->mainLoop(0);
        director->mainLoop(0);
        gl_queries::reset();
        cc::GL::callCounts() = cc::GL::CallCounts();
        director->mainLoop(0);
        director->mainLoop(0);
        EXPECT_EQ(gl_queries::count(), 0u);
        EXPECT_LE(director->getDrawCalls(), 2u);
        if (mix == Mix::OneKind) {
            EXPECT_EQ(cc::GL::callCounts().textureBinds, 2u);  // the array, once a frame
        }
        const Frame frame = capture();
        for (int i = 0; i < 8; ++i) {
            if (mix == Mix::OneCannotJoin && i == 3) continue;  // its colour comes through its alpha texture
            EXPECT_PIXEL(frame, 14 + 28 * i, 80, kColours[i].r, kColours[i].g, kColours[i].b);
        }
    }
}

TEST_F(TextureArrayPixels, ALayerFollowsItsTextureThroughChangesReleasesAndANewContext) {
    cc::Texture2D* red = solidTexture(4, 4, Color4B(255, 0, 0, 255));
    cc::Texture2D* green = solidTexture(4, 4, Color4B(0, 255, 0, 255));
    cc::Texture2D* blue = solidTexture(4, 4, Color4B(0, 0, 255, 255));
    put(red, 40, 80, 20);
    cc::Sprite* greenSprite = put(green, 80, 80, 20);
    put(blue, 120, 80, 20);
    cc::GL::CallCounts counts;
    Frame frame = steadyFrame(counts);
    EXPECT_EQ(counts.textureBinds, 1u);
    EXPECT_PIXEL(frame, 40, 80, 255, 0, 0);
    const size_t members = Arrays::memberCount();
    ASSERT_GE(members, 3u);

    // New pixels for a member: its layer shows them from the next frame on.
    std::vector<unsigned char> yellow(4 * 4 * 4, 255);
    for (size_t i = 2; i < yellow.size(); i += 4) yellow[i] = 0;
    red->initWithData(yellow.data(), static_cast<ssize_t>(yellow.size()), cc::Texture2D::PixelFormat::RGBA8888, 4, 4,
                      cc::Size(4, 4));
    frame = steadyFrame(counts);
    EXPECT_EQ(counts.textureBinds, 1u);
    EXPECT_PIXEL(frame, 40, 80, 255, 255, 0);
    EXPECT_PIXEL(frame, 80, 80, 0, 255, 0);

    // A member that goes lets its layer go; the others keep theirs.
    greenSprite->removeFromParent();
    frame = steadyFrame(counts);
    EXPECT_EQ(Arrays::memberCount(), members - 1);
    EXPECT_PIXEL(frame, 80, 80, 0, 0, 0);
    EXPECT_PIXEL(frame, 120, 80, 0, 0, 255);

    // A new context: the arrays are made again from the textures it was given.
    director->mainLoop(0);
    cc::GL::setContextCurrent(false);
    cc::GL::setContextCurrent(true);
    put(solidTexture(4, 4, Color4B(0, 255, 255, 255)), 160, 80, 20);
    frame = steadyFrame(counts);
    EXPECT_EQ(counts.textureBinds, 1u);
    EXPECT_EQ(director->getDrawCalls(), 1u);
    EXPECT_PIXEL(frame, 40, 80, 255, 255, 0);
    EXPECT_PIXEL(frame, 120, 80, 0, 0, 255);
    EXPECT_PIXEL(frame, 160, 80, 0, 255, 255);
    EXPECT_EQ(Arrays::memberCount(), 3u);
}

} // namespace
