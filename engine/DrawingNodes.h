// Nodes for particular purposes: atlases, labels, drawing, clipping, streaks, parallax and protected children.
#pragma once
#include "engine/Node.h"
#include <string>

namespace cc {

class AtlasNode : public Node {};
class Label : public Node {};
class LabelAtlas : public AtlasNode {};
class ClippingNode : public Node {};
class DrawNode : public Node {};
class ParallaxNode : public Node {};
class ClippingRectangleNode : public Node {};
class MotionStreak3D : public Node {};
class ProtectedNode : public Node {};
class MotionStreak : public Node {};

} // namespace cc
