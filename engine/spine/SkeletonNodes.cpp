// The skeleton nodes over the small runtime.
#include "engine/spine/SkeletonNodes.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/Texture2D.h"
#include <algorithm>
#include <cmath>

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

namespace {

// GL blend factors.
constexpr unsigned int kOne = 1, kSrcAlpha = 0x0302, kOneMinusSrcAlpha = 0x0303, kDstColor = 0x0306,
                       kOneMinusSrcColor = 0x0301;

// The blend function of a slot's mode on a page with (or without) premultiplied alpha;
// normal slots take the node's own blend function.
cc::BlendFunc blendOf(BlendMode mode, bool premultipliedAlpha, const cc::BlendFunc& node) {
    switch (mode) {
        case BlendMode::Additive: return {premultipliedAlpha ? kOne : kSrcAlpha, kOne};
        case BlendMode::Multiply: return {kDstColor, kOneMinusSrcAlpha};
        case BlendMode::Screen: return {kOne, kOneMinusSrcColor};
        case BlendMode::Normal: break;
    }
    if (!premultipliedAlpha && node == cc::BlendFunc()) return {kSrcAlpha, kOneMinusSrcAlpha};
    return node;
}

uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

} // namespace

void SkeletonRenderer::appendAttachment(const Slot& slot, const cc::Color4B& tint) {
    const Attachment& att = *slot.attachment;
    const AtlasRegion* region = att.region;
    const Atlas* atlas = _data ? _data->atlas : nullptr;
    if (att.kind == Attachment::Kind::Other || !region || !atlas || region->page < 0 ||
        static_cast<size_t>(region->page) >= atlas->pages().size())
        return;
    const AtlasPage& page = atlas->pages()[region->page];
    if (!page.texture) return;
    const Bone& bone = *slot.bone;
    // Skeleton-space points of the attachment, two floats each, with their (u, v) in the region.
    std::vector<float>& xy = _scratch;
    xy.clear();
    std::vector<float> regionUvs;
    const std::vector<float>* uvs = &att.uvs;
    static const unsigned short kQuad[6] = {0, 1, 2, 2, 3, 0};
    const unsigned short* tris = att.triangles.data();
    size_t triCount = att.triangles.size();
    if (att.kind == Attachment::Kind::Region) {
        // The original image is width x height centred on (x, y), turned by `rotation` and
        // scaled; the packed rectangle lies inside it at its offset.
        const float ow = static_cast<float>(std::max(1, region->originalWidth));
        const float oh = static_cast<float>(std::max(1, region->originalHeight));
        const float sx = att.width / ow, sy = att.height / oh;
        const float left = -att.width / 2 + region->offsetX * sx, bottom = -att.height / 2 + region->offsetY * sy;
        const float right = left + region->width * sx, top = bottom + region->height * sy;
        const float r = att.rotation * kDegRad, c = std::cos(r), s = std::sin(r);
        const float corners[4][2] = {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
        regionUvs = {0, 1, 0, 0, 1, 0, 1, 1};
        for (const auto& p : corners) {
            const float lx = p[0] * att.scaleX, ly = p[1] * att.scaleY;
            const float ax = att.x + lx * c - ly * s, ay = att.y + lx * s + ly * c;
            xy.push_back(bone.a * ax + bone.b * ay + bone.worldX);
            xy.push_back(bone.c * ax + bone.d * ay + bone.worldY);
        }
        uvs = &regionUvs;
        tris = kQuad;
        triCount = 6;
    } else if (!att.weighted) {
        for (size_t i = 0; i + 1 < att.vertices.size(); i += 2) {
            const float ax = att.vertices[i], ay = att.vertices[i + 1];
            xy.push_back(bone.a * ax + bone.b * ay + bone.worldX);
            xy.push_back(bone.c * ax + bone.d * ay + bone.worldY);
        }
    } else {
        const std::vector<Bone>& bones = _skeleton->bones();
        for (size_t i = 0; i < att.vertices.size();) {
            const size_t n = static_cast<size_t>(att.vertices[i++]);
            float wx = 0, wy = 0;
            for (size_t j = 0; j < n; ++j, i += 4) {
                const Bone& b = bones[static_cast<size_t>(att.vertices[i])];
                const float vx = att.vertices[i + 1], vy = att.vertices[i + 2], w = att.vertices[i + 3];
                wx += (b.a * vx + b.b * vy + b.worldX) * w;
                wy += (b.c * vx + b.d * vy + b.worldY) * w;
            }
            xy.push_back(wx);
            xy.push_back(wy);
        }
    }
    const size_t count = xy.size() / 2;
    if (count == 0 || count * 2 != uvs->size() || count > 0xFFFF) return;

    const bool pma = page.texture->hasPremultipliedAlpha();
    const cc::BlendFunc blend = blendOf(slot.data->blend, pma, _blendFunc);
    if (_batches.empty() || _batches.back().texture != page.texture || !(_batches.back().blend == blend) ||
        _drawVerts.size() - _batches.back().firstVertex + count > 0xFFFF) {
        Batch b;
        b.texture = page.texture;
        b.blend = blend;
        b.firstVertex = _drawVerts.size();
        b.firstIndex = _drawIndices.size();
        _batches.push_back(b);
    }
    Batch& batch = _batches.back();
    const float a = tint.a / 255.0f * slot.color.a * att.color.a;
    const float k = pma ? a : 1.0f;
    const cc::Color4B color(channel(tint.r / 255.0f * slot.color.r * att.color.r * k),
                            channel(tint.g / 255.0f * slot.color.g * att.color.g * k),
                            channel(tint.b / 255.0f * slot.color.b * att.color.b * k), channel(a));
    const size_t base = _drawVerts.size() - batch.firstVertex;
    for (size_t i = 0; i < count; ++i) {
        cc::V3F_C4B_T2F v;
        v.vertices = cc::Vec3(xy[2 * i], xy[2 * i + 1], 0);
        v.colors = color;
        region->texCoords(page, (*uvs)[2 * i], (*uvs)[2 * i + 1], &v.texCoords.u, &v.texCoords.v);
        _drawVerts.push_back(v);
    }
    for (size_t i = 0; i < triCount; ++i) _drawIndices.push_back(static_cast<unsigned short>(base + tris[i]));
    batch.indexCount += triCount;
}

void SkeletonRenderer::draw(cc::Renderer* renderer, const cc::Mat4& transform, uint32_t flags) {
    ++_drawCount;
    _drawnAttachments = 0;
    if (!_skeleton) return;
    _drawVerts.clear();
    _drawIndices.clear();
    _batches.clear();
    const cc::Color4B tint = cc::displayedColorOf(this);
    for (const Slot& slot : _skeleton->slots()) {
        if (!slot.attachment || slot.color.a <= 0) continue;
        ++_drawnAttachments;
        appendAttachment(slot, tint);
    }
    if (!renderer || _batches.empty()) return;
    while (_commands.size() < _batches.size()) {
        _commands.emplace_back();
        _commands.back().setOwner(this);
    }
    cc::GLProgramState* state = cc::drawStateOf(this, cc::GLProgramCache::POSITION_TEXTURE_COLOR);
    for (size_t i = 0; i < _batches.size(); ++i) {
        const Batch& b = _batches[i];
        const size_t end = i + 1 < _batches.size() ? _batches[i + 1].firstVertex : _drawVerts.size();
        cc::Triangles tris{&_drawVerts[b.firstVertex], &_drawIndices[b.firstIndex],
                           static_cast<unsigned int>(end - b.firstVertex), static_cast<unsigned int>(b.indexCount)};
        _commands[i].init(getGlobalZOrder(), b.texture, state, b.blend, tris, transform, flags);
        renderer->addCommand(&_commands[i]);
    }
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
