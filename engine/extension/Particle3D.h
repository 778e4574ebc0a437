// The 3D particle systems of the extension module (engine/ParticleSystem3D.h).
#pragma once
#include "engine/ParticleSystem3D.h"
