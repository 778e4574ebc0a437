// The armature runtime: armatures of bones posed by their data, animations that play the
// movements of their animation data over the frame loop, one tween per bone between key
// frames, bone displays and skins.
//
// Poses. A bone's local pose is its bone data (the rest pose) plus the current key-frame
// values of its tween (positions and skews added, scales multiplied) plus the bone node's
// own position, scale and rotation. Skews are radians (skewX = skewY = a turn counter-
// clockwise); the node's rotation is degrees clockwise. A bone's transform in the armature
// is its parent bone's transform times its local one.
//
// Clocks. An animation and each tween count frames: one per animation interval of the
// director times the speed scale (and the movement's scale). A movement of duration D
// spans frames [0, D); a looping one wraps there, one that does not stops on frame D.
// Events (movement start, complete, loop complete; a key frame's event name when it is
// entered) are gathered during the armature's update and handed to the listeners after
// it, on the main thread, only while the armature is running.
#pragma once
#include "engine/base/Map.h"
#include "engine/scene/Node.h"
#include "engine/nodes/Sprite.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/studio/ArmatureData.h"
#include <functional>
#include <string>
#include <vector>

namespace cc::studio {

class Armature;
class ArmatureAnimation;
class Bone;

enum MovementEventType { START = 0, COMPLETE = 1, LOOP_COMPLETE = 2 };

// The display kind a bone shows; CS_DISPLAY_NONE when it shows nothing.
constexpr int CS_DISPLAY_NONE = -1;

// A frame clock: playing, paused or complete, at a fractional frame of a movement.
class ProcessBase : public Ref {
public:
    virtual void pause() { _isPause = true; }
    virtual void resume() { _isPause = false; }
    virtual void stop();
    // Moves the clock by dt seconds; a paused or complete clock stands still.
    virtual void update(float dt);
    virtual void gotoFrame(int frameIndex);
    void setProcessScale(float scale) { _processScale = scale; }
    float getProcessScale() const { return _processScale; }
    bool isPause() const { return _isPause; }
    bool isComplete() const { return _isComplete; }
    bool isPlaying() const { return _isPlaying; }
    int getCurrentFrameIndex() const { return static_cast<int>(_currentFrame); }
    int getRawDuration() const { return _rawDuration; }

protected:
    enum class EndOfMovement { None, Looped, Completed };
    // Runs after the clock moved.
    virtual void updateHandler() {}
    // Starts the clock at frame 0 over `duration` frames.
    void start(int duration, bool loop);
    // At the movement's end a looping clock wraps and another stops on the last frame.
    EndOfMovement settle();

    float _processScale = 1;
    bool _isPause = true, _isComplete = true, _isPlaying = false;
    bool _loop = false;
    float _currentFrame = 0;
    int _rawDuration = 0;
    // Frames at the start in which the pose blends in from the one before.
    int _transitionFrames = 0;
};

// A bone's key-frame player: poses its bone from the movement bone data.
class Tween : public ProcessBase {
public:
    static Tween* create(Bone* bone);
    ~Tween() override;
    bool init(Bone* bone);
    // Plays the bone's frames; durationTo frames blend in from the present pose first,
    // shaped by the tween type tweenEasing (each key frame's own type shapes the move to
    // the next key); loop > 0 loops. durationTween is the movement's length.
    void play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop, int tweenEasing);
    void gotoAndPlay(int frameIndex);
    void gotoAndPause(int frameIndex);
    void setAnimation(ArmatureAnimation* animation);
    ArmatureAnimation* getAnimation() const { return _animation; }
    MovementBoneData* getMovementBoneData() const { return _movementBoneData; }
    // Forgets its movement and gives the bone its rest pose.
    void clear();
    // The tween's bone is going away (it holds the bone weakly).
    void forgetBone() { _bone = nullptr; }

protected:
    void updateHandler() override;

private:
    // Poses the bone for the clock's frame; with fireEvents, the key frames entered since
    // the last call report (wrapped: the clock came round the end).
    void applyFrame(bool fireEvents, bool wrapped);
    void enterKey(FrameData* key, float frame);
    void jumpTo(int frameIndex);
    Bone* _bone = nullptr;
    ArmatureAnimation* _animation = nullptr; // retained
    MovementBoneData* _movementBoneData = nullptr; // retained
    int _lastKeyIndex = -1;
    int _tweenEasing = 0;
    FrameData _from; // the pose a transition starts from
};

// Plays the movements of an armature's animation data.
class ArmatureAnimation : public ProcessBase {
public:
    using MovementCallback = std::function<void(Armature*, MovementEventType, const std::string&)>;
    using FrameCallback = std::function<void(Bone*, const std::string&, int, int)>;

    static ArmatureAnimation* create(Armature* armature);
    ~ArmatureAnimation() override;
    bool init(Armature* armature);

    // An unknown name, an index out of range or a movement without frames plays nothing
    // (logged). durationTo < 0 takes the movement's own; loop < 0 the movement's loop flag.
    void play(const std::string& movementName, int durationTo = -1, int loop = -1);
    void playWithIndex(int index, int durationTo = -1, int loop = -1);
    // Plays the movements one after the other; `loop` starts the list again at its end.
    void playWithNames(const std::vector<std::string>& names, int durationTo = -1, bool loop = true);
    void playWithIndexes(const std::vector<int>& indexes, int durationTo = -1, bool loop = true);
    void gotoAndPlay(int frameIndex);
    void gotoAndPause(int frameIndex);
    void pause() override;
    void resume() override;
    void stop() override;
    void setSpeedScale(float speedScale);
    float getSpeedScale() const { return _speedScale; }
    ssize_t getMovementCount() const { return _animationData ? _animationData->getMovementCount() : 0; }
    std::string getCurrentMovementID() const { return _isComplete ? std::string() : _movementID; }
    void setAnimationData(AnimationData* data);
    AnimationData* getAnimationData() const { return _animationData; }
    Armature* getArmature() const { return _armature; }
    void update(float dt) override;

    void setMovementEventCallFunc(MovementCallback listener) { _movementListener = std::move(listener); }
    void setFrameEventCallFunc(FrameCallback listener) { _frameListener = std::move(listener); }
    // Hands an event to the listener at once (copies: a listener may replace itself).
    void movementEvent(Armature* armature, MovementEventType type, const std::string& movementID);
    void frameEvent(Bone* bone, const std::string& name, int originFrameIndex, int currentFrameIndex);
    // Keeps an event for the end of the present update (tweens report their key frames here).
    void queueFrameEvent(Bone* bone, const std::string& name, int originFrameIndex, int currentFrameIndex);
    // The armature is going away: no more events, no more bones.
    void forgetArmature();

protected:
    void updateHandler() override;

private:
    // One event waiting for the end of the update, in the order they happened.
    struct QueuedEvent {
        bool isFrame;
        MovementEventType type;
        Bone* bone; // retained while queued (frame events)
        std::string name; // the movement id or the frame event's name
        int origin, current;
    };
    bool playMovement(const std::string& name, int durationTo, int loop);
    void playNextInList();
    void deliverEvents();
    void dropQueuedEvents();
    std::vector<Bone*> bones() const;

    Armature* _armature = nullptr; // weak: the armature tells us when it goes
    AnimationData* _animationData = nullptr; // retained
    MovementData* _movementData = nullptr; // retained
    std::string _movementID;
    float _speedScale = 1;
    std::vector<std::string> _movementList;
    size_t _movementIndex = 0;
    bool _listLoop = false, _onList = false;
    int _listDurationTo = -1;
    std::vector<QueuedEvent> _events;
    MovementCallback _movementListener;
    FrameCallback _frameListener;
};

// One entry of a bone's display list: its data and the node that shows it.
class DecorativeDisplay : public Ref {
public:
    static DecorativeDisplay* create();
    ~DecorativeDisplay() override;
    void setDisplayData(DisplayData* data);
    DisplayData* getDisplayData() const { return _displayData; }
    void setDisplay(Node* node);
    Node* getDisplay() const { return _display; }

private:
    DisplayData* _displayData = nullptr;
    Node* _display = nullptr;
};

// The displays of a bone and which of them shows.
class DisplayManager : public Ref {
public:
    static DisplayManager* create(Bone* bone);
    bool init(Bone* bone);
    // A display node or display data at `index` (appended when index is -1 or the list's
    // size; replaces the entry at a smaller index). Display data makes its own node: a skin
    // for sprite data, an armature of that name for armature data.
    void addDisplay(DisplayData* displayData, int index);
    void addDisplay(Node* display, int index);
    void removeDisplay(int index);
    // -1 shows nothing; an index out of range changes nothing.
    void changeDisplayWithIndex(int index, bool force);
    void changeDisplayWithName(const std::string& name, bool force);
    int getCurrentDisplayIndex() const { return _displayIndex; }
    Node* getDisplayRenderNode() const;
    int getDisplayRenderNodeType() const;
    const Vector<DecorativeDisplay*>& getDecorativeDisplayList() const { return _decoDisplayList; }
    void setVisible(bool visible) { _visible = visible; }
    bool isVisible() const { return _visible; }
    void setForceChangeDisplay(bool force) { _forceChangeDisplay = force; }
    bool isForceChangeDisplay() const { return _forceChangeDisplay; }
    // The shown node's box in the armature's space (its content placed by the bone).
    Rect getBoundingBox() const;
    Size getContentSize() const;
    Vec2 getAnchorPoint() const;
    Vec2 getAnchorPointInPoints() const;
    bool containPoint(const Vec2& point) const;
    bool containPoint(float x, float y) const { return containPoint(Vec2(x, y)); }
    void forgetBone() { _bone = nullptr; }

private:
    // Puts an entry at `index` (replacing one there, else appended), showing it again when it replaced the shown one.
    void place(DecorativeDisplay* entry, int index);
    Bone* _bone = nullptr; // weak: the bone tells us when it goes
    Vector<DecorativeDisplay*> _decoDisplayList;
    int _displayIndex = -1;
    bool _visible = true, _forceChangeDisplay = false;
};

class Bone : public Node {
public:
    static Bone* create();
    static Bone* create(const std::string& name);
    Bone();
    ~Bone() override;
    bool init() override { return init(""); }
    bool init(const std::string& name);

    void setBoneData(BoneData* boneData);
    BoneData* getBoneData() const { return _boneData; }
    void setArmature(Armature* armature);
    Armature* getArmature() const { return _armature; }
    void setParentBone(Bone* parent);
    Bone* getParentBone() const { return _parentBone; }
    // The bone tree (separate from the node tree: every bone is a child node of its armature).
    void addChildBone(Bone* child);
    void removeChildBone(Bone* child, bool recursion);
    const Vector<Bone*>& getChildBones() const { return _childBones; }
    // Leaves its parent bone (not its armature's node tree).
    void removeFromParent(bool recursion);
    using Node::removeFromParent;

    void setChildArmature(Armature* armature);
    Armature* getChildArmature() const { return _childArmature; }
    Tween* getTween() const { return _tween; }
    FrameData* getTweenData() const { return _tweenData; }
    // Position, skews and scales of the bone in its armature's space.
    BaseData* getWorldInfo() const;
    Mat4 getNodeToArmatureTransform() const;
    DisplayManager* getDisplayManager() const { return _displayManager; }

    void addDisplay(DisplayData* displayData, int index) { _displayManager->addDisplay(displayData, index); }
    void addDisplay(Node* display, int index) { _displayManager->addDisplay(display, index); }
    void removeDisplay(int index) { _displayManager->removeDisplay(index); }
    void changeDisplayWithIndex(int index, bool force) { _displayManager->changeDisplayWithIndex(index, force); }
    void changeDisplayWithName(const std::string& name, bool force) { _displayManager->changeDisplayWithName(name, force); }
    Node* getDisplayRenderNode() const { return _displayManager->getDisplayRenderNode(); }
    int getDisplayRenderNodeType() const { return _displayManager->getDisplayRenderNodeType(); }
    // Hands the tween's colour to the shown node.
    void updateColor();
    // Moves the bone's node order to its tween's key-frame z order.
    void updateZOrder();
    void setTransformDirty(bool dirty) { _transformDirty = dirty; }
    bool isTransformDirty() const { return _transformDirty; }
    void setBlendDirty(bool dirty) { _blendDirty = dirty; }
    bool isBlendDirty() const { return _blendDirty; }
    // Once set, the blend function reaches every display of the bone, present and later ones.
    void setBlendFunc(const BlendFunc& blend);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    bool hasOwnBlendFunc() const { return _hasBlendFunc; }
    void setIgnoreMovementBoneData(bool ignore) { _ignoreMovementBoneData = ignore; }
    bool getIgnoreMovementBoneData() const { return _ignoreMovementBoneData; }
    bool isIgnoreMovementBoneData() const { return _ignoreMovementBoneData; }
    // The bone's node-side collision outline: this host keeps none.
    Ref* getColliderDetector() const { return nullptr; }
    // The tween changed the key-frame values.
    void tweenChanged();

protected:
    // The shown display (a child of the bone) draws through the bone's transform in its
    // armature (getNodeToArmatureTransform), not through the bone node's own one.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;
    // The display the display manager hides is left out.
    ChildTiers childTiers() const override;

private:
    BoneData* _boneData = nullptr;    // retained
    FrameData* _tweenData = nullptr;  // owned
    BaseData* _worldInfo = nullptr;   // owned
    Tween* _tween = nullptr;          // owned
    DisplayManager* _displayManager = nullptr; // owned
    Armature* _armature = nullptr;    // weak
    Bone* _parentBone = nullptr;      // weak: a parent holds its child bones
    Armature* _childArmature = nullptr; // retained
    Vector<Bone*> _childBones;
    BlendFunc _blendFunc;
    bool _transformDirty = true, _blendDirty = false, _ignoreMovementBoneData = false, _hasBlendFunc = false;
};

// A node that draws armatures in one batch; drawing is recorded, so it only groups them.
class BatchNode : public Node {
public:
    static BatchNode* create();
};

// A bone's sprite display.
class Skin : public Sprite {
public:
    static Skin* create();
    static Skin* create(const std::string& fileName);
    static Skin* createWithSpriteFrameName(const std::string& frameName);
    void setBone(Bone* bone) { _bone = bone; }
    Bone* getBone() const { return _bone; }
    // The file or frame name the skin was made from.
    const std::string& getDisplayName() const { return _displayName; }
    void setDisplayName(std::string name) { _displayName = std::move(name); }
    // The bone's transform in the armature applied to the skin.
    void updateArmatureTransform();
    Mat4 getNodeToWorldTransformAR() const;
    const Mat4& getSkinTransform() const { return _skinTransform; }

private:
    Bone* _bone = nullptr; // weak: the bone's display manager holds the skin
    std::string _displayName;
    Mat4 _skinTransform;
};

class Armature : public Node {
public:
    static Armature* create();
    // Null when the data manager has no armature data of that name.
    static Armature* create(const std::string& name);
    static Armature* create(const std::string& name, Bone* parentBone);
    Armature();
    ~Armature() override;
    bool init() override { return init(""); }
    // An empty name makes an armature without bones; an unknown name fails (logged).
    bool init(const std::string& name);
    bool init(const std::string& name, Bone* parentBone);

    // Null for an unknown name.
    Bone* getBone(const std::string& name) const { return _boneDic.at(name); }
    // Adds a bone under the named parent bone (a top bone for "" or an unknown parent).
    // A bone without a name or whose name is taken, or one of another armature, is refused (logged).
    void addBone(Bone* bone, const std::string& parentName);
    void removeBone(Bone* bone, bool recursion);
    void changeBoneParent(Bone* bone, const std::string& parentName);
    const Map<std::string, Bone*>& getBoneDic() const { return _boneDic; }
    // The topmost bone whose shown display holds the point (armature space), or null.
    Bone* getBoneAtPoint(float x, float y) const;

    ArmatureAnimation* getAnimation() const { return _animation; }
    void setAnimation(ArmatureAnimation* animation);
    ArmatureData* getArmatureData() const { return _armatureData; }
    void setArmatureData(ArmatureData* data);
    BatchNode* getBatchNode() const { return _batchNode; }
    void setBatchNode(BatchNode* batchNode);
    Bone* getParentBone() const { return _parentBone; }
    void setParentBone(Bone* parentBone) { _parentBone = parentBone; }
    float getVersion() const { return _version; }
    void setVersion(float version) { _version = version; }
    const Vec2& getOffsetPoints() const { return _offsetPoint; }
    // The offset that puts the bones' bounding box's lower left corner at the node's origin.
    void updateOffsetPoint();
    bool getArmatureTransformDirty() const { return _armatureTransformDirty; }
    // Every bone takes the blend function, and so what each of them displays.
    void setBlendFunc(const BlendFunc& blend);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    // The bones by their draw order (node order).
    std::vector<Bone*> getBonesInOrder() const;
    Rect getBonesBoundingBox() const;
    // The parent-space box around what the visible bones show.
    Rect getBoundingBox() const override;

    void update(float dt) override;

    // Animations made for this armature sign in, so that they forget it when it goes.
    void attachAnimation(ArmatureAnimation* animation);
    void detachAnimation(ArmatureAnimation* animation);
    // A pose changed: bones, skins and offsets are brought up to date.
    void setArmatureTransformDirty() { _armatureTransformDirty = true; }

private:
    void forgetBone(Bone* bone);
    std::string _name;
    ArmatureData* _armatureData = nullptr; // retained
    ArmatureAnimation* _animation = nullptr; // retained
    BatchNode* _batchNode = nullptr; // retained
    Bone* _parentBone = nullptr; // weak
    Map<std::string, Bone*> _boneDic;
    std::vector<ArmatureAnimation*> _attachedAnimations;
    BlendFunc _blendFunc;
    Vec2 _offsetPoint;
    float _version = 0;
    bool _armatureTransformDirty = true;
};

} // namespace cc::studio
