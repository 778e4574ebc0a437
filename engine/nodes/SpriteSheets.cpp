// Sprite batches and the sprite-frame cache with its sheet reader.
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/files/Plist.h"
#include "engine/nodes/Sprites.h"
#include "engine/render/TextureCache.h"
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace cc {

// ---- SpriteBatchNode ----

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, ssize_t capacity) {
    // A new object starts with one reference. If the texture cannot be loaded, initWithFile
    // returns false and the batch is deleted on the spot; otherwise autorelease hands that one
    // reference to the pool, so a caller who keeps the batch must retain it.
    auto* batch = new SpriteBatchNode();
    if (!batch->initWithFile(fileImage, capacity)) {
        delete batch;
        return nullptr;
    }
    batch->autorelease();
    return batch;
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, ssize_t capacity) {
    auto* batch = new SpriteBatchNode();
    if (!batch->initWithTexture(texture, capacity)) {
        delete batch;
        return nullptr;
    }
    batch->autorelease();
    return batch;
}

// The atlas exists from construction on, and setTextureAtlas refuses null, because growFor,
// reserveCapacity and increaseAtlasCapacity use _textureAtlas without a check.
SpriteBatchNode::SpriteBatchNode() : _textureAtlas(new TextureAtlas(DEFAULT_CAPACITY)) {}

SpriteBatchNode::~SpriteBatchNode() {
    // The members are copied out first because the atlas is emptied before any sprite is told.
    // When joinedBatch(nullptr) runs, the batch no longer lists the sprite, and no loop over
    // _atlas is under way.
    std::vector<Sprite*> members;
    _atlas.forEach([&](AtlasSequence::Slot, Sprite* sprite) { members.push_back(sprite); });
    _atlas.clear();
    for (Sprite* sprite : members) sprite->joinedBatch(nullptr);
    if (_texture) _texture->release();
    if (_textureAtlas) _textureAtlas->release();
}

// The texture is created with one reference and initWithTexture takes its own, so the release here
// leaves the batch as its holder. Capacity 0 turns into DEFAULT_CAPACITY.
bool SpriteBatchNode::init() {
    auto* texture = new Texture2D();
    const bool ok = initWithTexture(texture, 0);
    texture->release();
    return ok;
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, ssize_t capacity) {
    if (!texture) return false;
    if (capacity <= 0) capacity = DEFAULT_CAPACITY;
    replaceRetained(_texture, texture);
    if (_textureAtlas)
        _textureAtlas->resizeCapacity(capacity);
    else
        _textureAtlas = new TextureAtlas(capacity);
    // With premultiplied alpha the colours already carry their alpha, so the source factor is 1.
    // This choice is made only here: a later setTexture leaves _blendFunc as it is.
    _blendFunc.src = texture->hasPremultipliedAlpha() ? 1 : 0x0302;
    _blendFunc.dst = 0x0303;
    return true;
}

bool SpriteBatchNode::initWithFile(const std::string& fileImage, ssize_t capacity) {
    return initWithTexture(Director::getInstance()->getTextureCache()->addImage(fileImage), capacity);
}

// Sprites already in the atlas stay there, whatever texture they use. The new texture counts for
// later joins, since accepts, joinLast and childAddedTo compare against _texture.
void SpriteBatchNode::setTexture(Texture2D* texture) { replaceRetained(_texture, texture); }

void SpriteBatchNode::setTextureAtlas(TextureAtlas* atlas) {
    if (!atlas) {
        cc::log("SpriteBatchNode: a batch node keeps a texture atlas");
        return;
    }
    // The member sprites keep a pointer to the atlas too, so each is given the new one. countQuads
    // then grows the new atlas if it is smaller than the number of members.
    replaceRetained(_textureAtlas, atlas);
    _atlas.forEach([atlas](AtlasSequence::Slot, Sprite* sprite) { sprite->setTextureAtlas(atlas); });
    countQuads();
}

void SpriteBatchNode::increaseAtlasCapacity() {
    // A third more room each time, at least one quad.
    const ssize_t capacity = getCapacity();
    // The added 1 makes the integer result larger than before even for tiny capacities, which the
    // loop in growFor needs in order to end: 0 gives 4/3 = 1, 3 gives 16/3 = 5, 29 gives 40.
    _textureAtlas->resizeCapacity((capacity + 1) * 4 / 3);
}

void SpriteBatchNode::reserveCapacity(ssize_t newCapacity) {
    if (newCapacity > getCapacity()) _textureAtlas->resizeCapacity(newCapacity);
}

// Grows in steps until the quads fit, then sets the atlas's quad count, which may also go down.
// The capacity is never lowered here. For 45 quads and a capacity of 29, the steps are 29, 40, 54.
void SpriteBatchNode::growFor(ssize_t quads) {
    while (getCapacity() < quads) increaseAtlasCapacity();
    _textureAtlas->setTotalQuads(quads);
}

void SpriteBatchNode::countQuads() { growFor(static_cast<ssize_t>(_atlas.size())); }

// Both addChild overloads ask this before they touch the node tree, so a refused child never
// becomes a child. A null child fails the cast and is refused as well. Only the child itself is
// tested; joinLast passes over descendants with another texture.
bool SpriteBatchNode::accepts(Node* child) const {
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite) {
        cc::log("SpriteBatchNode: only sprites can be added to a batch node");
        return false;
    }
    if (sprite->getTexture() != _texture) {
        cc::log("SpriteBatchNode: a sprite must use the batch node's texture to join it");
        return false;
    }
    return true;
}

// The order of the tests matters: the slot is looked up only once the sprite's record exists and
// names this batch, since a slot number has a meaning only within the atlas that gave it.
bool SpriteBatchNode::holds(const Sprite* sprite) const {
    return sprite && sprite->_spriteExtras && sprite->_spriteExtras->batchNode == this &&
           _atlas.holds(sprite->_spriteExtras->atlasSlot, sprite);
}

void SpriteBatchNode::joinAt(Sprite* sprite, size_t place) {
    // A sprite belongs to one batch at a time, so it leaves the other one first, while its record
    // still holds that batch's slot. Epoch 0 then marks its index as not yet worked out, so that
    // refreshAtlasIndex computes it on demand.
    if (SpriteBatchNode* other = sprite->getBatchNode(); other && other != this) other->spriteLeaving(sprite);
    sprite->joinedBatch(this);
    Sprite::SpriteExtras& record = sprite->spriteExtras();
    record.atlasSlot = _atlas.insertAt(place, sprite);
    record.atlasEpoch = 0;
    placesMoved();
}

// Appends a sprite and its matching descendants, and returns true only if none of them was in the
// atlas before. A sprite already held keeps its place, so the result tells the caller whether the
// whole subtree now stands together at the end.
bool SpriteBatchNode::joinLast(Sprite* sprite) {
    // In drawing order: the children of negative z order, the sprite, the others.
    bool allNew = true;
    const Vector<Node*>& children = sprite->getChildren();
    auto joinChild = [&](Node* child) {
        auto* inner = dynamic_cast<Sprite*>(child);
        // The recursive call stands before allNew so that short-circuiting cannot skip it once
        // allNew is false. A child with another texture is passed over together with everything
        // below it.
        if (inner && inner->getTexture() == _texture) allNew = joinLast(inner) && allNew;
    };
    ssize_t i = 0;
    // The loop stops at the first child of z order 0 or more, so it relies on the children being
    // sorted. With children of z -1 and 2 and ten sprites held, the places are 10 for the first
    // child, 11 for the sprite, 12 for the second child.
    for (; i < children.size() && children.at(i)->getLocalZOrder() < 0; ++i) joinChild(children.at(i));
    if (holds(sprite))
        allNew = false;
    else
        joinAt(sprite, _atlas.size());
    for (; i < children.size(); ++i) joinChild(children.at(i));
    return allNew;
}

// The sprite must be held, as its slot is used unchecked. The slot is erased and cleared before
// joinedBatch(nullptr) ends the membership. The quad count is left to the callers, which update it
// once after all removals.
void SpriteBatchNode::leave(Sprite* sprite) {
    _atlas.erase(sprite->_spriteExtras->atlasSlot);
    sprite->_spriteExtras->atlasSlot = AtlasSequence::kNoSlot;
    placesMoved();
    sprite->joinedBatch(nullptr);
}

// Children leave before their parent. The descent goes only through children held by this batch
// and stops at any other child.
void SpriteBatchNode::leaveWithDescendants(Sprite* sprite) {
    for (Node* child : sprite->getChildren())
        if (auto* inner = dynamic_cast<Sprite*>(child); inner && holds(inner)) leaveWithDescendants(inner);
    leave(sprite);
}

void SpriteBatchNode::spriteLeaving(Sprite* sprite) {
    if (!holds(sprite)) return;
    // Its descendants in the atlas no longer hang from the tree there: they stay as if placed
    // by hand until the order is made again.
    _inTreeOrder = false;
    leave(sprite);
    countQuads();
}

// Only marks the order; makeOrder does the work at the next read, so many changes in a row cost
// one reordering. The epoch must move together with the flag, because refreshAtlasIndex trusts an
// index of the current epoch without looking at _orderStale.
void SpriteBatchNode::orderChanged() const {
    _orderStale = true;
    placesMoved();
}

// The cast gives null for a null child or one that is no sprite, and holds answers false for null,
// so such nodes cause no reordering.
void SpriteBatchNode::memberMoved(const Node* child) const {
    if (holds(dynamic_cast<const Sprite*>(child))) orderChanged();
}

void SpriteBatchNode::childAddedTo(Sprite* parent, Node* child) {
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite || sprite->getTexture() != _texture || !holds(parent)) return;
    // The new sprites go to the end for now, which is usually not beside their parent. Marking the
    // order as changed moves them to their drawing position at the next read.
    joinLast(sprite);
    orderChanged();
    countQuads();
}

// Appends the slots of a held sprite and its held descendants: negative z first, then the sprite,
// then the rest. The seen flags, indexed by slot, keep a sprite from being listed twice. The epoch
// must already be the new one, since writeIndex stamps it on the record.
void SpriteBatchNode::emitInDrawingOrder(Sprite* sprite, std::vector<uint32_t>& order, std::vector<char>& seen) const {
    const uint32_t slot = sprite->_spriteExtras->atlasSlot;
    if (seen[slot]) return;
    seen[slot] = 1;
    const Vector<Node*>& children = sprite->getChildren();
    ssize_t i = 0;
    for (; i < children.size() && children.at(i)->getLocalZOrder() < 0; ++i)
        if (auto* inner = dynamic_cast<Sprite*>(children.at(i)); inner && holds(inner)) emitInDrawingOrder(inner, order, seen);
    // The index is written while the sprite's record is at hand (a second pass over the
    // sprites would fetch every record again).
    writeIndex(sprite, order.size());
    order.push_back(slot);
    for (; i < children.size(); ++i)
        if (auto* inner = dynamic_cast<Sprite*>(children.at(i)); inner && holds(inner)) emitInDrawingOrder(inner, order, seen);
}

void SpriteBatchNode::makeOrder() const {
    // The tree's sprites in drawing order, then those it does not reach in the order they had.
    _orderStale = false;
    // The epoch moves before any index is written. Moved afterwards, it would make the indices
    // stored by emitInDrawingOrder and the loop below stale at once.
    placesMoved();
    std::vector<uint32_t> order;
    order.reserve(_atlas.size());
    // Sized by slotLimit and not by the number of sprites, because it is indexed by slot number
    // and not by place.
    std::vector<char> seen(_atlas.slotLimit(), 0);
    // Without children this stays INT_MIN, so that a first child of any z order passes the append
    // test in addChild.
    int lastZ = INT_MIN;
    for (Node* child : getChildren()) {
        lastZ = child->getLocalZOrder();
        if (auto* sprite = dynamic_cast<Sprite*>(child); sprite && holds(sprite)) emitInDrawingOrder(sprite, order, seen);
    }
    // If the tree reaches 3 of 5 held sprites, this becomes false and the other two take places 3
    // and 4. As long as it is false, addChild does not use its append shortcut.
    _inTreeOrder = order.size() == _atlas.size();
    if (!_inTreeOrder)
        _atlas.forEach([&](AtlasSequence::Slot slot, Sprite* sprite) {
            if (seen[slot]) return;
            writeIndex(sprite, order.size());
            order.push_back(slot);
        });
    _lastChildZ = lastZ;
    _atlas.reorder(order);
    // Tells getDescendants that the indices of this epoch are written, so it need not write them
    // again.
    _indicesEpoch = _epoch;
}

void SpriteBatchNode::writeIndex(Sprite* sprite, size_t place) const {
    Sprite::SpriteExtras& record = *sprite->_spriteExtras;
    record.atlasIndex = static_cast<ssize_t>(place);
    record.atlasEpoch = _epoch;
}

// The sprite must already have its extras record. An index is left untouched when it belongs to
// the current epoch or when this batch does not hold the sprite. Otherwise a pending reordering is
// done first, since the place is final only after it.
void SpriteBatchNode::refreshAtlasIndex(const Sprite* sprite) const {
    Sprite::SpriteExtras& record = *sprite->_spriteExtras;
    if (record.atlasEpoch == _epoch || !holds(sprite)) return;
    if (_orderStale) makeOrder();
    record.atlasIndex = static_cast<ssize_t>(_atlas.placeOf(record.atlasSlot));
    record.atlasEpoch = _epoch;
}

const std::vector<Sprite*>& SpriteBatchNode::getDescendants() const {
    // This comes before the epoch test because makeOrder moves the epoch and so makes the cached
    // list outdated.
    if (_orderStale) makeOrder();
    if (_descendantsEpoch != _epoch) {
        _descendants.clear();
        _descendants.reserve(_atlas.size());
        // Each index is written on the way, unless the order was just made (it wrote them).
        const bool write = _indicesEpoch != _epoch;
        _atlas.forEach([&](AtlasSequence::Slot, Sprite* sprite) {
            if (write) writeIndex(sprite, _descendants.size());
            _descendants.push_back(sprite);
        });
        _indicesEpoch = _epoch;
        _descendantsEpoch = _epoch;
    }
    // The list belongs to the node and is refilled by a later call once places have moved, so a
    // caller who changes the batch while looping should copy it.
    return _descendants;
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, int tag) {
    if (!accepts(child)) return;
    Node::addChild(child, localZOrder, tag);
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, const std::string& name) {
    if (!accepts(child)) return;
    Node::addChild(child, localZOrder, name);
    // The sprite joins the atlas only if the node tree really took it as a child of this batch.
    if (child->getParent() != this) return;
    // A child of the last z order or above goes last among the children, so last in the atlas
    // when the atlas follows them; any other is put in its place at the next read.
    const bool last = !_orderStale && _inTreeOrder && localZOrder >= _lastChildZ;
    // joinLast stands first so that it runs in either case. If part of the subtree was already
    // held, those sprites kept their old places, so the order has to be made again even for a last
    // child.
    if (joinLast(static_cast<Sprite*>(child)) && last)
        _lastChildZ = localZOrder;
    else
        orderChanged();
    countQuads();
}

// Puts the sprite and its matching descendants at the end of the atlas without making it a child
// of this node. makeOrder then treats it as a sprite the tree does not reach and keeps it behind
// those it does.
void SpriteBatchNode::appendChild(Sprite* sprite) {
    if (!sprite || holds(sprite)) return;
    if (sprite->getTexture() != _texture) {
        cc::log("SpriteBatchNode: a sprite must use the batch node's texture to join it");
        return;
    }
    joinLast(sprite);
    _inTreeOrder = false;
    countQuads();
}

// Takes the sprite and its held descendants out of the atlas only; the node tree stays as it is.
// The quads are counted once, after the whole subtree has left.
void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite) {
    if (!holds(sprite)) return;
    leaveWithDescendants(sprite);
    countQuads();
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup) {
    // The atlas is left first because Node::removeChild may drop the last reference to the sprite,
    // and the atlas would then point to a freed object. A sprite with another parent is not
    // touched here.
    if (auto* sprite = dynamic_cast<Sprite*>(child); sprite && sprite->getParent() == this) removeSpriteFromAtlas(sprite);
    Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeChildAtIndex(ssize_t index, bool doCleanup) {
    if (index < 0 || index >= getChildrenCount()) return;
    removeChild(getChildren().at(index), doCleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
    // As in the destructor, the members are copied out before the atlas is cleared. They leave the
    // batch before the base class drops the children, which may free them. Sprites placed by hand
    // leave as well.
    std::vector<Sprite*> members;
    _atlas.forEach([&](AtlasSequence::Slot, Sprite* sprite) { members.push_back(sprite); });
    _atlas.clear();
    placesMoved();
    for (Sprite* sprite : members) sprite->joinedBatch(nullptr);
    // An empty atlas matches an empty tree, so the flags go back to their starting state and the
    // next child can be appended whatever its z order.
    _orderStale = false;
    _inTreeOrder = true;
    _lastChildZ = INT_MIN;
    _textureAtlas->setTotalQuads(0);
    Node::removeAllChildrenWithCleanup(cleanup);
}

void SpriteBatchNode::reorderChild(Node* child, int localZOrder) {
    Node::reorderChild(child, localZOrder);
    memberMoved(child);
}

// The children are sorted at once, but the atlas follows only at the next read. With false the
// call does nothing.
void SpriteBatchNode::reorderBatch(bool reorder) {
    if (!reorder) return;
    sortAllChildren();
    orderChanged();
}

void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index) {
    if (!sprite || sprite->getTexture() != _texture) return;
    // The sprite leaves first so that it is not counted when the index is limited. A pending
    // reordering is done next, because index refers to the final places and a later reordering
    // would move the sprite again.
    if (holds(sprite)) spriteLeaving(sprite);
    if (_orderStale) makeOrder();
    // The index is limited to the range from 0 to the number of sprites: with five held, -2
    // becomes 0 and 9 becomes 5, the end.
    joinAt(sprite, static_cast<size_t>(std::max<ssize_t>(0, std::min<ssize_t>(index, static_cast<ssize_t>(_atlas.size())))));
    _inTreeOrder = false;
    countQuads();
}

SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* child, int z, int tag) {
    if (!child || !accepts(child)) return this;
    if (holds(child)) spriteLeaving(child);
    if (_orderStale) makeOrder();
    // After every sprite whose index is at most z: the indices are the places.
    const ssize_t place = z < 0 ? 0 : std::min<ssize_t>(static_cast<ssize_t>(z) + 1, static_cast<ssize_t>(_atlas.size()));
    joinAt(child, static_cast<size_t>(place));
    child->setAtlasIndex(z);
    _inTreeOrder = false;
    countQuads();
    child->setTag(tag);
    // Calls the base class directly, because this class's own addChild would join the sprite by
    // drawing order instead of at the chosen place. This overload takes a name and no tag, so the
    // tag is set separately.
    Node::addChild(child, z, child->getName());
    return this;
}

// Numbers a subtree in drawing order and returns the next free index. Starting at 4 with one child
// of z -1 and one of z 1, the child gets 4, the parent 5, the other child 6, and 7 is returned.
// The two passes select by z order, so negative children need not come first in the list.
ssize_t SpriteBatchNode::rebuildIndexInOrder(Sprite* parent, ssize_t index) {
    if (!parent) return index;
    for (Node* child : parent->getChildren())
        if (auto* sprite = dynamic_cast<Sprite*>(child); sprite && sprite->getLocalZOrder() < 0)
            index = rebuildIndexInOrder(sprite, index);
    // The batch node itself has no quad, so it uses up no index when it is passed as the parent.
    if (parent != static_cast<Node*>(this)) parent->setAtlasIndex(index++);
    for (Node* child : parent->getChildren())
        if (auto* sprite = dynamic_cast<Sprite*>(child); sprite && sprite->getLocalZOrder() >= 0)
            index = rebuildIndexInOrder(sprite, index);
    return index;
}

// Follows the last child downwards until a sprite has no children or its last child is no sprite,
// and returns that sprite's index. lowestAtlasIndexInChild does the same along the first children.
// Null gives 0.
ssize_t SpriteBatchNode::highestAtlasIndexInChild(Sprite* sprite) {
    if (!sprite) return 0;
    if (sprite->getChildrenCount() == 0) return sprite->getAtlasIndex();
    auto* last = dynamic_cast<Sprite*>(sprite->getChildren().back());
    return last ? highestAtlasIndexInChild(last) : sprite->getAtlasIndex();
}

ssize_t SpriteBatchNode::lowestAtlasIndexInChild(Sprite* sprite) {
    if (!sprite) return 0;
    if (sprite->getChildrenCount() == 0) return sprite->getAtlasIndex();
    auto* first = dynamic_cast<Sprite*>(sprite->getChildren().front());
    return first ? lowestAtlasIndexInChild(first) : sprite->getAtlasIndex();
}

ssize_t SpriteBatchNode::atlasIndexForChild(Sprite* sprite, int z) {
    // Where a child of order z would go among the batch's children: after every
    // child drawn before it.
    if (!sprite) return 0;
    ssize_t index = 0;
    _atlas.forEach([&](AtlasSequence::Slot, Sprite* other) {
        // Equal z orders count as drawn before. If the other sprites have z 0, 0, 1 and 2, a child
        // of z 1 gets index 3. The count covers the whole atlas, descendants included.
        if (other != sprite && other->getLocalZOrder() <= z) ++index;
    });
    return index;
}

// ---- SpriteFrameCache ----

namespace {

// Holds the reference from creation until destroyInstance; null means that the next getInstance
// creates a new cache.
SpriteFrameCache* s_frameCache = nullptr;

// The numbers of a sheet's "{{x,y},{w,h}}" or "{x,y}" text, in order.
// The numbers in a text, at most `limit` of them (the rest is not read).
std::vector<float> numbersIn(const std::string& text, size_t limit = SIZE_MAX) {
    // Everything that cannot start a number is skipped, so "{{2,3},{10,20}}" gives 2, 3, 10, 20
    // without a check of the braces.
    std::vector<float> out;
    const char* p = text.c_str();
    while (*p && out.size() < limit) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            float v = std::strtof(p, &end);
            // A lone sign or dot starts like a number but yields none, and strtof then leaves end
            // at p. Without the step forward the loop would never end.
            if (end == p) {
                ++p;
                continue;
            }
            out.push_back(v);
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

Rect rectFrom(const Value& v) {
    auto n = numbersIn(v.asString());
    // Pads missing numbers with 0 and drops extra ones, so "{5,6}" gives a rectangle at 5, 6 of
    // size 0 x 0. This also keeps the four reads below within the vector. pointFrom and sizeFrom
    // do the same with two numbers.
    n.resize(4, 0);
    return Rect(n[0], n[1], n[2], n[3]);
}

Vec2 pointFrom(const Value& v) {
    auto n = numbersIn(v.asString());
    n.resize(2, 0);
    return Vec2(n[0], n[1]);
}

Size sizeFrom(const Value& v) {
    auto n = numbersIn(v.asString());
    n.resize(2, 0);
    return Size(n[0], n[1]);
}

// A missing key gives a shared null value, so callers can test the type or convert without a
// lookup of their own. The reference points into the map otherwise, so the map must outlive it.
const Value& field(const ValueMap& map, const char* key) {
    static const Value none;
    auto it = map.find(key);
    return it == map.end() ? none : it->second;
}

// One frame as the sheet describes it, in pixels.
struct SheetFrame {
    std::string name;
    Rect rect;
    // For a rotated frame rect keeps the upright width and height, while on the sheet the two are
    // swapped.
    bool rotated = false;
    Vec2 offset;
    Size originalSize;
    std::vector<std::string> aliases;
    // Keeps a sheet without an anchor apart from one that gives 0, 0; only a given anchor is
    // passed to the frame.
    bool hasAnchor = false;
    Vec2 anchor;
    // A polygon-packed frame: vertices (pixels of the untrimmed image, y down), their texels
    // in the sheet (pixels, y down) and triangles (three vertex numbers each).
    std::vector<float> vertices, texels, triangles;
};

// The most vertices and triangles a polygon-packed frame may have: its vertex numbers are
// 16 bits, and every triangle is drawn each time the frame is.
constexpr size_t kMaxPolygonVertices = 65535, kMaxPolygonTriangles = 65535;

// A frame's polygon as the sprites draw it, or an empty one (logged) when the sheet's
// numbers do not make one: counts that do not pair up, a vertex number past the vertices,
// texels outside the texture, or more than 65,535 vertices or triangles.
PolygonInfo polygonOf(const SheetFrame& f, const Texture2D* texture, float scale, const std::string& source) {
    PolygonInfo info;
    if (f.vertices.empty() && f.triangles.empty()) return info;
    if (f.vertices.size() > 2 * kMaxPolygonVertices || f.triangles.size() > 3 * kMaxPolygonTriangles) {
        cc::log("SpriteFrameCache: the polygon of frame '%s' of %s has more than %zu vertices or %zu triangles; it "
                "shows its rectangle",
                f.name.c_str(), source.c_str(), kMaxPolygonVertices, kMaxPolygonTriangles);
        return info;
    }
    const size_t count = f.vertices.size() / 2;
    // Each vertex needs an x, a y and a texel pair, and each triangle three numbers. Four
    // vertices, for example, mean eight numbers in both lists.
    bool ok = f.vertices.size() % 2 == 0 && f.texels.size() == f.vertices.size() && f.triangles.size() % 3 == 0 &&
              !f.triangles.empty() && count > 0;
    // The texel comparisons also fail for NaN. Vertices have no bounds to be compared with, so
    // they are tested for being finite.
    for (size_t i = 0; ok && i < f.texels.size(); i += 2)
        ok = f.texels[i] >= 0 && f.texels[i] <= texture->getPixelsWide() && f.texels[i + 1] >= 0 &&
             f.texels[i + 1] <= texture->getPixelsHigh() && std::isfinite(f.vertices[i]) && std::isfinite(f.vertices[i + 1]);
    // A vertex number must be whole and below count. As count is at most 65,535, each one fits the
    // 16-bit cast further down without loss.
    for (float t : f.triangles) ok = ok && t >= 0 && t < static_cast<float>(count) && t == std::floor(t);
    if (!ok) {
        cc::log("SpriteFrameCache: the polygon of frame '%s' of %s does not fit together; it shows its rectangle",
                f.name.c_str(), source.c_str());
        return info;
    }
    std::vector<Vec2> verts, texels;
    for (size_t i = 0; i < count; ++i) {
        // Turns y from down to up within the untrimmed image and converts to points: at height 100
        // and scale 2, a vertex with y = 30 lands at (100 - 30) / 2 = 35. The texels stay in sheet
        // pixels and are not divided.
        verts.emplace_back(f.vertices[2 * i] / scale, (f.originalSize.height - f.vertices[2 * i + 1]) / scale);
        texels.emplace_back(f.texels[2 * i], f.texels[2 * i + 1]);
    }
    std::vector<unsigned short> indices;
    for (float t : f.triangles) indices.push_back(static_cast<unsigned short>(t));
    info.setTriangles(std::move(verts), std::move(indices));
    info.setTexels(std::move(texels));
    info.rect = Rect(f.rect.origin.x / scale, f.rect.origin.y / scale, f.rect.size.width / scale, f.rect.size.height / scale);
    return info;
}

// The keys that place a frame on the sheet in each format; a frame missing one of them is
// not a frame of that format (another tool's sheet, say) and would stand at 0 x 0.
const char* missingPlacement(const ValueMap& d, int format) {
    static const std::vector<const char*> keys[] = {{"x", "y", "width", "height"}, {"frame"}, {"frame"},
                                                    {"textureRect", "spriteSize"}};
    // The format is the index into the table, so anything outside 0 to 3 must return first. An
    // entry of format 3 that has only "frame", for instance, returns "textureRect".
    if (format < 0 || format > 3) return nullptr;
    for (const char* key : keys[format])
        if (!d.count(key)) return key;
    return nullptr;
}

// Fills one frame from its dictionary and returns false only for an unknown format. Missing keys
// do not fail here but read as empty values; addFrames asks missingPlacement about the ones that
// matter.
bool readFrame(const std::string& name, const ValueMap& d, int format, SheetFrame* out) {
    out->name = name;
    switch (format) {
    case 0: {
        out->rect = Rect(field(d, "x").asFloat(), field(d, "y").asFloat(), field(d, "width").asFloat(),
                         field(d, "height").asFloat());
        out->offset = Vec2(field(d, "offsetX").asFloat(), field(d, "offsetY").asFloat());
        // In floats: the magnitude of the lowest int has no int.
        out->originalSize = Size(std::fabs(static_cast<float>(field(d, "originalWidth").asInt())),
                                 std::fabs(static_cast<float>(field(d, "originalHeight").asInt())));
        return true;
    }
    case 1:
    case 2:
        out->rect = rectFrom(field(d, "frame"));
        // Formats 1 and 2 share their keys, but rotation is read for format 2 only.
        out->rotated = format == 2 && field(d, "rotated").asBool();
        out->offset = pointFrom(field(d, "offset"));
        out->originalSize = sizeFrom(field(d, "sourceSize"));
        return true;
    case 3: {
        const Size size = sizeFrom(field(d, "spriteSize"));
        const Rect texRect = rectFrom(field(d, "textureRect"));
        // Only the position comes from textureRect; the size is taken from spriteSize.
        out->rect = Rect(texRect.origin.x, texRect.origin.y, size.width, size.height);
        out->rotated = field(d, "textureRotated").asBool();
        out->offset = pointFrom(field(d, "spriteOffset"));
        out->originalSize = sizeFrom(field(d, "spriteSourceSize"));
        const Value& aliases = field(d, "aliases");
        if (aliases.getType() == Value::Type::VECTOR)
            for (const Value& alias : aliases.asValueVector()) out->aliases.push_back(alias.asString());
        if (!field(d, "anchor").isNull()) {
            out->hasAnchor = true;
            out->anchor = pointFrom(field(d, "anchor"));
        }
        // One number past each limit is enough to refuse the polygon.
        out->vertices = numbersIn(field(d, "vertices").asString(), 2 * kMaxPolygonVertices + 1);
        out->texels = numbersIn(field(d, "verticesUV").asString(), 2 * kMaxPolygonVertices + 1);
        out->triangles = numbersIn(field(d, "triangles").asString(), 3 * kMaxPolygonTriangles + 1);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

SpriteFrameCache* SpriteFrameCache::getInstance() {
    if (!s_frameCache) {
        s_frameCache = new SpriteFrameCache();
        // Frames hold their textures: they go before the director drops unused textures.
        Director::addCachePurge([] {
            // The purge stays registered after destroyInstance, so it has to check that a cache
            // still exists.
            if (s_frameCache) s_frameCache->removeUnusedSpriteFrames();
        });
    }
    return s_frameCache;
}

void SpriteFrameCache::destroyInstance() {
    if (s_frameCache) s_frameCache->release();
    s_frameCache = nullptr;
}

SpriteFrameCache::~SpriteFrameCache() { removeSpriteFrames(); }

Texture2D* SpriteFrameCache::sheetTexture(const ValueMap& sheet, const std::string& plistPath) {
    std::string name;
    const Value& metadata = field(sheet, "metadata");
    if (metadata.getType() == Value::Type::MAP) {
        // The names are tried in this order: realTextureFileName, textureFileName, and last the
        // sheet's own path with the ending .png.
        name = field(metadata.asValueMap(), "realTextureFileName").asString();
        if (name.empty()) name = field(metadata.asValueMap(), "textureFileName").asString();
    }
    TextureCache* textures = Director::getInstance()->getTextureCache();
    if (name.empty()) {
        const size_t dot = plistPath.rfind('.');
        // A dot before the last slash belongs to a folder and is no file ending: "ui/hero.plist"
        // becomes "ui/hero.png", but "a.b/hero" becomes "a.b/hero.png". Without a slash, rfind
        // gives npos and npos + 1 wraps to 0, so the dot counts.
        name = (dot == std::string::npos || dot < plistPath.rfind('/') + 1 ? plistPath : plistPath.substr(0, dot)) + ".png";
        return textures->addImage(name);
    }
    // A texture named beside the sheet, else one found on the search paths; a name that
    // leads out of the resource folders is not read.
    std::string refusal;
    const std::string found = FileUtils::getInstance()->resolveReferencedPath(
        plistPath, name, FileUtils::ReferenceLookup::Beside, &refusal);
    if (!refusal.empty()) {
        cc::log("SpriteFrameCache: the texture '%s' of %s %s; it is not read", name.c_str(), plistPath.c_str(),
                refusal.c_str());
        return nullptr;
    }
    return textures->addImage(found.empty() ? name : found);
}

bool SpriteFrameCache::addFrames(const ValueMap& sheet, Texture2D* texture, const std::string& source,
                                 std::vector<std::string>* names) {
    const Value& frames = field(sheet, "frames");
    if (frames.getType() != Value::Type::MAP) {
        cc::log("SpriteFrameCache: %s is not a sprite sheet (no frames dictionary)", source.c_str());
        return false;
    }
    // A sheet without a metadata dictionary is read as format 0.
    int format = 0;
    const Value& metadata = field(sheet, "metadata");
    if (metadata.getType() == Value::Type::MAP) format = field(metadata.asValueMap(), "format").asInt();
    if (format < 0 || format > 3) {
        cc::log("SpriteFrameCache: %s has the unknown sheet format %d", source.c_str(), format);
        return false;
    }
    // The texture is needed before the frames are read, because each frame is checked against its
    // size in pixels.
    if (!texture) {
        cc::log("SpriteFrameCache: the texture of %s cannot be loaded", source.c_str());
        return false;
    }
    // Every frame is read and checked before any is added: a sheet loads whole or not at all.
    // Its polygons are counted as they are read, so that a sheet past the budget for the
    // sheets held is refused before the rest of it is read.
    std::vector<SheetFrame> read;
    size_t triangles = 0, vertices = 0;
    for (const auto& entry : frames.asValueMap()) {
        SheetFrame frame;
        if (entry.second.getType() != Value::Type::MAP || !readFrame(entry.first, entry.second.asValueMap(), format, &frame)) {
            cc::log("SpriteFrameCache: %s is not a sprite sheet (frame '%s' is no dictionary)", source.c_str(),
                    entry.first.c_str());
            return false;
        }
        if (const char* missing = missingPlacement(entry.second.asValueMap(), format)) {
            cc::log("SpriteFrameCache: %s is not a sprite sheet of format %d: frame '%s' has no \"%s\"; the sheet is "
                    "not loaded",
                    source.c_str(), format, entry.first.c_str(), missing);
            return false;
        }
        // A rotated frame takes up its swapped size on the sheet. A 30 x 50 frame at x = 480
        // covers 50 pixels across, so a texture 512 wide refuses it, though upright it would end
        // at 510.
        const float w = frame.rotated ? frame.rect.size.height : frame.rect.size.width;
        const float h = frame.rotated ? frame.rect.size.width : frame.rect.size.height;
        // Written so that NaN fails every test; offsets and sizes must be finite too.
        const bool inside = frame.rect.origin.x >= 0 && frame.rect.origin.y >= 0 && w >= 0 && h >= 0 &&
                            frame.rect.origin.x + w <= texture->getPixelsWide() &&
                            frame.rect.origin.y + h <= texture->getPixelsHigh();
        const bool finite = std::isfinite(frame.offset.x) && std::isfinite(frame.offset.y) &&
                            std::isfinite(frame.originalSize.width) && std::isfinite(frame.originalSize.height) &&
                            (!frame.hasAnchor || (std::isfinite(frame.anchor.x) && std::isfinite(frame.anchor.y)));
        if (!inside || !finite) {
            cc::log("SpriteFrameCache: frame '%s' of %s lies outside its %dx%d texture or is not a number; the sheet is "
                    "not loaded",
                    entry.first.c_str(), source.c_str(), texture->getPixelsWide(), texture->getPixelsHigh());
            return false;
        }
        // A polygon past the per-frame caps is not drawn (the frame shows its rectangle).
        if (frame.vertices.size() <= 2 * kMaxPolygonVertices && frame.triangles.size() <= 3 * kMaxPolygonTriangles) {
            triangles += frame.triangles.size() / 3;
            vertices += frame.vertices.size() / 2;
        }
        // Subtracting the smaller of held and maximum keeps the unsigned result from wrapping.
        // addSpriteFrame adds costs without a limit, so more than the maximum can be held; the
        // room left is then 0. Frames that this sheet would replace still count as held.
        if (triangles > MAX_POLYGON_TRIANGLES - std::min(_polygonTriangles, MAX_POLYGON_TRIANGLES) ||
            vertices > MAX_POLYGON_VERTICES - std::min(_polygonVertices, MAX_POLYGON_VERTICES)) {
            cc::log("SpriteFrameCache: %s is not loaded: its polygon frames would pass the %zu triangles and %zu "
                    "vertices that the sheets held may have together (%zu triangles and %zu vertices held)",
                    source.c_str(), MAX_POLYGON_TRIANGLES, MAX_POLYGON_VERTICES, _polygonTriangles, _polygonVertices);
            return false;
        }
        read.push_back(std::move(frame));
    }
    // The sheet is in pixels and the frames are in points: at a scale of 2, a 200 pixel width
    // becomes 100.
    const float scale = Director::getInstance()->getContentScaleFactor();
    for (const SheetFrame& f : read) {
        auto* frame = SpriteFrame::createWithTexture(
            texture,
            Rect(f.rect.origin.x / scale, f.rect.origin.y / scale, f.rect.size.width / scale, f.rect.size.height / scale),
            f.rotated, Vec2(f.offset.x / scale, f.offset.y / scale),
            Size(f.originalSize.width / scale, f.originalSize.height / scale));
        if (f.hasAnchor) frame->setAnchorPoint(f.anchor);
        const PolygonInfo polygon = polygonOf(f, texture, scale, source);
        // The polygon is set before addSpriteFrame, which charges the frame's polygon to the
        // totals as it stands at that moment.
        if (!polygon.getVerts().empty()) frame->setPolygonInfo(polygon);
        addSpriteFrame(frame, f.name);
        for (const std::string& alias : f.aliases) _aliases[alias] = f.name;
        if (names) names->push_back(f.name);
    }
    return true;
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    addSpriteFramesWithFile(plist, static_cast<Texture2D*>(nullptr));
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(textureFileName);
    if (!texture) {
        cc::log("SpriteFrameCache: the texture %s cannot be loaded", textureFileName.c_str());
        return;
    }
    addSpriteFramesWithFile(plist, texture);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture) {
    const std::string path = FileUtils::getInstance()->fullPathForFilename(plist);
    if (path.empty() || !FileUtils::getInstance()->isFileExist(path)) {
        cc::log("SpriteFrameCache: cannot find the sheet %s", plist.c_str());
        return;
    }
    // Sheets are recorded by full path, so two names that lead to the same file load it once. A
    // second call changes nothing, even if it passes another texture.
    if (_framesOfFile.count(path)) return;
    const ValueMap sheet = FileUtils::getInstance()->getValueMapFromFile(path);
    // The sheet's own texture is loaded only if there is a frames dictionary, so a file that is no
    // sheet loads no image. addFrames then logs the reason.
    if (!texture && field(sheet, "frames").getType() == Value::Type::MAP) texture = sheetTexture(sheet, path);
    std::vector<std::string> names;
    // The path is recorded only on success, so a sheet that failed can be tried again.
    if (addFrames(sheet, texture, plist, &names)) _framesOfFile[path] = names;
}

void SpriteFrameCache::addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture) {
    Value root;
    std::string error;
    if (!plist::parse(plistContent.data(), plistContent.size(), root, &error) || root.getType() != Value::Type::MAP) {
        cc::log("SpriteFrameCache: the sheet text is not a plist dictionary");
        return;
    }
    // No names are recorded for sheet text, so isSpriteFramesWithFileLoaded does not know of it
    // and each call adds the frames again.
    addFrames(root.asValueMap(), texture, "the sheet text", nullptr);
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const {
    return _framesOfFile.count(FileUtils::getInstance()->fullPathForFilename(plist)) != 0;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& frameName) {
    if (!frame) return;
    // The new frame is retained before the old one is released, so adding the same frame again
    // under its name cannot free it in between.
    frame->retain();
    auto it = _frames.find(frameName);
    if (it != _frames.end()) {
        // The old frame's cost must go before the new one is charged, since the costs are kept by
        // name and would otherwise be counted twice in the totals.
        releasePolygon(frameName);
        it->second->release();
        it->second = frame;
    } else {
        _frames[frameName] = frame;
    }
    chargePolygon(frameName, frame);
}

void SpriteFrameCache::chargePolygon(const std::string& name, const SpriteFrame* frame) {
    if (!frame->hasPolygonInfo()) return;
    const PolygonInfo& polygon = frame->getPolygonInfo();
    const std::pair<size_t, size_t> cost(polygon.getTrianglesCount(), polygon.getVertCount());
    // The cost is stored as charged, so releasePolygon subtracts exactly what was added, even if
    // the frame's polygon has changed since.
    _polygonCosts[name] = cost;
    _polygonTriangles += cost.first;
    _polygonVertices += cost.second;
}

void SpriteFrameCache::releasePolygon(const std::string& name) {
    auto it = _polygonCosts.find(name);
    if (it == _polygonCosts.end()) return;
    _polygonTriangles -= it->second.first;
    _polygonVertices -= it->second.second;
    // With the entry gone, a second release for the same name finds nothing and leaves the totals
    // alone.
    _polygonCosts.erase(it);
}

// A frame's own name wins over an alias of the same text. An alias is followed one step only: its
// target must be a frame name, not another alias.
SpriteFrame* SpriteFrameCache::findSpriteFrame(const std::string& name) const {
    auto it = _frames.find(name);
    if (it == _frames.end()) {
        auto alias = _aliases.find(name);
        if (alias != _aliases.end()) it = _frames.find(alias->second);
    }
    return it == _frames.end() ? nullptr : it->second;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) {
    SpriteFrame* frame = findSpriteFrame(name);
    if (!frame) {
        cc::log("SpriteFrameCache: no frame named '%s'", name.c_str());
        return nullptr;
    }
    // The frame is not retained for the caller. One that is kept needs its own reference, which
    // also stops removeUnusedSpriteFrames from dropping it.
    return frame;
}

bool SpriteFrameCache::reloadTexture(const std::string& plist) {
    const std::string path = FileUtils::getInstance()->fullPathForFilename(plist);
    if (!_framesOfFile.count(path)) return false;
    const ValueMap sheet = FileUtils::getInstance()->getValueMapFromFile(path);
    Texture2D* texture = sheetTexture(sheet, path);
    if (!texture) return false;
    Director::getInstance()->getTextureCache()->reloadTexture(texture->getPath());
    // The frames must go first, as this also clears the record of the sheet; with the record in
    // place addSpriteFramesWithFile would return at once. If the sheet then fails to load, the
    // result is false and the old frames are already gone.
    removeSpriteFramesFromFile(plist);
    addSpriteFramesWithFile(plist, texture);
    return _framesOfFile.count(path) != 0;
}

void SpriteFrameCache::removeSpriteFrames() {
    for (auto& entry : _frames) entry.second->release();
    _frames.clear();
    _polygonCosts.clear();
    _polygonTriangles = _polygonVertices = 0;
    _aliases.clear();
    _framesOfFile.clear();
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
    // A copy, because the alias entry that the name may come from is erased below while key is
    // still being compared.
    std::string key = name;
    auto alias = _aliases.find(name);
    if (!_frames.count(key) && alias != _aliases.end()) key = alias->second;
    auto it = _frames.find(key);
    if (it == _frames.end()) return;
    releasePolygon(key);
    it->second->release();
    _frames.erase(it);
    // Aliases of the frame go with it, so that none is left pointing to a missing name.
    for (auto a = _aliases.begin(); a != _aliases.end();) a = a->second == key ? _aliases.erase(a) : std::next(a);
    // A sheet missing a frame is no longer loaded: adding it again reads it anew.
    for (auto f = _framesOfFile.begin(); f != _framesOfFile.end();)
        f = std::find(f->second.begin(), f->second.end(), key) != f->second.end() ? _framesOfFile.erase(f) : std::next(f);
}

void SpriteFrameCache::removeUnusedSpriteFrames() {
    // The names are collected first because removeSpriteFrameByName erases from _frames, which
    // must not happen during the loop over it. A count of 1 means that only the cache holds the
    // frame.
    std::vector<std::string> unused;
    for (const auto& entry : _frames)
        if (entry.second->getReferenceCount() == 1) unused.push_back(entry.first);
    for (const std::string& name : unused) removeSpriteFrameByName(name);
}

void SpriteFrameCache::removeFramesNamedIn(const ValueMap& sheet) {
    const Value& frames = field(sheet, "frames");
    if (frames.getType() != Value::Type::MAP) return;
    // Removal goes by name alone, so a frame of the same name that came from another sheet is
    // removed too.
    for (const auto& entry : frames.asValueMap()) removeSpriteFrameByName(entry.first);
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    const std::string path = FileUtils::getInstance()->fullPathForFilename(plist);
    auto loaded = _framesOfFile.find(path);
    if (loaded != _framesOfFile.end()) {
        // The list is copied and its record erased before the loop, because
        // removeSpriteFrameByName erases records in _framesOfFile itself and would invalidate the
        // iterator and the list.
        const std::vector<std::string> names = loaded->second;
        _framesOfFile.erase(loaded);
        for (const std::string& name : names) removeSpriteFrameByName(name);
        return;
    }
    // A sheet that is not recorded, such as one that has lost a frame since, is read again from
    // its file to learn the names.
    if (!path.empty()) removeFramesNamedIn(FileUtils::getInstance()->getValueMapFromFile(path));
}

void SpriteFrameCache::removeSpriteFramesFromFileContent(const std::string& plistContent) {
    Value root;
    if (plist::parse(plistContent.data(), plistContent.size(), root, nullptr) && root.getType() == Value::Type::MAP)
        removeFramesNamedIn(root.asValueMap());
}

void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture) {
    // As in removeUnusedSpriteFrames, the names are gathered before anything is removed, since
    // each removal changes _frames.
    std::vector<std::string> names;
    for (const auto& entry : _frames)
        if (entry.second->getTexture() == texture) names.push_back(entry.first);
    for (const std::string& name : names) removeSpriteFrameByName(name);
}

} // namespace cc
