// Action frames, nodes, objects and their manager.
#include "engine/studio/ActionObjects.h"
#include "engine/actions/Actions.h"
#include "engine/actions/EaseActions.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/base/Log.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/Scheduler.h"
#include "engine/base/TweenFunctions.h"
#include "engine/base/internal/Making.h"
#include <algorithm>
#include <cmath>

namespace cc::studio {

namespace {
// Clamps before rounding, since an easing that overshoots can push a value outside 0 to 255 and
// converting such a float to uint8_t is undefined; 254.6 and 300 both become 255, and -8 becomes
// 0.
uint8_t toByte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f))); }

// Gives null both for a null `next` and for a frame of another kind; the applyTo methods then take
// their own value as the target, so the node holds still.
template <class T>
const T* sameKind(const ActionFrame* next) {
    return dynamic_cast<const T*>(next);
}

// One key serves all action objects, because the scheduler entry is also told apart by its target,
// `this`.
const char* const kPlayKey = "__studio_action_object";
} // namespace

// ---- Frames ----------------------------------------------------------------------

ActionFrame* ActionFrame::create() { return making::autoreleased(new ActionFrame()); }

ActionInterval* ActionFrame::getAction(float) { return nullptr; }
// The inner call is virtual, so a kind that overrides just the one-argument form still gets its
// own action here.
ActionInterval* ActionFrame::getAction(float duration, ActionFrame* srcFrame) {
    return easedFrom(getAction(duration), srcFrame);
}

float ActionFrame::ease(float percent) const { return tweenfunc::tweenTo(percent, _easingType, _easingParameters); }

// The easing belongs to the frame the move leaves, as in updateToTime, where the earlier frame of
// a pair eases the step.
ActionInterval* ActionFrame::easedFrom(ActionInterval* action, const ActionFrame* srcFrame) {
    if (!action || !srcFrame) return action;
    return easeForTweenType(action, srcFrame->_easingType, srcFrame->_easingParameters);
}

ActionInterval* ActionFadeFrame::getAction(float duration) {
    return FadeTo::create(duration, toByte(static_cast<float>(_opacity)));
}

void ActionFadeFrame::applyTo(Node* node, ActionFrame* next, float percent) const {
    const auto* to = sameKind<ActionFadeFrame>(next);
    // From 255 to 55 at percent 0.25 this gives 255 + (55 - 255) * 0.25 = 205.
    node->setOpacity(toByte(lerp(static_cast<float>(_opacity), static_cast<float>(to ? to->_opacity : _opacity), percent)));
}

ActionInterval* ActionMoveFrame::getAction(float duration) { return MoveTo::create(duration, _position); }

void ActionMoveFrame::applyTo(Node* node, ActionFrame* next, float percent) const {
    const auto* to = sameKind<ActionMoveFrame>(next);
    const Vec2 target = to ? to->_position : _position;
    node->setPosition(lerp(_position.x, target.x, percent), lerp(_position.y, target.y, percent));
}

ActionInterval* ActionRotationFrame::getAction(float duration) { return RotateTo::create(duration, _rotation); }

ActionInterval* ActionRotationFrame::getAction(float duration, ActionFrame* srcFrame) {
    // Turning by the difference follows the same path as applyTo: from 350 to 10 it is -340
    // degrees. The turn is relative, so it ends at this frame's rotation if the node starts at the
    // source frame's.
    if (const auto* from = sameKind<ActionRotationFrame>(srcFrame))
        return easedFrom(RotateBy::create(duration, _rotation - from->_rotation), srcFrame);
    return easedFrom(getAction(duration), srcFrame);
}

void ActionRotationFrame::applyTo(Node* node, ActionFrame* next, float percent) const {
    const auto* to = sameKind<ActionRotationFrame>(next);
    node->setRotation(lerp(_rotation, to ? to->_rotation : _rotation, percent));
}

ActionInterval* ActionScaleFrame::getAction(float duration) { return ScaleTo::create(duration, _scaleX, _scaleY); }

void ActionScaleFrame::applyTo(Node* node, ActionFrame* next, float percent) const {
    const auto* to = sameKind<ActionScaleFrame>(next);
    node->setScale(lerp(_scaleX, to ? to->_scaleX : _scaleX, percent), lerp(_scaleY, to ? to->_scaleY : _scaleY, percent));
}

ActionInterval* ActionTintFrame::getAction(float duration) { return TintTo::create(duration, _color); }

void ActionTintFrame::applyTo(Node* node, ActionFrame* next, float percent) const {
    const auto* to = sameKind<ActionTintFrame>(next);
    const Color3B target = to ? to->_color : _color;
    node->setColor(Color3B(toByte(lerp(_color.r, target.r, percent)), toByte(lerp(_color.g, target.g, percent)),
                           toByte(lerp(_color.b, target.b, percent))));
}

// ---- ActionNode ------------------------------------------------------------------

ActionNode* ActionNode::create() { return making::autoreleased(new ActionNode()); }

ActionNode::~ActionNode() { setNode(nullptr); }

void ActionNode::addFrame(ActionFrame* frame) {
    // The type indexes `_frames`, so it must lie below kKeyframeMax; a plain ActionFrame starts
    // with kKeyframeMax as its type and is turned away here.
    if (!frame || frame->getFrameType() < 0 || frame->getFrameType() >= kKeyframeMax) return;
    Vector<ActionFrame*>& frames = _frames[frame->getFrameType()];
    if (frames.contains(frame)) return;
    // A frame goes after those with the same index: with 0, 10 and 20 held, a new 10 lands at
    // position 2. Changing a frame's index later does not move it.
    ssize_t at = 0;
    while (at < frames.size() && frames.at(at)->getFrameIndex() <= frame->getFrameIndex()) ++at;
    frames.insert(at, frame);
}

void ActionNode::deleteFrame(ActionFrame* frame) {
    // All kinds are searched, since a frame's type may have been set anew after it was added.
    for (auto& frames : _frames) frames.eraseObject(frame);
}

void ActionNode::clearAllFrames() {
    for (auto& frames : _frames) frames.clear();
}

int ActionNode::getLastFrameIndex() const {
    int last = -1;
    for (const auto& frames : _frames)
        if (!frames.empty()) last = std::max(last, frames.back()->getFrameIndex());
    return last;
}

// Finds, for each kind, the frames on both sides of `time`. With frames 0 and 10, a unit time of
// 0.1 and time 0.25, the span is 1.0 and the percent before easing is 0.25.
void ActionNode::updateToTime(float time, float unitTime) {
    if (!_node) return;
    RefKeeper keepNode(_node);
    for (const auto& kind : _frames) {
        const Vector<ActionFrame*> frames(kind); // applying may run a node's setter that edits frames
        ActionFrame* at = nullptr;
        ActionFrame* next = nullptr;
        for (ActionFrame* frame : frames) {
            // Of several frames at the same time the last one wins, and a frame takes over exactly
            // at its own time.
            if (frame->getFrameIndex() * unitTime <= time) {
                at = frame;
                next = nullptr;
            } else {
                next = frame;
                break;
            }
        }
        if (!at) continue;
        float percent = 0;
        if (next) {
            const float span = (next->getFrameIndex() - at->getFrameIndex()) * unitTime;
            percent = span > 0 ? (time - at->getFrameIndex() * unitTime) / span : 1.0f;
        }
        // Past the last frame there is no `next`, so the easing is left out and percent 0 sets
        // that frame's value exactly.
        at->applyTo(_node, next, next ? at->ease(percent) : percent);
    }
}

// ---- ActionObject ----------------------------------------------------------------

ActionObject* ActionObject::create() { return making::autoreleased(new ActionObject()); }

ActionObject::~ActionObject() {
    // The scheduled lambda holds a plain `this`, so the entry must go before the object does.
    unschedule();
    replaceRetained(_onFinished, static_cast<CallFunc*>(nullptr));
}

float ActionObject::getTotalTime() const {
    // Starting at 0 keeps nodes without frames (-1) from giving a negative time; a last index of
    // 20 at unit time 0.1 is 2 seconds.
    int last = 0;
    for (ActionNode* node : _nodes) last = std::max(last, node->getLastFrameIndex());
    return last * _unitTime;
}

void ActionObject::addActionNode(ActionNode* node) {
    if (node && !_nodes.contains(node)) _nodes.pushBack(node);
}

void ActionObject::removeActionNode(ActionNode* node) {
    if (node) _nodes.eraseObject(node);
}

void ActionObject::schedule() {
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    if (!scheduler->isScheduled(kPlayKey, this))
        scheduler->schedule([this](float dt) { simulationActionUpdate(dt); }, this, 0.0f, false, kPlayKey);
}

void ActionObject::unschedule() { Director::getInstance()->getScheduler()->unschedule(kPlayKey, this); }

void ActionObject::play() {
    // Nodes of an action list read without a root take their widgets from the running scene.
    for (ActionNode* node : _nodes)
        if (!node->getNode() && !node->bindNode(Director::getInstance()->getRunningScene()))
            log("ActionObject '%s': no widget of action tag %d or name '%s' in the running scene", _name.c_str(),
                node->getActionTag(), node->getWidgetName().c_str());
    // Without a pause the object rewinds to 0 and shows the first values at once, so playing again
    // while it plays restarts it.
    if (!_paused) updateToFrameByTime(0);
    _paused = false;
    _playing = true;
    schedule();
}

void ActionObject::play(CallFunc* func) {
    replaceRetained(_onFinished, func);
    play();
}

void ActionObject::pause() {
    // A stopped object cannot become paused, so its next play() starts from 0.
    if (!_playing) return;
    _playing = false;
    _paused = true;
    unschedule();
}

void ActionObject::stop() {
    _playing = false;
    _paused = false;
    unschedule();
}

void ActionObject::updateToFrameByTime(float time) {
    _currentTime = time;
    // Runs over a copy, as a node's setter may add or remove action nodes.
    const Vector<ActionNode*> nodes(_nodes);
    for (ActionNode* node : nodes) node->updateToTime(time, _unitTime);
}

void ActionObject::simulationActionUpdate(float dt) {
    if (!_playing) return;
    RefKeeper keepSelf(this); // a node's setter or the call-func may let the object go
    const float total = getTotalTime();
    const float time = _currentTime + dt;
    if (time < total) {
        updateToFrameByTime(time);
        return;
    }
    // At a total of 2.0, time 2.3 wraps to 0.3, so the overshoot is kept. A total of 0 falls
    // through and ends, since fmod by 0 is not a number.
    if (_loop && total > 0) {
        updateToFrameByTime(std::fmod(time, total));
        return;
    }
    // The last values are set at the total itself, even when the step went past it. Stopping comes
    // before the call-func, so one that plays the object again is not undone.
    updateToFrameByTime(total);
    stop();
    if (CallFunc* finished = _onFinished) {
        RefKeeper keepFunc(finished);
        finished->execute();
    }
}

// ---- ActionManagerEx -------------------------------------------------------------

namespace {
ActionManagerEx* g_actionManager = nullptr;
}

ActionManagerEx* ActionManagerEx::getInstance() {
    if (!g_actionManager) g_actionManager = new ActionManagerEx();
    return g_actionManager;
}

void ActionManagerEx::destroyInstance() {
    ActionManagerEx* manager = g_actionManager;
    // Cleared before the release, so that code run by the destructor cannot get hold of the dying
    // manager.
    g_actionManager = nullptr;
    if (manager) manager->release();
}

ActionManagerEx::~ActionManagerEx() { releaseActions(); }

ActionObject* ActionManagerEx::getActionByName(const char* jsonName, const char* actionName) {
    if (!jsonName || !actionName) return nullptr;
    // A failed read is remembered and not tried again until releaseActions empties the set.
    if (!_actions.count(jsonName) && !_unreadable.count(jsonName) && !initWithFile(jsonName))
        _unreadable.insert(jsonName);
    auto it = _actions.find(jsonName);
    if (it == _actions.end()) return nullptr;
    for (ActionObject* object : it->second)
        if (std::string(object->getName()) == actionName) return object;
    return nullptr;
}

ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName) {
    ActionObject* object = getActionByName(jsonName, actionName);
    if (object) object->play();
    return object;
}

ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName, CallFunc* func) {
    ActionObject* object = getActionByName(jsonName, actionName);
    if (object) object->play(func);
    return object;
}

ActionObject* ActionManagerEx::stopActionByName(const char* jsonName, const char* actionName) {
    ActionObject* object = getActionByName(jsonName, actionName);
    if (object) object->stop();
    return object;
}

void ActionManagerEx::releaseActions() {
    // The map is emptied before the objects are stopped. Stopping matters because an object
    // retained elsewhere would otherwise play on.
    auto actions = std::move(_actions);
    _actions.clear();
    _unreadable.clear();
    for (auto& [file, objects] : actions)
        for (ActionObject* object : objects) object->stop();
}

void ActionManagerEx::addActionObject(const std::string& jsonName, ActionObject* object) {
    if (object) _actions[jsonName].pushBack(object);
}

} // namespace cc::studio
