// Particle quads showing a sprite frame (plain and quarter-turned in its sheet), and a
// batch hiding one particle, drawn on the offscreen context.
#include "offscreen_frame.h"
#include "engine/nodes/Sprite.h"
#include "engine/particles/Particles.h"

#include <vector>

using cc::Color4B;
using cc::Color4F;
using cc::Vec2;

namespace {

class ParticleFramePixels : public OffscreenFrame {
protected:
    // A system of `total` still white particles, `size` wide, at `position`.
    static cc::ParticleSystemQuad* stillParticles(int total, float size, const Vec2& position) {
        auto* system = cc::ParticleSystemQuad::createWithTotalParticles(total);
        system->setDuration(-1);
        system->setEmissionRate(1000);
        system->setLife(100);
        system->setLifeVar(0);
        system->setSpeed(0);
        system->setSpeedVar(0);
        system->setGravity(Vec2(0, 0));
        system->setPosVar(Vec2(0, 0));
        system->setAngleVar(0);
        system->setStartSize(size);
        system->setStartSizeVar(0);
        system->setEndSize(size);
        system->setEndSizeVar(0);
        system->setStartSpin(0);
        system->setStartSpinVar(0);
        system->setEndSpin(0);
        system->setEndSpinVar(0);
        system->setStartColor(Color4F(1, 1, 1, 1));
        system->setEndColor(Color4F(1, 1, 1, 1));
        system->setStartColorVar(Color4F(0, 0, 0, 0));
        system->setEndColorVar(Color4F(0, 0, 0, 0));
        system->setPosition(position);
        return system;
    }

    // A 32 x 32 sheet, rows from the top, green but for: x 0..15, y 0..7 red; x 0..15,
    // y 8..15 blue; x 16..23, y 0..7 yellow; x 16..23, y 8..15 cyan.
    static cc::Texture2D* sheet() {
        std::vector<unsigned char> pixels(32 * 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                Color4B c(0, 255, 0, 255);
                if (x < 16 && y < 8) c = Color4B(255, 0, 0, 255);
                if (x < 16 && y >= 8 && y < 16) c = Color4B(0, 0, 255, 255);
                if (x >= 16 && x < 24 && y < 8) c = Color4B(255, 255, 0, 255);
                if (x >= 16 && x < 24 && y >= 8 && y < 16) c = Color4B(0, 255, 255, 255);
                unsigned char* p = &pixels[static_cast<size_t>(y * 32 + x) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        auto* texture = cc::Texture2D::create();
        texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888,
                              32, 32, cc::Size(32, 32));
        texture->setAliasTexParameters();
        return texture;
    }
};

TEST_F(ParticleFramePixels, DisplayFrameGivesTheQuadsItsTextureAndRectTurnedBackWhenRotated) {
    // One 40-wide particle at (120, 80): its quad covers x 100..139, y 60..99.
    struct Case {
        const char* name;
        cc::Rect rect;
        bool rotated;
        Color4B upperLeft, lowerRight;  // the quad's quarters, sampled near their middles
        Color4B upperRight, lowerLeft;
    };
    const Case cases[] = {
        // The frame's top half red, bottom half blue.
        {"plain", cc::Rect(0, 0, 16, 16), false, Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255),
         Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)},
        // 16 x 8 kept turned in x 16..23, y 0..15: its width runs down the sheet, so the
        // yellow top of the region is the frame's left half and the cyan its right half.
        {"rotated", cc::Rect(16, 0, 16, 8), true, Color4B(255, 255, 0, 255), Color4B(0, 255, 255, 255),
         Color4B(0, 255, 255, 255), Color4B(255, 255, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        cc::Texture2D* texture = sheet();
        cc::SpriteFrame* frame = cc::SpriteFrame::createWithTexture(texture, c.rect, c.rotated, Vec2(0, 0), c.rect.size);
        ASSERT_NE(frame, nullptr);
        cc::ParticleSystemQuad* system = stillParticles(1, 40, Vec2(120, 80));
        system->setDisplayFrame(frame);
        EXPECT_EQ(system->getTexture(), texture);
        EXPECT_EQ(system->getDisplayFrame(), frame);
        scene->addChild(system);
        director->mainLoop(0.05f);  // emits the particle
        const Frame shot = capture();
        EXPECT_PIXEL(shot, 105, 95, c.upperLeft.r, c.upperLeft.g, c.upperLeft.b);
        EXPECT_PIXEL(shot, 134, 95, c.upperRight.r, c.upperRight.g, c.upperRight.b);
        EXPECT_PIXEL(shot, 105, 65, c.lowerLeft.r, c.lowerLeft.g, c.lowerLeft.b);
        EXPECT_PIXEL(shot, 134, 65, c.lowerRight.r, c.lowerRight.g, c.lowerRight.b);
        EXPECT_PIXEL(shot, 145, 80, 0, 0, 0);  // beyond the quad
    }
}

TEST_F(ParticleFramePixels, DisplayFrameWithoutATextureChangesNothing) {
    cc::Texture2D* texture = sheet();
    cc::ParticleSystemQuad* system = stillParticles(1, 40, Vec2(120, 80));
    system->setTextureWithRect(texture, cc::Rect(0, 0, 16, 8));
    system->setDisplayFrame(nullptr);
    system->setDisplayFrame(cc::SpriteFrame::create());
    EXPECT_EQ(system->getTexture(), texture);
    EXPECT_EQ(system->getDisplayFrame(), nullptr);
    scene->addChild(system);
    director->mainLoop(0.05f);
    const Frame shot = capture();
    EXPECT_PIXEL(shot, 105, 65, 255, 0, 0);
    EXPECT_PIXEL(shot, 134, 95, 255, 0, 0);
}

TEST_F(ParticleFramePixels, BatchHidesTheParticleAtThePlaceGivenForTheRestOfItsLife) {
    // Two systems of two particles each join the batch: places 0..1 and 2..3. Place 3 is
    // the second system's second particle; both of its particles stand on the same spot, so
    // hiding one leaves the spot drawn: hide both of the second system's and one of the first's.
    auto* batch = cc::ParticleBatchNode::createWithTexture(solidTexture(8, 8, Color4B(255, 255, 255, 255)));
    ASSERT_NE(batch, nullptr);
    cc::ParticleSystemQuad* left = stillParticles(2, 20, Vec2(60, 80));
    cc::ParticleSystemQuad* right = stillParticles(2, 20, Vec2(180, 80));
    batch->addChild(left);
    batch->addChild(right);
    EXPECT_EQ(left->getAtlasIndex(), 0);
    EXPECT_EQ(right->getAtlasIndex(), 2);
    scene->addChild(batch);
    director->mainLoop(0.05f);  // both systems emit their two particles
    ASSERT_EQ(left->getParticleCount(), 2u);
    ASSERT_EQ(right->getParticleCount(), 2u);
    batch->disableParticle(2);
    batch->disableParticle(3);
    batch->disableParticle(0);
    batch->disableParticle(4);   // no system holds it
    batch->disableParticle(-1);  // nor this
    Frame shot = capture();
    EXPECT_PIXEL(shot, 60, 80, 255, 255, 255);  // the first system's second particle still shows
    EXPECT_PIXEL(shot, 180, 80, 0, 0, 0);
    // Hidden for their life: later frames keep them hidden.
    director->mainLoop(0.5f);
    shot = capture();
    EXPECT_PIXEL(shot, 180, 80, 0, 0, 0);
    batch->disableParticle(1);
    shot = capture();
    EXPECT_PIXEL(shot, 60, 80, 0, 0, 0);
}

} // namespace
