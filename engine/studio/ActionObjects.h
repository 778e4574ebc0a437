// The older studio action system: key frames of five kinds, action nodes holding a
// node's frames, action objects playing their nodes over the frame loop, and the
// manager keeping action objects by file and name.
#pragma once
#include "engine/scene/Action.h"
#include "engine/scene/Node.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cc::studio {

// The frame kinds, which are also the frame types a frame reports.
enum ActionFrameType { kKeyframeMove = 0, kKeyframeScale, kKeyframeRotate, kKeyframeTint, kKeyframeFade, kKeyframeMax };

// A key frame: at its frame index (in units of its object's unit time) the node has
// the frame's value; towards the next frame of its kind the value moves along the
// frame's easing type (a tween type of engine/base/TweenFunctions.h) and parameters.
class ActionFrame : public Ref {
public:
    static ActionFrame* create();

    void setFrameIndex(int index) { _frameIndex = index; }
    int getFrameIndex() const { return _frameIndex; }
    void setFrameTime(float time) { _frameTime = time; }
    float getFrameTime() const { return _frameTime; }
    void setFrameType(int type) { _frameType = type; }
    int getFrameType() const { return _frameType; }
    void setEasingType(int type) { _easingType = type; }
    int getEasingType() const { return _easingType; }
    void setEasingParameter(std::vector<float> parameters) { _easingParameters = std::move(parameters); }
    const std::vector<float>& getEasingParameter() const { return _easingParameters; }

    // An interval action taking a node to this frame's value in `duration` seconds; a
    // plain frame has no value and gives null. `srcFrame` is the frame it starts from,
    // whose easing shapes the move (the one-argument form moves linearly).
    virtual ActionInterval* getAction(float duration);
    virtual ActionInterval* getAction(float duration, ActionFrame* srcFrame);
    // `percent` (0 to 1) of the time to the next frame, as the frame's easing shapes it.
    float ease(float percent) const;
    // Sets the node's value `percent` (0 to 1) of the way from this frame to `next`
    // (a frame of the same kind, or null to set this frame's value).
    virtual void applyTo(Node* node, ActionFrame* next, float percent) const {}

protected:
    static float lerp(float from, float to, float percent) { return from + (to - from) * percent; }
    // `action` eased the way srcFrame's easing shapes a move from it (null: as it is).
    static ActionInterval* easedFrom(ActionInterval* action, const ActionFrame* srcFrame);
    int _frameIndex = 0;
    int _frameType = kKeyframeMax;
    float _frameTime = 0;
    int _easingType = 0;
    std::vector<float> _easingParameters;
};

// Declares the create function of a frame kind.
#define STUDIO_ACTION_FRAME_KIND(Kind)                                                                                 \
    static Kind* create() {                                                                                            \
        auto* frame = new Kind();                                                                                      \
        frame->autorelease();                                                                                          \
        return frame;                                                                                                  \
    }

class ActionFadeFrame : public ActionFrame {
public:
    STUDIO_ACTION_FRAME_KIND(ActionFadeFrame)
    ActionFadeFrame() { _frameType = kKeyframeFade; }
    void setOpacity(int opacity) { _opacity = opacity; }
    int getOpacity() const { return _opacity; }
    ActionInterval* getAction(float duration) override;
    void applyTo(Node* node, ActionFrame* next, float percent) const override;

private:
    int _opacity = 255;
};

class ActionMoveFrame : public ActionFrame {
public:
    STUDIO_ACTION_FRAME_KIND(ActionMoveFrame)
    ActionMoveFrame() { _frameType = kKeyframeMove; }
    void setPosition(const Vec2& position) { _position = position; }
    Vec2 getPosition() const { return _position; }
    ActionInterval* getAction(float duration) override;
    void applyTo(Node* node, ActionFrame* next, float percent) const override;

private:
    Vec2 _position;
};

class ActionRotationFrame : public ActionFrame {
public:
    STUDIO_ACTION_FRAME_KIND(ActionRotationFrame)
    ActionRotationFrame() { _frameType = kKeyframeRotate; }
    void setRotation(float rotation) { _rotation = rotation; }
    float getRotation() const { return _rotation; }
    ActionInterval* getAction(float duration) override;
    // From another rotation frame: turns by the difference of the two rotations.
    ActionInterval* getAction(float duration, ActionFrame* srcFrame) override;
    void applyTo(Node* node, ActionFrame* next, float percent) const override;

private:
    float _rotation = 0;
};

class ActionScaleFrame : public ActionFrame {
public:
    STUDIO_ACTION_FRAME_KIND(ActionScaleFrame)
    ActionScaleFrame() { _frameType = kKeyframeScale; }
    void setScaleX(float scale) { _scaleX = scale; }
    float getScaleX() const { return _scaleX; }
    void setScaleY(float scale) { _scaleY = scale; }
    float getScaleY() const { return _scaleY; }
    ActionInterval* getAction(float duration) override;
    void applyTo(Node* node, ActionFrame* next, float percent) const override;

private:
    float _scaleX = 1, _scaleY = 1;
};

class ActionTintFrame : public ActionFrame {
public:
    STUDIO_ACTION_FRAME_KIND(ActionTintFrame)
    ActionTintFrame() { _frameType = kKeyframeTint; }
    void setColor(const Color3B& color) { _color = color; }
    Color3B getColor() const { return _color; }
    ActionInterval* getAction(float duration) override;
    void applyTo(Node* node, ActionFrame* next, float percent) const override;

private:
    Color3B _color = Color3B(255, 255, 255);
};

// The key frames of one node (retained), by kind and frame index.
class ActionNode : public Ref {
public:
    static ActionNode* create();
    ~ActionNode() override;

    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    void setNode(Node* node) { replaceRetained(_node, node); }
    Node* getNode() const { return _node; }
    // The widget an action list names for the frames (by action tag, else by name).
    void setWidgetName(const std::string& name) { _widgetName = name; }
    const std::string& getWidgetName() const { return _widgetName; }
    // Takes the first node below `root` (depth first, root included) that is a widget of
    // the action tag, or else has the widget name; false when there is none.
    bool bindNode(Node* root);
    // A frame of an unknown type is refused; frames of a kind are kept in index order.
    void addFrame(ActionFrame* frame);
    void deleteFrame(ActionFrame* frame);
    void clearAllFrames();
    // The largest frame index of any kind; -1 without frames.
    int getLastFrameIndex() const;
    // Sets the node's values at `time` seconds; before a kind's first frame the node keeps its own.
    void updateToTime(float time, float unitTime);

private:
    int _actionTag = 0;
    std::string _widgetName;
    Node* _node = nullptr;
    Vector<ActionFrame*> _frames[kKeyframeMax];
};

// Plays its action nodes over the frame loop: each frame steps the current time by the
// frame's time and sets every node's values; at the total time a looping object starts
// over and any other stops and runs the call-func action it was played with.
class ActionObject : public Ref {
public:
    static ActionObject* create();
    ~ActionObject() override;

    void setName(const char* name) { _name = name ? name : ""; }
    const char* getName() const { return _name.c_str(); }
    void setLoop(bool loop) { _loop = loop; }
    bool getLoop() const { return _loop; }
    void setUnitTime(float time) { _unitTime = time; }
    float getUnitTime() const { return _unitTime; }
    void setCurrentTime(float time) { _currentTime = time; }
    float getCurrentTime() const { return _currentTime; }
    // The last frame index of all nodes times the unit time.
    float getTotalTime() const;
    bool isPlaying() const { return _playing; }

    void addActionNode(ActionNode* node);
    void removeActionNode(ActionNode* node);
    const Vector<ActionNode*>& getActionNodes() const { return _nodes; }

    // Plays from the start (from where it stood after a pause).
    void play();
    void play(CallFunc* func);
    void pause();
    // Stops where it is; the call-func action is not run.
    void stop();
    // Sets the current time and every node's values at it.
    void updateToFrameByTime(float time);
    // One step of playing: what each frame of the loop does while the object plays.
    void simulationActionUpdate(float dt);

private:
    void schedule();
    void unschedule();
    std::string _name;
    bool _loop = false;
    bool _playing = false;
    bool _paused = false;
    float _unitTime = 0.1f;
    float _currentTime = 0;
    Vector<ActionNode*> _nodes;
    CallFunc* _onFinished = nullptr; // retained
};

// Keeps the action objects of action lists (our "actions" format, docs/formats/actions.md)
// by file name and action name. A file is read the first time a row names it.
class ActionManagerEx : public Ref {
public:
    static ActionManagerEx* getInstance();
    static void destroyInstance();
    ~ActionManagerEx() override;

    // Reads an action list and keeps its actions under `jsonName` (replacing what that name
    // held). Each action node takes its widget below `root` now, or (root null) from the
    // running scene when its action first plays. False, with one log line naming the file
    // and the place, for a missing file, another format or version, bad counts, or (with
    // a root) a widget that is not there.
    bool initWithFile(const std::string& jsonName, Node* root = nullptr);
    // Null for an unknown file or name (a null name is an unknown one). A file no list
    // was read for yet is read now (once: a file that fails is not read again).
    ActionObject* getActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName, CallFunc* func);
    ActionObject* stopActionByName(const char* jsonName, const char* actionName);
    // Stops and forgets every action object.
    void releaseActions();
    int getStudioVersionNumber() const { return _studioVersionNumber; }
    // What a loader does with an action object it read from a file.
    void addActionObject(const std::string& jsonName, ActionObject* object);

private:
    std::map<std::string, Vector<ActionObject*>> _actions;
    std::set<std::string> _unreadable;
    int _studioVersionNumber = 0;
};

} // namespace cc::studio
