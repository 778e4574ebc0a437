// The tile-atlas node: cells of a tile image drawn as quads.
#pragma once
#include "engine/render/Renderer.h"
#include "engine/nodes/Sprites.h"
#include "engine/scene/Node.h"
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cc {

// A node that shows cells of a tile image (its texture atlas holds the quads).
class AtlasNode : public Node {
public:
    static AtlasNode* create(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender);
    AtlasNode() = default;
    ~AtlasNode() override;
    bool initWithTileFile(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender);
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);
    // Fills the quads from the node's content; a plain atlas node has none of its own.
    virtual void updateAtlasValues() {}

    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* atlas);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    ssize_t getQuadsToDraw() const { return _quadsToDraw; }
    // Where each of the quads is shown, in the node's space (same order as getQuadRects).
    const std::vector<Rect>& getQuadBoxes() const { return _quadBoxes; }
    void setQuadsToDraw(ssize_t quads) { _quadsToDraw = quads; }
    // The cells of the tile image the quads show, in pixels, in drawing order.
    const std::vector<Rect>& getQuadRects() const { return _quadRects; }

    void draw(Renderer* renderer, const Mat4& transform) override;
    unsigned int getDrawRequests() const { return _drawRequests; }
    // How many quads the last draw wrote again (the rest were kept from the draw before).
    size_t getLastQuadsWritten() const { return _lastQuadsWritten; }

protected:
    // The quads [from, to) of getQuadRects/getQuadBoxes changed (to past the end: all from
    // `from` on); the next draw writes them again. Whoever changes the rects or boxes says so.
    void quadsChanged(size_t from = 0, size_t to = SIZE_MAX);

    Texture2D* _texture = nullptr;
    TextureAtlas* _textureAtlas = nullptr;
    BlendFunc _blendFunc;
    int _itemWidth = 0, _itemHeight = 0, _itemsPerRow = 0, _itemsPerColumn = 0;
    ssize_t _quadsToDraw = 0;
    std::vector<Rect> _quadRects;
    std::vector<Rect> _quadBoxes;
    unsigned int _drawRequests = 0;
    // The quads as drawn, kept between draws (what the queued command points at), and what
    // they were written with: the quads outside [_staleFrom, _staleTo) still hold their rect,
    // box, colour and texture size.
    std::vector<V3F_C4B_T2F_Quad> _drawQuads;
    size_t _staleFrom = 0, _staleTo = SIZE_MAX;
    Color4B _drawnColor;
    float _drawnWidth = 0, _drawnHeight = 0;
    size_t _lastQuadsWritten = 0;
    QuadCommand _command;
};

} // namespace cc
