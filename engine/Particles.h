// Particle systems, the ready-made effects, the batch node and the per-particle data block.
#pragma once
#include "engine/Node.h"
#include <string>

namespace cc {

// Names the particle effects as node types: the ready-made ones derive from ParticleSystemQuad,
// while the batch node derives straight from Node. None adds state or behaviour, so a particle
// system acts as a plain node in the tree. ParticleData stands apart from the nodes and isn't
// reference-counted.
class ParticleSystem : public Node {};
class ParticleSystemQuad : public ParticleSystem {};
class ParticleSpiral : public ParticleSystemQuad {};
class ParticleFireworks : public ParticleSystemQuad {};
class ParticleSmoke : public ParticleSystemQuad {};
class ParticleSnow : public ParticleSystemQuad {};
class ParticleSun : public ParticleSystemQuad {};
class ParticleFire : public ParticleSystemQuad {};
class ParticleFlower : public ParticleSystemQuad {};
class ParticleExplosion : public ParticleSystemQuad {};
class ParticleGalaxy : public ParticleSystemQuad {};
class ParticleMeteor : public ParticleSystemQuad {};
class ParticleData {
public:
    ParticleData() = default;
};
class ParticleBatchNode : public Node {};
class ParticleRain : public ParticleSystemQuad {};

} // namespace cc
