// Sprites, their frames and polygon records.
#include "engine/nodes/Sprite.h"
#include "engine/base/internal/Making.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/nodes/Sprites.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/TextureCache.h"
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <tuple>
#include <unordered_map>

namespace cc {

namespace {

float contentScale() { return Director::getInstance()->getContentScaleFactor(); }

Rect scaled(const Rect& r, float f) { return Rect(r.origin.x * f, r.origin.y * f, r.size.width * f, r.size.height * f); }

struct InitFileHooks {
    Sprite::InitFilePreCallback callback;
    std::string tempFileName;
};

InitFileHooks& initFileHooks() {
    static InitFileHooks hooks;
    return hooks;
}

// The resource names sprites hold, each once. A name no sprite holds any more stays until
// the next sweep, which runs when the pool has doubled since the last one.
struct NamePool {
    std::mutex mutex;
    // Entries no name holds any more stay until the pool has doubled, then go in one sweep.
    std::unordered_map<std::string, SharedName::Entry*> names;
    size_t sweepAt = 64;
};

NamePool& namePool() {
    static NamePool* pool = new NamePool(); // never destroyed: sprites may outlive static destruction
    return *pool;
}

} // namespace

// ---- SharedName ----

// One name of the pool and how many SharedNames hold it. A holder lets go without the
// pool's lock; an entry is taken up again or deleted only under it, so one that no holder
// has cannot come back while the sweep deletes it.
struct SharedName::Entry {
    explicit Entry(const std::string& name) : text(name) {}
    std::atomic<long> holders{0};
    const std::string text;
};

SharedName& SharedName::operator=(const std::string& name) {
    if (name.empty()) {
        clear();
        return *this;
    }
    if (_entry && _entry->text == name) return *this;
    Entry* old = _entry;
    {
        NamePool& pool = namePool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        Entry*& slot = pool.names[name];
        if (!slot) slot = new Entry(name);
        slot->holders.fetch_add(1, std::memory_order_relaxed);
        _entry = slot;
        if (pool.names.size() >= pool.sweepAt) {
            if (old) old->holders.fetch_sub(1, std::memory_order_acq_rel);
            old = nullptr;
            for (auto it = pool.names.begin(); it != pool.names.end();) {
                if (it->second->holders.load(std::memory_order_acquire) != 0) {
                    ++it;
                    continue;
                }
                delete it->second;
                it = pool.names.erase(it);
            }
            pool.sweepAt = std::max<size_t>(64, pool.names.size() * 2);
        }
    }
    if (old) old->holders.fetch_sub(1, std::memory_order_acq_rel);
    return *this;
}

SharedName& SharedName::operator=(const SharedName& other) {
    if (other._entry == _entry) return *this;
    // `other` holds its entry, so the entry cannot be swept while it is taken up here.
    if (other._entry) other._entry->holders.fetch_add(1, std::memory_order_relaxed);
    clear();
    _entry = other._entry;
    return *this;
}

void SharedName::clear() {
    if (_entry) _entry->holders.fetch_sub(1, std::memory_order_acq_rel);
    _entry = nullptr;
}

const std::string& SharedName::str() const {
    static const std::string empty;
    return _entry ? _entry->text : empty;
}

// ---- PolygonInfo ----

void PolygonInfo::setQuadRect(const Rect& r) {
    rect = r;
    _verts = {Vec2(0, 0), Vec2(r.size.width, 0), Vec2(r.size.width, r.size.height), Vec2(0, r.size.height)};
    _indices = {0, 1, 2, 0, 2, 3};
    _isQuad = true;
}

void PolygonInfo::setTriangles(std::vector<Vec2> verts, std::vector<unsigned short> indices) {
    _verts = std::move(verts);
    _indices = std::move(indices);
    _isQuad = false;
}

float PolygonInfo::getArea() const {
    float area = 0;
    for (size_t i = 0; i + 2 < _indices.size(); i += 3) {
        if (_indices[i] >= _verts.size() || _indices[i + 1] >= _verts.size() || _indices[i + 2] >= _verts.size())
            continue;
        const Vec2& a = _verts[_indices[i]];
        const Vec2& b = _verts[_indices[i + 1]];
        const Vec2& c = _verts[_indices[i + 2]];
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    }
    return area;
}

// ---- SpriteFrame ----

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect) {
    auto* frame = new SpriteFrame();
    return making::autoreleasedIf(frame, frame->initWithTextureFilename(filename, rect));
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize) {
    auto* frame = new SpriteFrame();
    return making::autoreleasedIf(frame, frame->initWithTextureFilename(filename, rect, rotated, offset, originalSize));
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
    auto* frame = new SpriteFrame();
    return making::autoreleasedIf(frame, frame->initWithTexture(texture, rect));
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize) {
    auto* frame = new SpriteFrame();
    return making::autoreleasedIf(frame, frame->initWithTexture(texture, rect, rotated, offset, originalSize));
}

SpriteFrame::~SpriteFrame() {
    if (_texture) _texture->release();
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect) {
    return initWith(texture, rect, false, Vec2(), rect.size);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize) {
    return initWith(texture, rect, rotated, offset, originalSize);
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect) {
    return initWithTextureFilename(filename, rect, false, Vec2(), rect.size);
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated,
                                          const Vec2& offset, const Size& originalSize) {
    _textureFilename = filename;
    return initWith(Director::getInstance()->getTextureCache()->addImage(filename), rect, rotated, offset,
                    originalSize);
}

bool SpriteFrame::initWith(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                           const Size& originalSize) {
    if (!texture) return false;
    setTexture(texture);
    setRect(rect);
    _centerRect = rect;
    _rotated = rotated;
    setOffset(offset);
    _originalSize = originalSize;
    _originalSizeInPixels = Size(originalSize.width * contentScale(), originalSize.height * contentScale());
    return true;
}

SpriteFrame* SpriteFrame::clone() const {
    auto* copy = new SpriteFrame();
    copy->setTexture(_texture);
    copy->_textureFilename = _textureFilename;
    copy->_rect = _rect;
    copy->_rectInPixels = _rectInPixels;
    copy->_centerRect = _centerRect;
    copy->_rotated = _rotated;
    copy->_hasCenterRect = _hasCenterRect;
    copy->_offset = _offset;
    copy->_offsetInPixels = _offsetInPixels;
    copy->_polygon = _polygon;
    copy->_originalSize = _originalSize;
    copy->_originalSizeInPixels = _originalSizeInPixels;
    copy->_anchorPoint = _anchorPoint;
    copy->autorelease();
    return copy;
}

void SpriteFrame::setRect(const Rect& rect) {
    _rect = rect;
    _rectInPixels = scaled(rect, contentScale());
}

void SpriteFrame::setRectInPixels(const Rect& rect) {
    _rectInPixels = rect;
    _rect = scaled(rect, 1 / contentScale());
}

void SpriteFrame::setOffset(const Vec2& offset) {
    _offset = offset;
    _offsetInPixels = Vec2(offset.x * contentScale(), offset.y * contentScale());
}

void SpriteFrame::setOffsetInPixels(const Vec2& offset) {
    _offsetInPixels = offset;
    _offset = Vec2(offset.x / contentScale(), offset.y / contentScale());
}

void SpriteFrame::setCenterRectInPixels(const Rect& rect) {
    _centerRect = scaled(rect, 1 / contentScale());
    _hasCenterRect = true;
}

void SpriteFrame::setTexture(Texture2D* texture) { replaceRetained(_texture, texture); }

// ---- Sprite ----

Sprite* Sprite::create() {
    auto* sprite = new Sprite();
    return making::autoreleasedIf(sprite, sprite->init());
}

Sprite* Sprite::create(const std::string& filename) {
    auto* sprite = new Sprite();
    return making::autoreleasedIf(sprite, sprite->initWithFile(filename));
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect) {
    auto* sprite = new Sprite();
    return making::autoreleasedIf(sprite, sprite->initWithFile(filename, rect));
}

Sprite* Sprite::create(const PolygonInfo& info) {
    auto* sprite = new Sprite();
    return making::autoreleasedIf(sprite, sprite->initWithPolygon(info));
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
    auto* sprite = new Sprite();
    return making::autoreleasedIf(sprite, sprite->initWithTexture(texture));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    auto* sprite = new Sprite();
    return making::autoreleasedIf(sprite, sprite->initWithTexture(texture, rect, rotated));
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    auto* sprite = new Sprite();
    return making::autoreleasedIf(sprite, sprite->initWithSpriteFrame(frame));
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
    auto* sprite = new Sprite();
    return making::autoreleasedIf(sprite, sprite->initWithSpriteFrameName(name));
}

Sprite::Sprite()
    : _rectRotated(false),
      _flippedX(false),
      _flippedY(false),
      _dirty(false),
      _stretchEnabled(true),
      _quadSet(false),
      _quadDrawn(false),
      _blendKind(0) {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    updateBlendFunc();
}

Sprite::~Sprite() {
    // A sprite placed in an atlas by hand is not held by the batch: it leaves as it goes.
    if (SpriteBatchNode* batch = getBatchNode()) batch->spriteLeaving(this);
    if (_texture) _texture->release();
    if (_spriteFrame) _spriteFrame->release();
}

bool Sprite::init() {
    initWithTexture(nullptr, Rect(), false);
    return true;
}

bool Sprite::initWithTexture(Texture2D* texture) {
    return initWithTexture(texture, texture ? Rect(0, 0, texture->getContentSize().width, texture->getContentSize().height) : Rect(), false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect) { return initWithTexture(texture, rect, false); }

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    _flippedX = _flippedY = false;
    _unflippedOffsetPositionFromCenter = Vec2();
    setBatchNode(nullptr);
    replaceRetained(_spriteFrame, static_cast<SpriteFrame*>(nullptr));
    replaceRetained(_texture, texture);
    updateBlendFunc();
    setTextureRect(rect, rotated, rect.size);
    return texture != nullptr;
}

bool Sprite::initWithFile(const std::string& filename) {
    if (!initWithFile(filename, Rect())) return false;
    setTextureRect(Rect(0, 0, _texture->getContentSize().width, _texture->getContentSize().height));
    return true;
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect) {
    std::string path = FileUtils::getInstance()->fullPathForFilename(filename);
    const bool exists = !path.empty() && FileUtils::getInstance()->isFileExist(path);
    if (path.empty()) path = filename;
    const InitFileHooks& hooks = initFileHooks();
    if (hooks.callback && hooks.callback(path, exists ? 1 : 0)) path = hooks.tempFileName;
    Texture2D* texture = path.empty() ? nullptr : Director::getInstance()->getTextureCache()->addImage(path);
    if (!texture) {
        cc::log("Sprite: cannot load the image '%s'", filename.c_str());
        return false;
    }
    initWithTexture(texture, rect);
    _resourceType = RESOURCE_FILE;
    _resourceName = filename;
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame) return false;
    initWithTexture(frame->getTexture(), frame->getRect());
    setSpriteFrame(frame);
    _resourceType = RESOURCE_SPRITE_FRAME;
    return frame->getTexture() != nullptr;
}

bool Sprite::initWithSpriteFrameName(const std::string& name) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (!frame || !initWithSpriteFrame(frame)) return false;
    _resourceName = name;
    return true;
}

bool Sprite::initWithPolygon(const PolygonInfo& info) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(info.getFilename());
    if (!texture) return false;
    initWithTexture(texture, info.rect);
    spriteShape().info = info;
    return true;
}

void Sprite::setTexture(Texture2D* texture) {
    SpriteBatchNode* batch = getBatchNode();
    if (batch && texture != batch->getTexture()) {
        cc::log("Sprite: a sprite in a batch node keeps the batch's texture");
        return;
    }
    replaceRetained(_texture, texture);
    updateBlendFunc();
}

void Sprite::setTexture(const std::string& filename) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
    if (!texture) return;
    setTexture(texture);
    if (_texture == texture) setTextureRect(Rect(0, 0, texture->getContentSize().width, texture->getContentSize().height));
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
    _rectRotated = rotated;
    _imageSize = untrimmedSize;
    setContentSize(untrimmedSize);
    // The rect becomes the quad's: the one held so far is not kept on the way.
    SpriteShape* shape = shapeIfAny();
    if (!shape) _quadSet = false;
    setVertexRect(rect);
    if (shape)
        shape->info.setQuadRect(rect);
    else
        _quadSet = true;
    if (getBatchNode()) _dirty = true;
}

// In line in the draw, and made in place (no zeroed quad written over): a call of its own,
// or a quad cleared first, cost as much as the stores.
__attribute__((always_inline)) inline V3F_C4B_T2F_Quad Sprite::quadOf(const Color4B& color) const {
    // The scale first: nothing worked out is held across its call.
    const float scale = Texture2D::getContentScale();
    // Corners in the sprite's space: the rect sits at the offset of its trimmed place.
    const Vec2 offset = getOffsetPosition();
    const float x1 = offset.x, y1 = offset.y, x2 = offset.x + _rect.size.width, y2 = offset.y + _rect.size.height;
    Tex2F bl, br, tl, tr;
    rectCornerTexCoords(_rect, _rectRotated, _flippedX, _flippedY, static_cast<float>(_texture->getPixelsWide()),
                        static_cast<float>(_texture->getPixelsHigh()), scale, bl, br, tl, tr);
    return V3F_C4B_T2F_Quad{{Vec3(x1, y1, 0), color, bl},
                            {Vec3(x1, y2, 0), color, tl},
                            {Vec3(x2, y1, 0), color, br},
                            {Vec3(x2, y2, 0), color, tr}};
}

namespace {

// Where the points of a sprite's image space lie in its content box: the image stretched over
// the box, or kept at its size in the middle of it (as drawSprite fits it).
BoxPlacement imageInBox(const Size& box, const Size& image, bool stretch) {
    BoxPlacement place;
    if (box.width == image.width && box.height == image.height) return place;
    if (!stretch) {
        place.moveX = (box.width - image.width) / 2;
        place.moveY = (box.height - image.height) / 2;
    } else {
        place.scaleX = image.width > 0 ? box.width / image.width : 0;
        place.scaleY = image.height > 0 ? box.height / image.height : 0;
    }
    return place;
}

} // namespace

Sprite::SpriteExtras& Sprite::spriteExtras() const {
    if (!_spriteExtras) _spriteExtras = std::make_unique<SpriteExtras>();
    return *_spriteExtras;
}

Sprite::SpriteShape& Sprite::spriteShape() const {
    SpriteExtras& record = spriteExtras();
    if (!record.shape) {
        record.shape = std::make_unique<SpriteShape>();
        SpriteShape& shape = *record.shape;
        if (_quadSet) shape.info.setQuadRect(_rect);
        // The quad drawn last, as far as the sprite can tell: that of what it holds now.
        if (_quadDrawn && _texture) {
            shape.quad = quadOf(vertexColorOf(this));
            if (_drawsGradient)
                shadeQuads(this, &shape.quad, 1, _opacityModifyRGB, imageInBox(getContentSize(), _imageSize, _stretchEnabled));
        }
    }
    return *record.shape;
}

void Sprite::setVertexRect(const Rect& rect) {
    // Without a shape, the quad's rect is the texture rect: a rect set on its own (not by
    // setTextureRect) leaves the quad's where it was, in the shape.
    if (_quadSet && !shapeIfAny() && std::memcmp(&rect, &_rect, sizeof rect) != 0) spriteShape();
    _rect = rect;
}

// The pairs games set: premultiplied and straight alpha (the two a sprite takes from its
// texture), additive, added whole, replacing, and two that multiply by what is drawn.
const BlendFunc Sprite::kBlendFuncs[7] = {{1, 0x0303},      {0x0302, 0x0303}, {0x0302, 1}, {1, 1},
                                          {1, 0},           {0x0306, 0x0303}, {0x0306, 0}};

void Sprite::setBlendFunc(const BlendFunc& blend) {
    for (uint8_t kind = 0; kind < kBlendInRecord; ++kind)
        if (kBlendFuncs[kind] == blend) {
            _blendKind = kind;
            return;
        }
    spriteExtras().blendFunc = blend;
    _blendKind = kBlendInRecord;
}

void Sprite::updateBlendFunc() {
    // Premultiplied pixels add their colour as it is; straight alpha is multiplied in. The
    // vertex colour is premultiplied to match (opacity-modify-RGB), until a script says otherwise.
    _blendKind = _texture && _texture->hasPremultipliedAlpha() ? 0 : 1;
    setOpacityModifyRGB(_texture && _texture->hasPremultipliedAlpha());
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    if (frame->getTexture() != _texture) {
        setTexture(frame->getTexture());
        if (frame->getTexture() != _texture) return;
    }
    _unflippedOffsetPositionFromCenter = frame->getOffset();
    setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
    if (frame->hasPolygonInfo()) spriteShape().info = frame->getPolygonInfo();
    if (frame->hasAnchorPoint()) setAnchorPoint(frame->getAnchorPoint());
    if (frame->hasCenterRect()) setCenterRect(frame->getCenterRect());
    replaceRetained(_spriteFrame, frame);
}

void Sprite::setSpriteFrame(const std::string& name) {
    if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name)) {
        setSpriteFrame(frame);
        _resourceName = name;
    }
}

SpriteFrame* Sprite::getSpriteFrame() const {
    if (_spriteFrame && isFrameDisplayed(_spriteFrame)) return _spriteFrame;
    return SpriteFrame::createWithTexture(_texture, _rect, _rectRotated, _unflippedOffsetPositionFromCenter,
                                          _imageSize);
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
    return frame && frame->getTexture() == _texture && frame->getRect() == _rect &&
           frame->isRotated() == _rectRotated && frame->getOffset() == _unflippedOffsetPositionFromCenter;
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t index) {
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    if (!animation) {
        cc::log("Sprite: no animation named '%s'", animationName.c_str());
        return;
    }
    if (index < 0 || index >= animation->getFrames().size()) {
        cc::log("Sprite: animation '%s' has no frame %zd", animationName.c_str(), index);
        return;
    }
    setSpriteFrame(animation->getFrames().at(index)->getSpriteFrame());
}

void Sprite::setFlippedX(bool flipped) { _flippedX = flipped; }

void Sprite::setFlippedY(bool flipped) { _flippedY = flipped; }

void Sprite::setBatchNode(SpriteBatchNode* batch) {
    // The batch keeps the books: a sprite whose batch went away would otherwise still point
    // at it.
    SpriteBatchNode* was = getBatchNode();
    if (batch == was) return;
    if (was) was->spriteLeaving(this);
    if (batch) batch->appendChild(this);
}

void Sprite::joinedBatch(SpriteBatchNode* batch) {
    if (batch || _spriteExtras) {
        SpriteExtras& record = spriteExtras();
        record.batchNode = batch;
        record.textureAtlas = batch ? batch->getTextureAtlas() : nullptr;
        if (!batch) record.atlasIndex = -1;
    }
    _dirty = batch != nullptr;
}

void Sprite::setCenterRectNormalized(const Rect& rect) {
    // Kept inside the image, with no negative or unknown size.
    auto clamp01 = [](float v) { return std::isfinite(v) ? std::min(1.0f, std::max(0.0f, v)) : 0.0f; };
    const float x = clamp01(rect.origin.x), y = clamp01(rect.origin.y);
    const Rect centre(x, y, std::min(clamp01(rect.size.width), 1 - x), std::min(clamp01(rect.size.height), 1 - y));
    if (_spriteExtras || !(centre == Rect(0, 0, 1, 1))) spriteExtras().centerRectNormalized = centre;
}

void Sprite::setCenterRect(const Rect& rect) {
    const Size& size = _imageSize;
    if (size.width <= 0 || size.height <= 0) return;
    setCenterRectNormalized(Rect(rect.origin.x / size.width, rect.origin.y / size.height,
                                 rect.size.width / size.width, rect.size.height / size.height));
}

Rect Sprite::getCenterRect() const {
    const Size& size = _imageSize;
    const Rect centre = getCenterRectNormalized();
    return Rect(centre.origin.x * size.width, centre.origin.y * size.height, centre.size.width * size.width,
                centre.size.height * size.height);
}

ssize_t Sprite::getAtlasIndex() const {
    if (!_spriteExtras) return -1;
    if (SpriteBatchNode* batch = _spriteExtras->batchNode) batch->refreshAtlasIndex(this);
    return _spriteExtras->atlasIndex;
}

void Sprite::setAtlasIndex(ssize_t index) {
    if (!_spriteExtras && index == -1) return;
    SpriteExtras& record = spriteExtras();
    record.atlasIndex = index;
    // Kept until the batch's order changes.
    if (record.batchNode) record.atlasEpoch = record.batchNode->epoch();
}

void Sprite::addChild(Node* child, int localZOrder, const std::string& name) {
    Node::addChild(child, localZOrder, name);
    if (SpriteBatchNode* batch = getBatchNode())
        if (child && child->getParent() == this) batch->childAddedTo(this, child);
}

void Sprite::removeChild(Node* child, bool cleanup) {
    if (SpriteBatchNode* batch = getBatchNode())
        if (auto* sprite = dynamic_cast<Sprite*>(child); sprite && sprite->getParent() == this)
            batch->removeSpriteFromAtlas(sprite);
    Node::removeChild(child, cleanup);
}

void Sprite::reorderChild(Node* child, int localZOrder) {
    Node::reorderChild(child, localZOrder);
    if (SpriteBatchNode* batch = getBatchNode()) batch->memberMoved(child);
}

void Sprite::setLocalZOrder(int z) {
    const int was = _localZOrder;
    Node::setLocalZOrder(z);
    if (z != was)
        if (SpriteBatchNode* batch = getBatchNode()) batch->memberMoved(this);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup) {
    if (SpriteBatchNode* batch = getBatchNode())
        for (Node* child : Vector<Node*>(getChildren()))
            if (auto* sprite = dynamic_cast<Sprite*>(child)) batch->removeSpriteFromAtlas(sprite);
    Node::removeAllChildrenWithCleanup(cleanup);
}

// Each draw of a sprite with a record leaves its quad there; the record starts with the quad
// of what the sprite holds when it is made (see spriteExtras).
const V3F_C4B_T2F_Quad& Sprite::getQuad() const { return spriteShape().quad; }

void Sprite::updatePolygon(const Color4B& color) {
    // Polygon points lie in the sprite's space over its texture rect (y up); each takes
    // the texel under it.
    SpriteShape& shape = spriteShape();
    const std::vector<Vec2>& points = shape.info.getVerts();
    const std::vector<Vec2>& texels = shape.info.getTexels();
    const bool ownTexels = texels.size() == points.size();
    const Rect& rect = shape.info.rect;
    const float scale = Texture2D::getContentScale();
    const float aw = static_cast<float>(_texture->getPixelsWide()), ah = static_cast<float>(_texture->getPixelsHigh());
    shape.verts.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec2& p = points[i];
        V3F_C4B_T2F& v = shape.verts[i];
        v.vertices = Vec3(_flippedX ? _imageSize.width - p.x : p.x, _flippedY ? _imageSize.height - p.y : p.y, 0);
        v.colors = color;
        v.texCoords = ownTexels ? Tex2F{texels[i].x / aw, texels[i].y / ah}
                                : Tex2F{(rect.origin.x + p.x) * scale / aw, (rect.origin.y + rect.size.height - p.y) * scale / ah};
    }
}

bool Sprite::updateSlices(const Color4B& color) {
    const Size& box = getContentSize();
    const float iw = _imageSize.width, ih = _imageSize.height;
    const Rect centre = getCenterRectNormalized();
    const bool whole = centre.origin.x <= 0 && centre.origin.y <= 0 && centre.size.width >= 1 && centre.size.height >= 1;
    if (whole || !_stretchEnabled || !(iw > 0) || !(ih > 0)) return false;
    // The centre's lines in the image's space (y up); a flipped image shows its caps mirrored.
    float x0 = centre.origin.x * iw, x1 = (centre.origin.x + centre.size.width) * iw;
    float y0 = ih - (centre.origin.y + centre.size.height) * ih, y1 = ih - centre.origin.y * ih;
    if (_flippedX) std::tie(x0, x1) = std::make_pair(iw - x1, iw - x0);
    if (_flippedY) std::tie(y0, y1) = std::make_pair(ih - y1, ih - y0);
    const float sourceX[4] = {0, x0, x1, iw}, sourceY[4] = {0, y0, y1, ih};
    float bandX[3], bandY[3];
    nineSliceBands(x0, iw - x1, box.width, bandX);
    nineSliceBands(y0, ih - y1, box.height, bandY);
    const float placedX[4] = {0, bandX[0], bandX[0] + bandX[1], box.width};
    const float placedY[4] = {0, bandY[0], bandY[0] + bandY[1], box.height};
    // The drawn rect (trimmed images cover part of the image) and its corners' texels: a
    // point inside it takes the texel in proportion.
    const Vec2 offset = getOffsetPosition();
    const float qx0 = offset.x, qy0 = offset.y;
    const float qw = _rect.size.width, qh = _rect.size.height;
    if (!(qw > 0) || !(qh > 0)) return false;
    Tex2F bl, br, tl, tr;
    spriteCornerTexCoords(this, bl, br, tl, tr);
    auto texel = [&](float x, float y) {
        const float u = (x - qx0) / qw, v = (y - qy0) / qh;
        return Tex2F{bl.u + u * (br.u - bl.u) + v * (tl.u - bl.u), bl.v + u * (br.v - bl.v) + v * (tl.v - bl.v)};
    };
    std::vector<V3F_C4B_T2F_Quad>& quads = spriteShape().slices;
    quads.clear();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const float sx0 = std::max(sourceX[column], qx0), sx1 = std::min(sourceX[column + 1], qx0 + qw);
            const float sy0 = std::max(sourceY[row], qy0), sy1 = std::min(sourceY[row + 1], qy0 + qh);
            const float cellW = sourceX[column + 1] - sourceX[column], cellH = sourceY[row + 1] - sourceY[row];
            if (!(sx1 > sx0) || !(sy1 > sy0) || !(cellW > 0) || !(cellH > 0)) continue;
            // The piece keeps its place in its slice, the slice stretched to its band.
            const float kx = (placedX[column + 1] - placedX[column]) / cellW;
            const float ky = (placedY[row + 1] - placedY[row]) / cellH;
            const float px0 = placedX[column] + (sx0 - sourceX[column]) * kx;
            const float px1 = placedX[column] + (sx1 - sourceX[column]) * kx;
            const float py0 = placedY[row] + (sy0 - sourceY[row]) * ky;
            const float py1 = placedY[row] + (sy1 - sourceY[row]) * ky;
            V3F_C4B_T2F_Quad quad;
            quad.bl = {Vec3(px0, py0, 0), color, texel(sx0, sy0)};
            quad.br = {Vec3(px1, py0, 0), color, texel(sx1, sy0)};
            quad.tl = {Vec3(px0, py1, 0), color, texel(sx0, sy1)};
            quad.tr = {Vec3(px1, py1, 0), color, texel(sx1, sy1)};
            quads.push_back(quad);
        }
    return true;
}

void Sprite::draw(Renderer* renderer, const Mat4& transform) { drawSprite(renderer, transform, nullptr); }

void Sprite::drawSprite(Renderer* renderer, const Mat4& transform, const Look3D* look) {
    // One without texture draws nothing. A sprite of a batch node is drawn with the batch's
    // texture and blend function, next to its siblings, so they share one draw call.
    if (!_texture || !renderer) return;
    if (_texture->getPixelsWide() <= 0 || _texture->getPixelsHigh() <= 0) return;
    Texture2D* texture = _texture;
    BlendFunc blend = getBlendFunc();
    if (SpriteBatchNode* batch = getBatchNode()) {
        if (batch->getTexture()) texture = batch->getTexture();
        blend = batch->getBlendFunc();
    }
    // vertexColorOf without its calls: the displayed colour, premultiplied while the flag is
    // on (which changes nothing at full opacity).
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_opacityModifyRGB && color.a != 255) color = premultiplied(color);
    GLProgramState* state = drawStateOf(this, GLProgramCache::POSITION_TEXTURE_COLOR);
    // A content size of the sprite's own: the image stretched over it (or sliced), or kept at
    // its size in the middle of it.
    const Size& box = getContentSize();
    const bool resized = box.width != _imageSize.width || box.height != _imageSize.height;
    // Its storage is written only then: a matrix made (or cleared) in every draw cost a dozen
    // stores.
    union Fitted {
        Fitted() {}
        Mat4 m;
    } fitted;
    if (resized) {
        Mat4 fit;
        if (!_stretchEnabled) {
            fit.m[12] = (box.width - _imageSize.width) / 2;
            fit.m[13] = (box.height - _imageSize.height) / 2;
        } else {
            fit.m[0] = _imageSize.width > 0 ? box.width / _imageSize.width : 0;
            fit.m[5] = _imageSize.height > 0 ? box.height / _imageSize.height : 0;
        }
        new (&fitted.m) Mat4(transform * fit);
    }
    const Mat4& drawn = resized ? fitted.m : transform;
    auto withLook = [look](RenderCommand& command) {
        if (!look) return;
        command.setDepthState(look->depth);
        command.set3D(true);
        command.setTransparent(true);
        command.setDepthInView(look->depthInView);
    };
    // Without a polygon record the sprite shows its quad (or nothing was ever set).
    SpriteShape* shape = shapeIfAny();
    const bool triangles = shape && !shape->info.isQuad() && !shape->info.getVerts().empty();
    // A gradient lies over the content box: the image's space is fitted to it as above.
    auto placement = [&] { return imageInBox(box, _imageSize, _stretchEnabled); };
    if (triangles && shape->info.getVerts().size() <= 65536) {
        updatePolygon(color);
        if (_drawsGradient) shadeVertices(this, shape->verts.data(), shape->verts.size(), _opacityModifyRGB, placement());
        const auto& indices = shape->info.getIndices();
        Triangles tris;
        tris.verts = shape->verts.data();
        tris.vertCount = static_cast<unsigned int>(shape->verts.size());
        tris.indices = indices.data();
        tris.indexCount = static_cast<unsigned int>(indices.size());
        TrianglesCommand& command = shape->commands.next(renderer);
        command.setOwner(this);
        command.init(getGlobalZOrder(), texture, state, blend, tris, drawn);
        withLook(command);
        renderer->addCommand(&command);
        return;
    }
    V3F_C4B_T2F_Quad plain = quadOf(color);
    if (_drawsGradient) shadeQuads(this, &plain, 1, _opacityModifyRGB, placement());
    _quadDrawn = true;
    // A sprite with a shape keeps the quad drawn last there (getQuad's).
    if (shape) shape->quad = plain;
    const V3F_C4B_T2F_Quad* quads = &plain;
    size_t quadCount = 1;
    const Mat4* placed = &drawn;
    if (resized && updateSlices(color)) {
        shape = shapeIfAny();
        if (shape->slices.empty()) return;
        // The slices lie in the content box already.
        if (_drawsGradient) shadeQuads(this, shape->slices.data(), shape->slices.size(), _opacityModifyRGB);
        quads = shape->slices.data();
        quadCount = shape->slices.size();
        placed = &transform;
    }
    // Placed into the renderer's vertex array at once; a queued command where it cannot be.
    if (!look && renderer->placeQuads(getGlobalZOrder(), texture, state, blend, quads, quadCount, *placed)) return;
    // A queued command reads its quads when the queue runs: the plain quad waits in the shape.
    if (quads == &plain) quads = &(spriteShape().quad = plain);
    QuadCommand& command = spriteShape().quadCommands.next(renderer);
    command.setOwner(this);
    command.init(getGlobalZOrder(), texture, state, blend, quads, quadCount, *placed);
    withLook(command);
    renderer->addCommand(&command);
}

void Sprite::setOnInitFilePreCb(const InitFilePreCallback& callback) { initFileHooks().callback = callback; }
void Sprite::setTempFileName(const std::string& filename) { initFileHooks().tempFileName = filename; }
const std::string& Sprite::getTempFileName() { return initFileHooks().tempFileName; }

} // namespace cc
