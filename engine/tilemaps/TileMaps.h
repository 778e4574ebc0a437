// Tile maps: TMX maps, layers, object groups and their parsed records, and the image tile map.
//
// One TMX reader (TMXMapInfo, over tinyxml2 and zlib) serves both map nodes: the map of
// module "cc" (its layers are sprite batches) and the experimental one (plain nodes).
// Tile coordinates count columns from the left and rows from the top, as the map files
// do; positions are in the node's space (y up).
#pragma once
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/ParallaxNode.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/text/AtlasNode.h"
#include "engine/nodes/Sprites.h"
#include "engine/base/Value.h"
#include "engine/files/ImageTGA.h"
#include "engine/tilemaps/TileBuffers.h"
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace cc {

// The flip bits of a tile's GID.
enum TMXTileFlags_ : uint32_t {
    kTMXTileHorizontalFlag = 0x80000000u,
    kTMXTileVerticalFlag = 0x40000000u,
    kTMXTileDiagonalFlag = 0x20000000u,
    kTMXFlipedAll = kTMXTileHorizontalFlag | kTMXTileVerticalFlag | kTMXTileDiagonalFlag,
    kTMXFlippedMask = ~kTMXFlipedAll,
};
using TMXTileFlags = TMXTileFlags_;

enum { TMXOrientationOrtho = 0, TMXOrientationHex = 1, TMXOrientationIso = 2, TMXOrientationStaggered = 3 };
enum { TMXStaggerAxis_X = 0, TMXStaggerAxis_Y = 1 };
enum { TMXStaggerIndex_Odd = 0, TMXStaggerIndex_Even = 1 };
// The element whose properties the reader is collecting.
enum { TMXPropertyNone = 0, TMXPropertyMap, TMXPropertyLayer, TMXPropertyObjectGroup, TMXPropertyObject, TMXPropertyTile };
// How the last layer's data was stored.
enum {
    TMXLayerAttribNone = 1 << 0,
    TMXLayerAttribBase64 = 1 << 1,
    TMXLayerAttribGzip = 1 << 2,
    TMXLayerAttribZlib = 1 << 3,
    TMXLayerAttribCSV = 1 << 4,
};

// Tile cells (one tile number of 4 bytes each) held by the tile maps of the process: every layer
// record a reader made and every layer node, counted when their tiles are made and given back
// when they go. A map's layers are checked together against the room left before any of
// them is decoded.
class TileCells {
public:
    // All layers of one map together (and one layer alone): a 2048 x 2048 map, or four layers of
    // 1024 x 1024; 16 MiB of tile numbers.
    static constexpr long long kMaxMapCells = 1LL << 22;
    // All layer records and layer nodes of the process together: 64 MiB of tile numbers.
    static constexpr long long kMaxHeldCells = 1LL << 24;
    // The maps one load names (a studio node file with the files it nests), together.
    static constexpr long long kMaxLoadCells = 1LL << 22;

    TileCells() = default;
    ~TileCells() { set(0); }
    TileCells(const TileCells&) = delete;
    TileCells& operator=(const TileCells&) = delete;

    // Holds `cells` from now on; false (nothing changed, `why` says so) when that would take the
    // process past kMaxHeldCells.
    bool resize(long long cells, std::string* why = nullptr);
    // Hands what this holds over to `to`, which gives back what it held.
    void moveTo(TileCells& to);
    long long cells() const { return _cells; }
    // What the process holds.
    static long long held();
    // Whether `cells` more fit in the process; `why` says why not.
    static bool fits(long long cells, std::string* why);

private:
    void set(long long cells);
    long long _cells = 0;
};

// One load that names tile maps (a studio node file and the files it nests): while it lives,
// every map read on its thread is charged to it (and to the loads it is nested in), and a map
// that would take it past its cells is refused with the reader's one line.
class TileMapLoad {
public:
    explicit TileMapLoad(long long maxCells = TileCells::kMaxLoadCells);
    ~TileMapLoad();
    TileMapLoad(const TileMapLoad&) = delete;
    TileMapLoad& operator=(const TileMapLoad&) = delete;

    // The cells of the maps charged so far.
    long long cells() const { return _cells; }
    // Maps refused for want of room, in this load or in the process.
    int refusals() const { return _refusals; }

    // Charges a map of `cells` to the loads in force on this thread; false (nothing charged, the
    // loads count a refusal, `why` says which room ran out) when one of them, or the process,
    // has no room for it.
    static bool charge(long long cells, std::string* why);

private:
    long long _maxCells;
    long long _cells = 0;
    int _refusals = 0;
    TileMapLoad* _outer = nullptr;
};

class TMXTilesetInfo : public Ref {
public:
    TMXTilesetInfo() = default;
    // The tile's area in the tileset image (flip bits ignored).
    Rect getRectForGID(uint32_t gid) const;
    // True when the tileset holds the GID (flip bits ignored); a tileset whose image size is
    // unknown holds every GID from its first one.
    bool holdsGID(uint32_t gid) const;

    std::string _name;
    uint32_t _firstGid = 0;
    Size _tileSize;
    int _spacing = 0;
    int _margin = 0;
    Vec2 _tileOffset;
    std::string _sourceImage;
    Size _imageSize;
    std::string _originSourceImage;
};

class TMXLayerInfo : public Ref {
public:
    TMXLayerInfo() = default;
    void setProperties(const ValueMap& properties) { _properties = properties; }
    ValueMap& getProperties() { return _properties; }

    ValueMap _properties;
    std::string _name;
    Size _layerSize;
    std::vector<uint32_t> _tiles;
    TileCells _charge;  // the cells of _tiles
    bool _visible = true;
    unsigned char _opacity = 255;
    Vec2 _offset;
};

class TMXObjectGroup : public Ref {
public:
    TMXObjectGroup() = default;
    const std::string& getGroupName() const { return _groupName; }
    void setGroupName(const std::string& name) { _groupName = name; }
    // A missing property is an empty value.
    Value getProperty(const std::string& name) const;
    // The first object of that name; an empty map when none has it.
    ValueMap getObject(const std::string& name) const;
    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setPositionOffset(const Vec2& offset) { _positionOffset = offset; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    ValueVector& getObjects() { return _objects; }
    void setObjects(const ValueVector& objects) { _objects = objects; }

private:
    std::string _groupName;
    Vec2 _positionOffset;
    ValueMap _properties;
    ValueVector _objects;
};

// A map file read whole: a file that does not read (bad XML, layer data of the wrong
// length or that does not decompress, an external tileset that does not read) leaves
// the record as it was and logs one line.
class TMXMapInfo : public Ref {
public:
    // Points of one polygon or polyline object: past them the object is kept without its points
    // (one line).
    static constexpr size_t kMaxPolygonPoints = 65535;
    // Points of all the polygons and polylines of one map: the objects past them are kept without
    // their points (one line for the map).
    static constexpr size_t kMaxMapPoints = size_t(1) << 17;
    // Objects of all object groups of one map (each a map of its values, about a kilobyte, from as
    // few as nine bytes of file), and layers, tilesets and object groups of one map (each a record,
    // a layer a node too): a map with more is not read (one line).
    static constexpr size_t kMaxMapObjects = size_t(1) << 16;
    static constexpr size_t kMaxMapParts = 4096;

    static TMXMapInfo* create(const std::string& tmxFile);
    static TMXMapInfo* createWithXML(const std::string& tmxString, const std::string& resourcePath);
    TMXMapInfo() = default;
    ~TMXMapInfo() override = default;
    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);
    bool parseXMLFile(const std::string& xmlFilename);
    bool parseXMLString(const std::string& xmlString);

    int getOrientation() const { return _orientation; }
    void setOrientation(int orientation) { _orientation = orientation; }
    int getStaggerAxis() const { return _staggerAxis; }
    void setStaggerAxis(int axis) { _staggerAxis = axis; }
    int getStaggerIndex() const { return _staggerIndex; }
    void setStaggerIndex(int index) { _staggerIndex = index; }
    int getHexSideLength() const { return _hexSideLength; }
    void setHexSideLength(int length) { _hexSideLength = length; }
    const Size& getMapSize() const { return _mapSize; }
    void setMapSize(const Size& size) { _mapSize = size; }
    const Size& getTileSize() const { return _tileSize; }
    void setTileSize(const Size& size) { _tileSize = size; }
    Vector<TMXLayerInfo*>& getLayers() { return _layers; }
    void setLayers(const Vector<TMXLayerInfo*>& layers) { _layers = layers; }
    Vector<TMXTilesetInfo*>& getTilesets() { return _tilesets; }
    void setTilesets(const Vector<TMXTilesetInfo*>& tilesets) { _tilesets = tilesets; }
    Vector<TMXObjectGroup*>& getObjectGroups() { return _objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { _objectGroups = groups; }
    int getParentElement() const { return _parentElement; }
    void setParentElement(int element) { _parentElement = element; }
    int getParentGID() const { return _parentGID; }
    void setParentGID(int gid) { _parentGID = gid; }
    int getLayerAttribs() const { return _layerAttribs; }
    void setLayerAttribs(int attribs) { _layerAttribs = attribs; }
    bool isStoringCharacters() const { return _storingCharacters; }
    void setStoringCharacters(bool storing) { _storingCharacters = storing; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    const std::string& getCurrentString() const { return _currentString; }
    void setCurrentString(const std::string& text) { _currentString = text; }
    const std::string& getTMXFileName() const { return _TMXFileName; }
    void setTMXFileName(const std::string& fileName) { _TMXFileName = fileName; }
    const std::string& getExternalTilesetFileName() const { return _externalTilesetFilename; }
    ValueMapIntKey& getTileProperties() { return _tileProperties; }
    void setTileProperties(const ValueMapIntKey& properties) { _tileProperties = properties; }
    const std::string& getResourcePath() const { return _resources; }

private:
    friend struct TMXReader;
    int _orientation = TMXOrientationOrtho;
    int _staggerAxis = TMXStaggerAxis_Y;
    int _staggerIndex = TMXStaggerIndex_Odd;
    int _hexSideLength = 0;
    Size _mapSize;
    Size _tileSize;
    Vector<TMXLayerInfo*> _layers;
    Vector<TMXTilesetInfo*> _tilesets;
    Vector<TMXObjectGroup*> _objectGroups;
    int _parentElement = TMXPropertyNone;
    int _parentGID = 0;
    int _layerAttribs = TMXLayerAttribNone;
    bool _storingCharacters = false;
    ValueMap _properties;
    std::string _currentString;
    std::string _TMXFileName;
    std::string _resources;
    std::string _externalTilesetFilename;
    ValueMapIntKey _tileProperties;
};

// The tiles of one layer and the coordinate math of its orientation, shared by both layer
// classes. Every access outside the layer is refused.
class TileGrid {
public:
    bool contains(const Vec2& pos) const;
    // The index of a tile inside the layer, or -1 (logged, naming `what`) outside it.
    long indexOf(const Vec2& pos, const char* what) const;
    Vec2 positionAt(const Vec2& pos) const;
    // The size of the area the layer's tiles cover.
    Size drawnSize() const;

    std::vector<uint32_t> _tiles;
    TileCells _charge;  // the cells of _tiles
    Size _layerSize;
    Size _mapTileSize;
    int _orientation = TMXOrientationOrtho;
    int _staggerAxis = TMXStaggerAxis_Y;
    int _staggerIndex = TMXStaggerIndex_Odd;
    int _hexSideLength = 0;
};

// A tile layer over a node class: `Base` is a sprite batch (module "cc") or a plain node
// (the experimental layer). Tile sprites are made when a script asks for one.
template <class Base>
class TileLayer : public Base {
public:
    ~TileLayer() override;
    // A copy of the record's tiles; false (one line) when the process has no room for them.
    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    // The same, taking the record's tiles (the record is left without them).
    bool initTakingTiles(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    // The GID without its flip bits (0 outside the layer or for no tile); `flags` gets
    // the flip bits.
    uint32_t getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags = nullptr);
    // GID 0 removes the tile; a GID the layer's tileset does not hold is refused.
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags);
    void removeTileAt(const Vec2& tileCoordinate);
    Vec2 getPositionAt(const Vec2& tileCoordinate);
    // The tile's sprite (made on first request), null for no tile or outside the layer.
    Sprite* getTileAt(const Vec2& tileCoordinate);
    // A tile's sprite that leaves the layer (removeFromParent, removeChild, removeAllChildren)
    // takes its tile with it, as removeTileAt does; other children leave as from any node.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Sets the sprite up as the tile at `pos` shows it.
    void setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid);
    void setupTiles();
    void releaseMap() {}
    // Replaces the tiles: the first width x height values (missing ones are no tile).
    void setTiles(const std::vector<uint32_t>& tiles);
    const std::vector<uint32_t>& getTiles() const { return _grid._tiles; }

    Value getProperty(const std::string& name) const;
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    const std::string& getLayerName() const { return _layerName; }
    void setLayerName(const std::string& name) { _layerName = name; }
    const Size& getLayerSize() const { return _grid._layerSize; }
    // A size past the cells a map may have, or the room of the process, is refused (one line).
    void setLayerSize(const Size& size);
    const Size& getMapTileSize() const { return _grid._mapTileSize; }
    void setMapTileSize(const Size& size) { _grid._mapTileSize = size; }
    int getLayerOrientation() const { return _grid._orientation; }
    void setLayerOrientation(int orientation) { _grid._orientation = orientation; }
    TMXTilesetInfo* getTileSet() const { return _tileSet; }
    void setTileSet(TMXTilesetInfo* info);
    // The number of tile sprites made so far.
    size_t getTileSpriteCount() const { return _sprites.size(); }

    // The most tile quads a layer streams in one draw (layers too large to keep their quads in
    // GL buffers); the rest is left out, said once.
    static constexpr size_t kMaxDrawnTiles = size_t(1) << 20;

    // One quad per tile that has no sprite of its own: at the tile's position (plus the
    // tileset's offset), the tile's size, its part of the tileset image with its flips.
    // With `region` (in the layer's space), only the cells whose tiles may reach into it.
    const std::vector<V3F_C4B_T2F_Quad>& buildTileQuads(const Rect* region = nullptr);
    // Queues the layer's tiles (a command that draws, when it runs, the cells the projection
    // in force then shows, from the layer's GL buffers), then whatever the base node draws.
    void draw(Renderer* renderer, const Mat4& transform) override;
    // What the layer's last tile draw did: quads and draw calls, bytes sent to its buffers.
    const TileBuffers::Stats& getLastTileDraw() const { return _lastTileDraw; }

protected:
    // One queued tile draw, with what the node knew when it was visited.
    struct TileDraw {
        CustomCommand command;
        Renderer* renderer = nullptr;
        Mat4 transform;
        Texture2D* texture = nullptr;
        GLProgramState* state = nullptr;
        BlendFunc blend;
        Color4F tint{1, 1, 1, 1};
    };
    // Everything the quads are built from besides the tiles: a change rebuilds them all.
    struct GeometryKey {
        const void* texture = nullptr;
        const void* tileset = nullptr;
        double values[20] = {};
        bool operator==(const GeometryKey& o) const;
    };
    void drawTiles(TileDraw& draw);
    GeometryKey geometryKey(Texture2D* texture, float imageWidth, float imageHeight) const;
    // The tileset image's size in pixels (the texture's, else the one the map gives); false when unknown.
    bool imageSize(Texture2D* texture, float* width, float* height) const;
    // The corners of the tile at `index`, as buildTileQuads lays them; false for none.
    bool tileCorners(size_t index, long width, float imageWidth, float imageHeight, TileVertex corners[4]) const;
    Texture2D* layerTexture() const;
    // The cells whose tiles may show in `region` (the layer's space).
    TileRange visibleCells(const Rect& region, long width, long height) const;

    std::vector<V3F_C4B_T2F_Quad> _tileQuads;
    PerVisitCommands<TileDraw> _tileDraws;
    TileBuffers _buffers;
    TileBuffers::Stats _lastTileDraw;
    GeometryKey _builtKey;
    void forgetSprite(long index);
    Texture2D* tilesetTexture() const;
    bool initFrom(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo, bool take);

    TileGrid _grid;
    std::string _layerName;
    ValueMap _properties;
    TMXTilesetInfo* _tileSet = nullptr;
    Texture2D* _texture = nullptr;
    std::unordered_map<long, Sprite*> _sprites;  // tile index -> its sprite (a child)
    std::unordered_map<const Node*, long> _spriteCells;  // and back, for removeChild
};

class TMXLayer : public TileLayer<SpriteBatchNode> {
public:
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    TMXLayer() = default;
};

// The map node over a layer class: it reads the map and makes a layer per visible layer.
template <class Layer>
class TiledMap : public Node {
public:
    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);
    Layer* getLayer(const std::string& layerName) const;
    TMXObjectGroup* getObjectGroup(const std::string& groupName) const;
    Vector<TMXObjectGroup*>& getObjectGroups() { return _objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { _objectGroups = groups; }
    // A missing property is an empty value.
    Value getProperty(const std::string& propertyName) const;
    // The tile's properties as a map value; empty for a GID without properties.
    Value getPropertiesForGID(int gid) const;
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    const Size& getMapSize() const { return _mapSize; }
    void setMapSize(const Size& size) { _mapSize = size; }
    const Size& getTileSize() const { return _tileSize; }
    void setTileSize(const Size& size) { _tileSize = size; }
    int getMapOrientation() const { return _mapOrientation; }
    void setMapOrientation(int orientation) { _mapOrientation = orientation; }
    int getLayerNum() const { return _layerCount; }
    const std::string& getResourceFile() const { return _tmxFile; }

protected:
    bool buildWithMapInfo(TMXMapInfo* mapInfo);

    Size _mapSize;
    Size _tileSize;
    int _mapOrientation = TMXOrientationOrtho;
    Vector<TMXObjectGroup*> _objectGroups;
    ValueMap _properties;
    ValueMapIntKey _tileProperties;
    int _layerCount = 0;
    std::string _tmxFile;
};

class TMXTiledMap : public TiledMap<TMXLayer> {
public:
    static TMXTiledMap* create(const std::string& tmxFile);
    static TMXTiledMap* createWithXML(const std::string& tmxString, const std::string& resourcePath);
    TMXTiledMap() = default;
};

namespace experimental {

class TMXLayer : public TileLayer<Node> {
public:
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    TMXLayer() = default;
};

class TMXTiledMap : public TiledMap<TMXLayer> {
public:
    static TMXTiledMap* create(const std::string& tmxFile);
    static TMXTiledMap* createWithXML(const std::string& tmxString, const std::string& resourcePath);
    TMXTiledMap() = default;
};

} // namespace experimental

// A tile map drawn from a tile image: each pixel of a TGA map picks a tile by its red value
// (0 is no tile).
class TileMapAtlas : public AtlasNode {
public:
    static TileMapAtlas* create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);
    TileMapAtlas() = default;
    // False (logged) when the map does not read.
    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);
    // Black outside the map.
    Color3B getTileAt(const Vec2& position) const;
    // Refused (logged) outside the map.
    void setTile(const Color3B& tile, const Vec2& position);
    void releaseMap();
    ssize_t getItemsToRender() const { return _itemsToRender; }
    const std::string& getTileFile() const { return _tileFile; }
    // One quad per cell whose red value is not 0, showing that tile of the tile image
    // (counted along its rows from the top left); row 0 of the map is the bottom one.
    void updateAtlasValues() override;

private:
    bool inside(const Vec2& position) const;
    // True when the map and the tile image allow drawing at all.
    bool drawable() const;
    // True when a cell of red value `tile` shows a tile of the image.
    bool drawsTile(int tile) const;
    Rect tileRect(int tile) const;
    Rect cellBox(int x, int y) const;
    // The cell's red value is now `after`: its quad alone is set, added or taken out.
    void updateCell(int x, int y, int after);

    TGAImage _map;
    bool _hasMap = false;
    std::string _tileFile;
    int _tileWidth = 0, _tileHeight = 0;
    ssize_t _itemsToRender = 0;
};

} // namespace cc
