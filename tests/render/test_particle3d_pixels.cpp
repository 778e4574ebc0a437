// 3D particle systems drawn on the offscreen context by their quad render: each particle a
// square facing the camera at the particle's projected place.
#include "offscreen_frame.h"
#include "engine/particles/ParticleScript3D.h"
#include "engine/particles/ParticleSystem3D.h"
#include "tests/support/TempDir.h"
#include <cmath>

using cc::Vec3;

namespace {

class Particle3DPixels : public OffscreenFrame {
protected:
    // A running system at `at` keeping its particles local, with one particle that moves
    // along `direction` and a red quad render of side 20.
    cc::ParticleSystem3D* system(const Vec3& at, const Vec3& direction) {
        auto* emitter = new cc::Particle3DEmitter();
        emitter->autorelease();
        emitter->setEmissionRate(1);
        emitter->setLifetime(100);
        emitter->setDirection(direction);
        auto* render = cc::Particle3DQuadRender::create();
        render->setQuadSize(20);
        render->setColor(cc::Color4F(1, 0, 0, 1));
        auto* s = cc::ParticleSystem3D::create();
        s->setEmitter(emitter);
        s->setRender(render);
        s->setParticleQuota(1);
        s->setKeepLocal(true);
        s->setPosition3D(at);
        scene->addChild(s);
        s->startParticleSystem();
        return s;
    }
    static bool red(const Pixel& p) { return p.r > 128; }
    // The red pixels' bounding box is exactly (x0, y0) .. (x1, y1).
    static void expectRedBox(const Frame& frame, int x0, int y0, int x1, int y1) {
        int box[4] = {0, 0, 0, 0};
        ASSERT_TRUE(frame.inkedBox(red, box));
        EXPECT_EQ(box[0], x0);
        EXPECT_EQ(box[1], y0);
        EXPECT_EQ(box[2], x1);
        EXPECT_EQ(box[3], y1);
    }
};

TEST_F(Particle3DPixels, QuadSitsAtTheParticlesProjectedPlace) {
    // The particle is born at the system's origin (60, 40, 0) and moves 50 towards the
    // eye, which is at (120, 80, zEye) with zEye = 80 / tan(30 degrees) = 138.56. A point
    // at depth z projects to centre + (p - centre) * zEye / (zEye - z): the particle at
    // (60, 40, 50) lands at (26.1, 17.4), and its half side of 10 grows by
    // 138.56 / 88.56 to 15.65: x 10.5 .. 41.8, y 1.8 .. 33.1.
    cc::ParticleSystem3D* s = system(Vec3(60, 40, 0), Vec3(0, 0, 50));
    s->update(1);  // born at the origin
    s->update(1);  // moved 50 along z
    ASSERT_EQ(s->getAliveParticleCount(), 1u);
    const double zEye = 80 / std::tan(3.14159265358979 / 6), k = zEye / (zEye - 50);
    const double cx = 120 + (60 - 120) * k, cy = 80 + (40 - 80) * k, half = 10 * k;
    // Pixels whose centres the square covers.
    const int x0 = static_cast<int>(std::ceil(cx - half - 0.5)), x1 = static_cast<int>(std::floor(cx + half - 0.5));
    const int y0 = static_cast<int>(std::ceil(cy - half - 0.5)), y1 = static_cast<int>(std::floor(cy + half - 0.5));
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(red, box));
    EXPECT_NEAR(box[0], x0, 1);
    EXPECT_NEAR(box[1], y0, 1);
    EXPECT_NEAR(box[2], x1, 1);
    EXPECT_NEAR(box[3], y1, 1);
    EXPECT_PIXEL(frame, 26, 17, 255, 0, 0);
}

TEST_F(Particle3DPixels, QuadFacesTheCameraWhateverTheSystemsTurn) {
    // Turned a quarter about y, the system's own plane is seen edge-on; its particle's
    // quad still faces the eye: 20 x 20 about (120, 80) on the plane z = 0.
    cc::ParticleSystem3D* s = system(Vec3(120, 80, 0), Vec3());
    s->setRotation3D(Vec3(0, 90, 0));
    s->update(1);
    expectRedBox(capture(), 110, 70, 129, 89);

    // Without a render nothing is drawn.
    s->setRender(nullptr);
    int box[4] = {0, 0, 0, 0};
    EXPECT_FALSE(capture().inkedBox(red, box));
}

TEST_F(Particle3DPixels, ParticlesLetGoInTheWorldStayWhenTheSystemMoves) {
    // Born at (120, 80) in the world by a system that does not keep them local; the system
    // then moves away and its particle's square stays about (120, 80).
    cc::ParticleSystem3D* s = system(Vec3(120, 80, 0), Vec3());
    s->setKeepLocal(false);
    s->update(1);
    s->setPosition3D(Vec3(40, 40, 0));
    expectRedBox(capture(), 110, 70, 129, 89);

    // Read as local instead, the stored place (120, 80) is taken from the system's
    // origin at (40, 40): the square moves to about (160, 120).
    s->setKeepLocal(true);
    expectRedBox(capture(), 150, 110, 169, 129);
}

TEST_F(Particle3DPixels, ScriptedSystemDrawsQuadsAndSpheresInTheParticlesColours) {
    // A script with two techniques on a system at (120, 80, 0): a quad render of side 20
    // whose particle (size 0.5, green) sits at the system: x 115..124, y 75..84; a sphere
    // render of diameter 20 whose particle (blue) starts at (-60, -40, 0) from it, drawn
    // round (60, 40) on the plane z = 0.
    testsupport::TempDir dir;
    const std::string file = dir.write("two.json", R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [
      {"emitters": [{"type": "point", "rate": 1, "lifetime": 100, "size": 0.5, "color": [0, 1, 0, 1]}],
       "render": {"type": "quad", "size": 20}},
      {"emitters": [{"type": "point", "rate": 1, "lifetime": 100, "position": [-60, -40, 0], "color": [0, 0, 1, 1]}],
       "render": {"type": "sphere", "size": 20}}]}})");
    cc::PUParticleSystem3D* s = cc::PUParticleSystem3D::create(file);
    ASSERT_TRUE(s);
    s->setPosition3D(Vec3(120, 80, 0));
    scene->addChild(s);
    s->startParticleSystem();
    for (cc::PUParticleSystem3D* t : s->getTechniques()) t->forceUpdate(1);
    ASSERT_EQ(s->getAliveParticleCount(), 2u);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 128; }, box));
    EXPECT_EQ(box[0], 115);
    EXPECT_EQ(box[1], 75);
    EXPECT_EQ(box[2], 124);
    EXPECT_EQ(box[3], 84);
    EXPECT_PIXEL(frame, 120, 80, 0, 255, 0);
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.b > 128; }, box));
    EXPECT_NEAR((box[0] + box[2]) / 2.0, 60, 1.5);
    EXPECT_NEAR((box[1] + box[3]) / 2.0, 40, 1.5);
    EXPECT_NEAR(box[2] - box[0], 19, 2) << "a diameter of 20";
    EXPECT_PIXEL(frame, 60, 47, 0, 0, 255);
    EXPECT_PIXEL(frame, 60, 55, 0, 0, 0);
}

TEST_F(Particle3DPixels, ScriptedModelRenderDrawsTheModelsTriangles) {
    // One right triangle of legs 1 in the model, drawn 20 times larger at the particle
    // (120, 80, 0): corners (120, 80), (140, 80), (120, 100), in the particle's red.
    testsupport::TempDir dir;
    dir.write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string file = dir.write("model.json", R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [
      {"emitters": [{"type": "point", "rate": 1, "lifetime": 100, "color": [1, 0, 0, 1]}],
       "render": {"type": "model", "model": "tri.obj", "size": 20}}]}})");
    cc::PUParticleSystem3D* s = cc::PUParticleSystem3D::create(file);
    ASSERT_TRUE(s);
    s->setPosition3D(Vec3(120, 80, 0));
    scene->addChild(s);
    s->startParticleSystem();
    s->getTechniques()[0]->forceUpdate(1);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(red, box));
    EXPECT_NEAR(box[0], 120, 1);
    EXPECT_NEAR(box[1], 80, 1);
    EXPECT_NEAR(box[2], 139, 1);
    EXPECT_NEAR(box[3], 99, 1);
    EXPECT_PIXEL(frame, 124, 84, 255, 0, 0);
    EXPECT_PIXEL(frame, 136, 96, 0, 0, 0);  // beyond the hypotenuse

    // A model that does not load gives no system.
    const std::string missing = dir.write("missing.json", R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [
      {"render": {"type": "model", "model": "none.obj"}}]}})");
    EXPECT_EQ(cc::PUParticleSystem3D::create(missing), nullptr);
}

} // namespace
