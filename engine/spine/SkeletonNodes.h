// The two skeleton nodes: SkeletonRenderer shows a skeleton read from skeleton
// JSON and an atlas (its region and mesh attachments drawn from the atlas pages, in slot
// order, tinted by the node's, the slot's and the attachment's colours, mixed by the
// slot's blend mode); SkeletonAnimation adds the animation state, stepped by the node's
// update from the director's scheduler.
#pragma once
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include "engine/spine/AnimationState.h"
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace spine {

// Cuts a simple polygon (`count` corners, x, y pairs, either winding) into triangles: three
// corner numbers each, turning counter-clockwise. A polygon that is not simple gives what
// could be cut and the rest as a fan of its left turns. Adds the steps it takes (corner
// tests) to `steps`; false, with `out` empty, when they would pass `limit`.
bool triangulatePolygon(const float* xy, size_t count, std::vector<unsigned short>& out, unsigned long& steps,
                        unsigned long limit);

class SkeletonRenderer : public cc::Node {
public:
    static SkeletonRenderer* create();
    static SkeletonRenderer* createWithFile(const std::string& skeletonFile, const std::string& atlasFile,
                                            float scale = 1);
    SkeletonRenderer();
    SkeletonRenderer(const std::string& skeletonFile, const std::string& atlasFile, float scale = 1);
    ~SkeletonRenderer() override;

    // Each replaces what the node showed; a file that cannot be read leaves the node
    // without skeleton (logged). The atlas object is taken over by the node.
    void initWithJsonFile(const std::string& skeletonFile, const std::string& atlasFile, float scale = 1);
    void initWithJsonFile(const std::string& skeletonFile, Atlas* atlas, float scale = 1);
    // The binary form of skeleton data is not read: the node stays without skeleton (logged).
    void initWithBinaryFile(const std::string& skeletonFile, const std::string& atlasFile, float scale = 1);
    // Shows `data`, drawn from the atlas it was read against (which must outlive it).
    void initWithData(SkeletonData* data, bool ownsData = false);
    virtual void initialize();

    void setTimeScale(float scale) { _timeScale = scale; }
    float getTimeScale() const { return _timeScale; }
    void setDebugBonesEnabled(bool on) { _debugBones = on; }
    bool getDebugBonesEnabled() const { return _debugBones; }
    void setDebugSlotsEnabled(bool on) { _debugSlots = on; }
    bool getDebugSlotsEnabled() const { return _debugSlots; }
    void setBlendFunc(const cc::BlendFunc& blend) { _blendFunc = blend; }
    const cc::BlendFunc& getBlendFunc() const { return _blendFunc; }

    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    void setToSetupPose();
    bool setSkin(const std::string& name);
    bool setSkin(const char* name);

    // Null while the node has no skeleton.
    Skeleton* getSkeleton() const { return _skeleton.get(); }
    const SkeletonData* getSkeletonData() const { return _data; }

    // Queues the attachments of the slots in order, one command for each run of slots that
    // share a page and a blend function. Also counts the draws and the attachments the last
    // one showed (with or without a GL context).
    void draw(cc::Renderer* renderer, const cc::Mat4& transform) override;
    unsigned int getDrawCount() const { return _drawCount; }
    // The parent-space box around the attachments the skeleton shows in its present pose.
    cc::Rect getBoundingBox() const override;
    unsigned int getDrawnAttachments() const { return _drawnAttachments; }
    // The clipping work of the last draw: cutting clipping polygons into triangles (only when
    // what they are cut from changed since the node last cut them), box tests, corner tests
    // and points cut against their edges. A draw does at most kMaxClipWork; what its clipping
    // ranges would show past that is left out (logged once per node).
    static constexpr unsigned long kMaxClipWork = 1ul << 21;
    unsigned long getClipWork() const { return _clipWork; }
    // The clipping polygons the last draw cut into triangles.
    unsigned int getClipShapings() const { return _clipShapings; }

protected:
    void setData(std::unique_ptr<Atlas> atlas, std::unique_ptr<SkeletonData> owned, const SkeletonData* data);

    // Held while the node's own calls run listeners: the node stays alive, and what a
    // listener replaces (data, skeleton, state) is kept until the outermost call returns.
    class Busy {
    public:
        explicit Busy(SkeletonRenderer* node);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        SkeletonRenderer* _node;
    };
    template <class T>
    void retire(std::unique_ptr<T> old) {
        if (old && _busy > 0) _retired.push_back(std::shared_ptr<void>(std::move(old)));
    }

    float _timeScale = 1;
    int _busy = 0;
    std::vector<std::shared_ptr<void>> _retired;

private:
    std::unique_ptr<Atlas> _atlas;
    std::unique_ptr<SkeletonData> _ownedData;
    const SkeletonData* _data = nullptr;
    std::unique_ptr<Skeleton> _skeleton;
    bool _debugBones = false, _debugSlots = false;
    cc::BlendFunc _blendFunc;
    unsigned int _drawCount = 0, _drawnAttachments = 0;

    // One run of triangles with one page and blend function.
    struct Batch {
        cc::Texture2D* texture = nullptr;
        cc::GLProgramState* state = nullptr;  // null: the node's own
        cc::BlendFunc blend;
        size_t firstVertex = 0, firstIndex = 0, indexCount = 0;
    };
    // The attachment's triangles in skeleton space, appended to the draw buffers.
    void appendAttachment(const Slot& slot, const cc::Color4B& tint);
    // The skeleton-space points (x, y pairs) of the slot's region or mesh attachment; a
    // region's four corners run left-bottom, left-top, right-top, right-bottom.
    void attachmentPoints(const Slot& slot, std::vector<float>& xy) const;
    cc::GLProgramState* twoColorState(const cc::Color4F& dark, bool premultiplied);
    // The clipping polygon of the clipping range being drawn, ready for cutting.
    struct ClipArea {
        bool active = false;
        std::vector<float> triangles;  // counter-clockwise, six numbers each
        std::vector<float> boxes;      // min x, min y, max x, max y of each triangle
        std::vector<float> convex;     // its corners counter-clockwise when it is convex, else empty
        float box[4] = {0, 0, 0, 0};   // min x, min y, max x, max y of the whole polygon
    };
    // The polygon of the clipping attachment `att` on slot `slotIndex`, at the world corners
    // `polygon`, made ready for cutting.
    void startClipping(int slotIndex, const Slot& slot, const Attachment& att, const std::vector<float>& polygon);
    // The work of this draw has reached kMaxClipWork: said once per node.
    void clipWorkSpent();
    // The parts of the triangles (`tris`: `triCount` vertex numbers into xy and uvs) inside
    // the clipping polygon, as new points and triangles.
    void clipTriangles(const std::vector<float>& xy, const std::vector<float>& uvs, const unsigned short* tris,
                       size_t triCount, std::vector<float>& outXy, std::vector<float>& outUvs,
                       std::vector<unsigned short>& outTris);
    ClipArea _clip;
    // A clipping polygon's triangles (corner numbers), kept by its slot with what they were cut from.
    struct ClipShape {
        const Attachment* attachment = nullptr;
        std::vector<float> source;
        std::vector<unsigned short> triangles;
    };
    std::unordered_map<int, ClipShape> _clipShapes;
    std::vector<float> _clipSource;
    unsigned int _clipShapings = 0;
    unsigned long _clipWork = 0;
    bool _clipWorkLogged = false;
    std::map<uint32_t, std::unique_ptr<cc::GLProgramState, void (*)(cc::GLProgramState*)>> _twoColorStates;
    std::vector<cc::V3F_C4B_T2F> _drawVerts;
    std::vector<unsigned short> _drawIndices;
    std::vector<Batch> _batches;
    std::deque<cc::TrianglesCommand> _commands;
    std::vector<float> _scratch;
};

class SkeletonAnimation : public SkeletonRenderer {
public:
    using EntryListener = std::function<void(TrackEntry*)>;
    using EventListener = std::function<void(TrackEntry*, Event*)>;

    static SkeletonAnimation* create();
    static SkeletonAnimation* createWithJsonFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                 float scale = 1);
    static SkeletonAnimation* createWithBinaryFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                   float scale = 1);
    SkeletonAnimation();
    ~SkeletonAnimation() override;

    void initialize() override;
    void update(float delta) override;

    // Null (logged "Spine: Animation not found: <name>") for a name the skeleton lacks.
    TrackEntry* setAnimation(int track, const std::string& name, bool loop);
    TrackEntry* addAnimation(int track, const std::string& name, bool loop, float delay = 0);
    void clearTrack(int track = 0);
    void clearTracks();
    TrackEntry* getCurrent(int track = 0) const;
    const Animation* findAnimation(const std::string& name) const;
    void setMix(const std::string& from, const std::string& to, float duration);
    AnimationState* getState() const { return _state.get(); }

    void setStartListener(const EntryListener& listener);
    void setInterruptListener(const EntryListener& listener);
    void setEndListener(const EntryListener& listener);
    void setCompleteListener(const EntryListener& listener);
    void setDisposeListener(const EntryListener& listener);
    void setEventListener(const EventListener& listener);
    void setTrackStartListener(TrackEntry* entry, const EntryListener& listener);
    void setTrackInterruptListener(TrackEntry* entry, const EntryListener& listener);
    void setTrackEndListener(TrackEntry* entry, const EntryListener& listener);
    void setTrackCompleteListener(TrackEntry* entry, const EntryListener& listener);
    void setTrackDisposeListener(TrackEntry* entry, const EntryListener& listener);
    void setTrackEventListener(TrackEntry* entry, const EventListener& listener);

private:
    template <class F>
    TrackEntry* changeTracks(F change, const std::string& name);
    void onTrackEvent(TrackEventType type, TrackEntry* entry, Event* event);
    void setNodeListener(TrackEventType type, EventListener listener);
    static void setEntryListener(TrackEntry* entry, TrackEventType type, EventListener listener);

    std::unique_ptr<AnimationState> _state;
    EventListener _listeners[6];
};

} // namespace spine
