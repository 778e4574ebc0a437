// Skeleton data as the animation editor publishes it (JSON) and its texture atlas:
// bones with their setup pose, slots, skins with attachments by name, events and
// animations with their timelines. Read once, shared by the skeletons made from it.
#pragma once
#include "engine/base/Types.h"
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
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
    std::unordered_map<std::string, size_t> _byName;  // the first region of each name
};

// ---- skeleton data ----

// What a bone takes from its parent's world transform; the position always follows the
// whole parent transform, the axes follow what the mode keeps.
enum class TransformMode : uint8_t { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };

struct BoneData {
    std::string name;
    int parent = -1;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    TransformMode mode = TransformMode::Normal;
    bool skinRequired = false;  // active only while the skin lists it
};

// How a slot's attachment mixes with what is drawn below it.
enum class BlendMode : uint8_t { Normal, Additive, Multiply, Screen };

struct SlotData {
    std::string name;
    int bone = 0;
    std::string attachment;  // setup attachment; empty for none
    cc::Color4F color{1, 1, 1, 1};
    // Two-colour tint: the colour the texture's dark parts take (alpha unused).
    bool hasDark = false;
    cc::Color4F dark{0, 0, 0, 1};
    BlendMode blend = BlendMode::Normal;
};

// Constraints run in `order` after the bones' own transforms; `skinRequired` ones only
// while the skin lists them.
struct ConstraintData {
    std::string name;
    int order = 0;
    bool skinRequired = false;
    std::vector<int> bones;
};

struct IkConstraintData : ConstraintData {
    int target = 0;  // a bone
    float mix = 1, softness = 0;
    bool bendPositive = true, compress = false, stretch = false, uniform = false;
};

struct TransformConstraintData : ConstraintData {
    int target = 0;  // a bone
    float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
    bool local = false, relative = false;
};

enum class PositionMode : uint8_t { Fixed, Percent };
enum class SpacingMode : uint8_t { Length, Fixed, Percent };
enum class RotateMode : uint8_t { Tangent, Chain, ChainScale };

struct PathConstraintData : ConstraintData {
    int target = 0;  // a slot, whose path attachment the bones follow
    PositionMode positionMode = PositionMode::Percent;
    SpacingMode spacingMode = SpacingMode::Length;
    RotateMode rotateMode = RotateMode::Tangent;
    float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct Attachment {
    // Regions are quads placed on the bone. Meshes, bounding boxes, paths and clipping
    // polygons hold vertices on one bone (plain) or weighted over several; a linked mesh
    // is a mesh whose geometry is another mesh's. Points are a position and a rotation.
    enum class Kind : uint8_t { Region, Mesh, BoundingBox, Path, Point, Clipping };
    Kind kind = Kind::Region;
    std::string name;
    std::string path;  // the atlas region it draws
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    cc::Color4F color{1, 1, 1, 1};
    const AtlasRegion* region = nullptr;
    // Meshes: per vertex its (u, v) in the region (u right, v down), and the triangles.
    std::vector<float> uvs;
    std::vector<unsigned short> triangles;
    int hullLength = 0;
    // Vertex attachments: plain ones hold x, y per vertex in the slot bone's space;
    // weighted ones hold, per vertex, the count of bones, then for each bone its index,
    // x, y, weight. `vertexCount` vertices; `deformLength` numbers a deform key may set
    // (two per vertex, or two per bone of each weighted vertex).
    std::vector<float> vertices;
    bool weighted = false;
    int vertexCount = 0;
    int deformLength = 0;
    // Linked meshes: the mesh whose uvs, triangles and vertices they draw, and the
    // attachment whose deform keys move them (that mesh, or null: their own keys).
    const Attachment* geometrySource = nullptr;
    const Attachment* deformSource = nullptr;
    // Paths: closed or not, points spaced by length, and each curve's setup length
    // from the start. Vertices come in threes: handle in, point, handle out.
    bool closed = false, constantSpeed = true;
    std::vector<float> lengths;
    // Clipping: the slot after which clipping stops (-1: to the end of the draw order).
    int endSlot = -1;

    const Attachment& geometry() const { return geometrySource ? *geometrySource : *this; }
    const Attachment* deformKey() const { return deformSource ? deformSource : this; }
};

struct Skin {
    std::string name;
    std::map<std::pair<int, std::string>, Attachment> attachments;  // (slot, attachment name)
    // The skin-required bones and constraints this skin turns on.
    std::vector<int> bones, ik, transform, path;
    const Attachment* find(int slot, const std::string& name) const;
};

struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    std::string audioPath;
    float volume = 1, balance = 0;
};

// How a value moves from one key to the next.
struct Curve {
    enum Kind : uint8_t { Linear, Stepped, Bezier } kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    float apply(float percent) const;
};

// Keys in time order, each with the curve to the next and `stride` values.
struct CurveTimeline {
    std::vector<float> times;
    std::vector<Curve> curves;
    std::vector<float> values;
};

struct BoneTimeline : CurveTimeline {
    enum Kind { Rotate, Translate, Scale, Shear } kind = Rotate;
    int bone = 0;  // values: one per key (rotate) or two (x, y)
};

struct AttachmentTimeline {
    int slot = 0;
    std::vector<float> times;
    std::vector<std::string> names;  // empty: no attachment
};

struct ColorTimeline {
    int slot = 0;
    bool twoColor = false;
    std::vector<float> times;
    std::vector<cc::Color4F> colors;
    std::vector<cc::Color4F> darks;  // two-colour keys only
    std::vector<Curve> curves;
};

// values per key: mix, softness, bendPositive (+1/-1), compress, stretch (0/1).
struct IkTimeline : CurveTimeline {
    int constraint = 0;
};

// values per key: rotateMix, translateMix, scaleMix, shearMix.
struct TransformTimeline : CurveTimeline {
    int constraint = 0;
};

// values per key: position; spacing; or rotateMix, translateMix.
struct PathTimeline : CurveTimeline {
    enum Kind { Position, Spacing, Mix } kind = Position;
    int constraint = 0;
};

// Offsets added to an attachment's setup vertices (or bind positions, when weighted).
// Kept as written: key k sets values[first[k] .. first[k+1]) from number start[k] on,
// every other number of the key is 0.
struct DeformTimeline {
    int slot = 0;
    const Attachment* attachment = nullptr;
    std::vector<float> times;
    std::vector<Curve> curves;
    std::vector<uint32_t> start, first;  // first has one entry more than the keys
    std::vector<float> values;
};

// Each key moves some slots from their setup place in the draw order (kept as written:
// key k's moves are moves[first[k] .. first[k+1]), pairs of slot and new index); a key
// without moves restores the setup order.
struct DrawOrderTimeline {
    std::vector<float> times;
    std::vector<uint32_t> first;
    std::vector<std::pair<int, int>> moves;
};

struct EventKey {
    float time = 0;
    int data = 0;  // index into SkeletonData::events
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    float volume = 1, balance = 0;
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<BoneTimeline> bones;
    std::vector<AttachmentTimeline> attachments;
    std::vector<ColorTimeline> colors;
    std::vector<IkTimeline> ik;
    std::vector<TransformTimeline> transforms;
    std::vector<PathTimeline> paths;
    std::vector<DeformTimeline> deforms;
    std::vector<DrawOrderTimeline> drawOrders;
    std::vector<EventKey> events;  // ordered by time
    // The bones this animation keys (sorted by bone), each with a bit per timeline kind:
    // as long as the animation's bone timelines, not as the skeleton.
    std::vector<std::pair<int, uint8_t>> keyedBones;
    uint8_t keyedKinds(int bone) const;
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
    int findIkConstraint(const std::string& name) const;
    int findTransformConstraint(const std::string& name) const;
    int findPathConstraint(const std::string& name) const;

    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    const Skin* defaultSkin = nullptr;
    std::vector<EventData> events;
    std::vector<IkConstraintData> ik;
    std::vector<TransformConstraintData> transforms;
    std::vector<PathConstraintData> paths;
    std::vector<std::unique_ptr<Animation>> animations;
    std::string version;  // the editor version that wrote the file, when it says
    float x = 0, y = 0, width = 0, height = 0;
    // The atlas the attachments' regions belong to (it must outlive the data); may be null.
    const Atlas* atlas = nullptr;
};

} // namespace spine
