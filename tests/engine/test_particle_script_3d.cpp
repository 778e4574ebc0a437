// Particle scripts of our own format loaded into 3D particle systems, stepped frame by
// frame: particles land where rates, velocities and affectors put them (worked out by
// hand), emitters fill their shapes, observers act, and bad files give no system.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/particles/ParticleScript3D.h"
#include "tests/engine/running_scene.h"
#include "tests/support/TempDir.h"
#include <cmath>
#include <string>
#include <vector>

namespace {

using cc::PUParticleSystem3D;

// Writes particle scripts as JSON into a temporary folder, has PUParticleSystem3D::create read
// them, and compares the resulting particles with values worked out by hand. A test calls load(),
// which puts a started system into the running scene, then frames() to step the director, then
// particles() to read one technique's pool; before the first frame there is nothing to read. Steps
// are a fixed 0.1 s, so ages, moves and turns can be counted in whole frames. Refused scripts skip
// the scene: create gives null and a log observer collects the message.
class ParticleScripts : public RunningScene {
protected:
    // The script with `techniques` (a JSON list), loaded into a started system at (10, 20).
    PUParticleSystem3D* load(const std::string& techniques, const std::string& extra = "") {
        // The counter gives each script its own file name within a test. `extra` is spliced in
        // straight after the version number, so a non-empty value must begin with a comma, as in
        // `, "materials": "sparks.json"`.
        const std::string file = dir.write("s" + std::to_string(++_files) + ".json",
                                           R"({"format": "particle-script-3d", "version": 1)" + extra +
                                               R"(, "system": {"name": "test", "techniques": )" + techniques + "}}");
        PUParticleSystem3D* system = PUParticleSystem3D::create(file);
        // A refused script reaches the test as null, before the scene is touched; that is why
        // callers assert on the result first.
        if (!system) return nullptr;
        system->setPosition3D(cc::Vec3(10, 20, 0));
        scene->addChild(system);
        system->startParticleSystem();
        return system;
    }
    // Refers to the technique's own list of living particles, so it has to be read after the
    // frames it is meant to show. An index the script made no technique for throws from at().
    const std::vector<cc::Particle3D*>& particles(PUParticleSystem3D* system, size_t technique = 0) {
        return system->getTechniques().at(technique)->getParticlePool().getActiveDataList();
    }
    // Goes through the director's main loop instead of updating the system directly, so the scene
    // is drawn as well as stepped.
    void frames(int n) {
        for (int i = 0; i < n; ++i) director->mainLoop(kDt);
    }
    // The expected numbers in the tests are worked out for this step: at a rate of 10 it gives
    // exactly one particle a frame. Changing it means working them out again.
    static constexpr float kDt = 0.1f;
    testsupport::TempDir dir;
    int _files = 0;
};

// Three techniques in one system, each with its own pool, show that rate, lifetime and quota work
// separately: one a frame for the jet, two a frame for the short-lived, and 100 a frame cut down
// to 5 for the capped.
TEST_F(ParticleScripts, ParticlesLandWhereRatesAndVelocitiesPutThem) {
    // 10 a second at 0.1 s a frame: one particle a frame, born at the emitter (1, 2) of the
    // system at (10, 20), moving +x at 5 units/s, pulled down at 2 units/s^2. A particle
    // that has been moved m times is at x = 11 + 5 * 0.1 * m; each move uses the speed
    // before that frame's pull, so y = 22 - 2 * 0.1^2 * (0 + 1 + ... + m-1) = 22 - 0.01 m (m-1).
    PUParticleSystem3D* system = load(R"([
      {"name": "jet", "quota": 100, "emitters": [{"type": "point", "rate": 10, "velocity": 5, "direction": [1, 0, 0],
        "position": [1, 2, 0], "lifetime": 10}],
       "affectors": [{"type": "linearForce", "force": [0, -2, 0]}]},
      {"name": "short", "emitters": [{"type": "point", "rate": 20, "lifetime": 0.35}]},
      {"name": "capped", "quota": 5, "emitters": [{"type": "point", "rate": 1000}]}])");
    ASSERT_TRUE(system);
    ASSERT_EQ(system->getTechniques().size(), 3u);
    frames(10);
    const auto& jet = particles(system);
    ASSERT_EQ(jet.size(), 10u);
    // Relies on the pool listing particles in order of birth. For i = 0, m is 9, which gives x =
    // 11 + 4.5 = 15.5 and y = 22 - 0.01 * 9 * 8 = 21.28; for i = 9, m is 0 and the particle is
    // still at the emitter, (11, 22).
    for (size_t i = 0; i < jet.size(); ++i) {
        const float m = static_cast<float>(jet.size() - 1 - i);  // the oldest has moved 9 times
        EXPECT_NEAR(jet[i]->position.x, 11 + 5 * kDt * m, 1e-3) << i;
        EXPECT_NEAR(jet[i]->position.y, 22 - 0.01f * m * (m - 1), 1e-3) << i;
        EXPECT_NEAR(jet[i]->position.z, 0, 1e-6);
    }
    // Two a frame living 0.35 s: those aged 0.1 .. 0.3 s and the two just born remain.
    EXPECT_EQ(particles(system, 1).size(), 8u);
    EXPECT_EQ(particles(system, 2).size(), 5u) << "the quota bounds the living";
    // The system's count is the sum over its techniques: 10 + 8 + 5.
    EXPECT_EQ(system->getAliveParticleCount(), 23u);
    // Stopping removes the living particles at once, with no further frame and whatever lifetime
    // they had left.
    system->stopParticleSystem();
    EXPECT_EQ(system->getAliveParticleCount(), 0u);
}

// Positions are checked after a single frame, when the particles are just born and not yet moved,
// so what is measured is the emitter's shape alone.
TEST_F(ParticleScripts, EmittersFillTheirShapes) {
    PUParticleSystem3D* system = load(R"([
      {"emitters": [{"type": "box", "rate": 100, "box": [2, 4, 6], "position": [1, 1, 1]}]},
      {"emitters": [{"type": "sphere", "rate": 100, "radius": 3}]},
      {"emitters": [{"type": "circle", "rate": 100, "radius": 2, "axis": [0, 0, 1]}]},
      {"emitters": [{"type": "line", "rate": 100, "end": [4, 0, 0]}]},
      {"emitters": [{"type": "point", "rate": 100, "velocity": [2, 4], "angle": 30, "direction": [0, 0, 1]}]}])");
    ASSERT_TRUE(system);
    frames(1);
    // 100 a second for 0.1 s is 10 particles. Checking the count first keeps the loops below from
    // passing on an empty list.
    for (size_t t = 0; t < 5; ++t) ASSERT_EQ(particles(system, t).size(), 10u) << t;
    for (const cc::Particle3D* p : particles(system, 0)) {
        // The box gives full side lengths, so a particle lies within half of each, 1, 2 and 3, of
        // the centre: system (10, 20, 0) plus emitter (1, 1, 1) is (11, 21, 1). The extra 0.0001
        // is room for float rounding.
        EXPECT_LE(std::fabs(p->position.x - 11), 1.0001f);
        EXPECT_LE(std::fabs(p->position.y - 21), 2.0001f);
        EXPECT_LE(std::fabs(p->position.z - 1), 3.0001f);
    }
    // Each distance from the centre must equal the radius, not just stay below it: the sphere
    // emits from its surface.
    for (const cc::Particle3D* p : particles(system, 1))
        EXPECT_NEAR(std::hypot(std::hypot(p->position.x - 10, p->position.y - 20), p->position.z), 3, 1e-3);
    // The circle likewise emits from its rim, and an axis along z keeps it flat in the xy plane.
    for (const cc::Particle3D* p : particles(system, 2)) {
        EXPECT_NEAR(std::hypot(p->position.x - 10, p->position.y - 20), 2, 1e-3);
        EXPECT_NEAR(p->position.z, 0, 1e-5);
    }
    // The line's end is relative to the emitter, so it runs from x = 10 to x = 14 at the system's
    // height of 20.
    for (const cc::Particle3D* p : particles(system, 3)) {
        EXPECT_NEAR(p->position.y, 20, 1e-5);
        EXPECT_GE(p->position.x, 10.0f);
        EXPECT_LE(p->position.x, 14.0f);
    }
    for (const cc::Particle3D* p : particles(system, 4)) {
        // A particle's direction carries its speed as its length and is not a unit vector; here
        // the length falls between the two values of the velocity range.
        const cc::Vec3& d = p->direction;
        const float speed = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_GE(speed, 2 - 1e-3);
        EXPECT_LE(speed, 4 + 1e-3);
        // Dividing by the speed leaves the cosine of the angle to +z. A cosine shrinks as the
        // angle grows, so staying within 30 degrees means being at least about 0.866.
        EXPECT_GE(d.z / speed, std::cos(30 * M_PI / 180) - 1e-4) << "within 30 degrees of +z";
    }
}

TEST_F(ParticleScripts, AffectorsChangeSizeColourRotationAndPath) {
    // One particle a frame living 1 s; after m moves: size 1 + 0.5 m dt, colour from white
    // at birth to black at death by the share of life used (m dt), rotation 90 m dt.
    PUParticleSystem3D* system = load(R"([
      {"emitters": [{"type": "point", "rate": 10, "lifetime": 1, "velocity": 1, "direction": [1, 0, 0]}],
       "affectors": [{"type": "scale", "rate": [0.5, 0.5, 0.5]}, {"type": "rotation", "speed": 90},
                     {"type": "colour", "keys": [{"at": 0, "color": [1, 1, 1, 1]}, {"at": 1, "color": [0, 0, 0, 1]}]}]},
      {"emitters": [{"type": "point", "rate": 10, "lifetime": 5, "velocity": 1, "direction": [1, 0, 0]}],
       "affectors": [{"type": "jet", "acceleration": 10}]},
      {"emitters": [{"type": "point", "rate": 10, "lifetime": 5, "velocity": 1, "direction": [1, 0, 0]}],
       "affectors": [{"type": "vortex", "axis": [0, 0, 1], "speed": 900}, {"type": "align"}]}])");
    ASSERT_TRUE(system);
    frames(5);
    const auto& first = particles(system);
    ASSERT_EQ(first.size(), 5u);
    // Four moves are 0.4 s, hence a size of 1 + 0.5 * 0.4 = 1.2, a turn of 90 * 0.4 = 36 degrees,
    // and red at 1 - 0.4 = 0.6 with 40% of the 1 s life used.
    const cc::Particle3D& oldest = *first[0];  // moved 4 times, affected 4 times
    EXPECT_NEAR(oldest.size.x, 1 + 0.5f * 0.4f, 1e-4);
    EXPECT_NEAR(oldest.rotation, 36, 1e-3);
    EXPECT_NEAR(oldest.color.r, 0.6f, 1e-4);
    // Jet: speed 1 + 10 * 0.1 per frame: 2, 3, 4, 5 after four.
    EXPECT_NEAR(particles(system, 1)[0]->direction.x, 5, 1e-3);
    // Vortex: the direction turns 90 degrees a frame about z: after four, back to +x;
    // align turns the particle with it.
    const cc::Particle3D& spun = *particles(system, 2)[0];
    EXPECT_NEAR(spun.direction.x, 1, 1e-3);
    EXPECT_NEAR(spun.direction.y, 0, 1e-3);
    // Compared through the cosine because a full turn may be stored as 0 or as 360 degrees, and
    // both are right.
    EXPECT_NEAR(std::cos(spun.rotation * M_PI / 180), 1, 1e-4);
}

// The lifetimes of 100 s outlast the run, so no particle ages out and the living count equals the
// number emitted.
TEST_F(ParticleScripts, ObserversAct) {
    // onTime: after 0.45 s (the fifth frame) the emitter "tap" turns off (5 emitted); onCount: with 3 alive the
    // technique stops.
    PUParticleSystem3D* system = load(R"([
      {"emitters": [{"type": "point", "name": "tap", "rate": 10, "lifetime": 100}],
       "observers": [{"type": "onTime", "after": 0.45, "handler": {"type": "enableEmitter", "emitter": "tap", "enabled": false}}]},
      {"emitters": [{"type": "point", "rate": 10, "lifetime": 100}],
       "observers": [{"type": "onCount", "atLeast": 3, "handler": {"type": "stopSystem"}}]}])");
    ASSERT_TRUE(system);
    frames(10);
    // The second technique reaches 3 particles, and so stops, on the third frame. That the first
    // still gets to 5 shows that stopSystem ends only the technique its observer belongs to.
    EXPECT_EQ(particles(system, 0).size(), 5u);
    EXPECT_EQ(system->getTechniques()[1]->getState(), 0);
}

TEST_F(ParticleScripts, MaterialsGiveTexturesBlendAndColour) {
    // The materials file has to be in place before load(), since the script names it by a relative
    // path and is read at once. Both land in the same folder.
    dir.write("sparks.json", R"({"format": "particle-materials-3d", "version": 1,
        "materials": {"spark": {"blend": "additive", "color": [1, 0.5, 0, 1]}}})");
    PUParticleSystem3D* system = load(R"([{"material": "spark", "render": {"type": "quad", "size": 2},
        "emitters": [{"type": "point"}]}, {"render": {"type": "sphere"}}, {"render": {"type": "box", "color": [0, 1, 0, 1]}}])",
                                      R"(, "materials": "sparks.json")");
    ASSERT_TRUE(system);
    PUParticleSystem3D* spark = system->getTechniques()[0];
    EXPECT_EQ(spark->getMaterialName(), "spark");
    // Additive blending keeps all of what is already drawn, which is a destination factor of one.
    EXPECT_EQ(spark->getBlendFunc().dst, 1u);
    auto* quad = dynamic_cast<cc::Particle3DQuadRender*>(spark->getRender());
    ASSERT_TRUE(quad);
    EXPECT_FLOAT_EQ(quad->getQuadSize(), 2);
    // The quad's render block sets a size but no colour, so this green of 0.5 can only have come
    // from the material.
    EXPECT_FLOAT_EQ(quad->getColor().g, 0.5f);
    EXPECT_TRUE(dynamic_cast<cc::Particle3DShapeRender*>(system->getTechniques()[1]->getRender()));
    frames(3);  // drawn too
}

TEST_F(ParticleScripts, TheDocumentedExampleLoads) {
    // This script is read from the source tree, so editing the example can break the test: it must
    // keep three techniques, the material of the first, and more than 50 living particles after
    // one second.
    const std::string folder = std::string(HOST_SOURCE_DIR) + "/docs/formats/examples/";
    PUParticleSystem3D* system = PUParticleSystem3D::create(folder + "fountain.particle.json");
    ASSERT_TRUE(system);
    scene->addChild(system);
    system->startParticleSystem();
    frames(10);
    ASSERT_EQ(system->getTechniques().size(), 3u);
    EXPECT_EQ(system->getTechniques()[0]->getMaterialName(), "spark");
    EXPECT_GT(system->getAliveParticleCount(), 50u);
}

TEST_F(ParticleScripts, BadFilesGiveNoSystemAndOneLogLine) {
    // A valid list of techniques, so that in the cases using it the fault lies only in the format
    // name, the version or the materials path.
    const std::string ok = R"([{"emitters": [{"type": "point"}]}])";
    // `error` is a fragment the log line must contain, not the whole message. In the last case the
    // padding alone is 1 << 20 = 1,048,576 characters, so the text around it takes the file past 1
    // MiB.
    struct Case {
        std::string script, error;
    } cases[] = {
        {R"({"format": "other", "version": 1, "system": {"techniques": )" + ok + "}}", "\"format\""},
        {R"({"format": "particle-script-3d", "version": 2, "system": {"techniques": )" + ok + "}}", "version"},
        {R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": []}})", "no technique"},
        {R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [{"quota": 1e9}]}})", "out of range"},
        {R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [{"emitters": [{"type": "cone"}]}]}})", "unknown emitter"},
        {R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [{"emitters": [{"type": "point", "rate": -1}]}]}})", "out of range"},
        {R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [{"affectors": [{"type": "colour", "keys": []}]}]}})", "keys"},
        {R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [{"material": "none"}]}})", "unknown material"},
        {R"({"format": "particle-script-3d", "version": 1, "materials": "../x.json", "system": {"techniques": )" + ok + "}}", "plain relative"},
        {R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [{"observers": [{"type": "onTime", "handler": {"type": "enableEmitter", "emitter": "x"}}]}]}})", "unknown emitter 'x'"},
        {std::string(R"({"format": "particle-script-3d", "version": 1, "system": {"techniques": [)") + std::string(17, '{') , "JSON"},
        {R"({"format": "particle-script-3d", "version": 1, "pad": ")" + std::string(1 << 20, 'x') + R"(", "system": {}})", "larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        const int observer = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
        const std::string file = dir.write("bad" + std::to_string(++_files) + ".json", c.script);
        EXPECT_EQ(PUParticleSystem3D::create(file), nullptr) << c.error;
        // Removed before the assertion below, which leaves the test on failure: the observer
        // writes into `lines`, which ends with this pass of the loop.
        cc::removeLogObserver(observer);
        // Asserted, not just expected, because the next line reads lines[0].
        ASSERT_EQ(lines.size(), 1u) << c.error;
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
    }
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
