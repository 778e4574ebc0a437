// The tile-atlas node: its texture, atlas and drawn quads.
#include "engine/text/AtlasNode.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/text/internal/TextQuads.h"
#include <algorithm>

namespace cc {

using textquads::blendFor;

AtlasNode::~AtlasNode() {
    making::dropRef(_texture);
    making::dropRef(_textureAtlas);
}

AtlasNode* AtlasNode::create(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender) {
    auto* node = new AtlasNode();
    return making::autoreleasedIf(node, node->initWithTileFile(tileFile, tileWidth, tileHeight, itemsToRender));
}

bool AtlasNode::initWithTileFile(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(tileFile);
    return texture && initWithTexture(texture, tileWidth, tileHeight, itemsToRender);
}

// Checks its input before touching the node, so a failed call leaves the members as they were. A
// count of 0 is accepted; draw then returns early.
bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender) {
    if (!texture || tileWidth < 1 || tileHeight < 1 || itemsToRender < 0) {
        log("AtlasNode: a tile atlas needs a texture, a tile size of at least 1 x 1 and a count of at least 0");
        return false;
    }
    // The tile size has to be stored before setTexture, which divides the texture's size by it.
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    setTexture(texture);
    auto* atlas = new TextureAtlas(itemsToRender);
    replaceRetained(_textureAtlas, atlas);
    // The node's own reference was taken by replaceRetained, so the one from `new` is given back
    // here.
    atlas->release();
    _quadsToDraw = itemsToRender;
    quadsChanged();
    return true;
}

// Keeps one half-open range of quads to rewrite at the next draw. Ranges are merged into their
// hull: 2..5 followed by 8..9 gives 2..9, so quads 5 to 7 are rewritten too.
void AtlasNode::quadsChanged(size_t from, size_t to) {
    if (from >= to) return;
    if (_staleFrom >= _staleTo) {
        _staleFrom = from, _staleTo = to;
        return;
    }
    _staleFrom = std::min(_staleFrom, from);
    _staleTo = std::max(_staleTo, to);
}

void AtlasNode::setTexture(Texture2D* texture) {
    // Compared before the member is replaced, since afterwards the two would be equal.
    if (texture != _texture) quadsChanged();
    replaceRetained(_texture, texture);
    setOpacityModifyRGB(_texture && _texture->hasPremultipliedAlpha());
    // Whole tiles only: a texture 100 pixels wide with tiles of 32 gives 3 per row. Without a
    // texture the counts are 0.
    _itemsPerRow = _texture && _itemWidth > 0 ? _texture->getPixelsWide() / _itemWidth : 0;
    _itemsPerColumn = _texture && _itemHeight > 0 ? _texture->getPixelsHigh() / _itemHeight : 0;
}

void AtlasNode::setTextureAtlas(TextureAtlas* atlas) { replaceRetained(_textureAtlas, atlas); }

void AtlasNode::draw(Renderer* renderer, const Mat4& transform) {
    if (!_texture || _quadsToDraw <= 0) return;
    ++_drawRequests;
    if (!renderer) return;
    // Rectangles and boxes are read by the same index, so the shortest of the three bounds the
    // loop.
    const size_t count = std::min({static_cast<size_t>(_quadsToDraw), _quadRects.size(), _quadBoxes.size()});
    if (count == 0) return;
    // Every cell in the node's displayed colour, premultiplied where the texture is.
    const Color4B color = textquads::drawnColor(Color4B(255, 255, 255, 255), displayedColorOf(this), isOpacityModifyRGB());
    const float w = static_cast<float>(std::max(1, _texture->getPixelsWide()));
    const float h = static_cast<float>(std::max(1, _texture->getPixelsHigh()));
    // The kept quads hold the last colour and texture size; a change of either writes them all.
    if (!(color == _drawnColor) || w != _drawnWidth || h != _drawnHeight) quadsChanged();
    _drawnColor = color, _drawnWidth = w, _drawnHeight = h;
    // Growing from 4 quads to 6 marks those from 4 on; shrinking from 6 to 4 also marks from 4,
    // which the clamping below turns into an empty range.
    if (_drawQuads.size() != count) {
        quadsChanged(std::min(_drawQuads.size(), count));
        _drawQuads.resize(count);
    }
    const size_t from = std::min(_staleFrom, count), to = std::min(_staleTo, count);
    for (size_t i = from; i < to; ++i) textquads::writeQuad(_drawQuads[i], _quadBoxes[i], _quadRects[i], w, h, color);
    _lastQuadsWritten = to > from ? to - from : 0;
    // Equal ends mean nothing is stale, so an unchanged node writes no quads at its next draw.
    _staleFrom = _staleTo = 0;
    // The node's own state, else the shared textured one from the cached look-up.
    GLProgramState* state = drawStateOf(this, GLProgramCache::POSITION_TEXTURE_COLOR);
    const BlendFunc blend = blendFor(_blendFunc, _texture);
    // A true result ends the draw here; otherwise the node's own command is filled with the same
    // values and queued.
    if (renderer->placeQuads(getGlobalZOrder(), _texture, state, blend, _drawQuads.data(), count, transform)) return;
    _command.setOwner(this);
    _command.init(getGlobalZOrder(), _texture, state, blend, _drawQuads.data(), count, transform);
    renderer->addCommand(&_command);
}

} // namespace cc
