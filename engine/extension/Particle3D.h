// The 3D particle systems of the extension module (engine/particles/ParticleSystem3D.h).
#pragma once
#include "engine/particles/ParticleSystem3D.h"
