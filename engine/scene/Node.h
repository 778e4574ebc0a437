// The node tree: children, parent, tag and name, transform state, and the
// enter/exit/cleanup lifecycle.
#pragma once
#include "engine/base/RecordPool.h"
#include "engine/base/Ref.h"
#include "engine/base/SlabPool.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/scene/ChildList.h"
#include "engine/scene/Component.h"
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cc {

class Scheduler;
class EventDispatcher;
class Director;
class Scene;
class Action;
class ActionManager;
class Component;
class GLProgram;
class GLProgramState;
class PhysicsBody;
class Node;

// The scheduler, event dispatcher and action manager (none when the director has none) a node
// works with. The nodes made while the director held the same three share one record, counted
// by its holders; a node given one of its own (Node::setScheduler, ...) takes a record of its
// own. Each node retains the three itself, as it would hold them directly.
struct NodeServices {
    Scheduler* scheduler;
    EventDispatcher* eventDispatcher;
    ActionManager* actionManager;
    unsigned int holders;
};

// What a node asks of the 2d physics body attached to it. The physics folder's body
// implements it, so a node takes a body as its hook (Node::setPhysicsBody) and the scene
// folder never reaches up to the body's type.
class NodeBodyHook {
public:
    // The body itself, as the node's getter hands it out.
    virtual PhysicsBody* hookedBody() = 0;
    // The node the body is attached to, if any.
    virtual Node* hookedNode() const = 0;
    // Takes the node's reference to the body (releaseFromNode drops it).
    virtual void retainForNode() = 0;
    virtual void nodeEntered() = 0;
    virtual void removeFromWorld() = 0;
    virtual void attachToNode(Node* node) = 0;
    // Drops the node's reference to the body.
    virtual void releaseFromNode() = 0;

protected:
    virtual ~NodeBodyHook() = default;
};
class Renderer;
class Touch;

// Data that a folder above this one keeps on a node (the studio's editor records); the node
// owns it and deletes it when the node goes. The feature finds its data by its own key.
class NodeFeatureData {
public:
    virtual ~NodeFeatureData() = default;
    // The node was given a parent, or its parent's content size changed: told to the data of
    // a node that follows its parent's size (Node::setFollowsParentSize).
    virtual void parentSizeChanged(Node* node) { (void)node; }
};

// A node's colour kind and gradient (docs/engine.md, "Gradient colouring"). Kind 1 draws a
// linear gradient from the start colour to the end colour across the node's content box,
// running `vector` degrees counter-clockwise from the +x axis (0: left to right); the
// gradient multiplies each vertex's colour as the node's colour does. Any other kind draws
// the node's plain colour.
struct NodeGradient {
    static constexpr int kPlain = 0, kLinear = 1;
    int colorType = kPlain;
    int vector = 0;
    Color4B start{255, 255, 255, 255}, end{255, 255, 255, 255};
    bool operator==(const NodeGradient& o) const {
        return colorType == o.colorType && vector == o.vector && start == o.start && end == o.end;
    }
    bool operator!=(const NodeGradient& o) const { return !(*this == o); }
};

// A linear gradient laid over a box (0, 0)-(width, height): the colour a vertex at a point of
// the box takes, its own colour times the gradient's there. Points outside the box take the
// colour of the nearest end. With `premultiplied` the vertex colours carry their alpha in
// their RGB, and the gradient's alpha scales the RGB too.
class GradientShade {
public:
    GradientShade(const NodeGradient& gradient, const Size& box, bool premultiplied);
    Color4B operator()(const Color4B& color, float x, float y) const;

private:
    float _ux, _uy;   // the unit direction, start to end
    float _low, _inverseSpan; // the box's extent along it
    float _start[4], _delta[4]; // the start colour and end minus start, 0..1
    bool _premultiplied;
};

class Camera;

// What a visit hands down the tree: the renderer that queues the drawing and the camera
// that draws it (none in a visit of a node's own: every node is drawn then).
struct NodeVisit {
    Renderer* renderer = nullptr;
    const Camera* camera = nullptr;
    unsigned short cameraFlag = 0; // the camera's flag
    // Whether a node with this camera mask is drawn in this visit.
    bool shows(unsigned short cameraMask) const { return !camera || (cameraMask & cameraFlag) != 0; }
    // A visit by `camera` (or by none).
    static NodeVisit by(Renderer* renderer, const Camera* camera);
};

// The lists of children a node's visit walks. Equal z orders draw in the order of the
// lists: a protected node's own parts under what a script adds. `skipped` is left out.
struct ChildTiers {
    const ChildList* lists[2] = {nullptr, nullptr};
    int count = 0;
    const Node* skipped = nullptr;
};

// The state few nodes use, kept out of the node so that a plain node (a sprite among
// thousands) stays small. A node makes its record at the first write of any of it;
// until then every getter reads the defaults below.
struct NodeExtras {
    Vec2 normalizedPosition;
    AffineTransform extraTransform; // the 2d part of extraMatrix
    Mat4 extraMatrix;
    std::function<void()> onEnterCallback, onExitCallback;
    std::function<void()> onEnterTransitionDidFinishCallback, onExitTransitionDidStartCallback;
    ComponentList components;
    // The program and its state a script gave the node (retained; none by default).
    GLProgram* glProgram = nullptr;
    GLProgramState* glProgramState = nullptr;
    // The 3d and skew parts of the transform (a plain 2d node keeps them at their defaults),
    // and the rotation as a quaternion: kept with the angles while the record exists, worked
    // out from the z rotation while it does not.
    float positionZ = 0;
    float rotationX = 0, rotationY = 0;
    float skewX = 0, skewY = 0;
    Quaternion rotationQuat;
    // The cached node-to-parent transform when it has entries the node's compact copy
    // cannot hold (a turn about x or y, a perspective, a transform set from outside).
    Mat4 cachedTransform;
    void* userData = nullptr;
    Ref* userObject = nullptr;            // retained
    PhysicsBody* physicsBody = nullptr;   // retained
    NodeBodyHook* bodyHook = nullptr;     // the same body, as the node reaches it
    NodeGradient gradient;
    // The features' data, each under its feature's key (owned).
    std::vector<std::pair<const void*, std::unique_ptr<NodeFeatureData>>> featureData;
};

// A node's name and its extras: many nodes have a name and nothing else of the extras, and
// such a node's record is one cache line, from the records' slabs, that it reads, writes and
// frees without reaching the extras (which it makes at the first write of their state).
struct NodeRecord {
    std::string name;
    NodeExtras* extras = nullptr; // owned
    NodeRecord() = default;
    ~NodeRecord() { delete extras; }
    NodeRecord(const NodeRecord&) = delete;
    NodeRecord& operator=(const NodeRecord&) = delete;
    static void* operator new(std::size_t size) { return RecordPool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { RecordPool::release(block, size); }
};

class Node : public Ref {
public:
    static const int INVALID_TAG = -1;

    static Node* create();
    Node();
    ~Node() override;

    // Nodes (of every subclass) live in slabs of their size: a scene of many nodes made and
    // left costs no search of the general heap (engine/base/SlabPool.h).
    static void* operator new(std::size_t size) { return SlabPool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { SlabPool::release(block, size); }
    virtual bool init() { return true; }

    // Tree
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    Node* getChildByTag(int tag) const;
    Node* getChildByName(const std::string& name) const;
    // Calls `callback` for every node that `name` finds, until it returns true. `name` is
    // a regular expression matched against whole names; "//" in front searches every
    // descendant, "/" separates the levels of a path and ".." names the parent.
    void enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const;
    // The children in drawing order: by local z order, and in the order they came (or last
    // had their z order set) within one z order. A walk over them may add and remove children
    // (see ChildList).
    const ChildList& getChildren() const {
        sortChildren();
        return _children;
    }
    ssize_t getChildrenCount() const { return _children.size(); }
    Node* getParent() const { return _parent; }
    // A new parent also gives the node its displayed colour and opacity (see updateDisplayedOpacity).
    virtual void setParent(Node* parent);

    // How deep a tree may grow: a node has at most kMaxDepth - 1 ancestors (a chain of
    // kMaxDepth nodes), counting the children of every list (a protected node's parts too).
    // A child that would take the tree past it is refused with a log line, and a Lua row
    // raises it as its error: the tree's walks (entering, leaving, cleaning up, visiting,
    // enumerating, destroying) go one call deeper for each level.
    static constexpr int kMaxDepth = 1000;
    static_assert(kMaxDepth <= 1024, "the depth fits its field");
    // The node's ancestors (0 for a node without a parent).
    int getDepth() const { return _depth; }
    // The text of the last child refused since the last call (empty when none was): the node
    // itself, one with a parent, one holding the new parent (a loop) or one too deep for the
    // tree; a Lua row that adds a node raises it.
    static std::string takeTreeRefusal();
    // Refuses a change of the tree for `why`: logged, and kept for takeTreeRefusal.
    static void refuseTreeChange(const std::string& why);
    // One level of the walks under way on this thread (visits, entering, leaving, cleaning
    // up). Children alone cannot nest them past kMaxDepth; what a node walks besides its
    // children (a clipping node's stencil, itself holding a clipping node...) can, and a walk
    // deeper than kMaxWalkNesting levels leaves out what is below (one log line says so). A
    // step that takes more of the stack than a child's visit (a stencil's drawing) counts as
    // `levels` levels.
    static constexpr int kMaxWalkNesting = kMaxDepth + kMaxDepth / 2;
    class WalkLevel {
    public:
        explicit WalkLevel(int levels = 1);
        ~WalkLevel();
        WalkLevel(const WalkLevel&) = delete;
        WalkLevel& operator=(const WalkLevel&) = delete;
        bool tooDeep() const { return _tooDeep; }

    private:
        int _levels;
        bool _tooDeep;
    };
    // For node destructors (of every class): releases `object` when the outermost node
    // destructor under way ends, so that a chain of nodes each holding the next (children,
    // stencils, user objects) ends in one loop, not one destructor inside the other.
    static void releaseAfterDestruction(Ref* object);

    int getTag() const { return _tag; }
    void setTag(int tag);
    const std::string& getName() const { return _record ? _record->name : noName(); }
    void setName(const std::string& name);
    int getLocalZOrder() const { return _localZOrder; }
    virtual void setLocalZOrder(int z);

    // Lifecycle; the script engine hears each when the node has a script side.
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    virtual void cleanup();
    bool isRunning() const { return _running; }

    // Transform and look. Every setter of the transform marks the cached node-to-parent
    // transform stale; it is computed again when next asked for.
    virtual void setPosition(const Vec2& position);
    virtual void setPosition(float x, float y);
    const Vec2& getPosition() const { return _position; }
    void getPosition(float* x, float* y) const { *x = _position.x; *y = _position.y; }
    void setPositionX(float x);
    float getPositionX() const { return _position.x; }
    void setPositionY(float y);
    float getPositionY() const { return _position.y; }
    virtual void setScale(float s);
    virtual void setScale(float sx, float sy);
    float getScale() const { return _scaleX; }
    void setScaleX(float s);
    float getScaleX() const { return _scaleX; }
    void setScaleY(float s);
    float getScaleY() const { return _scaleY; }
    // Degrees, clockwise, about the anchor point: turns both axes alike.
    virtual void setRotation(float r);
    float getRotation() const { return _rotationSkewX; }
    virtual void setVisible(bool v) { _visible = v; }
    bool isVisible() const { return _visible; }
    virtual void setContentSize(const Size& s);
    const Size& getContentSize() const { return _contentSize; }
    virtual void setAnchorPoint(const Vec2& p);
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    // The node's own opacity and colour; the displayed ones below follow at once.
    virtual void setOpacity(uint8_t o);
    uint8_t getOpacity() const { return _opacity; }
    virtual void setColor(const Color3B& c);
    const Color3B& getColor() const { return _color; }

    // Scheduling through the director's scheduler, with this node as target.
    void schedule(const std::function<void(float)>& callback, float interval, const std::string& key);
    void scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    void scheduleUpdate();
    void unscheduleUpdate();
    void unscheduleAllCallbacks();
    virtual void update(float delta) {}
    // Per-frame update through a script function (the script engine's handler), which
    // the scheduler releases when the update is unscheduled or replaced.
    void scheduleUpdateWithPriorityLua(int handler, int priority);
    void resume();
    void pause();

    Scheduler* getScheduler() const { return _services->scheduler; }
    EventDispatcher* getEventDispatcher() const { return _services->eventDispatcher; }

    // Hook of the action manager: stops this node's actions on cleanup.
    static void setCleanupHook(void (*hook)(Node*));

    // Further state the script bindings reach; setters store, getters return.
    virtual std::string getDescription() const;
    Scene* getScene() const;
    virtual void reorderChild(Node* child, int localZOrder);
    void sortAllChildren();
    void _setLocalZOrder(int z) { _localZOrder = z; }
    // The node comes last among its siblings of the same z order, as if it had just come.
    void updateOrderOfArrival() {
        if (_parent) _parent->reorderChild(this, _localZOrder);
    }
    void setGlobalZOrder(float z) { _globalZOrder = z; }
    float getGlobalZOrder() const { return _globalZOrder; }

    void setPositionZ(float z);
    float getPositionZ() const { return extrasOrDefaults().positionZ; }
    void setPosition3D(const Vec3& p);
    Vec3 getPosition3D() const { return Vec3(_position.x, _position.y, getPositionZ()); }
    // Places the node at its parent's content size times `p`: at once, and again at each
    // visit and on a new parent, so that it follows the parent's size, until a position is
    // set otherwise.
    void setNormalizedPosition(const Vec2& p);
    const Vec2& getNormalizedPosition() const { return extrasOrDefaults().normalizedPosition; }
    void setPositionNormalized(const Vec2& p) { setNormalizedPosition(p); }
    const Vec2& getPositionNormalized() const { return extrasOrDefaults().normalizedPosition; }
    void setScaleZ(float s);
    float getScaleZ() const { return _scaleZ; }
    // Skews in degrees: skew X leans the node's Y axis towards +X (a point at height h
    // moves by h * tan(skewX) along X), skew Y leans the X axis towards +Y.
    void setSkewX(float s);
    float getSkewX() const { return extrasOrDefaults().skewX; }
    void setSkewY(float s);
    float getSkewY() const { return extrasOrDefaults().skewY; }
    // Rotation of one axis alone (degrees, clockwise): skew X turns the node's Y axis,
    // skew Y its X axis; equal values are a plain rotation.
    void setRotationSkewX(float r);
    float getRotationSkewX() const { return _rotationSkewX; }
    void setRotationSkewY(float r);
    float getRotationSkewY() const { return _rotationSkewY; }
    // Degrees about X and Y (counter-clockwise looking down the axis) and Z (clockwise, as
    // setRotation); applied X first, then Y, then Z.
    void setRotation3D(const Vec3& r);
    Vec3 getRotation3D() const {
        const NodeExtras& e = extrasOrDefaults();
        return Vec3(e.rotationX, e.rotationY, _rotationSkewX);
    }
    Vec2 getAnchorPointInPoints() const { return Vec2(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height); }
    // When set, the position places the node's lower left corner instead of its anchor
    // point; the node still turns and scales about the anchor point.
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }
    // The parent-space box around what the node draws: its content rectangle as
    // transformed, unless a kind that draws something else (an armature's bones, a
    // skeleton's attachments) says otherwise.
    virtual Rect getBoundingBox() const;
    // The parent-space box around a rectangle of the node's space, as transformed.
    Rect boxInParent(const Rect& rect) const;

    // Transforms. The node-to-parent transform takes a point of the node's space
    // (origin at the lower left corner of its content) to its parent's space:
    // translation to the position (with z), then rotation, scale (x, y, z) and skew,
    // all about the anchor point. The world is the space of the tree's root parent.
    Mat4 getNodeToParentTransform() const;
    Mat4 getNodeToParentTransform(Node* ancestor) const;
    AffineTransform getNodeToParentAffineTransform() const;
    AffineTransform getNodeToParentAffineTransform(Node* ancestor) const;
    Mat4 getParentToNodeTransform() const;
    AffineTransform getParentToNodeAffineTransform() const;
    Mat4 getNodeToWorldTransform() const;
    AffineTransform getNodeToWorldAffineTransform() const;
    Mat4 getWorldToNodeTransform() const;
    AffineTransform getWorldToNodeAffineTransform() const;
    // Replaces the computed node-to-parent transform until a transform property of the
    // node changes next.
    void setNodeToParentTransform(const Mat4& transform);
    // A transform applied in the node's space before its own one (null clears it).
    void setAdditionalTransform(const Mat4* transform);
    void setAdditionalTransform(const AffineTransform& transform);
    const AffineTransform* getAdditionalTransform() const {
        return _hasExtraTransform ? &extrasIfAny()->extraTransform : nullptr;
    }
    // The rotation as a quaternion; setting it sets the three angles of setRotation3D.
    void setRotationQuat(const Quaternion& quat);
    Quaternion getRotationQuat() const;
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    Vec2 convertTouchToNodeSpace(Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(Touch* touch) const;
    void updateTransform() {}

    // Whether the node's colour is multiplied by its opacity where it is drawn (premultiplied
    // colour); a plain node draws nothing, the kinds that draw say what they do with it.
    virtual void setOpacityModifyRGB(bool v) { _opacityModifyRGB = v; }
    bool isOpacityModifyRGB() const { return _opacityModifyRGB; }
    // A cascading node passes its displayed opacity (colour) on to its children, whose own
    // is multiplied by it; one that does not passes full opacity (white).
    void setCascadeOpacityEnabled(bool v);
    bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
    void setCascadeColorEnabled(bool v);
    bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
    // The displayed opacity (colour) is the node's own times what its parent passes on; it is
    // what the node is drawn with, kept up to date at every change of the node's own value,
    // its parent or an ancestor's cascade. These set it from `parentOpacity` (`parentColor`)
    // and pass it on down, until the next change up the tree sets it again.
    void updateDisplayedOpacity(uint8_t parentOpacity);
    uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    void updateDisplayedColor(const Color3B& parentColor);
    const Color3B& getDisplayedColor() const { return _displayedColor; }
    unsigned short getCameraMask() const { return _cameraMask; }
    // Nodes that own parts outside their children (stencils, widget parts) pass the mask on to them.
    virtual void setCameraMask(unsigned short mask, bool applyChildren = true);

    void setOnEnterCallback(const std::function<void()>& f);
    void setOnExitCallback(const std::function<void()>& f);
    void setonEnterTransitionDidFinishCallback(const std::function<void()>& f);
    void setonExitTransitionDidStartCallback(const std::function<void()>& f);
    bool hasOnEnterCallback() const { return static_cast<bool>(extrasOrDefaults().onEnterCallback); }

    // Actions run in the node's action manager (the director's by default), paused
    // while the node is not running.
    Action* runAction(Action* action);
    void stopAction(Action* action);
    void stopAllActions();
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    void stopActionsByFlags(unsigned int flags);
    Action* getActionByTag(int tag);
    ssize_t getNumberOfRunningActions() const;
    ssize_t getNumberOfRunningActionsByTag(int tag) const;
    void setActionManager(ActionManager* manager);
    ActionManager* getActionManager() const { return _services->actionManager; }
    void setScheduler(Scheduler* scheduler);
    void setEventDispatcher(EventDispatcher* dispatcher);

    bool addComponent(Component* component);
    bool removeComponent(Component* component);
    bool removeComponent(const std::string& name);
    void removeAllComponents();
    Component* getComponent(const std::string& name) const;
    // The components in the order they were added.
    const Vector<Component*>& getComponents() const;
    // The per-frame pass over the enabled components, scheduled while the node has any.
    void updateComponents(float delta);

    void setUserData(void* data);
    void* getUserData() { return extrasOrDefaults().userData; }
    void setUserObject(Ref* object);
    Ref* getUserObject() const { return extrasOrDefaults().userObject; }
    void setGLProgram(GLProgram* program);
    GLProgram* getGLProgram() const { return extrasOrDefaults().glProgram; }
    void setGLProgramState(GLProgramState* state);
    GLProgramState* getGLProgramState() const { return extrasOrDefaults().glProgramState; }
    // The node holds its body; the body joins the world of the scene the node enters.
    // Attaches a 2d physics body (a PhysicsBody, which is its own hook), retained; null
    // detaches the one the node has.
    void setPhysicsBody(NodeBodyHook* body);
    // Lets go of the node's body (the body's world and the body forget the node).
    void detachPhysicsBody();
    PhysicsBody* getPhysicsBody() const { return extrasOrDefaults().physicsBody; }

    // Drawing is headless: a visit counts, nothing is drawn.
    virtual void draw() {}
    virtual void draw(Renderer* renderer, const Mat4& transform) {}
    // A visit of its own (a script drawing into a render texture): the director's renderer,
    // with the director's model-view matrix as the parent's transform.
    void visit();
    // A visit with the camera whose drawing is under way (none outside a camera's drawing).
    void visit(Renderer* renderer, const Mat4& parentTransform);
    // The one walk of the tree. A visible node counts the visit, places itself (normalized
    // position, transform composed from the parent's) and queues its own drawing, if the
    // visit's camera shows it, between its children of negative and of other local Z.
    // What a kind of node adds (clips, grids, pictures, extra lists of children) comes in
    // through the hooks below. A child that removes itself or a sibling while it is visited
    // or drawn neither ends the walk nor makes it skip or repeat a sibling: the walk finishes
    // over the children as they were when it began (kept alive until it ends).
    void visit(const NodeVisit& visiting, const Mat4& parentTransform);
    unsigned int getVisitCount() const { return _visits; }

    // This engine build's own node additions.
    static int getAttachedNodeCount() { return s_attachedNodeCount; }
    // The data a feature above this folder keeps on the node under `key` (null when none).
    // Setting replaces (and deletes) what was there; null removes it. The node deletes its
    // data when it goes.
    NodeFeatureData* getFeatureData(const void* key) const;
    void setFeatureData(const void* key, NodeFeatureData* data);
    // Whether the node's feature data hears of its parent's size (see NodeFeatureData): when
    // the node is given a parent and whenever that parent's content size changes.
    void setFollowsParentSize(bool follows);
    bool followsParentSize() const { return _followsParentSize; }

    // The colour kind and gradient (NodeGradient). Sprites, labels and colour layers draw it.
    void setColorType(int type);
    int getColorType() const { return extrasOrDefaults().gradient.colorType; }
    void setGradientVector(int degrees);
    int getGradientVector() const { return extrasOrDefaults().gradient.vector; }
    void setGradientColor(const Color4B& start, const Color4B& end);
    const Color4B& getGradientStartColor() const { return extrasOrDefaults().gradient.start; }
    const Color4B& getGradientEndColor() const { return extrasOrDefaults().gradient.end; }
    const NodeGradient& getGradient() const { return extrasOrDefaults().gradient; }
    // Whether the node draws a gradient (its drawing tests this before anything else of it).
    bool drawsGradient() const { return _drawsGradient; }

protected:
    // The dispatcher reads the children lists in place to order and find its listeners' nodes.
    friend class EventDispatcher;
    // The walk's hooks: a class turns on those it supplies (in its constructor) and the walk
    // calls only those, so a plain node pays for none.
    enum VisitHook : uint8_t { kPrepareHook = 1, kAroundHook = 2, kTiersHook = 4 };
    void useVisitHooks(uint8_t hooks) { _visitHooks |= hooks; }
    // Before the walk looks at the node, shown or not (laying out children, placing layers).
    virtual void prepareVisit() {}
    // Around the node's drawing and its children, once the node is placed (`transform` is
    // its own): queues what goes around them (a clip, a grid capture, a picture) and calls
    // visitContent where they go, or draws something else instead.
    virtual void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform);
    // The lists of children the walk visits (the plain children by default).
    virtual ChildTiers childTiers() const;
    // The node's drawing among its children (see visit).
    void visitContent(const NodeVisit& visiting, const Mat4& transform);
    // A list of children is about to change: one this node is walking is kept as it was
    // for the rest of the walk.
    void childListChanging(const ChildList& list) const {
        if (_walkingChildren) keepWalkedList(list);
    }

    void insertChild(Node* child, int z);
    // Whether `child` may join a list of this node: a node without a parent, neither this
    // node nor one holding it, that keeps the tree within kMaxDepth levels (a refusal is
    // logged and kept for takeTreeRefusal).
    bool mayAdopt(const Node* child) const;
    // Gives `node` and every node under it its depth, `node` taking `depth`.
    static void setSubtreeDepth(Node* node, int depth);
    // Gives the children of every list (a protected node adds its own) what this node passes on.
    virtual void passDisplayedOpacity();
    virtual void passDisplayedColor();
    // Children are appended as they come; one that comes below the last one's z order marks
    // them unsorted, and they are put in order before anything reads their order (one pass
    // for however many came), so that adding N children costs about N log N in any z order.
    // Children removed leave an empty slot (one pass of the list would otherwise shift the
    // rest at every removal); the slots go when the list is next handed out, with the sort.
    void sortChildren() const {
        if (_children.unsorted() || _children.hasHoles()) mergeAppendedChildren();
    }
    void mergeAppendedChildren() const;
    // Marks the cached transform stale (a subclass that writes transform state directly
    // calls it).
    void transformChanged() { _transformDirty = true; }
    // The quaternion from the three angles, and the angles from the quaternion.
    void rotationAnglesChanged();
    // The quaternion of turns about x and y (degrees) and the two z rotation skews.
    static Quaternion rotationFromAngles(float aboutX, float aboutY, float skewX, float skewY);
    Mat4 computeNodeToParentTransform() const;
    // The cached node-to-parent transform, and keeping `transform` as it (read fresh or stale).
    Mat4 cachedTransform() const;
    void cacheTransform(const Mat4& transform) const;
    void detachChild(Node* child, ssize_t index, bool cleanup);
    friend class ChildList;
    friend struct ChildIndex;
    // The place of `child` in _children (-1 when it is not there), read from the child alone.
    ssize_t indexOfChild(const Node* child) const;
    // Empties the slot of `child`, at `index` (releasing it); a slot at the end goes.
    void clearChildSlot(ssize_t index, Node* child);
    // The node's record of seldom used state: made by extras(), read through
    // extrasOrDefaults() (the defaults while the node has none) or extrasIfAny().
    NodeExtras& extras();
    NodeExtras* extrasIfAny() const { return _record ? _record->extras : nullptr; }
    const NodeExtras& extrasOrDefaults() const {
        const NodeExtras* extras = extrasIfAny();
        return extras ? *extras : defaultExtras();
    }
    static const NodeExtras& defaultExtras();
    // The record of the name and the extras, made at the first write of either.
    NodeRecord& record();
    static const std::string& noName();

public:
    // The director took another scheduler, event dispatcher or action manager, or went: the
    // nodes made from now on take the director's as it has them then (those made before keep
    // theirs).
    static void directorServicesChanged();

protected:

    // The members every node's lifecycle reads (adding, entering, leaving, cleaning up,
    // sorting, destroying) come first, with the object's own header: about two cache lines,
    // where a scene of many nodes reads each node in many passes. What only placing and
    // drawing read follows. The flags are one bit each.
    mutable ChildList _children; // in drawing order unless it is marked unsorted
    Node* _parent = nullptr;
    NodeRecord* _record = nullptr; // owned; null until the name or seldom used state is first written
    NodeServices* _services; // held; see NodeServices
    int _localZOrder = 0;
    uint8_t _opacity = 255;
    Color3B _color = Color3B::WHITE;
    uint8_t _displayedOpacity = 255;
    Color3B _displayedColor = Color3B::WHITE;
    int _tag = INVALID_TAG;
    unsigned int _indexInParent = 0; // its place in the parent's _children, when it is there
    unsigned short _cameraMask = 1;
    uint16_t _visitHooks : 3;           // VisitHook bits
    uint16_t _depth : 10;               // ancestors (at most kMaxDepth - 1)
    uint16_t _drawsGradient : 1;        // the extras' gradient is of the linear kind
    uint16_t _followsParentSize : 1;    // see setFollowsParentSize
    uint16_t _childFollowsSize : 1;     // a child was added that follows this node's size
    bool _walkingChildren = false;      // inside visitContent's walk of its children
    mutable bool _walkedListKept = false; // a list it walks changed: the walk goes on over the copy
    bool _running : 1;
    bool _detaching : 1; // inside its parent's detachChild
    bool _visible : 1;
    bool _usingNormalizedPosition : 1;
    mutable bool _transformDirty : 1;
    bool _cascadeOpacityEnabled : 1;
    bool _cascadeColorEnabled : 1;
    // Paused (pause()) while nothing was scheduled for it: the scheduler has not been told,
    // and is told before the node's first entry (schedulerForEntry).
    bool _pausedUnscheduled : 1;
    bool _ignoreAnchorPointForPosition : 1;
    bool _hasExtraTransform : 1; // the extras hold the matrix
    bool _opacityModifyRGB : 1;
    // The cached transform is the extras' matrix, not the compact copy below.
    mutable bool _transformInExtras : 1;
    // A scene-graph listener was bound to it (it may be gone since): only such a node makes
    // the event dispatcher look up its listeners when it enters, leaves or goes.
    bool _heardByListeners : 1;
    // It is in its parent's _children (not in a list of parts), at _indexInParent: finding
    // its place reads the node alone, not the parent's slot.
    bool _inChildList : 1;

    // The cached node-to-parent transform (stale while _transformDirty), unless
    // _transformInExtras: the entries a 2d transform with a z scale and depth can have other
    // than 0 and 1 (m[0], m[1], m[4], m[5], m[10], m[12], m[13], m[14]); the rest are those
    // of the identity.
    mutable float _compactTransform[8];
    Vec2 _position;
    Size _contentSize;
    Vec2 _anchorPoint;
    float _scaleX = 1, _scaleY = 1, _scaleZ = 1;
    float _rotationSkewX = 0, _rotationSkewY = 0;
    float _globalZOrder = 0;
    unsigned int _visits = 0;

    static int s_attachedNodeCount;
    void applyNormalizedPosition();

private:
    // Puts `list` in stable z order, each child learning its place.
    static void sortByZ(ChildList& list);
    void walkChildren(const NodeVisit& visiting, const Mat4& transform, bool shown);
    void keepWalkedList(const ChildList& list) const;
    // Calls `event` (onEnter, ...) on each child, as the children were when the walk began.
    void eachChildAsItWas(void (Node::*event)());
    void releaseKeptLists();
    // Neither turned nor skewed, the anchor kept for the position, finite scales and no
    // extra transform: the transform is a scale about the anchor and a translation, written
    // without matrix products (the visit and computeNodeToParentTransform both ask this).
    bool hasPlainTransform() const;
    // The scheduler, told first of a pause it was spared (_pausedUnscheduled): called
    // before anything is scheduled for the node.
    Scheduler* schedulerForEntry();
    // Takes a record of its own holding `services` in place of the one held.
    void takeOwnServices(const NodeServices& services);
    // The end of a removal: the component taken out of the list, its reference with it.
    void componentLeft(Component* component);
    // Tells the node's feature data of its parent's size.
    void parentSized();
    void writeGradient(const NodeGradient& gradient);
};

} // namespace cc
