// Scenery of 3d scenes: billboards, sky boxes and height-map terrains.
#pragma once
#include "engine/scene/Cameras.h"
#include "engine/files/Image.h"
#include "engine/nodes/Sprite.h"

#include <string>
#include <vector>

namespace cc {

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

private:
    Mode _mode = Mode::VIEW_POINT_ORIENTED;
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

private:
    TextureCube* _texture = nullptr;
};

// A landscape from a grey height-map image: pixel (i, j) is the grid point at
// terrain-space x = (i - (width - 1) / 2) * mapScale, z = (j - (height - 1) / 2) * mapScale,
// height = grey / 255 * mapHeight. Heights between grid points are interpolated bilinearly.
class Terrain : public Node {
public:
    static const int MAX_DETAIL_MAPS = 4;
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

private:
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
