// Sprite sheets and their cache, sprite batches, frame animations and their cache,
// image outlines.
#pragma once
#include "engine/scene/Node.h"
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/AtlasSequence.h"
#include "engine/base/Value.h"
#include <climits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace cc {

// The quads of a batch: how many it holds and how many it has room for.
class TextureAtlas : public Ref {
public:
    explicit TextureAtlas(ssize_t capacity) : _capacity(capacity) {}
    ssize_t getCapacity() const { return _capacity; }
    void resizeCapacity(ssize_t capacity) { _capacity = capacity; }
    ssize_t getTotalQuads() const { return _quads; }
    void setTotalQuads(ssize_t quads) { _quads = quads; }

private:
    ssize_t _capacity;
    ssize_t _quads = 0;
};

// Draws many sprites of one texture in a single batch. Its sprites (children and their sprite
// children of the batch's texture, all the way down) are its descendants, kept in atlas order:
// the batch's children in drawing order, each preceded by its own children of negative z order
// and followed by the others, each of those in the same way; after them the sprites
// placed by hand (appendChild, insertQuadFromSprite) that no child holds, in the order they were
// given. A child that is no sprite, or shows another texture, is refused with a log line; a
// sprite child of a descendant that shows another texture stays a plain child, outside the atlas.
// A sprite's atlas index is its place in that order. The order lives in an AtlasSequence (adding,
// taking out and finding a sprite cost about log n); a change of the tree the sequence cannot
// follow at once (a child added below the last one's z order, a z order changed, a sprite child
// of a descendant) marks it to be made again from the tree at the next read of an atlas index or
// of the descendants (one pass over the batch), so that adding n children costs about n log n in
// any order.
class SpriteBatchNode : public Node {
public:
    static const ssize_t DEFAULT_CAPACITY = 29;
    static SpriteBatchNode* create(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);
    static SpriteBatchNode* createWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    SpriteBatchNode();
    ~SpriteBatchNode() override;

    bool init() override;
    bool initWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    bool initWithFile(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);

    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* atlas);
    ssize_t getCapacity() const { return _textureAtlas ? _textureAtlas->getCapacity() : 0; }
    void increaseAtlasCapacity();
    void reserveCapacity(ssize_t newCapacity);

    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    // A child sprite leaves the atlas with its descendants.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int localZOrder) override;
    void removeChildAtIndex(ssize_t index, bool doCleanup);
    // Puts the sprite (with its sprite children of the batch's texture) last in the atlas
    // without making it a child; the batch does not hold it (a sprite that goes away leaves).
    void appendChild(Sprite* sprite);
    // Takes the sprite and its descendants out of the atlas; they stay children.
    void removeSpriteFromAtlas(Sprite* sprite);
    // Puts the sprite alone at `index` of the atlas (clamped), taking it from where it was.
    void insertQuadFromSprite(Sprite* sprite, ssize_t index);
    // Adds the sprite as a child of order z whose atlas index is z: it goes in the atlas after
    // the sprites whose index is at most z.
    SpriteBatchNode* addSpriteWithoutQuad(Sprite* child, int z, int tag);
    // True puts the children in order again (a z order written without moving the child, say),
    // and the atlas after them at its next read.
    void reorderBatch(bool reorder);

    ssize_t rebuildIndexInOrder(Sprite* parent, ssize_t index);
    ssize_t highestAtlasIndexInChild(Sprite* sprite);
    ssize_t lowestAtlasIndexInChild(Sprite* sprite);
    ssize_t atlasIndexForChild(Sprite* sprite, int z);
    // The descendants in atlas order (made again after a change, in one pass).
    const std::vector<Sprite*>& getDescendants() const;

private:
    friend class Sprite;
    bool accepts(Node* child) const;
    void growFor(ssize_t quads);
    bool holds(const Sprite* sprite) const;
    // Puts one sprite at `place` of the atlas (it is in no atlas).
    void joinAt(Sprite* sprite, size_t place);
    // Puts `sprite` and its descendants of the batch's texture last, in their drawing order;
    // false when one of them was in the atlas already (left where it was).
    bool joinLast(Sprite* sprite);
    void leave(Sprite* sprite);        // the sprite alone
    void leaveWithDescendants(Sprite* sprite);
    void orderChanged() const;          // the tree changed in a way the atlas did not follow
    void placesMoved() const { ++_epoch; }
    void makeOrder() const;             // the atlas order again from the tree
    void emitInDrawingOrder(Sprite* sprite, std::vector<uint32_t>& order, std::vector<char>& seen) const;
    // For sprites: the sprite's atlas index is read, a child came or went, a z order changed.
    void refreshAtlasIndex(const Sprite* sprite) const;
    void writeIndex(Sprite* sprite, size_t place) const;
    uint64_t epoch() const { return _epoch; }
    void spriteLeaving(Sprite* sprite);
    void childAddedTo(Sprite* parent, Node* child);
    void memberMoved(const Node* child) const;
    void countQuads();

    Texture2D* _texture = nullptr;
    TextureAtlas* _textureAtlas = nullptr;
    BlendFunc _blendFunc;
    mutable AtlasSequence _atlas;
    mutable std::vector<Sprite*> _descendants;  // the atlas order as of _descendantsEpoch
    mutable uint64_t _descendantsEpoch = 0;
    mutable uint64_t _epoch = 1;  // counts the changes of the atlas order
    mutable uint64_t _indicesEpoch = 0;  // every sprite's index was written at this count
    mutable bool _orderStale = false;
    // The atlas holds only the children's sprites, in drawing order; the last child's z order
    // (or less) is _lastChildZ: a child of that z order or more goes last in both.
    mutable bool _inTreeOrder = true;
    mutable int _lastChildZ = INT_MIN;
};

// Every sprite frame loaded from sheets or added by name. Sheets are plists whose
// "frames" dictionary holds the frames in one of the engine's formats (0 to 3) and
// whose "metadata" names the texture; frames may have aliases.
class SpriteFrameCache : public Ref {
public:
    static SpriteFrameCache* getInstance();
    static void destroyInstance();
    SpriteFrameCache() = default;
    ~SpriteFrameCache() override;
    bool init() { return true; }

    // The sheet's texture is the one its metadata names (beside the plist), else the
    // plist's name with ".png". A file that is no sheet, or whose frames reach past
    // their texture, adds nothing and logs one line.
    void addSpriteFramesWithFile(const std::string& plist);
    void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
    void addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
    void addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture);
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;
    void addSpriteFrame(SpriteFrame* frame, const std::string& frameName);
    // Null, with a log line, for a name (or alias) that no frame has.
    SpriteFrame* getSpriteFrameByName(const std::string& name);
    // The same lookup without the log line, for callers that try a file next.
    SpriteFrame* findSpriteFrame(const std::string& name) const;
    // Reads the sheet again with its texture reloaded from its file.
    bool reloadTexture(const std::string& plist);

    void removeSpriteFrames();
    void removeUnusedSpriteFrames();
    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromFileContent(const std::string& plistContent);
    void removeSpriteFramesFromTexture(Texture2D* texture);
    size_t getSpriteFrameCount() const { return _frames.size(); }

    // The polygons of the frames held (every sheet loaded and not removed): at most
    // MAX_POLYGON_TRIANGLES triangles and MAX_POLYGON_VERTICES vertices together. A sheet
    // whose polygon frames would pass either is not loaded (one log line).
    static constexpr size_t MAX_POLYGON_TRIANGLES = size_t(1) << 19;
    static constexpr size_t MAX_POLYGON_VERTICES = size_t(1) << 19;
    size_t getPolygonTrianglesHeld() const { return _polygonTriangles; }
    size_t getPolygonVerticesHeld() const { return _polygonVertices; }

private:
    // Reads the frames of a sheet; all or nothing. `source` names the sheet in logs.
    bool addFrames(const ValueMap& sheet, Texture2D* texture, const std::string& source,
                   std::vector<std::string>* names);
    void removeFramesNamedIn(const ValueMap& sheet);
    Texture2D* sheetTexture(const ValueMap& sheet, const std::string& plistPath);

    std::map<std::string, SpriteFrame*> _frames;
    std::map<std::string, std::string> _aliases;
    std::map<std::string, std::vector<std::string>> _framesOfFile;  // full plist path -> frame names
    // What each held frame's polygon counts (triangles, vertices), by name, and the totals.
    std::map<std::string, std::pair<size_t, size_t>> _polygonCosts;
    size_t _polygonTriangles = 0, _polygonVertices = 0;
    void chargePolygon(const std::string& name, const SpriteFrame* frame);
    void releasePolygon(const std::string& name);
};

// One frame of an animation: a sprite frame shown for a number of delay units, with
// the data scripts attached to it.
class AnimationFrame : public Ref {
public:
    static AnimationFrame* create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);
    AnimationFrame() = default;
    ~AnimationFrame() override;
    bool initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);
    AnimationFrame* clone() const;
    SpriteFrame* getSpriteFrame() const { return _spriteFrame; }
    void setSpriteFrame(SpriteFrame* frame);
    float getDelayUnits() const { return _delayUnits; }
    void setDelayUnits(float units) { _delayUnits = units; }
    const ValueMap& getUserInfo() const { return _userInfo; }
    void setUserInfo(const ValueMap& info) { _userInfo = info; }

private:
    SpriteFrame* _spriteFrame = nullptr;
    float _delayUnits = 0;
    ValueMap _userInfo;
};

// Frames played in order: each lasts its delay units times the delay per unit; the
// whole plays `loops` times.
class Animation : public Ref {
public:
    static Animation* create();
    static Animation* create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops = 1);
    static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0,
                                             unsigned int loops = 1);
    Animation() = default;
    bool init();
    bool initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0, unsigned int loops = 1);
    bool initWithAnimationFrames(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops);
    Animation* clone() const;

    void addSpriteFrame(SpriteFrame* frame);
    // The whole image of the file (or the rect of the texture) as one more frame.
    void addSpriteFrameWithFile(const std::string& filename);
    void addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect);

    float getTotalDelayUnits() const { return _totalDelayUnits; }
    float getDelayPerUnit() const { return _delayPerUnit; }
    void setDelayPerUnit(float delay) { _delayPerUnit = delay; }
    // One loop's duration.
    float getDuration() const { return _totalDelayUnits * _delayPerUnit; }
    const Vector<AnimationFrame*>& getFrames() const { return _frames; }
    void setFrames(const Vector<AnimationFrame*>& frames);
    unsigned int getLoops() const { return _loops; }
    void setLoops(unsigned int loops) { _loops = loops; }
    bool getRestoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restore) { _restoreOriginalFrame = restore; }

private:
    Vector<AnimationFrame*> _frames;
    float _totalDelayUnits = 0;
    float _delayPerUnit = 0;
    unsigned int _loops = 1;
    bool _restoreOriginalFrame = false;
};

// Animations stored by name, also read from plists ("animations", in format 1 or 2).
class AnimationCache : public Ref {
public:
    static AnimationCache* getInstance();
    static void destroyInstance();
    AnimationCache() = default;
    ~AnimationCache() override;
    bool init() { return true; }
    void addAnimation(Animation* animation, const std::string& name);
    void removeAnimation(const std::string& name);
    Animation* getAnimation(const std::string& name) const;
    // `plist` is the file the dictionary came from: sheets it names are looked up
    // beside it. Frames the frame cache lacks are left out with a log line.
    void addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist);
    void addAnimationsWithFile(const std::string& plist);

private:
    void addFormat1(const ValueMap& animations);
    void addFormat2(const ValueMap& animations);
    std::map<std::string, Animation*> _animations;
};

// Made from an image file, whose pixels it loads; a file that does not load leaves it
// empty (logged once). It outlines the image's visible pixels as triangles, so that a
// sprite drawn from them covers less of the transparent border than its rectangle.
class AutoPolygon {
public:
    // Pixels whose alpha is above `threshold` (0 to 1) are visible. Each separate visible
    // region (pixels joined by a side) is outlined along its pixels' edges (marching
    // squares), the outline is simplified so that no dropped point lies further than
    // `epsilon` points from it (Ramer-Douglas-Peucker), pushed out by `epsilon` so that it
    // still covers every visible pixel, and cut into triangles (ear clipping). A region
    // inside another's outline is covered by that outline already.
    struct Outline {
        std::vector<Vec2> points;  // counter-clockwise, in points from the rect's bottom left
    };

    explicit AutoPolygon(const std::string& filename);
    ~AutoPolygon();
    const std::string& getFilename() const { return _filename; }
    Image* getImage() const { return _image; }
    int getWidth() const;
    int getHeight() const;

    // The outlines of the visible regions inside `rect` (points; the zero rect means the
    // whole image), traced and simplified as above. Empty when nothing is visible, the
    // image did not load, the rect holds no pixel of it, or the image is too large or has
    // too many regions to outline (logged; TooComplex).
    enum class TraceResult { Outlined, NothingVisible, NoPixels, TooComplex };
    std::vector<Outline> traceOutlines(const Rect& rect, float epsilon, float threshold,
                                       TraceResult* result = nullptr) const;
    // The triangles of `rect` (as above): the outlines' triangles, the rect's quad when the
    // outlines cannot be cut into triangles, none when nothing is visible.
    PolygonInfo generateTriangles(const Rect& rect = Rect::ZERO, float epsilon = 2.0f, float threshold = 0.05f) const;
    static PolygonInfo generatePolygon(const std::string& filename, const Rect& rect = Rect::ZERO,
                                       float epsilon = 2.0f, float threshold = 0.05f);
    // Ear clipping of one simple polygon; false (and nothing added) when it is not simple.
    static bool triangulate(const std::vector<Vec2>& polygon, std::vector<Vec2>* verts,
                            std::vector<unsigned short>* indices);

private:
    std::string _filename;
    Image* _image = nullptr;
};

} // namespace cc
