// The character-map label: one quad per character the map has.
#include "engine/text/LabelAtlas.h"
#include "engine/base/internal/Making.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/text/CharMapFile.h"

namespace cc {

// Builds a one-line label from a grid of equal image cells, treating each byte of the text as a
// character. The file-based set-ups first obtain a texture, then hand over to the texture
// overload, which sets up the grid and the first character code before setting the text. Each
// later setString takes the same path: it stores the text, makes room for it and rebuilds the quad
// lists.
LabelAtlas* LabelAtlas::create() { return making::autoreleased(new LabelAtlas()); }

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                               int startChar) {
    auto* label = new LabelAtlas();
    return making::autoreleasedIf(label, label->initWithString(text, charMapFile, itemWidth, itemHeight, startChar));
}

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& plistFile) {
    auto* label = new LabelAtlas();
    return making::autoreleasedIf(label, label->initWithString(text, plistFile));
}

bool LabelAtlas::initWithString(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                                int startChar) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(charMapFile);
    return texture && initWithString(text, texture, itemWidth, itemHeight, startChar);
}

bool LabelAtlas::initWithString(const std::string& text, Texture2D* texture, int itemWidth, int itemHeight,
                                int startChar) {
    if (!initWithTexture(texture, itemWidth, itemHeight, static_cast<int>(text.size()))) return false;
    // Must be set before setString, whose rebuild subtracts it from each byte to find the cell.
    _mapStartChar = startChar;
    setString(text);
    return true;
}

bool LabelAtlas::initWithString(const std::string& text, const std::string& plistFile) {
    CharMapProperties map;
    Texture2D* texture = nullptr;
    if (!CharMapFile::load("LabelAtlas", plistFile, map, texture)) return false;
    return initWithString(text, texture, map.cellWidth, map.cellHeight, map.firstCharacter);
}

void LabelAtlas::setString(const std::string& text) {
    _string = text;
    // Capacity only grows here, and does so before updateAtlasValues sets the quad total.
    if (_textureAtlas && _textureAtlas->getCapacity() < static_cast<ssize_t>(text.size()))
        _textureAtlas->resizeCapacity(static_cast<ssize_t>(text.size()));
    updateAtlasValues();
    // The width counts bytes without a cell too: 5 bytes at 10 wide give 50.
    setContentSize(Size(static_cast<float>(text.size()) * _itemWidth, static_cast<float>(_itemHeight)));
}

void LabelAtlas::updateAtlasValues() {
    _quadRects.clear();
    _quadBoxes.clear();
    const long cells = static_cast<long>(_itemsPerRow) * _itemsPerColumn;
    float x = 0;
    // Unsigned, so bytes above 127 don't turn into negative codes.
    for (unsigned char c : _string) {
        const long index = static_cast<long>(c) - _mapStartChar;
        const float at = x;
        // Advances before the skip below, so later characters keep their column.
        x += static_cast<float>(_itemWidth);
        if (index < 0 || index >= cells) continue; // no cell for it: the place stays empty
        // With 4 cells per row of 10 x 12, index 7 starts at (30, 12).
        _quadRects.emplace_back(static_cast<float>(index % _itemsPerRow * _itemWidth),
                                static_cast<float>(index / _itemsPerRow * _itemHeight), _itemWidth, _itemHeight);
        _quadBoxes.emplace_back(at, 0.0f, static_cast<float>(_itemWidth), static_cast<float>(_itemHeight));
    }
    _quadsToDraw = static_cast<ssize_t>(_quadRects.size());
    quadsChanged();
    if (_textureAtlas) _textureAtlas->setTotalQuads(_quadsToDraw);
}

} // namespace cc
