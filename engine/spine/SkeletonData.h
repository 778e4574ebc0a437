// Skeleton data as the animation editor publishes it (JSON) and its texture atlas:
// bones with their setup pose, slots, skins with attachments by name, events and
// animations with their timelines. Read once, shared by the skeletons made from it.
#pragma once
#include "engine/base/Types.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cc {
class Texture2D;
}

namespace spine {

// ---- texture atlas ----

// One image of the atlas: its file name (a plain name, found beside the atlas file) and
// its size in pixels. `texture` is set (and retained) when the atlas was read from a file
// and the image could be loaded. `premultiplied`: the image's colours were multiplied by
// their alpha when it was packed, so it is loaded as stored.
struct AtlasPage {
    std::string name;
    int width = 0, height = 0;
    bool premultiplied = false;
    cc::Texture2D* texture = nullptr;
};

// A packed image on a page. x, y, width and height are the packed rectangle in page
// pixels (rows from the top), in the image's own orientation: a turned region occupies
// `height` columns and `width` rows of the page, the image a quarter turn counter-clockwise.
// The packed rectangle sits `offsetX`, `offsetY` from the bottom-left corner of the
// original image of `originalWidth` x `originalHeight` (the packer trimmed the rest).
struct AtlasRegion {
    std::string name;
    int page = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int offsetX = 0, offsetY = 0, originalWidth = 0, originalHeight = 0;
    int index = -1;
    bool rotate = false;

    // The page texture coordinates (s right, t down, 0..1) of the image point (u, v),
    // u from the packed rectangle's left and v from its top, each 0..1.
    void texCoords(const AtlasPage& page, float u, float v, float* s, float* t) const;
};

class Atlas {
public:
    // The largest page side and the most pages and regions an atlas may hold.
    static constexpr int kMaxPageSide = 16384;
    static constexpr size_t kMaxPages = 256;
    static constexpr size_t kMaxRegions = 1u << 16;

    Atlas() = default;
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // Reads the atlas text; null with *error set when it is malformed. Page images are
    // not loaded.
    static std::unique_ptr<Atlas> read(const std::string& text, std::string* error);
    // Reads the atlas file through the engine's file lookup and loads each page's image
    // from the atlas's folder; null (logged) when the text can't be read. A page whose
    // image can't be loaded stays without texture (logged) and its regions draw nothing.
    static std::unique_ptr<Atlas> readFile(const std::string& file);

    const AtlasRegion* findRegion(const std::string& name) const;
    const std::vector<AtlasPage>& pages() const { return _pages; }
    const std::vector<AtlasRegion>& regions() const { return _regions; }

private:
    std::vector<AtlasPage> _pages;
    std::vector<AtlasRegion> _regions;
};

// ---- skeleton data ----

struct BoneData {
    std::string name;
    int parent = -1;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
};

// How a slot's attachment mixes with what is drawn below it.
enum class BlendMode : uint8_t { Normal, Additive, Multiply, Screen };

struct SlotData {
    std::string name;
    int bone = 0;
    std::string attachment;  // setup attachment; empty for none
    cc::Color4F color{1, 1, 1, 1};
    BlendMode blend = BlendMode::Normal;
};

struct Attachment {
    // Regions are quads placed on the bone; meshes are triangles of vertices on one bone
    // (plain) or weighted over several; other kinds (bounding boxes, points, paths,
    // clipping, linked meshes) are kept by name and draw nothing.
    enum class Kind : uint8_t { Region, Mesh, Other };
    Kind kind = Kind::Region;
    std::string name;
    std::string path;  // the atlas region it draws
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    cc::Color4F color{1, 1, 1, 1};
    const AtlasRegion* region = nullptr;
    // Meshes: per vertex its (u, v) in the region (u right, v down), and the triangles.
    // Plain meshes hold x, y per vertex in the slot bone's space in `vertices`; weighted
    // ones hold, per vertex, the count of bones, then for each bone its index, x, y, weight.
    std::vector<float> uvs;
    std::vector<unsigned short> triangles;
    std::vector<float> vertices;
    bool weighted = false;
};

struct Skin {
    std::string name;
    std::map<std::pair<int, std::string>, Attachment> attachments;  // (slot, attachment name)
    const Attachment* find(int slot, const std::string& name) const;
};

struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// How a value moves from one key to the next.
struct Curve {
    enum Kind : uint8_t { Linear, Stepped, Bezier } kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    float apply(float percent) const;
};

struct BoneTimeline {
    enum Kind { Rotate, Translate, Scale } kind = Rotate;
    int bone = 0;
    std::vector<float> times;
    std::vector<float> values;  // one per key (rotate) or two (x, y)
    std::vector<Curve> curves;  // the curve from each key to the next
};

struct AttachmentTimeline {
    int slot = 0;
    std::vector<float> times;
    std::vector<std::string> names;  // empty: no attachment
};

struct ColorTimeline {
    int slot = 0;
    std::vector<float> times;
    std::vector<cc::Color4F> colors;
    std::vector<Curve> curves;
};

struct EventKey {
    float time = 0;
    int data = 0;  // index into SkeletonData::events
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<BoneTimeline> bones;
    std::vector<AttachmentTimeline> attachments;
    std::vector<ColorTimeline> colors;
    std::vector<EventKey> events;  // ordered by time
    // Per bone, a bit per timeline kind that this animation keys.
    std::vector<uint8_t> keyedBones;
};

class SkeletonData {
public:
    // Reads skeleton JSON; attachments find their regions in `atlas` (may be null).
    // Null with *error set when the text is not usable skeleton data.
    static std::unique_ptr<SkeletonData> readJson(const std::string& text, const Atlas* atlas, float scale,
                                                  std::string* error);

    int findBone(const std::string& name) const;
    int findSlot(const std::string& name) const;
    const Skin* findSkin(const std::string& name) const;
    const Animation* findAnimation(const std::string& name) const;
    int findEvent(const std::string& name) const;

    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    const Skin* defaultSkin = nullptr;
    std::vector<EventData> events;
    std::vector<std::unique_ptr<Animation>> animations;
    // The atlas the attachments' regions belong to (it must outlive the data); may be null.
    const Atlas* atlas = nullptr;
};

} // namespace spine
