// The tile-atlas node: cells of a tile image drawn as quads.
#pragma once
#include "engine/render/Renderer.h"
#include "engine/nodes/Sprites.h"
#include "engine/scene/Node.h"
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

protected:
    Texture2D* _texture = nullptr;
    TextureAtlas* _textureAtlas = nullptr;
    BlendFunc _blendFunc;
    int _itemWidth = 0, _itemHeight = 0, _itemsPerRow = 0, _itemsPerColumn = 0;
    ssize_t _quadsToDraw = 0;
    std::vector<Rect> _quadRects;
    std::vector<Rect> _quadBoxes;
    unsigned int _drawRequests = 0;
    std::vector<V3F_C4B_T2F_Quad> _drawQuads; // what the queued command points at
    QuadCommand _command;
};

} // namespace cc
