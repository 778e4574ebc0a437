// The builder-file reader and the animation manager of the node trees it makes. The
// reader reads builder documents of our own format ("builder", docs/formats/builder.md,
// JSON or its binary form) into node trees with their outlets, callbacks and sequences.
#pragma once
#include "engine/extension/Control.h"
#include "engine/scene/Node.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include <array>
#include <map>
#include <string>
#include <vector>

namespace cc {
class CallFunc;
class Component;
class Sequence;
} // namespace cc

namespace cc::ccb {

// One key of a channel: its time in the sequence (seconds) and what it carries: a
// callback's target (1 document root, 2 owner) and name, or a sound's file, pitch, pan
// and gain.
struct CCBChannelKeyframe {
    float time = 0;
    ValueVector values;
};

// A channel (callbacks or sounds) of a timeline sequence, as a file describes it.
class CCBSequenceProperty : public Ref {
public:
    static CCBSequenceProperty* create();
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getType() const { return _type; }
    void setType(int type) { _type = type; }
    // Keys are kept in time order.
    void addKeyframe(float time, ValueVector values);
    const std::vector<CCBChannelKeyframe>& getKeyframes() const { return _keyframes; }

private:
    std::string _name;
    int _type = 0;
    std::vector<CCBChannelKeyframe> _keyframes;
};

// A named timeline: its id, length in seconds and the sequence that follows it (-1: none).
class CCBSequence : public Ref {
public:
    static CCBSequence* create();
    ~CCBSequence() override;
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getSequenceId() const { return _id; }
    void setSequenceId(int id) { _id = id; }
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    int getChainedSequenceId() const { return _chainedId; }
    void setChainedSequenceId(int id) { _chainedId = id; }
    CCBSequenceProperty* getCallbackChannel() const { return _callbackChannel; }
    void setCallbackChannel(CCBSequenceProperty* channel);
    CCBSequenceProperty* getSoundChannel() const { return _soundChannel; }
    void setSoundChannel(CCBSequenceProperty* channel);

private:
    std::string _name;
    int _id = 0;
    float _duration = 0;
    int _chainedId = -1;
    CCBSequenceProperty* _callbackChannel = nullptr;
    CCBSequenceProperty* _soundChannel = nullptr;
};

// What a reader asks when it meets custom classes, outlets and callbacks of a file.
class NodeLoaderLibrary : public Ref {
public:
    // The process-wide library; destroyInstance drops it (a later getInstance makes a new one).
    static NodeLoaderLibrary* getInstance();
    static void destroyInstance();
};
class CCBMemberVariableAssigner {
public:
    virtual ~CCBMemberVariableAssigner() = default;
};
class CCBSelectorResolver {
public:
    virtual ~CCBSelectorResolver() = default;
};
class NodeLoaderListener {
public:
    virtual ~NodeLoaderListener() = default;
};

// Runs the timelines of one read tree and keeps its document's outlets and callbacks.
class CCBAnimationManager : public Ref {
public:
    CCBAnimationManager();
    ~CCBAnimationManager() override;
    // Forgets every sequence, value and document entry; true.
    bool init();

    Node* getRootNode() const { return _rootNode; }
    // The root is not retained: it is the tree that holds its manager. A small component
    // on the root tells the manager when the root goes, so it never touches it after.
    void setRootNode(Node* node);
    const Size& getRootContainerSize() const { return _rootContainerSize; }
    void setRootContainerSize(const Size& size) { _rootContainerSize = size; }
    // A node's own content size; the root container's for null or the root.
    const Size& getContainerSize(Node* node) const;

    Vector<CCBSequence*>& getSequences() { return _sequences; }
    void setSequences(const Vector<CCBSequence*>& sequences) { _sequences = sequences; }
    int getAutoPlaySequenceId() const { return _autoPlaySequenceId; }
    void setAutoPlaySequenceId(int id) { _autoPlaySequenceId = id; }
    // -1 when no sequence has the name.
    int getSequenceId(const char* name) const;
    // 0 when no sequence has the name.
    float getSequenceDuration(const char* name) const;

    // A sequence runs for its duration (scheduler time), then becomes the last
    // completed one and hands over to its chained sequence. A tween duration above 0
    // first moves every tracked property from the value it has to the sequence's value
    // at its start over that time (scheduler time; visibility holds until the end), and
    // the sequence's clock starts after it. An unknown sequence is logged and changes nothing.
    void runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration);
    void runAnimationsForSequenceNamedTweenDuration(const char* name, float tweenDuration);
    void runAnimationsForSequenceNamed(const char* name);
    // Null while nothing runs.
    const char* getRunningSequenceName() const;
    const std::string& getLastCompletedSequenceName() const { return _lastCompletedSequenceName; }

    // Values and objects a property of a node starts from.
    void setBaseValue(const Value& value, Node* node, const std::string& propertyName);
    void setObject(Ref* object, Node* node, const std::string& propertyName);
    const Value* getBaseValue(Node* node, const std::string& propertyName) const;
    Ref* getObject(Node* node, const std::string& propertyName) const;
    // What was set for one node now belongs to another.
    void moveAnimationsFromNode(Node* fromNode, Node* toNode);

    // Actions that wait for each key of a sequence's callback or sound channel in turn
    // and then run it (null for a null channel or one without keys).
    Sequence* actionForCallbackChannel(CCBSequenceProperty* channel);
    Sequence* actionForSoundChannel(CCBSequenceProperty* channel);
    // The action a callback keyframe runs, by "<target>:<name>" (target 1 document root,
    // 2 owner, as in getKeyframeCallbacks); null replaces nothing.
    void setCallFunc(CallFunc* action, const std::string& callbackNamed);
    CallFunc* getCallFunc(const std::string& callbackNamed) const;
    // The callback keyframes of every sequence, each once, as "<target>:<name>".
    ValueVector& getKeyframeCallbacks() { return _keyframeCallbacks; }

    // A key of a node property's track: the value at `time` seconds; `instant` holds it
    // until the next key, else the value moves to the next key's along the tween type
    // (engine/base/TweenFunctions.h) with its parameters.
    struct TrackKey {
        float time = 0;
        float value[4] = {0, 0, 0, 0};
        bool instant = false;
        int tweenType = 0;
        std::vector<float> easingParams;
    };
    // Property names a track animates: "position", "scale", "skew" (x, y), "rotation",
    // "opacity" (one value), "color" (r, g, b), "visible" (1 or 0, held).
    static bool isTrackProperty(const std::string& property);
    // While the sequence runs, the node's property follows the keys (kept in time order).
    void addNodeTrack(int sequenceId, Node* node, const std::string& property, std::vector<TrackKey> keys);

    const std::string& getDocumentControllerName() const { return _documentControllerName; }
    void setDocumentControllerName(const std::string& name) { _documentControllerName = name; }
    void addDocumentOutletName(const std::string& name) { _documentOutletNames.push_back(Value(name)); }
    void addDocumentOutletNode(Node* node);
    void addDocumentCallbackName(const std::string& name) { _documentCallbackNames.push_back(Value(name)); }
    void addDocumentCallbackNode(Node* node);
    void addDocumentCallbackControlEvents(Control::EventType events) {
        _documentCallbackControlEvents.push_back(Value(static_cast<int>(events)));
    }
    ValueVector& getDocumentOutletNames() { return _documentOutletNames; }
    Vector<Node*>& getDocumentOutletNodes() { return _documentOutletNodes; }
    ValueVector& getDocumentCallbackNames() { return _documentCallbackNames; }
    Vector<Node*>& getDocumentCallbackNodes() { return _documentCallbackNodes; }
    ValueVector& getDocumentCallbackControlEvents() { return _documentCallbackControlEvents; }

    // Logs the manager's state in one line.
    void debug();

private:
    struct Track {
        Node* node;
        bool retained; // all but the root's (the root holds its manager)
        std::string property;
        std::vector<TrackKey> keys;
    };
    CCBSequence* findSequence(int sequenceId) const;
    void stopRunning();
    void step(float dt);
    // Sets every tracked property of the sequence's nodes to its value at `time`.
    void applyTracks(int sequenceId, float time);
    // Sets every tracked property `ratio` of the way from its value when the sequence was
    // asked to run to the sequence's first value.
    void applyTweenIn(int sequenceId, float ratio);
    // The sequence's clock starts: its first values are set and its keys at 0 run.
    void startSequenceClock(CCBSequence* sequence);
    // Runs the channel keys whose time lies in (from, to], or [0, to] when from is negative.
    void runChannelKeys(CCBSequence* sequence, float from, float to);
    void runCallbackKey(const CCBChannelKeyframe& key);
    static void runSoundKey(const CCBChannelKeyframe& key);
    void dropTracks();
    // The root node is going away: nothing runs on it any more.
    void rootGone();
    friend class RootWatch;

    Node* _rootNode = nullptr;
    Component* _rootWatch = nullptr; // on the root, which holds it
    Size _rootContainerSize;
    Vector<CCBSequence*> _sequences;
    int _autoPlaySequenceId = -1;
    CCBSequence* _running = nullptr;
    float _elapsed = 0;
    // A run asked with a tween duration: time left to the sequence's start, and the
    // values the running sequence's tracks had (one per track, in track order).
    float _tweenIn = 0, _tweenElapsed = 0;
    std::vector<std::array<float, 4>> _tweenFrom;
    std::string _lastCompletedSequenceName;
    std::map<Node*, std::map<std::string, Value>> _baseValues;
    std::map<Node*, std::map<std::string, Ref*>> _objects;
    std::map<std::string, CallFunc*> _callFuncs;
    std::map<int, std::vector<Track>> _tracks;
    ValueVector _keyframeCallbacks;
    std::string _documentControllerName;
    ValueVector _documentOutletNames, _documentCallbackNames, _documentCallbackControlEvents;
    Vector<Node*> _documentOutletNodes, _documentCallbackNodes;
};

// Reads builder files into node trees for an owner, with the helpers it was made with.
class CCBReader : public Ref {
public:
    CCBReader();
    // Takes the other reader's helpers, root path and animation manager (null: as the default).
    explicit CCBReader(CCBReader* other);
    CCBReader(NodeLoaderLibrary* library, CCBMemberVariableAssigner* assigner = nullptr,
              CCBSelectorResolver* resolver = nullptr, NodeLoaderListener* listener = nullptr);
    ~CCBReader() override;

    // The tree of the file, or null. The file is looked up under the root path
    // (when relative); the owner is kept until the next read. A missing file, one of
    // another format or version, or one naming a missing resource gives null and one
    // log line naming the file and the place. Each read gives the tree a new animation
    // manager (the tree root's user object, and the reader's until the next read) and
    // runs its auto-play sequence.
    Node* readNodeGraphFromFile(const char* file, Ref* owner = nullptr);
    Node* readNodeGraphFromFile(const char* file, Ref* owner, const Size& parentSize);
    Ref* getOwner() const { return _owner; }
    // The last read's file, as looked up (empty before the first read).
    const std::string& getLastReadPath() const { return _lastReadPath; }

    const std::string& getCCBRootPath() const { return _ccbRootPath; }
    void setCCBRootPath(const char* path) { _ccbRootPath = path ? path : ""; }
    CCBAnimationManager* getAnimationManager() const { return _animationManager; }
    void setAnimationManager(CCBAnimationManager* manager);
    NodeLoaderLibrary* getNodeLoaderLibrary() const { return _library; }
    CCBMemberVariableAssigner* getMemberVariableAssigner() const { return _assigner; }
    CCBSelectorResolver* getSelectorResolver() const { return _resolver; }
    NodeLoaderListener* getNodeLoaderListener() const { return _listener; }

    // Positions and sizes that documents give (node positions, sizes not in percent,
    // position keys) are multiplied by it; 1 by default, a scale not above 0 keeps 1.
    static void setResolutionScale(float scale);
    static float getResolutionScale() { return s_resolutionScale; }

    void addOwnerOutletName(const std::string& name) { _ownerOutletNames.push_back(Value(name)); }
    void addOwnerOutletNode(Node* node);
    void addOwnerCallbackControlEvents(Control::EventType events) {
        _ownerCallbackControlEvents.push_back(Value(static_cast<int>(events)));
    }
    // Document entries belong to the reader's animation manager (none: nothing is kept).
    void addDocumentCallbackControlEvents(Control::EventType events);
    ValueVector& getOwnerOutletNames() { return _ownerOutletNames; }
    Vector<Node*>& getOwnerOutletNodes() { return _ownerOutletNodes; }
    ValueVector& getOwnerCallbackNames() { return _ownerCallbackNames; }
    Vector<Node*>& getOwnerCallbackNodes() { return _ownerCallbackNodes; }
    ValueVector& getOwnerCallbackControlEvents() { return _ownerCallbackControlEvents; }
    Vector<CCBAnimationManager*>& getAnimationManagersForNodes() { return _managersForNodes; }
    Vector<Node*>& getNodesWithAnimationManagers() { return _nodesWithManagers; }

    // A builder document keeps its texts whole: there is no text to read in pieces.
    std::string readUTF8() { return std::string(); }
    // Gives the sequence the callback or sound channel that the last file read holds for
    // a sequence of its id; false for null or a sequence the file does not have.
    bool readCallbackKeyframesForSeq(CCBSequence* sequence);
    bool readSoundKeyframesForSeq(CCBSequence* sequence);

private:
    friend class DocumentReading;
    // The last file's sequence of the same id, or null.
    CCBSequence* lastReadSequence(CCBSequence* sequence) const;
    void setHelpers(NodeLoaderLibrary* library, CCBMemberVariableAssigner* assigner, CCBSelectorResolver* resolver,
                    NodeLoaderListener* listener);

    static float s_resolutionScale;
    NodeLoaderLibrary* _library = nullptr;
    CCBMemberVariableAssigner* _assigner = nullptr;
    CCBSelectorResolver* _resolver = nullptr;
    NodeLoaderListener* _listener = nullptr;
    Ref* _owner = nullptr;
    CCBAnimationManager* _animationManager = nullptr;
    std::string _ccbRootPath, _lastReadPath;
    ValueVector _ownerOutletNames, _ownerCallbackNames, _ownerCallbackControlEvents;
    Vector<Node*> _ownerOutletNodes, _ownerCallbackNodes, _nodesWithManagers;
    Vector<CCBAnimationManager*> _managersForNodes;
    // The sequences of the last file read, with their channels.
    Vector<CCBSequence*> _lastSequences;
};

} // namespace cc::ccb
