// Tile maps: TMX maps, layers, object groups and their parsed records.
#pragma once
#include "engine/DrawingNodes.h"
#include "engine/Sprites.h"
#include <string>

namespace cc {

class TileMapAtlas : public AtlasNode {};
class TMXTilesetInfo : public Ref {};
class TMXTiledMap : public Node {};
class TMXLayer : public SpriteBatchNode {};
class TMXObjectGroup : public Ref {};
class TMXLayerInfo : public Ref {};
class TMXMapInfo : public Ref {};

} // namespace cc
