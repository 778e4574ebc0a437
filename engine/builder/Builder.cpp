// The builder-file reader and the animation manager.
#include "engine/builder/Builder.h"
#include "engine/scene/Action.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"

namespace cc::ccb {

namespace {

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

} // namespace

CCBSequenceProperty* CCBSequenceProperty::create() { return autoreleased(new CCBSequenceProperty()); }

CCBSequence* CCBSequence::create() { return autoreleased(new CCBSequence()); }

CCBSequence::~CCBSequence() {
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
    if (s_library) s_library->release();
    s_library = nullptr;
}

// ---- animation manager ----

CCBAnimationManager::CCBAnimationManager() = default;

CCBAnimationManager::~CCBAnimationManager() {
    init();
}

bool CCBAnimationManager::init() {
    stopRunning();
    _sequences.clear();
    _autoPlaySequenceId = -1;
    _lastCompletedSequenceName.clear();
    _baseValues.clear();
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
    return true;
}

const Size& CCBAnimationManager::getContainerSize(Node* node) const {
    if (node && node != _rootNode) return node->getContentSize();
    return _rootContainerSize;
}

CCBSequence* CCBAnimationManager::findSequence(int sequenceId) const {
    for (CCBSequence* sequence : _sequences)
        if (sequence->getSequenceId() == sequenceId) return sequence;
    return nullptr;
}

int CCBAnimationManager::getSequenceId(const char* name) const {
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
    if (!_running) return;
    Director::getInstance()->getScheduler()->unschedule(kRunKey, this);
    _running->release();
    _running = nullptr;
}

void CCBAnimationManager::runAnimationsForSequenceIdTweenDuration(int sequenceId, float /*tweenDuration*/) {
    CCBSequence* sequence = findSequence(sequenceId);
    if (!sequence) {
        cc::log("CCBAnimationManager: no sequence with id %d to run", sequenceId);
        return;
    }
    sequence->retain();
    stopRunning();
    _running = sequence;
    _elapsed = 0;
    Director::getInstance()->getScheduler()->schedule([this](float dt) { step(dt); }, this, 0, false, kRunKey);
}

void CCBAnimationManager::step(float dt) {
    if (!_running) return;
    _elapsed += dt;
    if (_elapsed < _running->getDuration()) return;
    _lastCompletedSequenceName = _running->getName();
    const int next = _running->getChainedSequenceId();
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
    if (!slot) _objects[node].erase(propertyName);
}

const Value* CCBAnimationManager::getBaseValue(Node* node, const std::string& propertyName) const {
    auto it = _baseValues.find(node);
    if (it == _baseValues.end()) return nullptr;
    auto value = it->second.find(propertyName);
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
    auto entries = std::move(it->second);
    map.erase(it);
    auto& target = map[to];
    for (auto& entry : entries) {
        auto old = target.find(entry.first);
        if (old != target.end()) {
            drop(old->second);
            target.erase(old);
        }
        target.emplace(entry.first, std::move(entry.second));
    }
}

} // namespace

void CCBAnimationManager::moveAnimationsFromNode(Node* fromNode, Node* toNode) {
    moveEntries(_baseValues, fromNode, toNode, [](Value&) {});
    moveEntries(_objects, fromNode, toNode, [](Ref* object) { object->release(); });
}

Sequence* CCBAnimationManager::actionForCallbackChannel(CCBSequenceProperty*) { return nullptr; }
Sequence* CCBAnimationManager::actionForSoundChannel(CCBSequenceProperty*) { return nullptr; }

void CCBAnimationManager::setCallFunc(CallFunc* action, const std::string& callbackNamed) {
    if (!action) return;
    CallFunc*& slot = _callFuncs[callbackNamed];
    assignRetained(slot, action);
}

CallFunc* CCBAnimationManager::getCallFunc(const std::string& callbackNamed) const {
    auto it = _callFuncs.find(callbackNamed);
    return it == _callFuncs.end() ? nullptr : it->second;
}

void CCBAnimationManager::addDocumentOutletNode(Node* node) {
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

CCBReader::CCBReader() = default;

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
    _assigner = assigner;
    _resolver = resolver;
    _listener = listener;
}

void CCBReader::setAnimationManager(CCBAnimationManager* manager) { assignRetained(_animationManager, manager); }

Node* CCBReader::readNodeGraphFromFile(const char* file, Ref* owner) {
    return readNodeGraphFromFile(file, owner, Director::getInstance()->getWinSize());
}

Node* CCBReader::readNodeGraphFromFile(const char* file, Ref* owner, const Size& /*parentSize*/) {
    assignRetained(_owner, owner);
    std::string name = file ? file : "";
    FileUtils* files = FileUtils::getInstance();
    if (!name.empty() && !files->isAbsolutePath(name)) name = _ccbRootPath + name;
    _lastReadPath = name;
    const std::string path = name.empty() ? std::string() : files->fullPathForFilename(name);
    if (path.empty() || files->isDirectoryExist(path)) {
        cc::log("CCBReader: cannot read builder file '%s'", name.c_str());
        return nullptr;
    }
    if (files->getFileSize(path) <= 0) {
        cc::log("CCBReader: builder file '%s' is empty", name.c_str());
        return nullptr;
    }
    cc::log("CCBReader: builder file '%s' not read: the builder file format is not supported", name.c_str());
    return nullptr;
}

void CCBReader::addOwnerOutletNode(Node* node) {
    if (node) _ownerOutletNodes.pushBack(node);
}

void CCBReader::addDocumentCallbackControlEvents(Control::EventType events) {
    if (_animationManager) _animationManager->addDocumentCallbackControlEvents(events);
}

} // namespace cc::ccb
