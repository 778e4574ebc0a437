// The skeleton nodes over the small runtime.
#include "engine/spine/SkeletonNodes.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"

namespace spine {

// ---- SkeletonRenderer ----

SkeletonRenderer::Busy::Busy(SkeletonRenderer* node) : _node(node) {
    _node->retain();
    ++_node->_busy;
}

SkeletonRenderer::Busy::~Busy() {
    if (--_node->_busy == 0) _node->_retired.clear();
    _node->release();  // may destroy the node: the last thing done with it
}

SkeletonRenderer* SkeletonRenderer::create() {
    auto* node = new SkeletonRenderer();
    node->autorelease();
    return node;
}

SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                   float scale) {
    auto* node = new SkeletonRenderer(skeletonFile, atlasFile, scale);
    node->autorelease();
    return node;
}

SkeletonRenderer::SkeletonRenderer() = default;

SkeletonRenderer::SkeletonRenderer(const std::string& skeletonFile, const std::string& atlasFile, float scale) {
    initWithJsonFile(skeletonFile, atlasFile, scale);
}

SkeletonRenderer::~SkeletonRenderer() = default;

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonFile, const std::string& atlasFile, float scale) {
    initWithJsonFile(skeletonFile, Atlas::readFile(atlasFile).release(), scale);
}

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonFile, Atlas* atlas, float scale) {
    std::unique_ptr<Atlas> owned(atlas);
    const std::string text = cc::FileUtils::getInstance()->getStringFromFile(skeletonFile);
    std::string error = "cannot read the file";
    std::unique_ptr<SkeletonData> data = text.empty() ? nullptr : SkeletonData::readJson(text, owned.get(), scale, &error);
    if (!data) cc::log("Spine: skeleton '%s' not loaded: %s", skeletonFile.c_str(), error.c_str());
    const SkeletonData* shown = data.get();
    setData(std::move(owned), std::move(data), shown);
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonFile, const std::string& atlasFile, float) {
    cc::log("Spine: skeleton '%s' not loaded: binary skeleton data is not read (atlas '%s')", skeletonFile.c_str(),
            atlasFile.c_str());
    setData(nullptr, nullptr, nullptr);
}

void SkeletonRenderer::initWithData(SkeletonData* data, bool ownsData) {
    setData(nullptr, ownsData ? std::unique_ptr<SkeletonData>(data) : nullptr, data);
}

void SkeletonRenderer::setData(std::unique_ptr<Atlas> atlas, std::unique_ptr<SkeletonData> owned,
                               const SkeletonData* data) {
    retire(std::move(_skeleton));
    retire(std::move(_ownedData));
    retire(std::move(_atlas));
    _atlas = std::move(atlas);
    _ownedData = std::move(owned);
    _data = data;
    initialize();
}

void SkeletonRenderer::initialize() {
    retire(std::move(_skeleton));
    _skeleton = _data ? std::make_unique<Skeleton>(*_data) : nullptr;
}

void SkeletonRenderer::setBonesToSetupPose() {
    if (_skeleton) _skeleton->setBonesToSetupPose(), _skeleton->updateWorldTransform();
}

void SkeletonRenderer::setSlotsToSetupPose() {
    if (_skeleton) _skeleton->setSlotsToSetupPose();
}

void SkeletonRenderer::setToSetupPose() {
    if (_skeleton) _skeleton->setToSetupPose(), _skeleton->updateWorldTransform();
}

bool SkeletonRenderer::setSkin(const std::string& name) { return _skeleton && _skeleton->setSkin(name); }

bool SkeletonRenderer::setSkin(const char* name) { return name && setSkin(std::string(name)); }

void SkeletonRenderer::draw(cc::Renderer*, const cc::Mat4&, uint32_t) {
    ++_drawCount;
    _drawnAttachments = 0;
    if (!_skeleton) return;
    for (const Slot& slot : _skeleton->slots())
        if (slot.attachment && slot.color.a > 0) ++_drawnAttachments;
}

// ---- SkeletonAnimation ----

SkeletonAnimation* SkeletonAnimation::create() {
    auto* node = new SkeletonAnimation();
    node->autorelease();
    return node;
}

SkeletonAnimation* SkeletonAnimation::createWithJsonFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                         float scale) {
    auto* node = new SkeletonAnimation();
    node->initWithJsonFile(skeletonFile, atlasFile, scale);
    node->autorelease();
    return node;
}

SkeletonAnimation* SkeletonAnimation::createWithBinaryFile(const std::string& skeletonFile,
                                                           const std::string& atlasFile, float scale) {
    auto* node = new SkeletonAnimation();
    node->initWithBinaryFile(skeletonFile, atlasFile, scale);
    node->autorelease();
    return node;
}

SkeletonAnimation::SkeletonAnimation() { initialize(); }

SkeletonAnimation::~SkeletonAnimation() {
    // Nothing is told once the node is going: the state dies silently.
    for (auto& l : _listeners) l = nullptr;
    unscheduleUpdate();
}

void SkeletonAnimation::initialize() {
    SkeletonRenderer::initialize();
    retire(std::move(_state));
    _state.reset();
    if (const SkeletonData* data = getSkeletonData()) {
        _state = std::make_unique<AnimationState>(*data);
        _state->setListener([this](TrackEventType type, TrackEntry* entry, Event* event) { onTrackEvent(type, entry, event); });
    }
    scheduleUpdate();
}

void SkeletonAnimation::update(float delta) {
    if (!_state || !getSkeleton()) return;
    Busy busy(this);
    _state->update(delta * _timeScale, *getSkeleton());
}

TrackEntry* SkeletonAnimation::setAnimation(int track, const std::string& name, bool loop) {
    return changeTracks([&] { return _state->setAnimation(track, name, loop); }, name);
}

TrackEntry* SkeletonAnimation::addAnimation(int track, const std::string& name, bool loop, float delay) {
    return changeTracks([&] { return _state->addAnimation(track, name, loop, delay); }, name);
}

template <class F>
TrackEntry* SkeletonAnimation::changeTracks(F change, const std::string& name) {
    if (!_state) {
        cc::log("Spine: Animation not found: %s", name.c_str());
        return nullptr;
    }
    TrackEntry* entry;
    bool outlives;
    {
        Busy busy(this);
        entry = change();
        outlives = getReferenceCount() > 1;  // else a listener let the node go
    }
    return outlives ? entry : nullptr;
}

void SkeletonAnimation::clearTrack(int track) {
    if (!_state) return;
    Busy busy(this);
    _state->clearTrack(track);
}

void SkeletonAnimation::clearTracks() {
    if (!_state) return;
    Busy busy(this);
    _state->clearTracks();
}

TrackEntry* SkeletonAnimation::getCurrent(int track) const { return _state ? _state->getCurrent(track) : nullptr; }

const Animation* SkeletonAnimation::findAnimation(const std::string& name) const {
    return getSkeletonData() ? getSkeletonData()->findAnimation(name) : nullptr;
}

void SkeletonAnimation::setMix(const std::string& from, const std::string& to, float duration) {
    if (_state) _state->setMix(from, to, duration);
}

void SkeletonAnimation::onTrackEvent(TrackEventType type, TrackEntry* entry, Event* event) {
    const int i = static_cast<int>(type);
    // Copies: a listener may replace itself while it runs.
    if (EventListener own = entry->listeners[i]) own(entry, event);
    if (EventListener node = _listeners[i]) node(entry, event);
}

void SkeletonAnimation::setNodeListener(TrackEventType type, EventListener listener) {
    _listeners[static_cast<int>(type)] = std::move(listener);
}

void SkeletonAnimation::setEntryListener(TrackEntry* entry, TrackEventType type, EventListener listener) {
    if (entry) entry->listeners[static_cast<int>(type)] = std::move(listener);
}

namespace {
SkeletonAnimation::EventListener withoutEvent(const SkeletonAnimation::EntryListener& listener) {
    if (!listener) return nullptr;
    return [listener](TrackEntry* entry, Event*) { listener(entry); };
}
} // namespace

void SkeletonAnimation::setStartListener(const EntryListener& l) { setNodeListener(TrackEventType::Start, withoutEvent(l)); }
void SkeletonAnimation::setInterruptListener(const EntryListener& l) {
    setNodeListener(TrackEventType::Interrupt, withoutEvent(l));
}
void SkeletonAnimation::setEndListener(const EntryListener& l) { setNodeListener(TrackEventType::End, withoutEvent(l)); }
void SkeletonAnimation::setCompleteListener(const EntryListener& l) {
    setNodeListener(TrackEventType::Complete, withoutEvent(l));
}
void SkeletonAnimation::setDisposeListener(const EntryListener& l) {
    setNodeListener(TrackEventType::Dispose, withoutEvent(l));
}
void SkeletonAnimation::setEventListener(const EventListener& l) { setNodeListener(TrackEventType::Event, l); }

void SkeletonAnimation::setTrackStartListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::Start, withoutEvent(l));
}
void SkeletonAnimation::setTrackInterruptListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::Interrupt, withoutEvent(l));
}
void SkeletonAnimation::setTrackEndListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::End, withoutEvent(l));
}
void SkeletonAnimation::setTrackCompleteListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::Complete, withoutEvent(l));
}
void SkeletonAnimation::setTrackDisposeListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::Dispose, withoutEvent(l));
}
void SkeletonAnimation::setTrackEventListener(TrackEntry* e, const EventListener& l) {
    setEntryListener(e, TrackEventType::Event, l);
}

} // namespace spine
