// The builder-file reader and the animation manager.
#include "engine/builder/Builder.h"
#include "engine/actions/Actions.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/scene/Action.h"
#include "engine/scene/Component.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/TweenFunctions.h"
#include <algorithm>
#include <cmath>
#include <memory>

namespace cc::ccb {

namespace {

// Plays the timelines that builder files describe and carries the state their reader needs. A
// sequence is started by id or name; from then on the scheduler calls step, which advances the
// clock, writes track values onto nodes and runs the callback and sound keys the clock has passed,
// until the sequence ends and its chained one starts. References are counted by hand, while the
// root node is held weakly and watched through a component. Callbacks may stop, replace or let go
// of what is playing, so the playback code takes references and rechecks _running around them.
template <class T>
T* autoreleased(T* object) {
    object->autorelease();
    return object;
}

// Replaces a retained pointer, retaining first so that setting the same object is safe.
template <class T>
void assignRetained(T*& slot, T* value) {
    if (value) value->retain();
    if (slot) slot->release();
    slot = value;
}

const char kRunKey[] = "ccb.sequence";
constexpr float kMaxResolutionScale = 1000;

} // namespace

// The reference from new goes to the autorelease pool, so a caller that keeps the channel must
// retain it.
CCBSequenceProperty* CCBSequenceProperty::create() { return autoreleased(new CCBSequenceProperty()); }

void CCBSequenceProperty::addKeyframe(float time, ValueVector values) {
    // upper_bound finds the first key later than `time`, which keeps the list sorted and puts a
    // key after those of equal time. With keys at 0, 1 and 2, a second key at 1 goes in at index
    // 2, so simultaneous keys run in the order they were added.
    auto at = std::upper_bound(_keyframes.begin(), _keyframes.end(), time,
                               [](float t, const CCBChannelKeyframe& key) { return t < key.time; });
    _keyframes.insert(at, CCBChannelKeyframe{time, std::move(values)});
}

CCBSequence* CCBSequence::create() { return autoreleased(new CCBSequence()); }

CCBSequence::~CCBSequence() {
    // The cast is needed because a bare nullptr has a type of its own, from which the template
    // cannot deduce T.
    assignRetained(_callbackChannel, static_cast<CCBSequenceProperty*>(nullptr));
    assignRetained(_soundChannel, static_cast<CCBSequenceProperty*>(nullptr));
}

void CCBSequence::setCallbackChannel(CCBSequenceProperty* channel) { assignRetained(_callbackChannel, channel); }
void CCBSequence::setSoundChannel(CCBSequenceProperty* channel) { assignRetained(_soundChannel, channel); }

static NodeLoaderLibrary* s_library = nullptr;

NodeLoaderLibrary* NodeLoaderLibrary::getInstance() {
    if (!s_library) s_library = new NodeLoaderLibrary();
    return s_library;
}

void NodeLoaderLibrary::destroyInstance() {
    // Gives up only the reference held here. A reader that retained the library through setHelpers
    // still has it, and the next getInstance makes a new one.
    if (s_library) s_library->release();
    s_library = nullptr;
}

// ---- animation manager ----

CCBAnimationManager::CCBAnimationManager() = default;

// Ends its watch when the node that owns it lets it go: the node is being destroyed, or a
// script took the component off.
class RootWatch : public Component {
public:
    explicit RootWatch(CCBAnimationManager* manager) : _manager(manager) { setName("ccb.rootWatch"); }
    void forget() { _manager = nullptr; }
    void setOwner(Node* owner) override {
        Component::setOwner(owner);
        // Being attached to a node needs no action; only the loss of the owner matters, and only
        // while a manager still listens.
        if (owner || !_manager) return;
        CCBAnimationManager* manager = _manager;
        // Cleared before the call, so a second setOwner(nullptr) cannot report the same root
        // twice.
        _manager = nullptr;
        manager->rootGone();
    }

private:
    CCBAnimationManager* _manager; // weak: the manager forgets the watch when it goes
};

CCBAnimationManager::~CCBAnimationManager() {
    // The root may be mid-destruction (it held this manager): the watch stays on it, idle.
    if (_rootWatch) static_cast<RootWatch*>(_rootWatch)->forget();
    _rootWatch = nullptr;
    // init doubles as the teardown: it unschedules a running sequence and releases the objects,
    // call functions and track nodes that are held by raw pointer.
    init();
}

void CCBAnimationManager::setRootNode(Node* node) {
    if (node == _rootNode) return;
    if (_rootWatch) {
        auto* watch = static_cast<RootWatch*>(_rootWatch);
        _rootWatch = nullptr;
        // The watch has to forget the manager before it is removed. Otherwise losing its owner
        // would call rootGone, which stops the running sequence and drops the weak tracks,
        // although the root is merely being exchanged.
        watch->forget();
        if (_rootNode) _rootNode->removeComponent(watch);
    }
    // Stored without a retain; the watch added below is what clears this pointer when the node
    // goes.
    _rootNode = node;
    if (!node) return;
    auto* watch = new RootWatch(this);
    watch->autorelease();
    // The node owns the component, so this pointer is weak too and is set only if the node
    // accepted it.
    if (node->addComponent(watch)) _rootWatch = watch;
}

void CCBAnimationManager::rootGone() {
    _rootWatch = nullptr;
    // Playback stops first, so that no later step writes to the nodes of the tracks removed next.
    stopRunning();
    // The root's own tracks hold it weakly: they go with it.
    for (auto& [id, list] : _tracks)
        list.erase(std::remove_if(list.begin(), list.end(), [](const Track& t) { return !t.retained; }), list.end());
    _rootNode = nullptr;
}

// Brings the manager back to empty, for first use, reuse or destruction. The root node, its watch
// and the container size are left as they are.
bool CCBAnimationManager::init() {
    stopRunning();
    _sequences.clear();
    _autoPlaySequenceId = -1;
    _lastCompletedSequenceName.clear();
    _baseValues.clear();
    // The map holds raw pointers that setObject retained, so clearing it alone would leak them.
    for (auto& node : _objects)
        for (auto& entry : node.second) entry.second->release();
    _objects.clear();
    for (auto& entry : _callFuncs) entry.second->release();
    _callFuncs.clear();
    _keyframeCallbacks.clear();
    _documentControllerName.clear();
    _documentOutletNames.clear();
    _documentCallbackNames.clear();
    _documentCallbackControlEvents.clear();
    _documentOutletNodes.clear();
    _documentCallbackNodes.clear();
    dropTracks();
    return true;
}

void CCBAnimationManager::dropTracks() {
    // The map is emptied before any node is released: a release can destroy a node, and code run
    // by that finds no half-released tracks here. The clear is there because a moved-from map is
    // not guaranteed to be empty.
    auto tracks = std::move(_tracks);
    _tracks.clear();
    for (auto& [id, list] : tracks)
        for (Track& track : list)
            if (track.retained) track.node->release();
}

// The accepted names must match the branches of setTrackValue and currentTrackValue. The latter
// treats a name it does not know as "visible", so a new property has to be added in all three
// places.
bool CCBAnimationManager::isTrackProperty(const std::string& property) {
    static const char* const names[] = {"position", "scale", "skew", "rotation", "opacity", "color", "visible"};
    return std::find(std::begin(names), std::end(names), property) != std::end(names);
}

void CCBAnimationManager::addNodeTrack(int sequenceId, Node* node, const std::string& property,
                                       std::vector<TrackKey> keys) {
    if (!node || keys.empty() || !isTrackProperty(property)) return;
    // The sort is stable, so keys of equal time keep their given order, which decides the value
    // trackValue picks at that time.
    std::stable_sort(keys.begin(), keys.end(), [](const TrackKey& a, const TrackKey& b) { return a.time < b.time; });
    // The root is not retained, since it may hold this manager and the two would then keep each
    // other alive. Set the root before adding its tracks: the flag is fixed here, and rootGone
    // removes only the tracks marked as not retained.
    const bool retained = node != _rootNode;
    if (retained) node->retain();
    _tracks[sequenceId].push_back(Track{node, retained, property, std::move(keys)});
}

namespace {

// The value of a track at `time`: the first key's before it, the last key's after it.
void trackValue(const std::vector<CCBAnimationManager::TrackKey>& keys, float time, float out[4]) {
    // Ends as the index of the first key later than `time`. Where two keys share a time, both are
    // passed and the later one in the list becomes `from`, which makes the value jump there.
    size_t next = 0;
    while (next < keys.size() && keys[next].time <= time) ++next;
    const auto& from = keys[next == 0 ? 0 : next - 1];
    // The value is constant before the first key, after the last one, and from an instant key up
    // to its successor.
    if (next == 0 || next == keys.size() || from.instant) {
        std::copy(from.value, from.value + 4, out);
        return;
    }
    const auto& to = keys[next];
    const float span = to.time - from.time;
    // The fraction of the span is eased by the curve of the key being left. With a linear curve
    // and keys of 10 at time 1 and 20 at time 3, time 1.5 gives t = 0.5 / 2 = 0.25 and a value of
    // 12.5.
    const float t = tweenfunc::tweenTo(span > 0 ? (time - from.time) / span : 1, from.tweenType, from.easingParams);
    for (int i = 0; i < 4; ++i) out[i] = from.value[i] + (to.value[i] - from.value[i]) * t;
}

// Clamping comes before the cast because converting a float outside the range of uint8_t is
// undefined, and an easing curve may overshoot. So 262 becomes 255, -4 becomes 0, and 127.6 rounds
// to 128.
uint8_t channel(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

void setTrackValue(Node* node, const std::string& property, const float v[4]) {
    if (property == "position") node->setPosition(v[0], v[1]);
    else if (property == "scale") node->setScaleX(v[0]), node->setScaleY(v[1]);
    else if (property == "skew") node->setSkewX(v[0]), node->setSkewY(v[1]);
    else if (property == "rotation") node->setRotation(v[0]);
    else if (property == "opacity") node->setOpacity(channel(v[0]));
    else if (property == "color") node->setColor(Color3B(channel(v[0]), channel(v[1]), channel(v[2])));
    else if (property == "visible") node->setVisible(v[0] != 0);
}

// Fills the slots in the order setTrackValue reads them, so that a tween can start from the
// result.
std::array<float, 4> currentTrackValue(const Node* node, const std::string& property) {
    if (property == "position") return {node->getPositionX(), node->getPositionY(), 0, 0};
    if (property == "scale") return {node->getScaleX(), node->getScaleY(), 0, 0};
    if (property == "skew") return {node->getSkewX(), node->getSkewY(), 0, 0};
    if (property == "rotation") return {node->getRotation(), 0, 0, 0};
    if (property == "opacity") return {static_cast<float>(node->getOpacity()), 0, 0, 0};
    if (property == "color") {
        const Color3B c = node->getColor();
        return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 0};
    }
    return {node->isVisible() ? 1.0f : 0.0f, 0, 0, 0};
}

} // namespace

void CCBAnimationManager::applyTracks(int sequenceId, float time) {
    auto it = _tracks.find(sequenceId);
    if (it == _tracks.end()) return;
    for (const Track& track : it->second) {
        float v[4];
        trackValue(track.keys, time, v);
        setTrackValue(track.node, track.property, v);
    }
}

void CCBAnimationManager::applyTweenIn(int sequenceId, float ratio) {
    auto it = _tracks.find(sequenceId);
    if (it == _tracks.end()) return;
    const std::vector<Track>& tracks = it->second;
    // _tweenFrom was filled in track order when the sequence started. A track added since then has
    // no start value, so the loop stops at the shorter list.
    for (size_t i = 0; i < tracks.size() && i < _tweenFrom.size(); ++i) {
        float to[4], v[4];
        trackValue(tracks[i].keys, 0, to);
        // Visibility cannot be blended: going from 0 to 1, a ratio of 0.1 would already give a
        // nonzero value and show the node. It keeps its old state until the tween is over and the
        // key at time 0 is applied.
        const bool holds = tracks[i].property == "visible";
        const std::array<float, 4>& from = _tweenFrom[i];
        // A node at x 10 whose track starts at 50 stands at 10 + 40 * 0.25 = 20 when the ratio is
        // 0.25.
        for (int c = 0; c < 4; ++c) v[c] = holds ? from[c] : from[c] + (to[c] - from[c]) * ratio;
        setTrackValue(tracks[i].node, tracks[i].property, v);
    }
}

void CCBAnimationManager::runCallbackKey(const CCBChannelKeyframe& key) {
    if (key.values.size() < 2) return;
    // Builds the name under which setCallFunc must have stored the action: the values 1 and
    // "onHit" give "1:onHit". A name with no action is passed over silently.
    const std::string name = std::to_string(key.values[0].asInt()) + ":" + key.values[1].asString();
    CallFunc* action = getCallFunc(name);
    if (!action) return;
    // The callback may replace its own entry or reset the manager, which would release the action
    // while it is still executing.
    RefKeeper keep(action);
    action->execute();
}

void CCBAnimationManager::runSoundKey(const CCBChannelKeyframe& key) {
    // A key needs the file name and three numbers, which go to playEffect in their stored order; a
    // shorter key is ignored.
    if (key.values.size() < 4) return;
    const std::string file = key.values[0].asString();
    simpleaudio::SimpleAudioEngine::getInstance()->playEffect(file.c_str(), false, key.values[1].asFloat(),
                                                              key.values[2].asFloat(), key.values[3].asFloat());
}

void CCBAnimationManager::runChannelKeys(CCBSequence* sequence, float from, float to) {
    // The range excludes `from` and includes `to`, so a key on a frame boundary runs once: steps 0
    // to 0.1 and 0.1 to 0.2 run a key at 0.1 in the first only. A negative `from` marks the start
    // of the sequence and lets keys at exactly 0 in. The callback loop walks a copy of the keys,
    // because a callback may change the channel.
    auto due = [from, to](float t) { return (from < 0 ? t >= 0 : t > from) && t <= to; };
    if (CCBSequenceProperty* callbacks = sequence->getCallbackChannel())
        for (const CCBChannelKeyframe& key : std::vector<CCBChannelKeyframe>(callbacks->getKeyframes()))
            if (due(key.time)) runCallbackKey(key);
    if (CCBSequenceProperty* sounds = sequence->getSoundChannel())
        for (const CCBChannelKeyframe& key : sounds->getKeyframes())
            if (due(key.time)) runSoundKey(key);
}

const Size& CCBAnimationManager::getContainerSize(Node* node) const {
    // The root, like a null node, is measured by the container size set for the whole graph rather
    // than by its own content size.
    if (node && node != _rootNode) return node->getContentSize();
    return _rootContainerSize;
}

CCBSequence* CCBAnimationManager::findSequence(int sequenceId) const {
    for (CCBSequence* sequence : _sequences)
        if (sequence->getSequenceId() == sequenceId) return sequence;
    return nullptr;
}

int CCBAnimationManager::getSequenceId(const char* name) const {
    // A null name is looked up as the empty string, and the first sequence with a matching name
    // wins.
    const std::string wanted = name ? name : "";
    for (CCBSequence* sequence : _sequences)
        if (sequence->getName() == wanted) return sequence->getSequenceId();
    return -1;
}

float CCBAnimationManager::getSequenceDuration(const char* name) const {
    CCBSequence* sequence = findSequence(getSequenceId(name));
    return sequence ? sequence->getDuration() : 0;
}

void CCBAnimationManager::stopRunning() {
    // The tween state is reset even when nothing runs. Stopping leaves the nodes at their present
    // values, and neither records a completed sequence nor starts the chained one.
    _tweenIn = _tweenElapsed = 0;
    _tweenFrom.clear();
    if (!_running) return;
    Director::getInstance()->getScheduler()->unschedule(kRunKey, this);
    _running->release();
    _running = nullptr;
}

void CCBAnimationManager::runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration) {
    // The lookup comes before stopRunning, so an unknown id leaves the current sequence playing.
    CCBSequence* sequence = findSequence(sequenceId);
    if (!sequence) {
        cc::log("CCBAnimationManager: no sequence with id %d to run", sequenceId);
        return;
    }
    // Taken before stopRunning, which releases the running sequence and might free this very one
    // on a restart. The reference then belongs to _running.
    sequence->retain();
    stopRunning();
    _running = sequence;
    _elapsed = 0;
    // The key and target are the pair by which stopRunning cancels this call, so the lambda's
    // `this` is not used after the manager is torn down.
    Director::getInstance()->getScheduler()->schedule([this](float dt) { step(dt); }, this, 0, false, kRunKey);
    // A NaN, infinite, zero or negative duration means no tween, and the sequence starts at once.
    // With a tween, the keys at time 0 wait until step has finished it.
    if (std::isfinite(tweenDuration) && tweenDuration > 0) {
        _tweenIn = tweenDuration;
        auto it = _tracks.find(sequenceId);
        if (it != _tracks.end())
            for (const Track& track : it->second) _tweenFrom.push_back(currentTrackValue(track.node, track.property));
        return;
    }
    startSequenceClock(sequence);
}

void CCBAnimationManager::startSequenceClock(CCBSequence* sequence) {
    // A callback at time 0 may drop the last outside reference to the manager.
    RefKeeper keep(this);
    applyTracks(sequence->getSequenceId(), 0);
    // The -1 makes runChannelKeys include the keys at exactly 0, which later steps leave out
    // because they begin after 0.
    runChannelKeys(sequence, -1, 0);
}

// Tracks follow the sequence's clock; channel keys run as the clock passes them. At the
// end every track stands at its last value and the chained sequence starts.
void CCBAnimationManager::step(float dt) {
    if (!_running) return;
    RefKeeper keep(this);
    CCBSequence* sequence = _running;
    // A callback may stop the sequence or start another, which releases _running, yet the sequence
    // is still read after the keys have run.
    RefKeeper keepSequence(sequence);
    if (_tweenIn > 0) {
        // For a tween of 0.5 with 0.48 already elapsed, a dt of 0.04 reaches 0.52; the tween ends
        // and the remaining 0.02 goes to the sequence.
        _tweenElapsed += dt;
        if (_tweenElapsed < _tweenIn) {
            applyTweenIn(sequence->getSequenceId(), _tweenElapsed / _tweenIn);
            return;
        }
        // The time past the tween runs on the sequence's clock.
        dt = _tweenElapsed - _tweenIn;
        // Reset before the clock starts, because a callback at time 0 may begin another sequence
        // with a tween of its own, whose state a later reset would wipe.
        _tweenIn = _tweenElapsed = 0;
        _tweenFrom.clear();
        startSequenceClock(sequence);
        // If that callback stopped the sequence or started a different one, the leftover time must
        // not be applied here.
        if (_running != sequence) return;
    }
    const float before = _elapsed;
    // Clamping makes the last step land exactly on the duration, so the end test below can compare
    // floats directly. With a duration of 1, going from 0.95 by 0.1 gives 1, and keys after 0.95
    // up to 1 still run.
    _elapsed = std::min(_elapsed + dt, sequence->getDuration());
    applyTracks(sequence->getSequenceId(), _elapsed);
    runChannelKeys(sequence, before, _elapsed);
    if (_running != sequence || _elapsed < sequence->getDuration()) return;
    _lastCompletedSequenceName = sequence->getName();
    // Read before stopRunning; -1 means that nothing follows.
    const int next = sequence->getChainedSequenceId();
    stopRunning();
    if (next != -1) runAnimationsForSequenceIdTweenDuration(next, 0);
}

void CCBAnimationManager::runAnimationsForSequenceNamedTweenDuration(const char* name, float tweenDuration) {
    const int id = getSequenceId(name);
    if (id == -1 && !findSequence(id)) {
        cc::log("CCBAnimationManager: no sequence named '%s' to run", name ? name : "");
        return;
    }
    runAnimationsForSequenceIdTweenDuration(id, tweenDuration);
}

void CCBAnimationManager::runAnimationsForSequenceNamed(const char* name) {
    runAnimationsForSequenceNamedTweenDuration(name, 0);
}

const char* CCBAnimationManager::getRunningSequenceName() const {
    return _running ? _running->getName().c_str() : nullptr;
}

void CCBAnimationManager::setBaseValue(const Value& value, Node* node, const std::string& propertyName) {
    _baseValues[node][propertyName] = value;
}

void CCBAnimationManager::setObject(Ref* object, Node* node, const std::string& propertyName) {
    Ref*& slot = _objects[node][propertyName];
    assignRetained(slot, object);
    // A null object removes the entry. This comes after assignRetained, which has released the old
    // object and left the slot null.
    if (!slot) _objects[node].erase(propertyName);
}

const Value* CCBAnimationManager::getBaseValue(Node* node, const std::string& propertyName) const {
    auto it = _baseValues.find(node);
    if (it == _baseValues.end()) return nullptr;
    auto value = it->second.find(propertyName);
    // The pointer leads into the map, so it is good only until that entry is moved or the manager
    // is reset.
    return value == it->second.end() ? nullptr : &value->second;
}

Ref* CCBAnimationManager::getObject(Node* node, const std::string& propertyName) const {
    auto it = _objects.find(node);
    if (it == _objects.end()) return nullptr;
    auto object = it->second.find(propertyName);
    return object == it->second.end() ? nullptr : object->second;
}

namespace {

// Moves from's entries onto to's (to's own entries of the same name are replaced).
template <class Map, class Drop>
void moveEntries(Map& map, Node* from, Node* to, Drop drop) {
    auto it = map.find(from);
    if (it == map.end() || from == to) return;
    // The entries are taken out and the old node erased before map[to] is used, as that may insert
    // and, in a hashed map, invalidate `it`.
    auto entries = std::move(it->second);
    map.erase(it);
    auto& target = map[to];
    for (auto& entry : entries) {
        auto old = target.find(entry.first);
        if (old != target.end()) {
            // emplace would leave an existing entry in place, so the old one is dropped first,
            // with `drop` giving back any reference it held.
            drop(old->second);
            target.erase(old);
        }
        target.emplace(entry.first, std::move(entry.second));
    }
}

} // namespace

void CCBAnimationManager::moveAnimationsFromNode(Node* fromNode, Node* toNode) {
    moveEntries(_baseValues, fromNode, toNode, [](Value&) {});
    // The moved objects carry their existing references along; only an object that gets replaced
    // is released. Values need no such step, hence the empty function above.
    moveEntries(_objects, fromNode, toNode, [](Ref* object) { object->release(); });
}

namespace {

// Waits for each key in turn and runs it.
template <class Run>
Sequence* channelAction(CCBSequenceProperty* channel, Run run) {
    if (!channel || channel->getKeyframes().empty()) return nullptr;
    Vector<FiniteTimeAction*> steps;
    float last = 0;
    for (const CCBChannelKeyframe& key : channel->getKeyframes()) {
        // Delays are the gaps between keys: keys at 0.5, 0.5 and 2 give a delay of 0.5, two calls,
        // a delay of 1.5 and a call.
        if (key.time > last) steps.pushBack(DelayTime::create(key.time - last));
        last = std::max(last, key.time);
        // The key is captured by value, because the action may run after the channel has changed
        // or gone.
        steps.pushBack(CallFunc::create([run, key] { run(key); }));
    }
    return Sequence::create(steps);
}

} // namespace

Sequence* CCBAnimationManager::actionForCallbackChannel(CCBSequenceProperty* channel) {
    // The action may outlive a manager that scripts let go: it holds the manager.
    retain();
    // Takes over the retain made above and gives it back once, when the last copy of the lambda
    // goes. Copies of the lambda share this pointer and leave the manager's own count alone.
    std::shared_ptr<CCBAnimationManager> held(this, [](CCBAnimationManager* manager) { manager->release(); });
    return channelAction(channel, [held](const CCBChannelKeyframe& key) { held->runCallbackKey(key); });
}

Sequence* CCBAnimationManager::actionForSoundChannel(CCBSequenceProperty* channel) {
    return channelAction(channel, [](const CCBChannelKeyframe& key) { runSoundKey(key); });
}

void CCBAnimationManager::setCallFunc(CallFunc* action, const std::string& callbackNamed) {
    // Null is ignored rather than treated as a removal, so a stored action stays until it is
    // replaced or init runs.
    if (!action) return;
    CallFunc*& slot = _callFuncs[callbackNamed];
    assignRetained(slot, action);
}

CallFunc* CCBAnimationManager::getCallFunc(const std::string& callbackNamed) const {
    auto it = _callFuncs.find(callbackNamed);
    return it == _callFuncs.end() ? nullptr : it->second;
}

void CCBAnimationManager::addDocumentOutletNode(Node* node) {
    // The vector retains what it is given and would call through a null pointer, hence the test.
    if (node) _documentOutletNodes.pushBack(node);
}

void CCBAnimationManager::addDocumentCallbackNode(Node* node) {
    if (node) _documentCallbackNodes.pushBack(node);
}

void CCBAnimationManager::debug() {
    cc::log("CCBAnimationManager: %zd sequences, running '%s', last completed '%s', %zu outlets, %zu callbacks",
            _sequences.size(), _running ? _running->getName().c_str() : "", _lastCompletedSequenceName.c_str(),
            _documentOutletNames.size(), _documentCallbackNames.size());
}

// ---- reader ----

float CCBReader::s_resolutionScale = 1;

void CCBReader::setResolutionScale(float scale) {
    // isfinite is needed for NaN, which would pass both comparisons, as each is false for it. The
    // scale is static, so an accepted value applies to every reader.
    if (!std::isfinite(scale) || scale <= 0 || scale > kMaxResolutionScale) {
        cc::log("CCBReader: resolution scale %g refused (0 < scale <= %g); it stays %g", scale, kMaxResolutionScale,
                s_resolutionScale);
        return;
    }
    s_resolutionScale = scale;
}

CCBReader::CCBReader() = default;

// Shares the helpers, root path and animation manager of the other reader. The manager is the same
// retained object, not a copy, while the owner and collected outlet nodes are not taken over.
CCBReader::CCBReader(CCBReader* other) {
    if (!other) return;
    setHelpers(other->_library, other->_assigner, other->_resolver, other->_listener);
    _ccbRootPath = other->_ccbRootPath;
    setAnimationManager(other->_animationManager);
}

CCBReader::CCBReader(NodeLoaderLibrary* library, CCBMemberVariableAssigner* assigner, CCBSelectorResolver* resolver,
                     NodeLoaderListener* listener) {
    setHelpers(library, assigner, resolver, listener);
}

CCBReader::~CCBReader() {
    assignRetained(_library, static_cast<NodeLoaderLibrary*>(nullptr));
    assignRetained(_owner, static_cast<Ref*>(nullptr));
    assignRetained(_animationManager, static_cast<CCBAnimationManager*>(nullptr));
}

void CCBReader::setHelpers(NodeLoaderLibrary* library, CCBMemberVariableAssigner* assigner,
                           CCBSelectorResolver* resolver, NodeLoaderListener* listener) {
    assignRetained(_library, library);
    // Unlike the library, these three are plain pointers with no reference taken, so they must
    // outlive their use by the reader.
    _assigner = assigner;
    _resolver = resolver;
    _listener = listener;
}

void CCBReader::setAnimationManager(CCBAnimationManager* manager) { assignRetained(_animationManager, manager); }

Node* CCBReader::readNodeGraphFromFile(const char* file, Ref* owner) {
    return readNodeGraphFromFile(file, owner, Director::getInstance()->getWinSize());
}

// readNodeGraphFromFile (file, owner, size) is in BuilderFile.cpp.

CCBSequence* CCBReader::lastReadSequence(CCBSequence* sequence) const {
    if (!sequence) return nullptr;
    // Sequences are matched by id, so the one passed in may be a different object from the one
    // read.
    for (CCBSequence* read : _lastSequences)
        if (read->getSequenceId() == sequence->getSequenceId()) return read;
    return nullptr;
}

bool CCBReader::readCallbackKeyframesForSeq(CCBSequence* sequence) {
    CCBSequence* read = lastReadSequence(sequence);
    // Both sequences now retain the same channel object, so a key added through one shows in the
    // other. A null or unmatched sequence gives a null `read` and is left untouched.
    if (read) sequence->setCallbackChannel(read->getCallbackChannel());
    return read != nullptr;
}

bool CCBReader::readSoundKeyframesForSeq(CCBSequence* sequence) {
    CCBSequence* read = lastReadSequence(sequence);
    if (read) sequence->setSoundChannel(read->getSoundChannel());
    return read != nullptr;
}

void CCBReader::addOwnerOutletNode(Node* node) {
    if (node) _ownerOutletNodes.pushBack(node);
}

void CCBReader::addDocumentCallbackControlEvents(Control::EventType events) {
    // Without an animation manager the events are dropped, so the manager has to be set before
    // they are read.
    if (_animationManager) _animationManager->addDocumentCallbackControlEvents(events);
}

} // namespace cc::ccb
