// Billboards, sky boxes and height-map terrains.
#include "engine/three_d/Scenery.h"

#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/base/internal/Making.h"

#include <algorithm>
#include <cmath>

namespace cc {

using making::autoreleasedIf;
using making::dropRef;

// ---- BillBoard ----------------------------------------------------------------

BillBoard* BillBoard::create(Mode mode) {
    auto* board = new BillBoard();
    board->_mode = mode;
    return autoreleasedIf(board, board->init());
}

BillBoard* BillBoard::create(const std::string& filename, Mode mode) {
    auto* board = new BillBoard();
    board->_mode = mode;
    return autoreleasedIf(board, board->initWithFile(filename));
}

BillBoard* BillBoard::create(const std::string& filename, const Rect& rect, Mode mode) {
    auto* board = new BillBoard();
    board->_mode = mode;
    return autoreleasedIf(board, board->initWithFile(filename, rect));
}

BillBoard* BillBoard::createWithTexture(Texture2D* texture, Mode mode) {
    auto* board = new BillBoard();
    board->_mode = mode;
    return autoreleasedIf(board, texture && board->initWithTexture(texture));
}

void BillBoard::setMode(Mode mode) {
    if (mode != Mode::VIEW_POINT_ORIENTED && mode != Mode::VIEW_PLANE_ORIENTED) {
        log("BillBoard::setMode: no mode %d", static_cast<int>(mode));
        return;
    }
    _mode = mode;
}

// ---- Skybox ----------------------------------------------------------------

Skybox* Skybox::create() { return autoreleasedIf(new Skybox(), true); }

Skybox* Skybox::create(const std::string& positiveX, const std::string& negativeX, const std::string& positiveY,
                       const std::string& negativeY, const std::string& positiveZ, const std::string& negativeZ) {
    auto* box = new Skybox();
    return autoreleasedIf(box, box->init(positiveX, negativeX, positiveY, negativeY, positiveZ, negativeZ));
}

Skybox::~Skybox() { dropRef(_texture); }

bool Skybox::init(const std::string& positiveX, const std::string& negativeX, const std::string& positiveY,
                  const std::string& negativeY, const std::string& positiveZ, const std::string& negativeZ) {
    TextureCube* cube = TextureCube::create(positiveX, negativeX, positiveY, negativeY, positiveZ, negativeZ);
    if (!cube) return false;
    setTexture(cube);
    return true;
}

void Skybox::setTexture(TextureCube* texture) { replaceRetained(_texture, texture); }

void Skybox::reload() {
    if (_texture) _texture->reloadTexture();
}

// ---- Terrain ----------------------------------------------------------------

Terrain* Terrain::create(const TerrainData& data, CrackFixedType fixType) {
    auto* terrain = new Terrain();
    return autoreleasedIf(terrain, terrain->initWithTerrainData(data, fixType));
}

Terrain::~Terrain() {
    dropRef(_lightMap);
    dropRef(_alphaMap);
}

bool Terrain::initWithTerrainData(const TerrainData& data, CrackFixedType fixType) {
    if (data._detailMapAmount < 0 || data._detailMapAmount > MAX_DETAIL_MAPS) {
        log("Terrain: %d detail maps asked for; a terrain has at most %d", data._detailMapAmount, MAX_DETAIL_MAPS);
        return false;
    }
    if (!(data._mapScale > 0) || !(data._chunkSize.width >= 1) || !(data._chunkSize.height >= 1)) {
        log("Terrain: the map scale and the chunk size must be positive");
        return false;
    }
    _data = data;
    _crackFixedType = fixType;
    _skirtRatio = data._skirtHeightRatio;
    return initProperties() && initHeightMap(data._heightMapSrc) && initTextures();
}

bool Terrain::initProperties() { return true; }

bool Terrain::initHeightMap(const std::string& heightMap) {
    auto* image = new Image();
    const bool loaded = image->initWithImageFile(FileUtils::getInstance()->fullPathForFilename(heightMap));
    const int w = image->getWidth(), h = image->getHeight();
    if (!loaded || w < 2 || h < 2) {
        image->release();
        log("Terrain: the height map \"%s\" %s", heightMap.c_str(), loaded ? "is smaller than 2 x 2 pixels" : "does not load");
        return false;
    }
    const int channels = image->getRenderFormat() == Image::PixelFormat::RGBA8888 ? 4 : 3;
    const unsigned char* pixels = image->getData();
    std::vector<float> heights(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = pixels[i * channels] / 255.0f * _data._mapHeight;
    image->release();
    _heights = std::move(heights);
    _imageWidth = w;
    _imageHeight = h;
    _data._heightMapSrc = heightMap;
    const auto range = std::minmax_element(_heights.begin(), _heights.end());
    _minHeight = *range.first;
    _maxHeight = *range.second;
    return true;
}

bool Terrain::initTextures() {
    std::vector<std::string> maps;
    if (!_data._alphaMapSrc.empty()) maps.push_back(_data._alphaMapSrc);
    for (int i = 0; i < _data._detailMapAmount; ++i) maps.push_back(_data._detailMaps[i]._detailMapSrc);
    for (const std::string& path : maps) {
        Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
        if (!texture) {
            log("Terrain: the map \"%s\" does not load", path.c_str());
            return false;
        }
        if (path == _data._alphaMapSrc && !_alphaMap) setAlphaMap(texture);
    }
    return true;
}

void Terrain::resetHeightMap(const std::string& heightMap) { initHeightMap(heightMap); }

void Terrain::reload() {
    if (!_data._heightMapSrc.empty()) initHeightMap(_data._heightMapSrc);
    initTextures();
}

Vec2 Terrain::convertToTerrainSpace(const Vec2& worldSpace) const {
    // The world point in the node's space (its full transform undone), then in pixels.
    Mat4 toLocal;
    Vec3 local(worldSpace.x, 0, worldSpace.y);
    if (matrix::inverse(getNodeToWorldTransform(), &toLocal)) local = vec3::transformPoint(toLocal, local);
    const float s = _data._mapScale;
    return Vec2(local.x / s + (_imageWidth - 1) / 2.0f, local.z / s + (_imageHeight - 1) / 2.0f);
}

float Terrain::getImageHeight(int pixelX, int pixelY) const {
    if (pixelX < 0 || pixelY < 0 || pixelX >= _imageWidth || pixelY >= _imageHeight) return 0;
    return heightAt(pixelX, pixelY);
}

Vec3 Terrain::getNormal(int pixelX, int pixelY) const {
    if (pixelX < 0 || pixelY < 0 || pixelX >= _imageWidth || pixelY >= _imageHeight) return Vec3(0, 1, 0);
    const auto h = [this](int i, int j) {
        return heightAt(std::max(0, std::min(_imageWidth - 1, i)), std::max(0, std::min(_imageHeight - 1, j)));
    };
    // Slopes over the neighbours (one-sided at the edges), in the terrain's units.
    const int x0 = std::max(0, pixelX - 1), x1 = std::min(_imageWidth - 1, pixelX + 1);
    const int z0 = std::max(0, pixelY - 1), z1 = std::min(_imageHeight - 1, pixelY + 1);
    const float s = _data._mapScale;
    const float dx = (h(x1, pixelY) - h(x0, pixelY)) / ((x1 - x0) * s);
    const float dz = (h(pixelX, z1) - h(pixelX, z0)) / ((z1 - z0) * s);
    return vec3::normalized(Vec3(-dx, 1, -dz));
}

float Terrain::getHeight(float x, float z, Vec3* normal) const {
    if (_heights.empty()) return 0;
    const Vec2 grid = convertToTerrainSpace(Vec2(x, z));
    if (!(grid.x >= 0 && grid.y >= 0 && grid.x <= _imageWidth - 1 && grid.y <= _imageHeight - 1)) {
        if (normal) *normal = Vec3(0, 1, 0);
        return 0;
    }
    const int i = std::min(static_cast<int>(grid.x), _imageWidth - 2);
    const int j = std::min(static_cast<int>(grid.y), _imageHeight - 2);
    const float u = grid.x - i, v = grid.y - j;
    const float top = heightAt(i, j) * (1 - u) + heightAt(i + 1, j) * u;
    const float bottom = heightAt(i, j + 1) * (1 - u) + heightAt(i + 1, j + 1) * u;
    if (normal) {
        const auto mix = [](const Vec3& a, const Vec3& b, float t) {
            return Vec3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
        };
        *normal = vec3::normalized(mix(mix(getNormal(i, j), getNormal(i + 1, j), u),
                                       mix(getNormal(i, j + 1), getNormal(i + 1, j + 1), u), v));
    }
    // Heights scale with the node's vertical scale.
    return (top * (1 - v) + bottom * v) * getScaleY();
}

float Terrain::getHeight(const Vec2& pointXZ, Vec3* normal) const { return getHeight(pointXZ.x, pointXZ.y, normal); }

void Terrain::setMaxDetailMapAmount(int maxValue) {
    if (maxValue < 0 || maxValue > MAX_DETAIL_MAPS) {
        log("Terrain::setMaxDetailMapAmount: %d is outside 0 .. %d", maxValue, MAX_DETAIL_MAPS);
        return;
    }
    _maxDetailMapAmount = maxValue;
}

void Terrain::setDetailMap(unsigned int index, DetailMap detailMap) {
    if (index >= static_cast<unsigned int>(MAX_DETAIL_MAPS)) {
        log("Terrain::setDetailMap: no detail map %u (a terrain has %d)", index, MAX_DETAIL_MAPS);
        return;
    }
    _data._detailMaps[index] = std::move(detailMap);
}

void Terrain::setLODDistance(float lod1, float lod2, float lod3) {
    if (!(lod1 >= 0 && lod1 < lod2 && lod2 < lod3)) {
        log("Terrain::setLODDistance: the distances must grow (%g, %g, %g)", lod1, lod2, lod3);
        return;
    }
    _lodDistance[0] = lod1;
    _lodDistance[1] = lod2;
    _lodDistance[2] = lod3;
}

void Terrain::setLightMap(const std::string& path) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
    if (texture) replaceRetained(_lightMap, texture);
}

void Terrain::setAlphaMap(Texture2D* texture) { replaceRetained(_alphaMap, texture); }

} // namespace cc
