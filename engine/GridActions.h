// Grid actions: interval actions that act on a node through a grid.
#pragma once
#include "engine/Actions.h"
#include "engine/Grids.h"
#include <string>

namespace cc {

// Arranges the grid actions in a class tree below ActionInterval, with no members of their own.
// GridAction splits into TiledGrid3DAction and Grid3DAction, and the concrete actions hang below
// one of the two, so a base type test tells the branches apart.
class GridAction : public ActionInterval {};
class TiledGrid3DAction : public GridAction {};
class FadeOutTRTiles : public TiledGrid3DAction {};
class FadeOutUpTiles : public FadeOutTRTiles {};
// Also counts as a FadeOutUpTiles and a FadeOutTRTiles, so a chain of type tests must try this
// class first.
class FadeOutDownTiles : public FadeOutUpTiles {};
class Grid3DAction : public GridAction {};
class ShakyTiles3D : public TiledGrid3DAction {};
class FlipX3D : public Grid3DAction {};
class FlipY3D : public FlipX3D {};
class Waves3D : public Grid3DAction {};
class Twirl : public Grid3DAction {};
class FadeOutBLTiles : public FadeOutTRTiles {};
class TurnOffTiles : public TiledGrid3DAction {};
class Liquid : public Grid3DAction {};
class Ripple3D : public Grid3DAction {};
class Lens3D : public Grid3DAction {};
class PageTurn3D : public Grid3DAction {};
class SplitRows : public TiledGrid3DAction {};
class ShuffleTiles : public TiledGrid3DAction {};
class Waves : public Grid3DAction {};
class JumpTiles3D : public TiledGrid3DAction {};
class SplitCols : public TiledGrid3DAction {};
class Shaky3D : public Grid3DAction {};
class WavesTiles3D : public TiledGrid3DAction {};
class ShatteredTiles3D : public TiledGrid3DAction {};

} // namespace cc
