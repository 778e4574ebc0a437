// Particle motion, emission and position types stepped by the director; the data block's
// bounds; camera projection round trips.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/particles/Particles.h"
#include "engine/scene/Scene.h"
#include "engine/base/Base64.h"
#include "engine/files/Image.h"
#include "engine/render/Texture2D.h"
#include "tests/support/TempDir.h"
#include "engine/render/TextureCache.h"
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using cc::Director;
using cc::ParticleSystem;
using cc::Vec2;
using cc::Vec3;

// Exercises particle systems and cameras through their public calls and compares the results with
// closed-form values. The fixture runs a fresh scene on the shared director, and a test lets
// simulated time pass by calling step, which feeds fixed deltas to mainLoop; tests that never call
// it read positions or quads straight after emission, before the particles have aged. Systems come
// from create calls and live on through the scene or the autorelease pool. The plist tests write
// real files into a temporary folder and load them back. The ParticleData and Camera tests need no
// running scene, so they stand outside the fixture.
class Particles : public ::testing::Test {
protected:
    void SetUp() override {
        director = Director::getInstance();
        scene = cc::Scene::create();
        director->runWithScene(scene);
        // A frame of zero length passes here, so no simulated time has been spent when the test
        // body adds its system.
        director->mainLoop(0);
        // Reseeding for each test keeps the random draws independent of which tests ran before.
        ParticleSystem::setRandomSeed(7);
    }
    // The director is one instance shared by every test, so the order matters: end it, give it one
    // more frame, then reopen it so that the next SetUp can call runWithScene again.
    void TearDown() override {
        director->end();
        director->mainLoop(0);
        director->reopen();
    }
    void step(float seconds, float dt = 1.0f / 60) {
        // The frame count is rounded, not truncated, because the division in floats can land just
        // under a whole number. For example, 1.5 seconds at 1/60 gives 90 frames, where truncating
        // 89.99999 would give 89.
        for (int i = 0; i < static_cast<int>(std::lround(seconds / dt)); ++i) director->mainLoop(dt);
    }
    // A gravity system of one particle at a time, every variance zero.
    ParticleSystem* plainSystem(const Vec2& gravity, float speed, float angle) {
        // With room for one particle, the one a test emits itself fills the system, so index 0
        // keeps meaning that particle despite the high emission rate set below.
        auto* system = cc::ParticleSystemQuad::createWithTotalParticles(1);
        system->setGravity(gravity);
        system->setSpeed(speed);
        system->setAngle(angle);
        // Longer than the longest case that uses this system (2 seconds), so the particle is still
        // alive when its position is read.
        system->setLife(10);
        system->setEmissionRate(1000);
        return system;
    }
    Director* director = nullptr;
    cc::Scene* scene = nullptr;
};

TEST_F(Particles, GravityMovesAParticleByHalfGTSquaredPlusItsSpeed) {
    struct Case {
        Vec2 gravity;
        float speed, angle, seconds;
    };
    // Worked through the formula, the particles end at (0, -50), (60, 0), (0, 30 - 11.25 = 18.75)
    // and (5 + 0.625, 0.625).
    const Case cases[] = {{{0, -100}, 0, 0, 1}, {{30, 0}, 0, 0, 2}, {{0, -10}, 20, 90, 1.5f}, {{5, 5}, 10, 0, 0.5f}};
    for (const Case& c : cases) {
        auto* system = plainSystem(c.gravity, c.speed, c.angle);
        system->addParticles(1); // emitted at the source at time 0
        scene->addChild(system);
        step(c.seconds);
        const float a = c.angle * 3.14159265f / 180;
        const Vec2 p = system->getParticlePosition(0);
        EXPECT_NEAR(p.x, std::cos(a) * c.speed * c.seconds + 0.5f * c.gravity.x * c.seconds * c.seconds, 1e-2);
        // The tolerance is far tighter than plain Euler stepping could meet. Updating the velocity
        // and then the position each frame drifts by g * dt * t / 2, which for the first case is
        // 100 / 60 / 2, about 0.83. The system's integration therefore has to be exact for
        // constant acceleration, whatever the frame length.
        EXPECT_NEAR(p.y, std::sin(a) * c.speed * c.seconds + 0.5f * c.gravity.y * c.seconds * c.seconds, 1e-2);
        system->removeFromParent();
    }
}

TEST_F(Particles, EmissionRateTimesTimeUntilLifeEnds) {
    auto* system = ParticleSystem::createWithTotalParticles(1000);
    system->setEmissionRate(50);
    system->setLife(1);
    scene->addChild(system);
    step(0.5f);
    // 50 a second for half a second makes 25. The margin of one allows for a fraction of a
    // particle still owed at the last frame.
    EXPECT_NEAR(system->getParticleCount(), 25, 1);
    // This brings the total to 2.5 seconds, well past the life of 1, so births and deaths balance.
    // The capacity of 1000 is never the limit here.
    step(2);
    EXPECT_NEAR(system->getParticleCount(), 50, 1); // rate x life once the first ones die
}

TEST_F(Particles, TheSeedFixesTheVariances) {
    auto sizes = [&] {
        // The seed is set inside the lambda so that both calls start from the same point in the
        // random sequence; seeding once outside would give the second call later draws.
        ParticleSystem::setRandomSeed(42);
        auto* system = ParticleSystem::createWithTotalParticles(5);
        system->setStartSize(10);
        system->setStartSizeVar(5);
        system->setLife(1);
        system->addParticles(5);
        // Copies the sizes out, because the arrays belong to the system while the returned vector
        // has to outlive this call.
        std::vector<float> out(system->getParticleData().size.begin(), system->getParticleData().size.begin() + 5);
        // A start size of 10 with a variance of 5 must stay between 5 and 15.
        for (float s : out) {
            EXPECT_GE(s, 5);
            EXPECT_LE(s, 15);
        }
        return out;
    };
    EXPECT_EQ(sizes(), sizes());
}

TEST_F(Particles, PositionTypesFollowTheWorldTheParentOrTheSystem) {
    struct Case {
        ParticleSystem::PositionType type;
        Vec2 seenAfterMove; // where the particle shows in the system's space after it moved by (10, 0)
    };
    // The system moves from 0 to 10 after emission. A free or relative particle stays where it was
    // born, which is 10 behind the system, while a grouped one is carried along and stays at 0.
    const Case cases[] = {{ParticleSystem::PositionType::FREE, {-10, 0}},
                          {ParticleSystem::PositionType::RELATIVE, {-10, 0}},
                          {ParticleSystem::PositionType::GROUPED, {0, 0}}};
    for (const Case& c : cases) {
        auto* holder = cc::Node::create();
        scene->addChild(holder);
        auto* system = plainSystem(Vec2(), 0, 0);
        system->setPositionType(c.type);
        holder->addChild(system);
        // Emission comes after the system is attached and before anything moves, so the particle
        // starts at the origin of the world, the parent and the system alike.
        system->addParticles(1);
        system->setPosition(10, 0);
        // No frame runs between the move and this read, so getParticlePosition has to work from
        // the nodes' current positions and not from values saved at the last update.
        EXPECT_EQ(system->getParticlePosition(0), c.seenAfterMove) << static_cast<int>(c.type);
        if (c.type == ParticleSystem::PositionType::RELATIVE) {
            // Relative particles move with the parent: moving it changes nothing in the system's space.
            holder->setPosition(50, 0);
            EXPECT_EQ(system->getParticlePosition(0), c.seenAfterMove);
        }
        if (c.type == ParticleSystem::PositionType::FREE) {
            holder->setPosition(50, 0);
            // The particle is still at world 0 while the system is now at 50 + 10 = 60, so it
            // shows at -60 in the system's space.
            EXPECT_EQ(system->getParticlePosition(0), Vec2(-60, 0));
        }
        holder->removeFromParent();
    }
}

// A quad system whose last built quads a test can read.
class SeenQuads : public cc::ParticleSystemQuad {
public:
    // Returns a reference to the system's own vector, so the caller must draw first and must not
    // use it after the system is gone.
    const std::vector<cc::V3F_C4B_T2F_Quad>& quads() const { return _drawQuads; }
};

TEST_F(Particles, QuadsSitWhereTheParticlesShowTurnedBySpin) {
    // For every position type, with the parent and the system moved, scaled and turned after
    // the emission, each quad is centred on getParticlePosition and its corners lie half its
    // size away along its turned axes.
    for (auto type : {ParticleSystem::PositionType::FREE, ParticleSystem::PositionType::RELATIVE,
                      ParticleSystem::PositionType::GROUPED}) {
        // Zero checks the plain corners; 30 degrees also checks which way the spin turns them.
        for (float spin : {0.0f, 30.0f}) {
            auto* holder = cc::Node::create();
            holder->setPosition(20, 5);
            scene->addChild(holder);
            // Made by hand because the inherited create call would build a plain
            // ParticleSystemQuad. The init and autorelease calls below do the rest of what a
            // create call would.
            auto* system = new SeenQuads();
            ASSERT_TRUE(system->initWithTotalParticles(3));
            system->autorelease();
            system->setPositionType(type);
            // The spread gives the three particles different positions, so a quad built for the
            // wrong particle shows up as a mismatch.
            system->setPosVar(Vec2(40, 30));
            system->setStartSize(4);
            system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
            system->setStartSpin(spin);
            system->setEndSpin(spin);
            system->setLife(10);
            holder->addChild(system);
            system->addParticles(3);
            // Everything moves only after the emission. That separates the position types, since a
            // system that has not moved since emission would look the same under all three.
            holder->setPosition(70, -15);
            holder->setScale(2);
            system->setPosition(10, 3);
            system->setRotation(20);
            // Draw is called directly instead of running a frame, so the quads are rebuilt from
            // the new transforms while the particles stay as they were emitted.
            system->draw(director->getRenderer(), cc::Mat4());
            ASSERT_EQ(system->quads().size(), 3u);
            // Spin is in degrees and turns clockwise, hence the minus sign; the factor 2 is half
            // the size of 4. With a spin of 30, c is 1.732 and s is -1, so the top right corner
            // lies at (c - s, s + c) = (2.732, 0.732) from the centre. The parent's scale and the
            // system's rotation do not enter, because the quads are in the system's own space.
            const float r = -spin * 3.14159265f / 180, c = std::cos(r) * 2, s = std::sin(r) * 2;
            for (int i = 0; i < 3; ++i) {
                const Vec2 at = system->getParticlePosition(i);
                const cc::V3F_C4B_T2F_Quad& q = system->quads()[static_cast<size_t>(i)];
                // Each corner is paired with the signs of its offset along the quad's two axes, so
                // one formula covers all four.
                const struct {
                    const cc::V3F_C4B_T2F& corner;
                    float x, y;
                } corners[] = {{q.bl, -1, -1}, {q.br, 1, -1}, {q.tl, -1, 1}, {q.tr, 1, 1}};
                for (const auto& k : corners) {
                    EXPECT_NEAR(k.corner.vertices.x, at.x + k.x * c - k.y * s, 1e-3) << static_cast<int>(type) << " " << i;
                    EXPECT_NEAR(k.corner.vertices.y, at.y + k.x * s + k.y * c, 1e-3) << static_cast<int>(type) << " " << i;
                }
            }
            holder->removeFromParent();
        }
    }
}

TEST_F(Particles, RadiusModeCirclesTheSource) {
    auto* system = ParticleSystem::createWithTotalParticles(1);
    system->setEmitterMode(ParticleSystem::Mode::RADIUS);
    system->setStartRadius(50);
    // This constant stands for no change of radius, so the particle must stay on a circle of 50
    // for its whole life.
    system->setEndRadius(ParticleSystem::START_RADIUS_EQUAL_TO_END_RADIUS);
    system->setRotatePerSecond(90);
    system->setLife(10);
    system->addParticles(1);
    scene->addChild(system);
    step(1);
    const Vec2 p = system->getParticlePosition(0);
    // The distance is held tighter than x and y below: a small error in the accumulated angle
    // slides the point along the circle without changing its distance from the source.
    EXPECT_NEAR(p.length(), 50, 1e-3);
    EXPECT_NEAR(p.x, 0, 1e-2); // a quarter turn from (-50, 0)
    EXPECT_NEAR(p.y, -50, 1e-2);
}

TEST(ParticleData, CopyOutsideTheArraysIsRefused) {
    cc::ParticleData data;
    ASSERT_TRUE(data.init(4));
    data.posx[3] = 7;
    // The first index is the destination and the second the source, so slot 0 takes the 7 from
    // slot 3, the last valid slot of four.
    EXPECT_TRUE(data.copyParticle(0, 3));
    EXPECT_EQ(data.posx[0], 7);
    // Each pair puts one index just past an end, 4 or -1, once as destination and once as source,
    // so both arguments need both bounds checked.
    for (auto [a, b] : {std::pair<int, int>{4, 0}, {0, 4}, {-1, 0}, {0, -1}}) EXPECT_FALSE(data.copyParticle(a, b));
    EXPECT_FALSE(data.init(-1));
    data.release();
    EXPECT_EQ(data.getMaxCount(), 0u);
    // After release the count is zero, so even index 0 is out of range.
    EXPECT_FALSE(data.copyParticle(0, 0));
}

// Each kind is tried through its own create function, since a subclass that sets up its own system
// could miss the limit the base class keeps.
TEST_F(Particles, CountsThatCannotBeHeldAreRefusedBeforeAllocating) {
    using Make = std::function<ParticleSystem*(int)>;
    const struct {
        const char* kind;
        Make make;
    } kinds[] = {
        {"system", [](int n) { return ParticleSystem::createWithTotalParticles(n); }},
        {"quad", [](int n) { return cc::ParticleSystemQuad::createWithTotalParticles(n); }},
        {"fire", [](int n) { return cc::ParticleFire::createWithTotalParticles(n); }},
        {"rain", [](int n) { return cc::ParticleRain::createWithTotalParticles(n); }},
    };
    // The largest value still fits in a 32-bit int, so it arrives as a real positive count and has
    // to be stopped by the bound, not by turning negative.
    const int refused[] = {-1, cc::ParticleData::MAX_COUNT + 1, 100000000, 2000000000};
    for (const auto& k : kinds) {
        for (int n : refused) EXPECT_EQ(k.make(n), nullptr) << k.kind << " " << n;
        ParticleSystem* held = k.make(1000);
        ASSERT_NE(held, nullptr) << k.kind;
        EXPECT_EQ(held->getTotalParticles(), 1000);
        // Growing past the bound keeps the system as it was.
        held->setTotalParticles(100000000);
        EXPECT_EQ(held->getTotalParticles(), 1000) << k.kind;
        // A refused growth must not leave the system stuck: growing within the bound still works
        // afterwards.
        held->setTotalParticles(2000);
        EXPECT_EQ(held->getTotalParticles(), 2000) << k.kind;
    }
    ASSERT_NE(ParticleSystem::createWithTotalParticles(cc::ParticleData::MAX_COUNT), nullptr) << "the bound itself is held";
    cc::ParticleData data;
    // The data block keeps the bound itself, not just the systems built on it, and a refused init
    // leaves it holding nothing.
    EXPECT_FALSE(data.init(cc::ParticleData::MAX_COUNT + 1));
    EXPECT_EQ(data.getMaxCount(), 0u);
}

// A particle plist of `entries` (key and value element pairs) in the test's folder.
std::string particlePlist(const testsupport::TempDir& dir, const std::string& name, const std::string& entries) {
    // The entries go in unescaped, so callers must pass well-formed XML. The lifespan is supplied
    // here, so each caller states just the keys it is testing.
    return dir.write(name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
                               "<key>particleLifespan</key><real>1</real></dict></plist>\n");
}

std::string deflated(const std::string& bytes) {
    // The size plays two parts: compress2 reads it as the room available and writes back the bytes
    // used. compressBound gives the worst case, so the buffer is large enough even for data that
    // does not shrink, or for empty input.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                        static_cast<uLong>(bytes.size()), 9),
              Z_OK);
    // Cuts off the unused tail, which would otherwise be encoded as extra bytes after the
    // compressed stream.
    out.resize(size);
    return out;
}

// The image file is deflated and then written as base64, whose characters need no escaping inside
// the string element.
std::string embeddedImage(const std::string& imageFile) {
    const std::string packed = deflated(imageFile);
    return "<key>textureImageData</key><string>" +
           cc::base64::encode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size()) + "</string>";
}

TEST_F(Particles, PlistCountsAndEmbeddedImagesAreBoundedByWhatTheyDeclare) {
    testsupport::TempDir dir;
    // The refused counts cover a whole number over the limit, a real too large for an int, a
    // negative, zero, and nan, which fails every ordered comparison and so slips past a check
    // written only as "too small or too big".
    const struct {
        const char* count;
        bool made;
    } counts[] = {
        {"<integer>20000000</integer>", false}, {"<real>1e12</real>", false}, {"<real>-5</real>", false},
        {"<real>nan</real>", false},            {"<integer>0</integer>", false}, {"<integer>64</integer>", true},
    };
    for (const auto& c : counts) {
        // The same path is rewritten for each case, so create has to read the file again each
        // time.
        const std::string file = particlePlist(dir, "count.plist", std::string("<key>maxParticles</key>") + c.count);
        EXPECT_EQ(cc::ParticleSystemQuad::create(file) != nullptr, c.made) << c.count;
        EXPECT_EQ(ParticleSystem::create(file) != nullptr, c.made) << c.count;
    }

    // A 2 x 2 PNG made by the engine.
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    auto* image = new cc::Image();
    // 16 is the byte length: 2 x 2 pixels of four 8-bit channels.
    ASSERT_TRUE(image->initWithRawData(pixels, 16, 2, 2, 8));
    ASSERT_TRUE(image->saveToFile(dir / "two.png", false));
    image->release();
    const std::string png = testsupport::TempDir::read(dir / "two.png");
    // Makes sure the width and height fields patched below exist; they end at byte 24.
    ASSERT_GT(png.size(), 24u);
    std::string huge = png;  // the same file declaring 20000 x 20000
    // In a PNG the width starts at byte 16 and the height at byte 20, after the 8-byte signature
    // and the length and type of the first chunk. Both are big-endian: 0x4E20 is 78 * 256 + 32 =
    // 20000.
    for (int at : {16, 20}) {
        huge[at] = 0, huge[at + 1] = 0, huge[at + 2] = char(0x4E), huge[at + 3] = char(0x20);
    }
    const struct {
        const char* what;
        std::string imageFile;
        bool textured;
    } images[] = {
        {"the image itself", png, true},
        // 2 x 2 pixels cannot take 3 MiB: inflation stops at the bound the header implies.
        {"an image trailed by megabytes", png + std::string(3 << 20, '\0'), false},
        {"a header over the pixel limit", huge, false},
        {"no image", std::string(4096, 'x'), false},
    };
    for (const auto& c : images) {
        // Empties the cache so that each case has to decode its own image and cannot be handed a
        // texture left by an earlier one.
        cc::Director::getInstance()->getTextureCache()->removeAllTextures();
        // Subtracting the array's start from the element's address gives its index, so the files
        // are image0.plist, image1.plist and so on. This works because c is a reference; a copy
        // would have an unrelated address.
        const std::string file = particlePlist(dir, std::string("image") + std::to_string(&c - images) + ".plist",
                                               "<key>maxParticles</key><integer>8</integer>" + embeddedImage(c.imageFile));
        auto* system = cc::ParticleSystemQuad::create(file);
        ASSERT_NE(system, nullptr) << c.what << ": a texture that cannot be had leaves the system without one";
        EXPECT_EQ(system->getTexture() != nullptr, c.textured) << c.what;
        if (c.textured) {
            EXPECT_EQ(system->getTexture()->getPixelsWide(), 2);
        }
    }
}

TEST_F(Particles, TextureNamesLeadingOutOfTheResourceFoldersAreNotRead) {
    testsupport::TempDir dir;
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    auto* image = new cc::Image();
    ASSERT_TRUE(image->initWithRawData(pixels, 16, 2, 2, 8));
    // Writing a file into effects puts the folder in place before the image is saved there.
    dir.write("effects/.keep", "");
    ASSERT_TRUE(image->saveToFile(dir / "effects/spark.png", false));
    // The same image is saved in both places, so a name that yields no texture was turned down for
    // where it leads and not for what the file holds.
    ASSERT_TRUE(image->saveToFile(dir / "away.png", false));
    image->release();
    // Names are taken from the plist's folder, effects. The first stays inside it, the second
    // climbs out by a relative path and the third names the outside file by its full path.
    const struct {
        std::string name;
        bool textured;
    } cases[] = {{"spark.png", true}, {"../away.png", false}, {dir / "away.png", false}};
    for (const auto& c : cases) {
        cc::Director::getInstance()->getTextureCache()->removeAllTextures();
        const std::string file = particlePlist(dir, "effects/fire.plist",
                                               "<key>maxParticles</key><integer>8</integer><key>textureFileName</key>"
                                               "<string>" + c.name + "</string>");
        auto* system = cc::ParticleSystemQuad::create(file);
        // As with a bad embedded image, a refused name costs the system its texture but not its
        // creation.
        ASSERT_NE(system, nullptr) << c.name;
        EXPECT_EQ(system->getTexture() != nullptr, c.textured) << c.name;
    }
}

TEST(Camera, ProjectAndUnprojectAgreeForBothKinds) {
    Director* director = Director::getInstance();
    // A view may already exist from an earlier test, so one is made only if needed, and the size
    // is read back below instead of being taken as 960 x 640.
    if (!director->getOpenGLView()) director->setOpenGLView(cc::GLViewImpl::createWithRect("camera", cc::Rect(0, 0, 960, 640)));
    const cc::Size win = director->getWinSize();
    ASSERT_GT(win.width, 0);
    cc::Camera* cameras[] = {cc::Camera::createPerspective(60, win.width / win.height, 10, 500),
                             cc::Camera::createOrthographic(win.width, win.height, 1, 1000)};
    // The position is set before lookAt, because the direction to the target depends on where the
    // camera stands.
    cameras[0]->setPosition3D(Vec3(20, 10, 100));
    cameras[0]->lookAt(Vec3(0, 0, 0));
    cameras[1]->setPosition3D(Vec3(0, 0, 300));
    for (cc::Camera* camera : cameras) {
        const cc::Mat4 vp = camera->getViewProjectionMatrix();
        for (const Vec3& p : {Vec3(0, 0, 0), Vec3(12, -7, 30), Vec3(-40, 25, -50)}) {
            const Vec2 s = camera->project(p);
            // project returns only x and y, so the depth that unproject needs is worked out here.
            // The matrix is stored by columns, so entries 2, 6, 10 and 14 form the row for clip z,
            // and 3, 7, 11 and 15 the row for w.
            const double z = vp.m[2] * p.x + vp.m[6] * p.y + vp.m[10] * p.z + vp.m[14];
            const double w = vp.m[3] * p.x + vp.m[7] * p.y + vp.m[11] * p.z + vp.m[15];
            // Dividing by w gives a depth from -1 to 1, which is mapped to the 0 to 1 of window
            // depth, so 0 becomes 0.5. For the orthographic camera w is 1 and the division changes
            // nothing.
            const Vec3 back = camera->unproject(Vec3(s.x, s.y, static_cast<float>((z / w + 1) / 2)));
            EXPECT_NEAR(back.x, p.x, 1e-3);
            EXPECT_NEAR(back.y, p.y, 1e-3);
            EXPECT_NEAR(back.z, p.z, 1e-3);
        }
    }
    // The point looked at shows at the window's centre.
    const Vec2 centre = cameras[0]->project(Vec3(0, 0, 0));
    EXPECT_NEAR(centre.x, win.width / 2, 1e-3);
    EXPECT_NEAR(centre.y, win.height / 2, 1e-3);
    // The cameras were never added to a scene, so the pool is emptied here by hand to let them go
    // with the test.
    cc::AutoreleasePool::getInstance()->clear();
}

TEST(Camera, FrustumHoldsWhatIsInFront) {
    // From z = 10 looking towards the origin, near 1 and far 100 cover z from 9 down to -90. The
    // first box lies inside that range, the second is behind the camera, and the third starts 160
    // away, past the far plane.
    cc::Camera* camera = cc::Camera::createPerspective(60, 1, 1, 100);
    camera->setPosition3D(Vec3(0, 0, 10));
    camera->lookAt(Vec3(0, 0, 0));
    const cc::AABB inFront(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    const cc::AABB behind(Vec3(-1, -1, 20), Vec3(1, 1, 22));
    const cc::AABB beyond(Vec3(-1, -1, -200), Vec3(1, 1, -150));
    EXPECT_TRUE(camera->isVisibleInFrustum(&inFront));
    EXPECT_FALSE(camera->isVisibleInFrustum(&behind));
    EXPECT_FALSE(camera->isVisibleInFrustum(&beyond));
    // A null box counts as not visible.
    EXPECT_FALSE(camera->isVisibleInFrustum(nullptr));
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
