// Scenery of 3d scenes: billboards, sky boxes and height-map terrains.
#pragma once
#include "engine/scene/CameraBackgroundBrush.h"
#include "engine/render/TextureCube.h"
#include "engine/files/Image.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/MeshCommand.h"

#include <string>
#include <vector>

namespace cc {

// Where the camera drawing now stands and how it is turned, in world space: the camera
// being visited when there is one, else read from the renderer's view projection.
struct ViewerPose {
    Vec3 eye;
    Vec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, -1};
    bool perspective = true;
};
ViewerPose viewerPose(const Renderer* renderer);
// The same read from a view projection matrix alone (a symmetric frustum or an
// orthographic box): its rows give the axes, and the eye is where x, y and w vanish.
ViewerPose viewerPoseOf(const Mat4& viewProjection);

// A GL cube map made from a TextureCube's six faces, kept per context and per texture.
class CubeMapTexture {
public:
    ~CubeMapTexture();
    // The cube map's GL name (0, with one log line, when a face does not load).
    unsigned int nameFor(TextureCube* texture);

private:
    TextureCube* _texture = nullptr;  // retained
    unsigned int _name = 0, _generation = 0;
    bool _warned = false;
};

// Draws the cube map around the viewer the view projection gives, at the far plane
// (clip depth 1); false when there is no context, program or cube map.
bool drawSky(const Mat4& viewProjection, TextureCube* texture, CubeMapTexture* cubeMaps, const Color4F& tint);
// Makes cameras' sky box brushes draw their cube maps (once is enough).
void installSkyBoxBrushDrawing();

// Queues a sky box drawn with the cube map around the viewer, behind everything
// (depth 1, no depth writes). Used by the Skybox node and the camera's sky box brush.
class SkyboxCommand : public CustomCommand {
public:
    SkyboxCommand();
    void init(float globalZOrder, Renderer* renderer, TextureCube* texture, const Color4F& tint);
    unsigned int getExecutions() const { return _executions; }

private:
    void execute();
    Renderer* _renderer = nullptr;
    TextureCube* _texture = nullptr;
    Color4F _tint{1, 1, 1, 1};
    CubeMapTexture _cube;
    unsigned int _executions = 0;
};

// A sprite that turns to face the camera: towards its position (view-point
// oriented) or along the view direction (view-plane oriented).
class BillBoard : public Sprite {
public:
    enum class Mode { VIEW_POINT_ORIENTED = 0, VIEW_PLANE_ORIENTED = 1 };

    static BillBoard* create(Mode mode = Mode::VIEW_POINT_ORIENTED);
    static BillBoard* create(const std::string& filename, Mode mode = Mode::VIEW_POINT_ORIENTED);
    static BillBoard* create(const std::string& filename, const Rect& rect, Mode mode = Mode::VIEW_POINT_ORIENTED);
    static BillBoard* createWithTexture(Texture2D* texture, Mode mode = Mode::VIEW_POINT_ORIENTED);
    BillBoard() = default;

    Mode getMode() const { return _mode; }
    // A number outside the two modes is refused with a log line.
    void setMode(Mode mode);

    // Draws the sprite turned to the viewer: its plane faces the camera's position
    // (view-point) or lies parallel to the view plane (view-plane); position, anchor
    // and scale stay.
    void draw(Renderer* renderer, const Mat4& transform) override;
    // The transform the last draw used.
    const Mat4& getBillboardTransform() const { return _turned; }

private:
    Mode _mode = Mode::VIEW_POINT_ORIENTED;
    Mat4 _turned;
};

// A cube of six images drawn around the camera.
class Skybox : public Node {
public:
    static Skybox* create();
    // Null, with a log line, when a face does not load.
    static Skybox* create(const std::string& positiveX, const std::string& negativeX, const std::string& positiveY,
                          const std::string& negativeY, const std::string& positiveZ, const std::string& negativeZ);
    Skybox() = default;
    ~Skybox() override;
    bool init(const std::string& positiveX, const std::string& negativeX, const std::string& positiveY,
              const std::string& negativeY, const std::string& positiveZ, const std::string& negativeZ);
    void setTexture(TextureCube* texture);
    TextureCube* getTexture() const { return _texture; }
    // Loads the cube's faces again; without a texture nothing happens.
    void reload();
    void draw(Renderer* renderer, const Mat4& transform) override;

private:
    TextureCube* _texture = nullptr;
    SkyboxCommand _command;
};

// A landscape from a grey height-map image: pixel (i, j) is the grid point at
// terrain-space x = (i - (width - 1) / 2) * mapScale, z = (j - (height - 1) / 2) * mapScale,
// height = grey / 255 * mapHeight. Heights between grid points are interpolated bilinearly.
class Terrain : public Node {
public:
    static const int MAX_DETAIL_MAPS = 4;
    // Height maps with more pixels, and chunk sizes that make more chunks, are refused
    // when the terrain is made (before the map is decoded).
    static constexpr size_t MAX_HEIGHT_MAP_PIXELS = 1025 * 1025;
    static const int MAX_CHUNKS = 16384;
    enum class CrackFixedType { SKIRT = 0, INCREASE_LOWER = 1 };

    struct DetailMap {
        DetailMap() = default;
        DetailMap(const std::string& src, float size = 35) : _detailMapSrc(src), _detailMapSize(size) {}
        std::string _detailMapSrc;
        float _detailMapSize = 35;
    };

    struct TerrainData {
        TerrainData() = default;
        Size _chunkSize{32, 32};
        std::string _heightMapSrc;
        std::string _alphaMapSrc;
        DetailMap _detailMaps[MAX_DETAIL_MAPS];
        float _mapHeight = 2;
        float _mapScale = 0.1f;
        int _detailMapAmount = 0;
        float _skirtHeightRatio = 1;
    };

    // Null, with a log line, when the data is refused (more detail maps than
    // MAX_DETAIL_MAPS, a non-positive scale or chunk size) or the height map does not load.
    static Terrain* create(const TerrainData& data, CrackFixedType fixType = CrackFixedType::INCREASE_LOWER);
    Terrain() = default;

    bool initWithTerrainData(const TerrainData& data, CrackFixedType fixType);
    bool initProperties();
    // Reads the height map; false, with a log line, when it does not load or is smaller than 2 x 2.
    bool initHeightMap(const std::string& heightMap);
    // Checks that the alpha and detail maps load; false, with a log line, when one does not.
    bool initTextures();
    void resetHeightMap(const std::string& heightMap);
    void reload();

    // Height at terrain-space (x, z) of the node's world position; 0 outside the grid.
    // `normal` (when given) gets the interpolated unit normal there.
    float getHeight(float x, float z, Vec3* normal = nullptr) const;
    float getHeight(const Vec2& pointXZ, Vec3* normal = nullptr) const;
    // The height of the pixel (the grid point); 0 outside the image.
    float getImageHeight(int pixelX, int pixelY) const;
    // The unit normal of grid point (i, j) by central differences; up outside the image.
    Vec3 getNormal(int pixelX, int pixelY) const;
    // A world point (x, z) in grid coordinates (pixel units).
    Vec2 convertToTerrainSpace(const Vec2& worldSpace) const;
    const std::vector<float>& getHeightData() const { return _heights; }
    // The height map's size in pixels.
    Size getTerrainSize() const { return Size(static_cast<float>(_imageWidth), static_cast<float>(_imageHeight)); }
    float getMinHeight() const { return _minHeight; }
    float getMaxHeight() const { return _maxHeight; }

    void setMaxDetailMapAmount(int maxValue);
    int getMaxDetailMapAmount() const { return _maxDetailMapAmount; }
    // Index outside 0 .. MAX_DETAIL_MAPS - 1 is refused with a log line.
    void setDetailMap(unsigned int index, DetailMap detailMap);
    // Distances must grow (lod1 < lod2 < lod3); others are refused with a log line.
    void setLODDistance(float lod1, float lod2, float lod3);
    const float* getLODDistance() const { return _lodDistance; }
    void setDrawWire(bool value) { _drawWire = value; }
    bool isDrawWire() const { return _drawWire; }
    void setLightDir(const Vec3& dir) { _lightDir = dir; }
    const Vec3& getLightDir() const { return _lightDir; }
    void setLightMap(const std::string& path);
    Texture2D* getLightMap() const { return _lightMap; }
    void setAlphaMap(Texture2D* texture);
    Texture2D* getAlphaMap() const { return _alphaMap; }
    void setSkirtHeightRatio(float ratio) { _skirtRatio = ratio; }
    float getSkirtHeightRatio() const { return _skirtRatio; }
    void setIsEnableFrustumCull(bool enabled) { _frustumCull = enabled; }
    bool isEnableFrustumCull() const { return _frustumCull; }
    const TerrainData& getTerrainData() const { return _data; }
    CrackFixedType getCrackFixedType() const { return _crackFixedType; }
    ~Terrain() override;

    // Chunks of chunkSize cells each (fewer at the far edges). Each is sampled every
    // 2^lod pixels: lod 0 nearer the camera than the first LOD distance, up to lod 3
    // beyond the third. With SKIRT, each chunk's border hangs a skirt down by
    // skirtHeightRatio * mapScale * 2^lod to hide the cracks between levels; with
    // INCREASE_LOWER, the border points of a finer chunk next to a coarser one take the
    // heights of the coarser edge, so that the two meet.
    int getChunkCountX() const { return _chunksX; }
    int getChunkCountZ() const { return _chunksZ; }
    // -1 before the first build or outside the chunks.
    int getChunkLOD(int chunkX, int chunkZ) const;
    // Chooses the levels for a viewer at this world point and rebuilds what changed.
    void updateChunks(const Vec3& viewerInWorld);
    // The built geometry: position (3), normal (3), texture coordinate over the whole
    // terrain (2) a vertex, in the terrain's own space.
    const std::vector<float>& getBuiltVertices() const { return _vertices; }
    const std::vector<unsigned int>& getBuiltIndices() const { return _indices; }
    unsigned int getSkirtVertexCount() const { return _skirtVertices; }

    void draw(Renderer* renderer, const Mat4& transform) override;

private:
    void buildGeometry();
    void executeDraw();
    int _chunksX = 0, _chunksZ = 0;
    std::vector<int> _lods;
    std::vector<float> _vertices;
    std::vector<unsigned int> _indices;
    unsigned int _skirtVertices = 0;
    bool _geometryDirty = true;
    bool _tooLargeLogged = false;
    CustomCommand _command;
    Renderer* _renderer = nullptr;
    Mat4 _model;
    std::vector<Texture2D*> _detailTextures;  // retained, one a detail map in use

    float heightAt(int i, int j) const { return _heights[static_cast<size_t>(j) * _imageWidth + i]; }
    TerrainData _data;
    CrackFixedType _crackFixedType = CrackFixedType::INCREASE_LOWER;
    std::vector<float> _heights;
    int _imageWidth = 0, _imageHeight = 0;
    float _minHeight = 0, _maxHeight = 0;
    int _maxDetailMapAmount = MAX_DETAIL_MAPS;
    float _lodDistance[3] = {64, 128, 196};
    bool _drawWire = false;
    bool _frustumCull = true;
    float _skirtRatio = 1;
    Vec3 _lightDir{-1, -1, 0};
    Texture2D* _lightMap = nullptr;
    Texture2D* _alphaMap = nullptr;
};

} // namespace cc
