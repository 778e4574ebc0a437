// Node tree and lifecycle.
#include "engine/scene/Node.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/scene/Director.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Component.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptEngine.h"
#include "engine/scene/Touch.h"
#include "engine/scene/Action.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <regex>
#include <typeinfo>

namespace cc {

static void (*s_cleanupHook)(Node*) = nullptr;

namespace {

// A list of children that changed while its node walked it: the list as it was, each
// child retained, which the walk finishes over.
struct KeptList {
    const Node* owner;
    const ChildList* list;
    std::vector<Node*> children;
};
std::vector<KeptList> s_keptLists;

// The kept copy of `list`, a list of `owner`'s that changed while `owner` walked it (null
// while it has not changed).
const std::vector<Node*>* keptCopyOf(const Node* owner, const ChildList* list) {
    for (const KeptList& kept : s_keptLists)
        if (kept.owner == owner && kept.list == list) return &kept.children;
    return nullptr;
}

// Walks over the nodes of a large scene are paced by memory, not by work: each child is
// asked of the cache this many children before the walk reaches it.
constexpr size_t kFetchAhead = 8;

// The bytes at the front of a node that every walk reads (the object's type, reference
// count, children, services and flags: Node.h lists them first).
constexpr size_t kWalkedBytes = 128;

// Asks the cache for the part of a node that every walk reads (three lines when the node
// does not start on a line).
inline void fetchNode(const Node* node) {
    const char* at = reinterpret_cast<const char*>(node);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + kWalkedBytes - 1);
}

// Whether `value` is `other` bit for bit (a setter given the default, -0 apart from 0,
// makes no record).
inline bool sameBits(float value, float other) { return std::memcmp(&value, &other, sizeof(float)) == 0; }

// The entries of a cached transform the node keeps in its compact copy; the others must be
// those of the identity (see Node::_compactTransform).
constexpr int kCompactEntries[8] = {0, 1, 4, 5, 10, 12, 13, 14};

} // namespace

void Node::setCleanupHook(void (*hook)(Node*)) { s_cleanupHook = hook; }

namespace {

// The record of the director's three, held by this pointer too, for the nodes made until the
// director takes another one or goes (directorServicesChanged); made by the first node after.
NodeServices* s_directorServices = nullptr;

void dropServices(NodeServices* services) {
    if (--services->holders == 0) delete services;
}

__attribute__((noinline)) NodeServices* makeDirectorServices() {
    Director* director = Director::getInstance();
    s_directorServices =
        new NodeServices{director->getScheduler(), director->getEventDispatcher(), director->getActionManager(), 1};
    return s_directorServices;
}

} // namespace

void Node::directorServicesChanged() {
    if (!s_directorServices) return;
    dropServices(s_directorServices);
    s_directorServices = nullptr;
}

Node* Node::create() {
    auto* node = new Node();
    node->init();
    node->autorelease();
    return node;
}

Node::Node()
    : _visitHooks(0),
      _depth(0),
      _drawsGradient(false),
      _followsParentSize(false),
      _childFollowsSize(false),
      _running(false),
      _detaching(false),
      _visible(true),
      _usingNormalizedPosition(false),
      _transformDirty(true),
      _cascadeOpacityEnabled(false),
      _cascadeColorEnabled(false),
      _pausedUnscheduled(false),
      _ignoreAnchorPointForPosition(false),
      _hasExtraTransform(false),
      _opacityModifyRGB(false),
      _transformInExtras(false),
      _heardByListeners(false),
      _inChildList(false),
      _compactTransform{1, 0, 0, 1, 1, 0, 0, 0} {
    NodeServices* services = s_directorServices;
    if (__builtin_expect(!services, 0)) services = makeDirectorServices();
    ++services->holders;
    _services = services;
    services->scheduler->retain();
    services->eventDispatcher->retain();
    if (services->actionManager) services->actionManager->retain();
    ++s_attachedNodeCount;
}

NodeRecord& Node::record() {
    if (!_record) _record = new NodeRecord();
    return *_record;
}

NodeExtras& Node::extras() {
    NodeRecord& r = record();
    if (!r.extras) {
        r.extras = new NodeExtras();
        r.extras->components.setHolder(this);
        // The quaternion of the turn so far (no turn about x or y without the record).
        r.extras->rotationQuat = rotationFromAngles(0, 0, _rotationSkewX, _rotationSkewY);
    }
    return *r.extras;
}

const NodeExtras& Node::defaultExtras() {
    static const NodeExtras defaults;
    return defaults;
}

const std::string& Node::noName() {
    static const std::string none;
    return none;
}

void Node::setName(const std::string& name) {
    if (!_record && name.empty()) return;
    ChildList* list = _parent ? &_parent->_children : nullptr;
    if (!list || !list->indexes(this)) {
        record().name = name;
        return;
    }
    list->forget(this);
    record().name = name;
    list->remember(this);
}

void Node::setOnEnterCallback(const std::function<void()>& f) {
    if (extrasIfAny() || f) extras().onEnterCallback = f;
}
void Node::setOnExitCallback(const std::function<void()>& f) {
    if (extrasIfAny() || f) extras().onExitCallback = f;
}
void Node::setonEnterTransitionDidFinishCallback(const std::function<void()>& f) {
    if (extrasIfAny() || f) extras().onEnterTransitionDidFinishCallback = f;
}
void Node::setonExitTransitionDidStartCallback(const std::function<void()>& f) {
    if (extrasIfAny() || f) extras().onExitTransitionDidStartCallback = f;
}

void Node::setUserData(void* data) {
    if (extrasIfAny() || data) extras().userData = data;
}

NodeFeatureData* Node::getFeatureData(const void* key) const {
    const NodeExtras* extras = extrasIfAny();
    if (!extras) return nullptr;
    for (const auto& entry : extras->featureData)
        if (entry.first == key) return entry.second.get();
    return nullptr;
}

void Node::setFeatureData(const void* key, NodeFeatureData* data) {
    std::unique_ptr<NodeFeatureData> owned(data);
    if (!extrasIfAny() && !data) return;
    auto& all = extras().featureData;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->first != key) continue;
        if (it->second.get() == data) {
            owned.release();
            return;
        }
        // The old data goes after the slot holds the new (its destructor may look).
        std::unique_ptr<NodeFeatureData> old = std::move(it->second);
        if (data) it->second = std::move(owned);
        else all.erase(it);
        return;
    }
    if (data) all.emplace_back(key, std::move(owned));
}

void Node::setFollowsParentSize(bool follows) {
    _followsParentSize = follows;
    if (!follows) return;
    if (_parent) {
        _parent->_childFollowsSize = true;
        parentSized();
    }
}

void Node::parentSized() {
    NodeExtras* const extras = extrasIfAny(); // kept until the node goes
    if (!extras) return;
    // By index: what a feature does may add data of its own.
    for (size_t i = 0; i < extras->featureData.size(); ++i)
        if (NodeFeatureData* data = extras->featureData[i].second.get()) data->parentSizeChanged(this);
}

// A plain node keeps no record until a value other than the default is written.
void Node::writeGradient(const NodeGradient& gradient) {
    if (!extrasIfAny() && gradient == defaultExtras().gradient) return;
    extras().gradient = gradient;
    _drawsGradient = gradient.colorType == NodeGradient::kLinear;
}

void Node::setColorType(int type) {
    NodeGradient g = getGradient();
    g.colorType = type;
    writeGradient(g);
}

void Node::setGradientVector(int degrees) {
    NodeGradient g = getGradient();
    g.vector = degrees;
    writeGradient(g);
}

void Node::setGradientColor(const Color4B& start, const Color4B& end) {
    NodeGradient g = getGradient();
    g.start = start;
    g.end = end;
    writeGradient(g);
}

GradientShade::GradientShade(const NodeGradient& gradient, const Size& box, bool premultiplied)
    : _premultiplied(premultiplied) {
    // Whole turns taken out first, so that no angle loses precision on its way to radians.
    const double degrees = static_cast<double>(gradient.vector % 360);
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    _ux = static_cast<float>(std::cos(radians));
    _uy = static_cast<float>(std::sin(radians));
    // The box's corners along the direction: the first one met takes the start colour, the last
    // the end colour.
    const float w = box.width * _ux, h = box.height * _uy;
    _low = std::min(0.0f, w) + std::min(0.0f, h);
    const float high = std::max(0.0f, w) + std::max(0.0f, h);
    _inverseSpan = high - _low > 0 ? 1 / (high - _low) : 0;
    const uint8_t* s = &gradient.start.r;
    const uint8_t* e = &gradient.end.r;
    for (int k = 0; k < 4; ++k) {
        _start[k] = s[k] / 255.0f;
        _delta[k] = (e[k] - s[k]) / 255.0f;
    }
}

Color4B GradientShade::operator()(const Color4B& color, float x, float y) const {
    float along = ((x * _ux + y * _uy) - _low) * _inverseSpan;
    along = along > 0 ? (along < 1 ? along : 1) : 0; // a NaN point takes the start
    float g[4];
    for (int k = 0; k < 4; ++k) g[k] = _start[k] + _delta[k] * along;
    const float rgbScale = _premultiplied ? g[3] : 1;
    auto byte = [](float v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5f); };
    return Color4B(byte(color.r * g[0] * rgbScale), byte(color.g * g[1] * rgbScale), byte(color.b * g[2] * rgbScale),
                   byte(color.a * g[3]));
}

namespace {

// Objects whose release waits for the outermost node destructor under way to end
// (Node::releaseAfterDestruction), and how many node destructors run now. The list is never
// destroyed: nodes may end in the handlers that run at the process's exit.
std::vector<Ref*>& releasedLater() {
    static auto* later = new std::vector<Ref*>();
    return *later;
}
int s_nodesEnding = 0;

// The text of the last child refused for the tree's depth (Node::takeTreeRefusal).
std::string s_treeRefusal;

} // namespace

void Node::releaseAfterDestruction(Ref* object) {
    if (object) releasedLater().push_back(object); // ~Node (which runs last) lets it go
}

namespace {
thread_local int s_walkNesting = 0;
} // namespace

Node::WalkLevel::WalkLevel(int levels) : _levels(levels), _tooDeep((s_walkNesting += levels) > kMaxWalkNesting) {
    static bool said = false;
    if (_tooDeep && !said) {
        said = true;
        cc::log("Node: a walk of the tree went %d levels deep (a stencil holding its own clipping node?); "
                "what lies deeper is left out",
                kMaxWalkNesting);
    }
}

Node::WalkLevel::~WalkLevel() { s_walkNesting -= _levels; }

void Node::refuseTreeChange(const std::string& why) {
    s_treeRefusal = why;
    cc::log("Node: %s", why.c_str());
}

std::string Node::takeTreeRefusal() {
    std::string refusal;
    refusal.swap(s_treeRefusal);
    return refusal;
}

Node::~Node() {
    ++s_nodesEnding;
    NodeServices* const services = _services;
    --s_attachedNodeCount;
    if (extrasIfAny()) detachPhysicsBody();  // a body lives in the extras
    // Nothing may step an action on this node or reach it through an action's target.
    ActionManager::targetDestroyed(this);
    Action::forgetTarget(this);
    GLProgramState::forgetNode(this);
    if (NodeExtras* const extras = extrasIfAny()) {
        if (extras->userObject) releaseAfterDestruction(extras->userObject);
        if (extras->glProgram) extras->glProgram->release();
        if (extras->glProgramState) extras->glProgramState->release();
    }
    if (services->actionManager) services->actionManager->release();
    if (NodeExtras* const extras = extrasIfAny()) {
        for (Component* c : extras->components.items()) c->setOwner(nullptr);
        extras->components.clear();
    }
    Component::ownerDestroyed(this);
    delete _record;
    _record = nullptr;
    // One pass: each child forgets its parent and is let go while it is in the cache.
    const std::vector<Node*> children = _children.takeAll();
    for (size_t i = 0, count = children.size(); i < count; ++i) {
        if (i + kFetchAhead < count && children[i + kFetchAhead]) fetchNode(children[i + kFetchAhead]);
        Node* child = children[i];
        child->_inChildList = false;
        child->setParent(nullptr);
        if (child->getReferenceCount() > 1) setSubtreeDepth(child, 0); // it stays, a root now
        releaseAfterDestruction(child);
    }
    services->scheduler->unscheduleAllForTarget(this);
    services->eventDispatcher->removeEventListenersForTarget(this);
    services->scheduler->release();
    services->eventDispatcher->release();
    dropServices(services);
    // The outermost destructor lets go of what the inner ones left, one after the other.
    if (--s_nodesEnding == 0) {
        std::vector<Ref*>& later = releasedLater();
        while (!later.empty()) {
            Ref* object = later.back();
            later.pop_back();
            ++s_nodesEnding;
            object->release();
            --s_nodesEnding;
        }
    }
}

void Node::takeOwnServices(const NodeServices& services) {
    NodeServices* own = new NodeServices(services);
    own->holders = 1;
    dropServices(_services);
    _services = own;
}

void Node::insertChild(Node* child, int z) {
    child->_localZOrder = z;
    // Stable by z order: a child goes after every sibling with a z order <= its own. It is
    // appended now and put in its place when the order is next read. (The last slot is
    // never an empty one: the list takes those out at once.)
    const size_t slots = _children.slotCount();
    if (slots && _children.slots()[slots - 1]->_localZOrder > z) _children.setUnsorted(true);
    childListChanging(_children);
    _children.append(child);
    child->_inChildList = true;
}

// The child says whether it is in _children and where: a removal from a large list reads
// the child (which it must) and no slot of the list.
ssize_t Node::indexOfChild(const Node* child) const {
    if (child->_parent != this || !child->_inChildList) return -1;
    assert(_children.holdsAt(child->_indexInParent, child));
    return child->_indexInParent;
}

void Node::clearChildSlot(ssize_t index, Node* child) {
    child->_inChildList = false;
    _children.clearSlot(static_cast<size_t>(index), child);
}

namespace {

// The stack of a walk down a subtree, kept from one walk to the next.
std::vector<std::pair<Node*, int>>& subtreeStack() {
    static std::vector<std::pair<Node*, int>> stack;
    stack.clear();
    return stack;
}

} // namespace

namespace {

// A child refused: the text kept for takeTreeRefusal, and its log line.
bool refuseChild(const std::string& cause) {
    s_treeRefusal = "a child was not added: " + cause;
    cc::log("Node: %s", s_treeRefusal.c_str());
    return false;
}

} // namespace

bool Node::mayAdopt(const Node* child) const {
    if (!child) return false;
    if (child == this) return refuseChild("a node cannot be its own child");
    if (child->_parent)
        return refuseChild("it has a parent already (remove it from its parent first)");
    // The levels the child's subtree may have below it.
    const int room = kMaxDepth - 2 - _depth;
    bool tooDeep = room < 0;
    // A child with children of its own: its subtree must not hold this node (a loop that
    // every walk would follow forever) nor go deeper than the room left.
    const ChildTiers tiers = child->childTiers();
    bool leaf = true;
    for (int t = 0; t < tiers.count; ++t) leaf = leaf && tiers.lists[t]->empty();
    if (!leaf && !tooDeep) {
        auto& stack = subtreeStack();
        stack.emplace_back(const_cast<Node*>(child), 0);
        while (!stack.empty() && !tooDeep) {
            const auto [node, level] = stack.back();
            stack.pop_back();
            const ChildTiers lists = node->childTiers();
            for (int t = 0; t < lists.count; ++t)
                for (Node* below : *lists.lists[t]) {
                    if (below == this) {
                        stack.clear();
                        return refuseChild("it holds the node it was added to (the tree would close a loop)");
                    }
                    if (level + 1 > room) tooDeep = true;
                    stack.emplace_back(below, level + 1);
                }
        }
        stack.clear();
    }
    if (!tooDeep) return true;
    return refuseChild("the tree would be more than " + std::to_string(kMaxDepth) + " nodes deep (the parent has " +
                       std::to_string(_depth) + " ancestors)");
}

void Node::setSubtreeDepth(Node* node, int depth) {
    if (node->_depth == depth) return; // the depths below follow from it already
    // A leaf, as most nodes added or removed are: no walk.
    if (node->_children.empty() && !(node->_visitHooks & kTiersHook)) {
        node->_depth = static_cast<unsigned short>(depth);
        return;
    }
    auto& stack = subtreeStack();
    node->_depth = static_cast<unsigned short>(depth);
    stack.emplace_back(node, depth);
    while (!stack.empty()) {
        const auto [at, level] = stack.back();
        stack.pop_back();
        const ChildTiers lists = at->childTiers();
        for (int t = 0; t < lists.count; ++t)
            for (Node* below : *lists.lists[t]) {
                below->_depth = static_cast<unsigned short>(level + 1);
                stack.emplace_back(below, level + 1);
            }
    }
}

namespace {

// A child, its z order and its place in the list side by side: sorting these reads each
// child once, where a sort of the pointers would reach into a child (scattered over the
// heap) at every comparison; with the place as the second key, an in-place sort is stable.
struct ZKey {
    int z;
    unsigned place;
    Node* node;
    bool operator<(const ZKey& other) const { return z != other.z ? z < other.z : place < other.place; }
};

// The sort's arrays, kept from one sort to the next: a large list sorted every frame (or
// every scene) then costs no fresh pages, which on a virtual machine cost more than the sort.
// An array far larger than the lists now sorted (a large scene left) is let go.
std::vector<ZKey>& sortArray(int which, size_t count) {
    static std::vector<ZKey> arrays[2];
    std::vector<ZKey>& array = arrays[which];
    if (array.capacity() > 65536 && count < array.capacity() / 8) std::vector<ZKey>().swap(array);
    array.resize(count);
    return array;
}

// Puts `list` in stable z order. Each child's z order is read once into one contiguous
// array; the ordered front of it is kept, the rest (the children that came since the last
// sort, in the order they came) is sorted and merged in. A run that falls without ties (each
// child below the one before) is reversed rather than sorted, so children added in falling z
// order cost a linear pass, as children added in rising order do.
} // namespace

void Node::sortByZ(ChildList& list) {
    list.closeHoles();
    if (list.empty()) return;
    // The places change: the search index is made again when next needed.
    list.dropIndex();
    Node** const nodes = list.slots();
    const size_t count = list.slotCount();
    std::vector<ZKey>& keys = sortArray(0, count);
    for (size_t i = 0; i < count; ++i) {
        if (i + kFetchAhead < count) __builtin_prefetch(&nodes[i + kFetchAhead]->getColor()); // beside the z order
        keys[i] = ZKey{nodes[i]->getLocalZOrder(), static_cast<unsigned>(i), nodes[i]};
    }
    const auto first = keys.begin(), last = keys.end();
    const auto rest = std::is_sorted_until(first, last);
    bool falls = true;
    for (auto it = rest; falls && it + 1 < last; ++it) falls = it[1].z < it[0].z;
    if (falls)
        std::reverse(rest, last);
    else
        std::sort(rest, last);
    // Each child learns its new place (removeChild finds it there).
    Node** out = nodes;
    unsigned place = 0;
    if (rest == first || rest == last || !(*rest < rest[-1])) {
        for (const ZKey& key : keys) {
            key.node->_indexInParent = place++;
            *out++ = key.node;
        }
    } else {
        std::vector<ZKey>& merged = sortArray(1, count);
        std::merge(first, rest, rest, last, merged.begin());
        for (const ZKey& key : merged) {
            key.node->_indexInParent = place++;
            *out++ = key.node;
        }
    }
}

void Node::mergeAppendedChildren() const {
    childListChanging(_children);
    _children.closeHoles();
    if (!_children.unsorted()) return;
    _children.setUnsorted(false);
    // Stable: every child goes after the siblings of its z order that came before it.
    sortByZ(_children);
}

void Node::addChild(Node* child) { addChild(child, child ? child->_localZOrder : 0); }
void Node::addChild(Node* child, int localZOrder) { addChild(child, localZOrder, child ? child->getName() : std::string()); }

// A child that has a parent stays where it is, and an ancestor as a child would close a loop
// that every walk up or down the tree follows forever (mayAdopt).
void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!mayAdopt(child)) return; // a refused child keeps its tag
    child->_tag = tag;
    addChild(child, localZOrder, child->getName());
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
    if (!mayAdopt(child)) return;
    child->setName(name); // before the list's search index takes it in
    insertChild(child, localZOrder);
    child->setParent(this);
    setSubtreeDepth(child, _depth + 1);
    if (_running) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

void Node::setLocalZOrder(int z) {
    if (z == _localZOrder) return; // the same z keeps the node's place among its equals
    if (_parent) {
        Node* parent = _parent;
        retain();
        ssize_t idx = parent->indexOfChild(this);
        if (idx == -1) { // a child of another list (protected children)
            _localZOrder = z;
            release();
            return;
        }
        parent->childListChanging(parent->_children);
        parent->clearChildSlot(idx, this);
        parent->insertChild(this, z);
        release();
    } else {
        _localZOrder = z;
    }
}

// The first in drawing order: the list is sorted first, but its empty slots stay (closing
// them at each search would make removing children one by one by tag cost N squared).
Node* Node::getChildByTag(int tag) const {
    if (_children.unsorted()) mergeAppendedChildren();
    return _children.findByTag(tag);
}

Node* Node::getChildByName(const std::string& name) const {
    if (_children.unsorted()) mergeAppendedChildren();
    return _children.findByName(name);
}

void Node::setTag(int tag) {
    if (tag == _tag) return;
    ChildList* list = _parent ? &_parent->_children : nullptr;
    if (!list || !list->indexes(this)) {
        _tag = tag;
        return;
    }
    list->forget(this);
    _tag = tag;
    list->remember(this);
}

namespace {

// One level of an enumeration path: "..", or a pattern for whole names (taken
// literally when it is no valid regular expression).
struct PathLevel {
    bool parent = false;
    bool literal = false;
    std::string text;
    std::regex pattern;
    bool matches(const std::string& name) const { return literal ? name == text : std::regex_match(name, pattern); }
};

bool enumerateLevel(Node* node, const std::vector<PathLevel>& levels, size_t i, const std::function<bool(Node*)>& callback) {
    if (i == levels.size()) return callback(node);
    if (levels[i].parent) {
        Node* parent = node->getParent();
        return parent && enumerateLevel(parent, levels, i + 1, callback);
    }
    for (Node* child : Vector<Node*>(node->getChildren())) // the callback may change the tree
        if (levels[i].matches(child->getName()) && enumerateLevel(child, levels, i + 1, callback)) return true;
    return false;
}

bool enumerateSubtree(Node* node, const std::vector<PathLevel>& levels, const std::function<bool(Node*)>& callback) {
    if (enumerateLevel(node, levels, 0, callback)) return true;
    for (Node* child : Vector<Node*>(node->getChildren()))
        if (enumerateSubtree(child, levels, callback)) return true;
    return false;
}

} // namespace

void Node::enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const {
    if (name.empty() || !callback) return;
    std::string path = name;
    const bool everywhere = path.size() > 2 && path.compare(0, 2, "//") == 0;
    if (everywhere) path.erase(0, 2);
    std::vector<PathLevel> levels;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        PathLevel level;
        level.text = path.substr(start, end - start);
        level.parent = level.text == "..";
        if (!level.parent) {
            try {
                level.pattern = std::regex(level.text);
            } catch (const std::regex_error&) {
                level.literal = true;
            }
        }
        levels.push_back(std::move(level));
        start = end + 1;
    }
    Node* self = const_cast<Node*>(this);
    if (everywhere)
        enumerateSubtree(self, levels, callback);
    else
        enumerateLevel(self, levels, 0, callback);
}

void Node::removeFromParent() { removeFromParentAndCleanup(true); }

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (_parent) _parent->removeChild(this, cleanup);
}

void Node::detachChild(Node* child, ssize_t index, bool doCleanup) {
    // The exit and cleanup events run script handlers, which may add or remove
    // children of this node (this child too): the child is kept alive and its
    // place looked up again, or a stale index would erase a sibling or past the end.
    // A child on its way out is detached once: a handler that removes it again
    // (an exit handler removing its own node) would otherwise re-enter here
    // and run the exit events without end.
    if (child->_detaching) return;
    child->_detaching = true;
    child->retain();
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (doCleanup) child->cleanup();
    child->setParent(nullptr);
    setSubtreeDepth(child, 0);
    // The handlers may have moved the child in the list (its place is kept up to date), or
    // taken it out; it has no parent now, and no other could take it meanwhile.
    index = child->_inChildList ? static_cast<ssize_t>(child->_indexInParent) : -1;
    if (index != -1) {
        assert(_children.holdsAt(static_cast<size_t>(index), child));
        childListChanging(_children);
        clearChildSlot(index, child);
    }
    child->_detaching = false;
    child->release();
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child) return;
    // A child heard by listeners: what its pause and removal read in the dispatcher is asked
    // for now, while the child's own lines come, not after them. Asked of the director's
    // dispatcher (most nodes'), whose address is at hand: this node's, or the child's, waits on
    // the child's line when the child removes itself (removeFromParent). A node with a
    // dispatcher of its own is only not helped.
    if (child->_heardByListeners && s_directorServices) s_directorServices->eventDispatcher->fetchForLeaving(child);
    const ssize_t index = indexOfChild(child);
    if (index != -1) detachChild(child, index, cleanup);
}

// A child that a search found is cold in a large scene (the search reads the index, not the
// child): its walked lines and its record are asked for together here, not one after the
// other as the removal first reads each.
void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) {
        fetchNode(c);
        __builtin_prefetch(c->_record);
        removeChild(c, cleanup);
    }
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
    if (Node* c = getChildByName(name)) {
        fetchNode(c);
        __builtin_prefetch(c->_record);
        removeChild(c, cleanup);
    }
}

void Node::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    // Children already on their way out (this runs inside one's exit handler) are
    // left to the removal that began it.
    for (;;) {
        sortChildren(); // from the top down, as they are drawn; handlers may add children
        Node* const* slots = _children.slots();
        ssize_t index = static_cast<ssize_t>(_children.slotCount()) - 1;
        while (index >= 0 && (!slots[index] || slots[index]->_detaching)) --index;
        if (index < 0) return;
        detachChild(slots[index], index, cleanup);
    }
}

// Each child that was there when the walk began hears `event`, in order, each kept alive until
// the walk ends, however the calls change the list. The list is walked in place, and copied
// (its children retained) only when it is about to change (childListChanging, as a visit
// does): a scene of many nodes that enters or leaves costs one pass over them, not a copy, a
// retain and a release of each besides.
void Node::eachChildAsItWas(void (Node::*event)()) {
    sortChildren();
    if (_children.empty()) return;
    if (_walkingChildren && _walkedListKept) {
        // Inside another walk of this node whose lists changed already: a copy of our own.
        for (Node* child : _children.copy()) (child->*event)();
        return;
    }
    const bool outermost = !_walkingChildren;
    _walkingChildren = true;
    Node* const* children = _children.slots();
    size_t size = _children.slotCount();
    for (size_t i = 0; i < size; ++i) {
        if (i + kFetchAhead < size) fetchNode(children[i + kFetchAhead]);
        if (Node* child = children[i]) (child->*event)();
        if (_walkedListKept)
            if (const std::vector<Node*>* copy = keptCopyOf(this, &_children)) {
                children = copy->data();
                size = copy->size();
            }
    }
    if (outermost) {
        _walkingChildren = false;
        if (_walkedListKept) releaseKeptLists();
    }
}

void Node::onEnter() {
    const WalkLevel level;
    _running = true;
    NodeExtras* const extras = extrasIfAny();
    if (extras && extras->bodyHook) extras->bodyHook->nodeEntered();
    if (!level.tooDeep()) eachChildAsItWas(&Node::onEnter);
    if (NodeExtras* const now = extrasIfAny()) // the walk may have made them
        for (Component* c : Vector<Component*>(now->components.items())) c->onEnter();
    resume();
    ScriptEngineManager::sendNodeEvent(this, kNodeOnEnter);
}

void Node::onEnterTransitionDidFinish() {
    const WalkLevel level;
    if (!level.tooDeep()) eachChildAsItWas(&Node::onEnterTransitionDidFinish);
    ScriptEngineManager::sendNodeEvent(this, kNodeOnEnterTransitionDidFinish);
}

void Node::onExitTransitionDidStart() {
    const WalkLevel level;
    if (!level.tooDeep()) eachChildAsItWas(&Node::onExitTransitionDidStart);
    ScriptEngineManager::sendNodeEvent(this, kNodeOnExitTransitionDidStart);
}

void Node::onExit() {
    const WalkLevel level;
    pause();
    _running = false;
    NodeExtras* const extras = extrasIfAny();
    if (extras && extras->bodyHook) extras->bodyHook->removeFromWorld();
    if (!level.tooDeep()) eachChildAsItWas(&Node::onExit);
    if (NodeExtras* const now = extrasIfAny()) // the walk may have made them
        for (Component* c : Vector<Component*>(now->components.items())) c->onExit();
    ScriptEngineManager::sendNodeEvent(this, kNodeOnExit);
}

void Node::cleanup() {
    const WalkLevel level;
    if (s_cleanupHook) s_cleanupHook(this);
    stopAllActions();
    unscheduleAllCallbacks();
    if (!level.tooDeep()) eachChildAsItWas(&Node::cleanup);
    ScriptEngineManager::sendNodeEvent(this, kNodeOnCleanup);
}

Scheduler* Node::schedulerForEntry() {
    if (_pausedUnscheduled) {
        _pausedUnscheduled = false;
        _services->scheduler->pauseTarget(this);
    }
    return _services->scheduler;
}

void Node::schedule(const std::function<void(float)>& callback, float interval, const std::string& key) {
    schedulerForEntry()->schedule(callback, this, interval, !_running, key);
}

void Node::scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key) {
    schedulerForEntry()->schedule(callback, this, 0.0f, 0, delay, !_running, key);
}

void Node::unschedule(const std::string& key) { _services->scheduler->unschedule(key, this); }
bool Node::isScheduled(const std::string& key) const { return _services->scheduler->isScheduled(key, this); }
void Node::scheduleUpdateWithPriorityLua(int handler, int priority) {
    schedulerForEntry()->scheduleScriptUpdate(handler, this, priority, !_running);
}

void Node::scheduleUpdate() { schedulerForEntry()->scheduleUpdate(this, 0, !_running); }
void Node::unscheduleUpdate() { _services->scheduler->unscheduleUpdate(this); }
void Node::unscheduleAllCallbacks() {
    // Ends the scheduler's pause of the node too (the pause the node kept to itself alike).
    _pausedUnscheduled = false;
    _services->scheduler->unscheduleAllForTarget(this);
}

void Node::resume() {
    if (ActionManager* manager = _services->actionManager) manager->resumeTarget(this);
    _pausedUnscheduled = false;
    _services->scheduler->resumeTarget(this);
    _services->eventDispatcher->resumeEventListenersForTarget(this);
}

void Node::pause() {
    if (ActionManager* manager = _services->actionManager) manager->pauseTarget(this);
    // A node with nothing scheduled (most nodes of a scene that leaves) keeps its pause to
    // itself, and tells the scheduler before its first entry (schedulerForEntry).
    if (_services->scheduler->hasEntries(this))
        _services->scheduler->pauseTarget(this);
    else
        _pausedUnscheduled = true;
    _services->eventDispatcher->pauseEventListenersForTarget(this);
}

int Node::s_attachedNodeCount = 0;

std::string Node::getDescription() const { return "<Node | Tag = " + std::to_string(_tag) + ">"; }

Scene* Node::getScene() const {
    const Node* top = this;
    while (top->_parent) top = top->_parent;
    return dynamic_cast<Scene*>(const_cast<Node*>(top));
}

void Node::reorderChild(Node* child, int localZOrder) {
    if (!child || child->_parent != this) return;
    // Asked for the z it has, the child still goes to the top of its equals.
    const ssize_t index = child->_localZOrder == localZOrder ? indexOfChild(child) : -1;
    if (index == -1) {
        child->setLocalZOrder(localZOrder);
        return;
    }
    child->retain();
    childListChanging(_children);
    clearChildSlot(index, child);
    insertChild(child, localZOrder);
    child->release();
}

void Node::visit() {
    Director* director = Director::getInstance();
    visit(director->getRenderer(), director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform) {
    visit(NodeVisit::by(renderer, renderer ? renderer->getDrawingCamera() : nullptr), parentTransform);
}

void Node::sortAllChildren() {
    sortChildren();
    // A z order written without moving the child (_setLocalZOrder) is sorted in here.
    auto byZ = [](const Node* x, const Node* y) { return x->_localZOrder < y->_localZOrder; };
    if (!std::is_sorted(_children.begin(), _children.end(), byZ)) {
        childListChanging(_children);
        sortByZ(_children);
    }
}

using matrix::toAffine;
using matrix::toMat4;

// ---- Transform ----------------------------------------------------------------

namespace {

constexpr double kDegrees = M_PI / 180.0;

// Cosine and sine of an angle in degrees, exact at whole quarter turns (so that a
// node turned by 90 degrees has a box with whole-number corners).
void cosineAndSine(float degrees, float* cosine, float* sine) {
    const double turn = std::fmod(static_cast<double>(degrees), 360.0);
    if (turn == 0) {
        *cosine = 1, *sine = 0;
    } else if (turn == 90 || turn == -270) {
        *cosine = 0, *sine = 1;
    } else if (turn == 180 || turn == -180) {
        *cosine = -1, *sine = 0;
    } else if (turn == 270 || turn == -90) {
        *cosine = 0, *sine = -1;
    } else {
        *cosine = static_cast<float>(std::cos(turn * kDegrees));
        *sine = static_cast<float>(std::sin(turn * kDegrees));
    }
}

// 3x3 matrices in columns: m[column * 3 + row].
struct Mat3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.m[c * 3 + row] = a.m[row] * b.m[c * 3] + a.m[3 + row] * b.m[c * 3 + 1] + a.m[6 + row] * b.m[c * 3 + 2];
    return r;
}

Vec2 applyToPoint(const Mat4& t, float x, float y) {
    return Vec2(t.m[0] * x + t.m[4] * y + t.m[12], t.m[1] * x + t.m[5] * y + t.m[13]);
}

// The inverse, or the identity for a transform that flattens space (a zero scale).
Mat4 inverseOrIdentity(const Mat4& m) {
    Mat4 r;
    if (!matrix::inverse(m, &r)) return Mat4();
    return r;
}

} // namespace

void Node::setPosition(const Vec2& position) {
    _position = position;
    _usingNormalizedPosition = false;
    transformChanged();
}

void Node::setNormalizedPosition(const Vec2& p) {
    extras().normalizedPosition = p;
    _usingNormalizedPosition = true;
    applyNormalizedPosition();
}

void Node::applyNormalizedPosition() {
    if (!_usingNormalizedPosition || !_parent) return;
    const Size& size = _parent->getContentSize();
    const Vec2& normalized = extrasOrDefaults().normalizedPosition;
    const Vec2 at(normalized.x * size.width, normalized.y * size.height);
    if (at == _position) return;
    _position = at;
    transformChanged();
}
void Node::setPosition(float x, float y) { Node::setPosition(Vec2(x, y)); }
void Node::setPositionX(float x) { Node::setPosition(Vec2(x, _position.y)); }
void Node::setPositionY(float y) { Node::setPosition(Vec2(_position.x, y)); }
void Node::setPositionZ(float z) {
    if (extrasIfAny() || !sameBits(z, 0)) extras().positionZ = z;
    transformChanged();
}
void Node::setPosition3D(const Vec3& p) {
    _position = Vec2(p.x, p.y);
    _usingNormalizedPosition = false;
    if (extrasIfAny() || !sameBits(p.z, 0)) extras().positionZ = p.z;
    transformChanged();
}

void Node::setScale(float s) {
    _scaleX = _scaleY = _scaleZ = s;
    transformChanged();
}
void Node::setScale(float sx, float sy) {
    _scaleX = sx;
    _scaleY = sy;
    transformChanged();
}
void Node::setScaleX(float s) {
    _scaleX = s;
    transformChanged();
}
void Node::setScaleY(float s) {
    _scaleY = s;
    transformChanged();
}
void Node::setScaleZ(float s) {
    _scaleZ = s;
    transformChanged();
}

void Node::setSkewX(float s) {
    if (extrasIfAny() || !sameBits(s, 0)) extras().skewX = s;
    transformChanged();
}
void Node::setSkewY(float s) {
    if (extrasIfAny() || !sameBits(s, 0)) extras().skewY = s;
    transformChanged();
}

void Node::setContentSize(const Size& s) {
    const bool changed = !(s.width == _contentSize.width && s.height == _contentSize.height);
    _contentSize = s;
    transformChanged();
    if (!changed || !_childFollowsSize) return;
    // The children that follow the size hear of it (one may move, resize, add or remove
    // children: the list's walk goes on over the list as it is).
    for (Node* child : _children)
        if (child->_followsParentSize) child->parentSized();
}
void Node::setAnchorPoint(const Vec2& p) {
    _anchorPoint = p;
    transformChanged();
}
void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    _ignoreAnchorPointForPosition = ignore;
    transformChanged();
}

void Node::setRotation(float r) {
    _rotationSkewX = _rotationSkewY = r;
    rotationAnglesChanged();
}
void Node::setRotationSkewX(float r) {
    _rotationSkewX = r;
    rotationAnglesChanged();
}
void Node::setRotationSkewY(float r) {
    _rotationSkewY = r;
    rotationAnglesChanged();
}
void Node::setRotation3D(const Vec3& r) {
    if (extrasIfAny() || !sameBits(r.x, 0) || !sameBits(r.y, 0)) {
        NodeExtras& e = extras();
        e.rotationX = r.x;
        e.rotationY = r.y;
    }
    _rotationSkewX = _rotationSkewY = r.z;
    rotationAnglesChanged();
}

// The turn is X first, then Y, then Z: the quaternion qz * qy * qx. Z turns clockwise
// (the 2d convention), so its angle is negated. While the two axes turn by different
// Z angles, no quaternion holds that: it keeps the X and Y turns only.
Quaternion Node::rotationFromAngles(float aboutX, float aboutY, float skewX, float skewY) {
    const double hx = aboutX * kDegrees / 2, hy = aboutY * kDegrees / 2;
    const double hz = skewX == skewY ? -skewX * kDegrees / 2 : 0.0;
    const double cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy);
    const double cz = std::cos(hz), sz = std::sin(hz);
    return Quaternion(static_cast<float>(sx * cy * cz - cx * sy * sz), static_cast<float>(cx * sy * cz + sx * cy * sz),
                      static_cast<float>(cx * cy * sz - sx * sy * cz), static_cast<float>(cx * cy * cz + sx * sy * sz));
}

void Node::rotationAnglesChanged() {
    if (NodeExtras* extras = extrasIfAny())
        extras->rotationQuat = rotationFromAngles(extras->rotationX, extras->rotationY, _rotationSkewX, _rotationSkewY);
    transformChanged();
}

Quaternion Node::getRotationQuat() const {
    const NodeExtras* extras = extrasIfAny();
    return extras ? extras->rotationQuat : rotationFromAngles(0, 0, _rotationSkewX, _rotationSkewY);
}

void Node::setRotationQuat(const Quaternion& quat) {
    NodeExtras& e = extras();
    e.rotationQuat = quat;
    double x = quat.x, y = quat.y, z = quat.z, w = quat.w;
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n > 0 && std::isfinite(n)) {
        x /= n, y /= n, z /= n, w /= n;
    } else {
        x = y = z = 0, w = 1; // no turn (the transform takes a zero quaternion as none)
    }
    const double aboutX = std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y));
    const double aboutY = std::asin(std::max(-1.0, std::min(1.0, 2 * (w * y - z * x))));
    const double aboutZ = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
    e.rotationX = static_cast<float>(aboutX / kDegrees);
    e.rotationY = static_cast<float>(aboutY / kDegrees);
    _rotationSkewX = _rotationSkewY = static_cast<float>(-aboutZ / kDegrees);
    transformChanged();
}

namespace {

// The node-to-parent transform of a node that is neither turned nor skewed: scaled about
// its anchor and placed, written straight into `out` (no matrix products).
inline void placedAndScaled(float* out, const Vec2& position, float positionZ, const Vec2& anchor, float scaleX,
                            float scaleY, float scaleZ) {
    out[0] = scaleX, out[1] = 0, out[2] = 0, out[3] = 0;
    out[4] = 0, out[5] = scaleY, out[6] = 0, out[7] = 0;
    out[8] = 0, out[9] = 0, out[10] = scaleZ, out[11] = 0;
    out[12] = position.x - scaleX * anchor.x;
    out[13] = position.y - scaleY * anchor.y;
    out[14] = positionZ, out[15] = 1;
}

// parent * t for a t placedAndScaled wrote (the scales sx, sy, sz on the diagonal, the
// translation tx, ty, tz in the last column, zeros elsewhere): of the whole product's sums, the terms that are not products with
// zero, added from the same 0 in the same order, so the same bits for a finite parent.
inline void timesPlain(const Mat4& parent, float sx, float sy, float sz, float tx, float ty, float tz, Mat4& out) {
    const float* p = parent.m;
    for (int r = 0; r < 4; ++r) {
        out.m[r] = 0.0f + p[r] * sx;
        out.m[4 + r] = 0.0f + p[4 + r] * sy;
        out.m[8 + r] = 0.0f + p[8 + r] * sz;
        out.m[12 + r] = 0.0f + p[r] * tx + p[4 + r] * ty + p[8 + r] * tz + p[12 + r];
    }
}

} // namespace

inline bool Node::hasPlainTransform() const {
    const NodeExtras* e = extrasIfAny();
    return _rotationSkewX == 0 && _rotationSkewY == 0 && !_ignoreAnchorPointForPosition && !_hasExtraTransform &&
           (!e || (e->rotationX == 0 && e->rotationY == 0 && e->skewX == 0 && e->skewY == 0)) &&
           std::isfinite(_scaleX) && std::isfinite(_scaleY) && std::isfinite(_scaleZ);
}

Mat4 Node::computeNodeToParentTransform() const {
    // Most nodes are neither turned nor skewed: scale and place them without the matrices.
    const NodeExtras& e = extrasOrDefaults();
    if (hasPlainTransform()) {
        Mat4 t;
        placedAndScaled(t.m, _position, e.positionZ, getAnchorPointInPoints(), _scaleX, _scaleY, _scaleZ);
        return t;
    }
    // The turn, as a 3x3 matrix.
    Mat3 turn;
    if (_rotationSkewX == _rotationSkewY && (e.rotationX != 0 || e.rotationY != 0)) {
        const Mat4 q = matrix::createRotation(e.rotationQuat);
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row) turn.m[c * 3 + row] = q.m[c * 4 + row];
    } else {
        // Clockwise Z turns: the X axis by rotation skew Y, the Y axis by rotation skew X.
        float cosX, sinX, cosY, sinY;
        cosineAndSine(_rotationSkewX, &cosX, &sinX);
        cosineAndSine(_rotationSkewY, &cosY, &sinY);
        turn.m[0] = cosY, turn.m[1] = -sinY;
        turn.m[3] = sinX, turn.m[4] = cosX;
        if (e.rotationX != 0 || e.rotationY != 0) {
            float c, s;
            Mat3 aboutX, aboutY;
            cosineAndSine(e.rotationX, &c, &s);
            aboutX.m[4] = c, aboutX.m[5] = s, aboutX.m[7] = -s, aboutX.m[8] = c;
            cosineAndSine(e.rotationY, &c, &s);
            aboutY.m[0] = c, aboutY.m[2] = -s, aboutY.m[6] = s, aboutY.m[8] = c;
            turn = turn * aboutY * aboutX;
        }
    }
    // Scale after skew: the skewed X axis is (1, tan skewY), the skewed Y axis (tan skewX, 1).
    Mat3 scaleSkew;
    const bool skewed = e.skewX != 0 || e.skewY != 0;
    const float tanX = skewed ? static_cast<float>(std::tan(e.skewX * kDegrees)) : 0.0f;
    const float tanY = skewed ? static_cast<float>(std::tan(e.skewY * kDegrees)) : 0.0f;
    scaleSkew.m[0] = _scaleX, scaleSkew.m[1] = _scaleY * tanY;
    scaleSkew.m[3] = _scaleX * tanX, scaleSkew.m[4] = _scaleY;
    scaleSkew.m[8] = _scaleZ;
    const Mat3 linear = turn * scaleSkew;

    Mat4 t;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) t.m[c * 4 + row] = linear.m[c * 3 + row];
    // About the anchor point: the anchor lands on the position (or, when the anchor is
    // ignored for the position, the lower left corner does).
    const Vec2 anchor = getAnchorPointInPoints();
    Vec3 at(_position.x, _position.y, e.positionZ);
    if (_ignoreAnchorPointForPosition) at = Vec3(at.x + anchor.x, at.y + anchor.y, at.z);
    for (int row = 0; row < 3; ++row)
        t.m[12 + row] = (row == 0 ? at.x : row == 1 ? at.y : at.z) - (t.m[row] * anchor.x + t.m[4 + row] * anchor.y);
    return _hasExtraTransform ? t * extrasIfAny()->extraMatrix : t;
}

Mat4 Node::cachedTransform() const {
    if (_transformInExtras) return extrasIfAny()->cachedTransform;
    Mat4 t;
    for (int i = 0; i < 8; ++i) t.m[kCompactEntries[i]] = _compactTransform[i];
    return t;
}

void Node::cacheTransform(const Mat4& transform) const {
    // The entries the compact copy leaves out must be the identity's, bit for bit, for the
    // copy to give back the very matrix.
    const float* m = transform.m;
    const bool compact = sameBits(m[2], 0) && sameBits(m[3], 0) && sameBits(m[6], 0) && sameBits(m[7], 0) &&
                         sameBits(m[8], 0) && sameBits(m[9], 0) && sameBits(m[11], 0) && sameBits(m[15], 1);
    if (compact) {
        for (int i = 0; i < 8; ++i) _compactTransform[i] = m[kCompactEntries[i]];
    } else {
        const_cast<Node*>(this)->extras().cachedTransform = transform;
    }
    _transformInExtras = !compact;
}

Mat4 Node::getNodeToParentTransform() const {
    if (_transformDirty) {
        cacheTransform(computeNodeToParentTransform());
        _transformDirty = false;
    }
    return cachedTransform();
}

Mat4 Node::getNodeToParentTransform(Node* ancestor) const {
    Mat4 t = getNodeToParentTransform();
    for (Node* p = _parent; p && p != ancestor; p = p->_parent) t = p->getNodeToParentTransform() * t;
    return t;
}

Mat4 Node::getParentToNodeTransform() const { return inverseOrIdentity(getNodeToParentTransform()); }

Mat4 Node::getNodeToWorldTransform() const { return getNodeToParentTransform(nullptr); }
Mat4 Node::getWorldToNodeTransform() const { return inverseOrIdentity(getNodeToWorldTransform()); }

AffineTransform Node::getNodeToParentAffineTransform() const { return toAffine(getNodeToParentTransform()); }
AffineTransform Node::getNodeToParentAffineTransform(Node* ancestor) const { return toAffine(getNodeToParentTransform(ancestor)); }
AffineTransform Node::getParentToNodeAffineTransform() const { return toAffine(getParentToNodeTransform()); }
AffineTransform Node::getNodeToWorldAffineTransform() const { return toAffine(getNodeToWorldTransform()); }
AffineTransform Node::getWorldToNodeAffineTransform() const { return toAffine(getWorldToNodeTransform()); }

void Node::setNodeToParentTransform(const Mat4& transform) {
    cacheTransform(transform);
    _transformDirty = false;
}

void Node::setAdditionalTransform(const Mat4* transform) {
    _hasExtraTransform = transform != nullptr;
    if (transform || extrasIfAny()) {
        NodeExtras& e = extras();
        e.extraMatrix = transform ? *transform : Mat4();
        e.extraTransform = toAffine(e.extraMatrix);
    }
    transformChanged();
}

void Node::setAdditionalTransform(const AffineTransform& transform) {
    const Mat4 m = toMat4(transform);
    setAdditionalTransform(&m);
}

Rect Node::getBoundingBox() const { return boxInParent(Rect(0, 0, _contentSize.width, _contentSize.height)); }

Rect Node::boxInParent(const Rect& rect) const {
    const Mat4 t = getNodeToParentTransform();
    const float x0 = rect.getMinX(), y0 = rect.getMinY(), x1 = rect.getMaxX(), y1 = rect.getMaxY();
    const Vec2 corners[4] = {applyToPoint(t, x0, y0), applyToPoint(t, x1, y0), applyToPoint(t, x0, y1),
                             applyToPoint(t, x1, y1)};
    float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const Vec2& c : corners) {
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

NodeVisit NodeVisit::by(Renderer* renderer, const Camera* camera) {
    NodeVisit visit;
    visit.renderer = renderer;
    visit.camera = camera;
    visit.cameraFlag = camera ? static_cast<unsigned short>(camera->getCameraFlag()) : 0;
    return visit;
}

void Node::visit(const NodeVisit& visiting, const Mat4& parentTransform) {
    const WalkLevel level;
    if (level.tooDeep()) return;
    if (_visitHooks & kPrepareHook) prepareVisit();
    if (!_visible) return;
    ++_visits;
    if (_usingNormalizedPosition) applyNormalizedPosition();
    // getNodeToParentTransform without the copy it returns; a node moved every frame (the
    // common case: a plain transform) has its transform written in place.
    bool plain = false;
    if (_transformDirty) {
        plain = hasPlainTransform();
        if (plain) {
            // placedAndScaled's entries, into the compact copy.
            const Vec2 anchor = getAnchorPointInPoints();
            float* t = _compactTransform;
            t[0] = _scaleX, t[1] = 0, t[2] = 0, t[3] = _scaleY, t[4] = _scaleZ;
            t[5] = _position.x - _scaleX * anchor.x;
            t[6] = _position.y - _scaleY * anchor.y;
            const NodeExtras* extras = extrasIfAny();
            t[7] = extras ? extras->positionZ : 0.0f;
            _transformInExtras = false;
        } else {
            cacheTransform(computeNodeToParentTransform());
        }
        _transformDirty = false;
    }
    // A transform just made plain (scales and a translation) is multiplied in by its six
    // numbers; any other by the whole product.
    Mat4 transform;
    if (plain) {
        const float* t = _compactTransform;
        timesPlain(parentTransform, t[0], t[3], t[4], t[5], t[6], t[7], transform);
    } else {
        transform = parentTransform * cachedTransform();
    }
    if (_visitHooks & kAroundHook)
        visitAround(visiting, parentTransform, transform);
    else
        visitContent(visiting, transform);
}

void Node::visitAround(const NodeVisit& visiting, const Mat4&, const Mat4& transform) {
    visitContent(visiting, transform);
}

ChildTiers Node::childTiers() const {
    ChildTiers tiers;
    tiers.lists[0] = &_children;
    tiers.count = 1;
    return tiers;
}

void Node::visitContent(const NodeVisit& visiting, const Mat4& transform) {
    sortChildren();
    // Drawn only by the cameras its mask holds; its children decide for themselves.
    const bool shown = visiting.shows(_cameraMask);
    if (_children.empty() && !(_visitHooks & kTiersHook)) {
        if (shown) draw(visiting.renderer, transform);
        return;
    }
    walkChildren(visiting, transform, shown);
}

void Node::keepWalkedList(const ChildList& list) const {
    for (const KeptList& kept : s_keptLists)
        if (kept.list == &list) return;
    // Slot for slot (an empty one kept empty), so that a walk goes on at the same place.
    KeptList kept{this, &list, list.slotsWithGaps()};
    for (Node* child : kept.children)
        if (child) child->retain();
    s_keptLists.push_back(std::move(kept));
    _walkedListKept = true;
}

void Node::releaseKeptLists() {
    _walkedListKept = false;
    // Taken out first: a release may end a child whose own walk keeps lists.
    std::vector<Node*> released;
    for (auto kept = s_keptLists.begin(); kept != s_keptLists.end();) {
        if (kept->owner != this) {
            ++kept;
            continue;
        }
        released.insert(released.end(), kept->children.begin(), kept->children.end());
        kept = s_keptLists.erase(kept);
    }
    for (Node* child : released)
        if (child) child->release();
}

void Node::walkChildren(const NodeVisit& visiting, const Mat4& transform, bool shown) {
    const ChildTiers tiers = (_visitHooks & kTiersHook) ? childTiers() : ChildTiers{{&_children, nullptr}, 1, nullptr};
    struct Tier {
        Node* const* children;
        size_t size, next;
    } walk[2];
    for (int t = 0; t < tiers.count; ++t) {
        const ChildList& list = *tiers.lists[t];
        walk[t] = {list.slots(), list.slotCount(), 0};
    }
    // A walk of this node inside its own walk (a render texture drawing its parent) leaves
    // the kept lists to the outer one.
    const bool outermost = !_walkingChildren;
    _walkingChildren = true;
    // After anything that may have changed a list: go on over its copy, at the same place.
    auto followKeptLists = [&] {
        if (!_walkedListKept) return;
        for (int t = 0; t < tiers.count; ++t)
            for (const KeptList& kept : s_keptLists)
                if (kept.owner == this && kept.list == tiers.lists[t]) {
                    walk[t].children = kept.children.data();
                    walk[t].size = kept.children.size();
                }
    };
    auto visitChild = [&](Tier& tier) {
        if (tier.next + kFetchAhead < tier.size) fetchNode(tier.children[tier.next + kFetchAhead]);
        Node* child = tier.children[tier.next++];
        if (!child) return; // an empty slot
        // Over a kept list, a child that has left this node since is not visited here.
        if (child != tiers.skipped && (!_walkedListKept || child->_parent == this)) child->visit(visiting, transform);
        followKeptLists();
    };
    auto below = [](const Tier& tier) {
        Node* child = tier.children[tier.next];
        return !child || child->_localZOrder < 0;
    };
    for (int t = 0; t < tiers.count; ++t)
        while (walk[t].next < walk[t].size && below(walk[t])) visitChild(walk[t]);
    if (shown) {
        draw(visiting.renderer, transform);
        followKeptLists();
    }
    for (int t = 0; t < tiers.count; ++t)
        while (walk[t].next < walk[t].size) visitChild(walk[t]);
    if (outermost) {
        _walkingChildren = false;
        if (_walkedListKept) releaseKeptLists();
    }
}


Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
    return applyToPoint(getWorldToNodeTransform(), worldPoint.x, worldPoint.y);
}
Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
    return applyToPoint(getNodeToWorldTransform(), nodePoint.x, nodePoint.y);
}
Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const { return convertToNodeSpace(worldPoint) - getAnchorPointInPoints(); }
Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const { return convertToWorldSpace(nodePoint + getAnchorPointInPoints()); }
Vec2 Node::convertTouchToNodeSpace(Touch* touch) const { return touch ? convertToNodeSpace(touch->getLocation()) : Vec2(); }
Vec2 Node::convertTouchToNodeSpaceAR(Touch* touch) const { return touch ? convertToNodeSpaceAR(touch->getLocation()) : Vec2(); }

void Node::setParent(Node* parent) {
    _parent = parent;
    applyNormalizedPosition();
    updateDisplayedOpacity(parent && parent->_cascadeOpacityEnabled ? parent->_displayedOpacity : 255);
    updateDisplayedColor(parent && parent->_cascadeColorEnabled ? parent->_displayedColor : Color3B::WHITE);
    if (parent && _followsParentSize) {
        parent->_childFollowsSize = true;
        parentSized();
    }
}

void Node::setOpacity(uint8_t o) {
    _opacity = o;
    updateDisplayedOpacity(_parent && _parent->_cascadeOpacityEnabled ? _parent->_displayedOpacity : 255);
}

void Node::setColor(const Color3B& c) {
    _color = c;
    updateDisplayedColor(_parent && _parent->_cascadeColorEnabled ? _parent->_displayedColor : Color3B::WHITE);
}

void Node::setCascadeOpacityEnabled(bool v) {
    if (_cascadeOpacityEnabled == v) return;
    _cascadeOpacityEnabled = v;
    passDisplayedOpacity();
}

void Node::setCascadeColorEnabled(bool v) {
    if (_cascadeColorEnabled == v) return;
    _cascadeColorEnabled = v;
    passDisplayedColor();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity) {
    _displayedOpacity = static_cast<uint8_t>(_opacity * parentOpacity / 255);
    if (_cascadeOpacityEnabled) passDisplayedOpacity();
}

void Node::updateDisplayedColor(const Color3B& parentColor) {
    _displayedColor = Color3B(static_cast<uint8_t>(_color.r * parentColor.r / 255), static_cast<uint8_t>(_color.g * parentColor.g / 255),
                              static_cast<uint8_t>(_color.b * parentColor.b / 255));
    if (_cascadeColorEnabled) passDisplayedColor();
}

void Node::passDisplayedOpacity() {
    const uint8_t passed = _cascadeOpacityEnabled ? _displayedOpacity : 255;
    for (Node* child : _children)
        if (child) child->updateDisplayedOpacity(passed);
}

void Node::passDisplayedColor() {
    const Color3B passed = _cascadeColorEnabled ? _displayedColor : Color3B::WHITE;
    for (Node* child : _children)
        if (child) child->updateDisplayedColor(passed);
}

void Node::setCameraMask(unsigned short mask, bool applyChildren) {
    _cameraMask = mask;
    if (applyChildren)
        for (Node* child : _children)
            if (child) child->setCameraMask(mask, applyChildren);
}

Action* Node::runAction(Action* action) {
    ActionManager* manager = getActionManager();
    if (action && manager) manager->addAction(action, this, !_running);
    return action;
}

void Node::stopAction(Action* action) {
    if (ActionManager* manager = getActionManager()) manager->removeAction(action);
}

void Node::stopAllActions() {
    if (ActionManager* manager = getActionManager()) manager->removeAllActionsFromTarget(this);
}

void Node::stopActionByTag(int tag) {
    if (ActionManager* manager = getActionManager()) manager->removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag) {
    if (ActionManager* manager = getActionManager()) manager->removeAllActionsByTag(tag, this);
}

void Node::stopActionsByFlags(unsigned int flags) {
    if (ActionManager* manager = getActionManager()) manager->removeActionsByFlags(flags, this);
}

Action* Node::getActionByTag(int tag) {
    ActionManager* manager = getActionManager();
    return manager ? manager->getActionByTag(tag, this) : nullptr;
}

ssize_t Node::getNumberOfRunningActions() const {
    ActionManager* manager = getActionManager();
    return manager ? manager->getNumberOfRunningActionsInTarget(this) : 0;
}

ssize_t Node::getNumberOfRunningActionsByTag(int tag) const {
    ActionManager* manager = getActionManager();
    return manager ? manager->getNumberOfRunningActionsInTargetByTag(this, tag) : 0;
}

void Node::setActionManager(ActionManager* manager) {
    // A node always has an action manager; null keeps the current one. Actions
    // running in the old one stop.
    if (!manager || manager == getActionManager()) return;
    stopAllActions();
    NodeServices own = *_services;
    replaceRetained(own.actionManager, manager);
    takeOwnServices(own);
}
void Node::setUserObject(Ref* object) {
    if (extrasIfAny() || object) replaceRetained(extras().userObject, object);
}
void Node::setGLProgram(GLProgram* program) {
    if (extrasIfAny() || program) replaceRetained(extras().glProgram, program);
}
void Node::setGLProgramState(GLProgramState* state) {
    if (extrasIfAny() || state) replaceRetained(extras().glProgramState, state);
}

void Node::setScheduler(Scheduler* scheduler) {
    // A node always has a scheduler; null keeps the current one.
    if (!scheduler || scheduler == getScheduler()) return;
    unscheduleAllCallbacks();
    NodeServices own = *_services;
    replaceRetained(own.scheduler, scheduler);
    takeOwnServices(own);
}

void Node::setEventDispatcher(EventDispatcher* dispatcher) {
    if (!dispatcher || dispatcher == getEventDispatcher()) return;
    getEventDispatcher()->removeEventListenersForTarget(this);
    NodeServices own = *_services;
    replaceRetained(own.eventDispatcher, dispatcher);
    takeOwnServices(own);
}

static const char* const kComponentUpdateKey = "__components";

bool Node::addComponent(Component* component) {
    if (!component || extrasOrDefaults().components.contains(component)) return false;
    if (component->getOwner() && component->getOwner() != this) return false; // another node's
    // A name is taken once per node (any number may have none): the list checks it as it
    // files the component, with one look-up.
    if (!extras().components.add(component, !component->getName().empty())) return false;
    component->setOwner(this);
    component->onAdd();
    if (!getScheduler()->isScheduled(kComponentUpdateKey, this))
        schedulerForEntry()->schedule([this](float dt) { updateComponents(dt); }, this, 0.0f, !_running, kComponentUpdateKey);
    if (_running) component->onEnter();
    return true;
}

void Node::updateComponents(float delta) {
    // A component's update may remove components: each is kept alive for its call.
    const NodeExtras* extras = extrasIfAny();
    if (!extras) return;
    for (Component* c : Vector<Component*>(extras->components.items()))
        if (c->isEnabled() && c->getOwner() == this) c->update(delta);
}

bool Node::removeComponent(Component* component) {
    NodeExtras* extras = extrasIfAny();
    if (!component || !extras || !extras->components.takeOut(component)) return false;
    componentLeft(component);
    return true;
}

bool Node::removeComponent(const std::string& name) {
    NodeExtras* extras = extrasIfAny();
    Component* component = extras ? extras->components.takeOut(name) : nullptr;
    if (!component) return false;
    componentLeft(component);
    return true;
}

// The list's reference to the component has passed to here: it lives through its calls.
void Node::componentLeft(Component* component) {
    if (_running) component->onExit();
    component->onRemove();
    component->setOwner(nullptr);
    component->release();
    if (extrasIfAny()->components.empty()) getScheduler()->unschedule(kComponentUpdateKey, this);
}

void Node::removeAllComponents() {
    while (NodeExtras* extras = extrasIfAny()) {
        if (extras->components.empty()) return;
        removeComponent(extras->components.back());
    }
}

// The node keeps the body retained and reaches it through its hook from then on.
void Node::setPhysicsBody(NodeBodyHook* body) {
    if ((body ? body->hookedBody() : nullptr) == getPhysicsBody()) return;
    if (body) {
        body->retainForNode();
        if (Node* previous = body->hookedNode()) previous->setPhysicsBody(nullptr);
    }
    detachPhysicsBody();
    if (body) {
        extras().physicsBody = body->hookedBody();
        extras().bodyHook = body;
        body->attachToNode(this);
        if (_running) body->nodeEntered();
    }
}

void Node::detachPhysicsBody() {
    NodeBodyHook* body = extrasOrDefaults().bodyHook;
    if (!body) return;
    NodeExtras& e = extras();
    e.bodyHook = nullptr;
    e.physicsBody = nullptr;
    body->removeFromWorld();
    body->attachToNode(nullptr);
    body->releaseFromNode();
}

const Vector<Component*>& Node::getComponents() const {
    static const Vector<Component*> none;
    const NodeExtras* extras = extrasIfAny();
    return extras ? extras->components.items() : none;
}

Component* Node::getComponent(const std::string& name) const {
    const NodeExtras* extras = extrasIfAny();
    return extras ? extras->components.find(name) : nullptr;
}


} // namespace cc
