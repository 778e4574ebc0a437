// Cameras, their background brushes and lights.
#pragma once
#include "engine/Node.h"
#include <string>

namespace cc {

class CameraBackgroundBrush : public Ref {};
class CameraBackgroundDepthBrush : public CameraBackgroundBrush {};
// Derives from the depth brush, so a dynamic_cast to CameraBackgroundDepthBrush also matches a
// colour brush. Code that tells the two apart must test for colour first.
class CameraBackgroundColorBrush : public CameraBackgroundDepthBrush {};
class BaseLight : public Node {};
class SpotLight : public BaseLight {};
class DirectionLight : public BaseLight {};
class Camera : public Node {};
class PointLight : public BaseLight {};
class CameraBackgroundSkyBoxBrush : public CameraBackgroundBrush {};
class AmbientLight : public BaseLight {};

} // namespace cc
