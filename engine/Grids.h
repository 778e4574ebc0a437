// Grids and the node that carries one.
#pragma once
#include "engine/Node.h"
#include <string>

namespace cc {

class GridBase : public Ref {};
class TiledGrid3D : public GridBase {};
class NodeGrid : public Node {};
class Grid3D : public GridBase {};

} // namespace cc
