// Sprites and sprite frames: image-backed nodes and the rectangles of textures they show.
#pragma once
#include "engine/scene/Node.h"
#include "engine/render/Texture2D.h"
#include "engine/render/Renderer.h"
#include "engine/base/Vector.h"
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cc {

class SpriteBatchNode;
class TextureAtlas;

// A polygon made of triangles over a texture: what a sprite draws. Sprites made from a
// rectangle hold one quad (four vertices, two triangles).
class PolygonInfo {
public:
    PolygonInfo() = default;
    const std::string& getFilename() const { return _filename; }
    void setFilename(const std::string& filename) { _filename = filename; }
    const Rect& getRect() const { return rect; }
    void setRect(const Rect& r) { rect = r; }
    // A quad over `r` (vertices in points, counter-clockwise from the bottom left).
    void setQuadRect(const Rect& r);
    unsigned int getVertCount() const { return static_cast<unsigned int>(_verts.size()); }
    unsigned int getTrianglesCount() const { return static_cast<unsigned int>(_indices.size() / 3); }
    // The summed area of the triangles, in square points.
    float getArea() const;
    void setTriangles(std::vector<Vec2> verts, std::vector<unsigned short> indices);
    const std::vector<Vec2>& getVerts() const { return _verts; }
    const std::vector<unsigned short>& getIndices() const { return _indices; }
    // Whether the triangles are the plain quad of setQuadRect.
    bool isQuad() const { return _isQuad; }
    // A sheet's polygon frame: each vertex's texel (pixels of the texture, y down). With
    // texels the vertices lie in the sprite's own space (its untrimmed size, y up).
    void setTexels(std::vector<Vec2> texels) { _texels = std::move(texels); }
    const std::vector<Vec2>& getTexels() const { return _texels; }

    Rect rect;

private:
    bool _isQuad = false;
    std::string _filename;
    std::vector<Vec2> _verts;
    std::vector<unsigned short> _indices;
    std::vector<Vec2> _texels;
};

// A rectangle of a texture that a sprite can show, with where the trimmed rectangle
// sat in the original image (offset from its centre) and that original size.
class SpriteFrame : public Ref {
public:
    // A frame without texture, to be initialised later.
    static SpriteFrame* create() {
        auto* frame = new SpriteFrame();
        frame->autorelease();
        return frame;
    }
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    static SpriteFrame* create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                               const Size& originalSize);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);
    SpriteFrame() = default;
    ~SpriteFrame() override;

    // Rects, offsets and sizes in points; the pixel forms are scaled by the director's
    // content scale factor. A null texture (or a file that does not load) answers false.
    bool initWithTexture(Texture2D* texture, const Rect& rect);
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                         const Size& originalSize);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize);
    SpriteFrame* clone() const;

    const Rect& getRect() const { return _rect; }
    void setRect(const Rect& rect);
    const Rect& getRectInPixels() const { return _rectInPixels; }
    void setRectInPixels(const Rect& rect);
    bool isRotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offset);
    const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
    void setOffsetInPixels(const Vec2& offset);
    const Size& getOriginalSize() const { return _originalSize; }
    void setOriginalSize(const Size& size) { _originalSize = size; }
    const Size& getOriginalSizeInPixels() const { return _originalSizeInPixels; }
    void setOriginalSizeInPixels(const Size& size) { _originalSizeInPixels = size; }
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    void setAnchorPoint(const Vec2& anchor) { _anchorPoint = anchor; }
    bool hasAnchorPoint() const { return !std::isnan(_anchorPoint.x); }
    // The stretchable centre for nine-slice drawing; the whole rect until one is set.
    const Rect& getCenterRect() const { return _centerRect; }
    void setCenterRectInPixels(const Rect& rect);
    bool hasCenterRect() const { return _hasCenterRect; }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    const std::string& getTextureFilename() const { return _textureFilename; }
    // The triangles of a polygon-packed frame (see PolygonInfo::setTexels); sprites showing
    // the frame draw them instead of its rectangle.
    bool hasPolygonInfo() const { return !_polygon.getVerts().empty(); }
    const PolygonInfo& getPolygonInfo() const { return _polygon; }
    void setPolygonInfo(const PolygonInfo& info) { _polygon = info; }

private:
    bool initWith(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize);

    Texture2D* _texture = nullptr;
    std::string _textureFilename;
    Rect _rect, _rectInPixels, _centerRect;
    bool _rotated = false, _hasCenterRect = false;
    Vec2 _offset, _offsetInPixels;
    Size _originalSize, _originalSizeInPixels;
    Vec2 _anchorPoint{NAN, NAN};
    PolygonInfo _polygon;
};

// A sprite's resource name. The sprites given the same name share one copy of it (a game
// makes thousands of sprites from a few images) through a pool of the names in use, counted
// in the copy itself (one pointer in the sprite); an empty name holds nothing.
class SharedName {
public:
    SharedName() = default;
    SharedName(const SharedName& other) { *this = other; }
    SharedName& operator=(const SharedName& other);
    ~SharedName() { clear(); }
    SharedName& operator=(const std::string& name);
    const std::string& str() const;
    void clear();

    struct Entry;

private:
    Entry* _entry = nullptr;
};

// An image node: a rectangle (or polygon) of a texture, flipped, anchored and blended
// as scripts set it. Drawing is recorded by the renderer, not performed.
class Sprite : public Node {
public:
    // What the sprite was made from, as getResourceType reports it.
    enum ResourceType { RESOURCE_NONE = 0, RESOURCE_FILE = 1, RESOURCE_SPRITE_FRAME = 2 };
    // Called before a sprite loads an image file, with the file's full path (the
    // name as given when no file is found) and 1 when the file exists, else 0. A true
    // answer makes the sprite load the temporary file (setTempFileName) in its place,
    // keeping the asked-for name as its resource name: a stand-in while the real image
    // is still on its way.
    using InitFilePreCallback = std::function<bool(const std::string&, int)>;

    static Sprite* create();
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* create(const PolygonInfo& info);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    static Sprite* createWithSpriteFrameName(const std::string& name);

    Sprite();
    ~Sprite() override;

    bool init() override;
    bool initWithTexture(Texture2D* texture);
    bool initWithTexture(Texture2D* texture, const Rect& rect);
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    bool initWithFile(const std::string& filename);
    bool initWithFile(const std::string& filename, const Rect& rect);
    bool initWithSpriteFrame(SpriteFrame* frame);
    bool initWithSpriteFrameName(const std::string& name);
    bool initWithPolygon(const PolygonInfo& info);

    virtual void setTexture(Texture2D* texture);
    virtual void setTexture(const std::string& filename);
    Texture2D* getTexture() const { return _texture; }

    virtual void setTextureRect(const Rect& rect);
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    virtual void setVertexRect(const Rect& rect);
    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    // Where the texture rect's bottom left corner sits in the sprite's space: the trimmed
    // rect's offset from the image's centre (mirrored by the flips), the rect centred in the
    // untrimmed image.
    Vec2 getOffsetPosition() const {
        return Vec2((_flippedX ? -1 : 1) * _unflippedOffsetPositionFromCenter.x + (_imageSize.width - _rect.size.width) / 2,
                    (_flippedY ? -1 : 1) * _unflippedOffsetPositionFromCenter.y + (_imageSize.height - _rect.size.height) / 2);
    }

    void setSpriteFrame(SpriteFrame* frame);
    void setSpriteFrame(const std::string& name);
    // A new frame holding the sprite's texture and rect (or the frame it shows).
    SpriteFrame* getSpriteFrame() const;
    bool isFrameDisplayed(SpriteFrame* frame) const;
    // Shows frame `index` of the animation cached under `animationName`.
    void setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t index);

    void setFlippedX(bool flipped);
    bool isFlippedX() const { return _flippedX; }
    void setFlippedY(bool flipped);
    bool isFlippedY() const { return _flippedY; }

    // Any two GL factors. The usual pairs are kept as a small index into kBlendFuncs; any
    // other pair in the sprite's record.
    void setBlendFunc(const BlendFunc& blend);
    const BlendFunc& getBlendFunc() const {
        return _blendKind != kBlendInRecord ? kBlendFuncs[_blendKind] : _spriteExtras->blendFunc;
    }

    // Batch membership: set by the batch node the sprite is added to. Set here, the sprite
    // leaves the atlas of the batch it was in and joins the new one's last, as appendChild
    // puts it (one of another texture is refused with a log line, and is in no batch).
    virtual void setBatchNode(SpriteBatchNode* batch);
    SpriteBatchNode* getBatchNode() const { return _spriteExtras ? _spriteExtras->batchNode : nullptr; }
    // The sprite's place in its batch's atlas (-1 outside one), or the index last set, until
    // the batch's order next changes.
    ssize_t getAtlasIndex() const;
    void setAtlasIndex(ssize_t index);
    TextureAtlas* getTextureAtlas() const { return _spriteExtras ? _spriteExtras->textureAtlas : nullptr; }
    void setTextureAtlas(TextureAtlas* atlas) {
        if (_spriteExtras || atlas) spriteExtras().textureAtlas = atlas;
    }
    bool isDirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }

    // A content size other than the image's (setContentSize after the texture rect set it):
    // with stretching on (the default) the image fills the box; off, it keeps its size,
    // centred in the box. The centre rect (in points of the image, origin at its top left, or
    // normalized 0..1 against it; the whole image by default) slices a stretched image in
    // nine: the corners keep their size, the edges and the middle stretch. Polygon sprites
    // stretch without slicing.
    void setCenterRectNormalized(const Rect& rect);
    Rect getCenterRectNormalized() const { return _spriteExtras ? _spriteExtras->centerRectNormalized : Rect(0, 0, 1, 1); }
    void setCenterRect(const Rect& rect);
    Rect getCenterRect() const;
    void setStretchEnabled(bool enabled) { _stretchEnabled = enabled; }
    bool isStretchEnabled() const { return _stretchEnabled; }
    // The image's own size: the untrimmed size the texture rect was last set with.
    const Size& getImageSize() const { return _imageSize; }

    int getResourceType() const { return _resourceType; }
    const std::string& getResourceName() const { return _resourceName.str(); }
    void setPolygonInfo(const PolygonInfo& info) { spriteShape().info = info; }
    const PolygonInfo& getPolygonInfo() const { return spriteShape().info; }

    // In a batch, the sprite children of the batch's texture join its atlas, and leave it with
    // the child; a z order changed moves them there too.
    using Node::addChild;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int localZOrder) override;
    void setLocalZOrder(int z) override;
    void draw(Renderer* renderer, const Mat4& transform) override;
    // The quad the sprite drew last (in its own space at the image's size, before a content
    // size of its own stretches or centres it; texture coordinates of its rect); all zero
    // before the first draw. A sprite makes its quad in each draw from its rect, offset,
    // flips, texture and colour and keeps none: the first call makes its record and the quad
    // there from what the sprite holds then (the quad it drew, unless one of those changed
    // since its last draw), and from then on each draw leaves its quad in the record.
    const V3F_C4B_T2F_Quad& getQuad() const;

    static void setOnInitFilePreCb(const InitFilePreCallback& callback);
    static void setTempFileName(const std::string& filename);
    static const std::string& getTempFileName();

protected:
    friend class SpriteBatchNode;
    // What the batch says of the sprite as it joins or leaves (null) its atlas.
    void joinedBatch(SpriteBatchNode* batch);
    // What fewer sprites use still (held by the record below): the polygon info with the
    // vertices and commands it draws the triangles with, the nine-slice quads, getQuad's quad,
    // and the commands for quads the renderer does not place at once (one per visit: each
    // camera that draws the sprite before the queue runs keeps its own matrix and look).
    struct SpriteShape {
        PolygonInfo info;
        std::vector<V3F_C4B_T2F> verts;
        PerVisitCommands<TrianglesCommand> commands;
        std::vector<V3F_C4B_T2F_Quad> slices;  // the nine-slice quads of the last draw
        V3F_C4B_T2F_Quad quad;                 // getQuad's, and the one queued commands read
        PerVisitCommands<QuadCommand> quadCommands;
    };
    // What few sprites use, made at the first call that needs it (writing a default makes
    // none): the batch node's state, the centre rect, a blend pair kBlendFuncs does not hold,
    // and the shape above. Two cache lines: a sprite in a batch, which needs no more than its
    // place there, carries no shape.
    struct SpriteExtras {
        SpriteBatchNode* batchNode = nullptr;
        TextureAtlas* textureAtlas = nullptr;
        ssize_t atlasIndex = -1;
        uint64_t atlasEpoch = 0;  // the batch's order count when atlasIndex was written
        uint32_t atlasSlot = 0;   // its slot in the batch's AtlasSequence
        BlendFunc blendFunc;      // a pair kBlendFuncs does not hold
        Rect centerRectNormalized{0, 0, 1, 1};
        std::unique_ptr<SpriteShape> shape;
    };
    SpriteExtras& spriteExtras() const;
    // Most sprites show a plain rectangle, drawn through Renderer::placeQuads: they keep only
    // the quad's rect (their texture rect, when _quadSet) and make the shape at the first call
    // that needs it, with what they hold so far.
    SpriteShape& spriteShape() const;
    SpriteShape* shapeIfAny() const { return _spriteExtras ? _spriteExtras->shape.get() : nullptr; }
    // How a subclass has the sprite drawn among the 3D commands (see RenderCommand): with this
    // depth state, ordered with the other see-through ones by its depth in view.
    struct Look3D {
        DepthState depth;
        float depthInView = 0;
    };
    // draw, with the look of a 3D command when `look` is given (always a queued command then).
    void drawSprite(Renderer* renderer, const Mat4& transform, const Look3D* look);

    void updateBlendFunc();
    // The usual blend functions, and the index that says the record holds the sprite's.
    static const BlendFunc kBlendFuncs[7];
    static constexpr uint8_t kBlendInRecord = 7;

    // Ordered by size, so that no padding falls between the members.
    Texture2D* _texture = nullptr;
    SpriteFrame* _spriteFrame = nullptr;  // the frame last shown, if any
    SharedName _resourceName;
    mutable std::unique_ptr<SpriteExtras> _spriteExtras;
    Rect _rect;  // also the quad's rect while _quadSet and there is no record
    Size _imageSize;
    Vec2 _unflippedOffsetPositionFromCenter;
    uint8_t _resourceType = RESOURCE_NONE;
    bool _rectRotated : 1;
    bool _flippedX : 1, _flippedY : 1;
    bool _dirty : 1;
    bool _stretchEnabled : 1;
    bool _quadSet : 1;
    bool _quadDrawn : 1;  // a quad was drawn (getQuad reads zero until then)
    uint8_t _blendKind : 3;  // kBlendFuncs' index, or kBlendInRecord
    // What the renderer draws: the quad of the texture rect (made from the sprite's own
    // state, the texture's size and the content scale, with `color`), or the polygon's
    // triangles.
    V3F_C4B_T2F_Quad quadOf(const Color4B& color) const;
    void updatePolygon(const Color4B& color);
    // The quad cut along the centre rect's lines, each piece placed in the content box as
    // its slice is stretched; false when the sprite draws unsliced.
    bool updateSlices(const Color4B& color);
};

// Four 64-byte lines: the quad a sprite draws is made in each draw from the sprite's own
// state (no copy of it is kept), the offset worked out when read, the blend function an index.
static_assert(sizeof(Sprite) <= 256, "a sprite fits in four cache lines");

} // namespace cc
