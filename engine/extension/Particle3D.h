// The 3D particle systems of the extension module: the classes scripts see, grown with their state.
#pragma once
#include "engine/Node.h"

namespace cc {

class ParticleSystem3D : public Node {};

class PUParticleSystem3D : public ParticleSystem3D {};

} // namespace cc
