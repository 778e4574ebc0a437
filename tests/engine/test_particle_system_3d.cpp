// 3D particle systems stepped by the director: emission bounded by the quota, ageing,
// affectors, pause and stop; files that are not particle scripts refused.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/particles/ParticleSystem3D.h"
#include "tests/engine/running_scene.h"
#include "engine/scene/Scene.h"
#include <string>
#include <vector>

namespace {

using cc::ParticleSystem3D;
using cc::PUParticleSystem3D;

// Steps 3D particle systems through the director's main loop and counts what is alive after a
// known number of frames. emitting() builds a system with its emitter and quota and puts it in the
// running scene but leaves it stopped, so a test must start it before frames() has any effect on
// its particles. Drift is a minimal affector that shows affectors are run. The last test needs no
// scene: it checks that unusable files give null and one log line each.
class Drift : public cc::Particle3DAffector {
public:
    // Adds the step's seconds to y, a drift of one unit a second.
    void updateAffector(cc::Particle3D& particle, float delta) override { particle.position.y += delta; }
};

class ParticleSystem3DSteps : public RunningScene {
protected:
    // A system with an emitter of 10 particles a second living 1 s, in the running scene.
    template <class T>
    T* emitting(unsigned int quota) {
        T* system = T::create();
        auto* emitter = new cc::Particle3DEmitter();
        emitter->setEmissionRate(10);
        emitter->setLifetime(1);
        // The system holds the emitter from here on; the release that follows gives up the
        // reference made by new, so the emitter ends with the system.
        system->setEmitter(emitter);
        emitter->release();
        system->setParticleQuota(quota);
        scene->addChild(system);
        return system;
    }
    void frames(int n, float dt) {
        for (int i = 0; i < n; ++i) director->mainLoop(dt);
    }
};

TEST_F(ParticleSystem3DSteps, RunsPausesAndStopsOverFrames) {
    ParticleSystem3D* system = emitting<ParticleSystem3D>(100);
    frames(5, 0.1f);
    EXPECT_EQ(system->getAliveParticleCount(), 0u) << "a stopped system emits nothing";
    system->startParticleSystem();
    EXPECT_EQ(system->getState(), static_cast<int>(ParticleSystem3D::State::RUNNING));
    // 10 a second at 0.1 s a frame is one particle a frame. The five frames run before the start
    // leave no backlog to be emitted now.
    frames(5, 0.1f);
    EXPECT_EQ(system->getAliveParticleCount(), 5u);
    system->pauseParticleSystem();
    frames(5, 0.1f);
    EXPECT_EQ(system->getAliveParticleCount(), 5u) << "a paused system holds its particles";
    system->resumeParticleSystem();
    // Paused frames do not age particles. These 8 frames bring 8 new ones, and of the first five
    // the two youngest are still under 1 s old, which makes 10. Had the pause counted, all five
    // would be gone and 8 would remain.
    frames(8, 0.1f);
    // 13 emitted, those older than 1 s gone.
    EXPECT_EQ(system->getAliveParticleCount(), 10u);
    system->stopParticleSystem();
    EXPECT_EQ(system->getAliveParticleCount(), 0u);
    EXPECT_EQ(system->getState(), static_cast<int>(ParticleSystem3D::State::STOP));
}

TEST_F(ParticleSystem3DSteps, QuotaBoundsTheLivingAndAffectorsMoveThem) {
    ParticleSystem3D* system = emitting<ParticleSystem3D>(3);
    auto* drift = new Drift();
    system->addAffector(drift);
    drift->release();
    system->startParticleSystem();
    // Six frames would emit six, and none is old enough to die, so only the quota keeps the count
    // at 3. It is full after the third frame, so every particle checked below has had later frames
    // to drift in.
    frames(6, 0.1f);
    EXPECT_EQ(system->getAliveParticleCount(), 3u);
    for (const cc::Particle3D* p : system->getParticlePool().getActiveDataList()) EXPECT_GT(p->position.y, 0.0f);
    // Lowering the quota below the living count removes the surplus at once, without waiting for a
    // frame.
    system->setParticleQuota(1);
    EXPECT_EQ(system->getAliveParticleCount(), 1u);
    system->removeAffector(5); // out of range: logged, nothing removed
    EXPECT_EQ(system->getAffectorCount(), 1u);
    system->removeAllAffector();
    EXPECT_EQ(system->getAffectorCount(), 0u);
}

TEST_F(ParticleSystem3DSteps, TimeSinceStartCountsRunningFramesOnly) {
    PUParticleSystem3D* system = emitting<PUParticleSystem3D>(500);
    system->startParticleSystem();
    frames(3, 0.25f);
    EXPECT_NEAR(system->getTimeElapsedSinceStart(), 0.75f, 1e-5);
    system->pauseParticleSystem();
    frames(3, 0.25f);
    EXPECT_NEAR(system->getTimeElapsedSinceStart(), 0.75f, 1e-5);
    // forceUpdate moves the clock even while the system is paused: 0.75 + 0.5 = 1.25.
    system->forceUpdate(0.5f);
    EXPECT_NEAR(system->getTimeElapsedSinceStart(), 1.25f, 1e-5);
    system->stopParticleSystem();
    system->startParticleSystem();
    // An exact comparison is right here, as starting again sets the time to zero instead of
    // summing steps.
    EXPECT_EQ(system->getTimeElapsedSinceStart(), 0.0f);
}

TEST(ParticleFiles, AreRefusedWithOneLogLine) {
    std::vector<std::string> lines;
    const int observer = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
    const std::string file = std::string(HOST_SOURCE_DIR) + "/README.md"; // exists, not a particle file
    EXPECT_EQ(PUParticleSystem3D::create(file), nullptr);
    // Neither name exists, yet only one line is logged for the call, so the two calls together
    // give exactly two.
    EXPECT_EQ(PUParticleSystem3D::create("no/such.pu", "no/such.material"), nullptr);
    // Taken out before the assertion, which can leave the test early while the observer still
    // refers to the local `lines`.
    cc::removeLogObserver(observer);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("not a JSON object"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("does not exist"), std::string::npos) << lines[1];
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
