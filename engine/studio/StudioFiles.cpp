// Builds node trees and timelines from the studio's own documents (docs/formats/studio-nodes.md,
// studio-scene.md, studio-timeline.md): every field checked, every file found through the search
// paths, and a fault anywhere gives null with one log line.
#include "engine/studio/StudioFiles.h"
#include "engine/base/Log.h"
#include "engine/files/DataDocument.h"
#include "engine/files/DocumentNumbers.h"
#include "engine/files/FileUtils.h"
#include "engine/nodes/Layer.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Sprites.h"
#include "engine/particles/Particles.h"
#include "engine/studio/Components.h"
#include "engine/studio/SkeletonNode.h"
#include "engine/studio/StudioNodeData.h"
#include "engine/studio/Studio.h"
#include "engine/text/Label.h"
#include "engine/tilemaps/TileMaps.h"
#include "engine/base/internal/Making.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UICheckBox.h"
#include "engine/ui/UIImageView.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UILayoutComponent.h"
#include "engine/ui/UIListView.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIScrollView.h"
#include "engine/ui/UILoadingBar.h"
#include "engine/ui/UISlider.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextField.h"
#include "engine/ui/UIWidget.h"
#include <algorithm>
#include <cmath>
#include <rapidjson/document.h>
#include <set>

namespace cc::studio {

using doc::Value;
using TexType = ui::Widget::TextureResType;

namespace {

// A name of an enumeration in a file, and its value.
template <typename E>
struct Named {
    // The word as a document spells it, compared exactly, so "Left" does not match "left".
    const char* name;
    E value;
};

// Looks the value's text up in the table from front to back and gives the first match. A word the
// table lacks gives the caller's default and no log line, so a misspelled "centre" for hAlign
// yields LEFT and the load goes on. N comes from the array argument, so a row added to a table is
// searched without further change.
template <typename E, size_t N>
E named(const Value& v, const Named<E> (&table)[N], E def) {
    const std::string_view text = v.asView();
    for (const auto& entry : table)
        if (text == entry.name) return entry.value;
    return def;
}

// The words in these tables belong to the file format. Renaming one makes documents that use the
// old word fall back to the default passed at the call of named().
const Named<TextHAlignment> kHAlign[] = {{"left", TextHAlignment::LEFT}, {"center", TextHAlignment::CENTER},
                                         {"right", TextHAlignment::RIGHT}};
const Named<TextVAlignment> kVAlign[] = {{"top", TextVAlignment::TOP}, {"center", TextVAlignment::CENTER},
                                         {"bottom", TextVAlignment::BOTTOM}};
const Named<ui::Layout::Type> kLayoutTypes[] = {{"absolute", ui::Layout::Type::ABSOLUTE},
                                                {"vertical", ui::Layout::Type::VERTICAL},
                                                {"horizontal", ui::Layout::Type::HORIZONTAL},
                                                {"relative", ui::Layout::Type::RELATIVE}};
const Named<ui::ScrollView::Direction> kDirections[] = {{"none", ui::ScrollView::Direction::NONE},
                                                        {"vertical", ui::ScrollView::Direction::VERTICAL},
                                                        {"horizontal", ui::ScrollView::Direction::HORIZONTAL},
                                                        {"both", ui::ScrollView::Direction::BOTH}};
const Named<ui::ListView::Gravity> kListGravity[] = {{"left", ui::ListView::Gravity::LEFT},
                                                     {"right", ui::ListView::Gravity::RIGHT},
                                                     {"centerHorizontal", ui::ListView::Gravity::CENTER_HORIZONTAL},
                                                     {"top", ui::ListView::Gravity::TOP},
                                                     {"bottom", ui::ListView::Gravity::BOTTOM},
                                                     {"centerVertical", ui::ListView::Gravity::CENTER_VERTICAL}};
const Named<ui::Layout::BackGroundColorType> kBackgroundKinds[] = {{"none", ui::Layout::BackGroundColorType::NONE},
                                                                   {"solid", ui::Layout::BackGroundColorType::SOLID},
                                                                   {"gradient", ui::Layout::BackGroundColorType::GRADIENT}};
using Gravity = ui::LinearLayoutParameter::LinearGravity;
const Named<Gravity> kLinearGravity[] = {{"none", Gravity::NONE},
                                         {"left", Gravity::LEFT},
                                         {"top", Gravity::TOP},
                                         {"right", Gravity::RIGHT},
                                         {"bottom", Gravity::BOTTOM},
                                         {"centerVertical", Gravity::CENTER_VERTICAL},
                                         {"centerHorizontal", Gravity::CENTER_HORIZONTAL}};
using Align = ui::RelativeLayoutParameter::RelativeAlign;
// The words do not mirror the enumerator names: "parentTopCenter" is PARENT_TOP_CENTER_HORIZONTAL,
// and "parentBottomLeft" is PARENT_LEFT_BOTTOM with the two sides swapped. Match them by meaning
// when adding a row.
const Named<Align> kRelativeAlign[] = {{"none", Align::NONE},
                                       {"parentTopLeft", Align::PARENT_TOP_LEFT},
                                       {"parentTopCenter", Align::PARENT_TOP_CENTER_HORIZONTAL},
                                       {"parentTopRight", Align::PARENT_TOP_RIGHT},
                                       {"parentLeftCenter", Align::PARENT_LEFT_CENTER_VERTICAL},
                                       {"centerInParent", Align::CENTER_IN_PARENT},
                                       {"parentRightCenter", Align::PARENT_RIGHT_CENTER_VERTICAL},
                                       {"parentBottomLeft", Align::PARENT_LEFT_BOTTOM},
                                       {"parentBottomCenter", Align::PARENT_BOTTOM_CENTER_HORIZONTAL},
                                       {"parentBottomRight", Align::PARENT_RIGHT_BOTTOM},
                                       {"aboveLeft", Align::LOCATION_ABOVE_LEFTALIGN},
                                       {"aboveCenter", Align::LOCATION_ABOVE_CENTER},
                                       {"aboveRight", Align::LOCATION_ABOVE_RIGHTALIGN},
                                       {"leftOfTop", Align::LOCATION_LEFT_OF_TOPALIGN},
                                       {"leftOfCenter", Align::LOCATION_LEFT_OF_CENTER},
                                       {"leftOfBottom", Align::LOCATION_LEFT_OF_BOTTOMALIGN},
                                       {"rightOfTop", Align::LOCATION_RIGHT_OF_TOPALIGN},
                                       {"rightOfCenter", Align::LOCATION_RIGHT_OF_CENTER},
                                       {"rightOfBottom", Align::LOCATION_RIGHT_OF_BOTTOMALIGN},
                                       {"belowLeft", Align::LOCATION_BELOW_LEFTALIGN},
                                       {"belowCenter", Align::LOCATION_BELOW_CENTER},
                                       {"belowRight", Align::LOCATION_BELOW_RIGHTALIGN}};

// Glyphs are rasterised at the font size, so it is bounded; sizes and areas likewise.
constexpr float kMaxFontSize = 256;
// Also the limit for a layout distance in points, where both signs are allowed. alignment() spells
// this number and kMaxRelative out in its error text, so a change here needs the text changed too.
constexpr float kMaxExtent = 65536;
// A layout distance relative to the parent's size is a fraction of it within this.
constexpr double kMaxRelative = 16;

// A width and height within 0..kMaxExtent.
Size extent(Vec2 v) { return Size(std::clamp(v.x, 0.0f, kMaxExtent), std::clamp(v.y, 0.0f, kMaxExtent)); }

// Reads a pair, or one number for both axes: [3, 4] gives (3, 4) and 2 gives (2, 2). Another kind,
// or an array of fewer than two elements, gives the default whole; elements past the second are
// ignored. No range is enforced here, so callers that need a bound pass the result through
// extent().
Vec2 vec2(const Value& v, Vec2 def) {
    if (v.isNumber()) return Vec2(v.asFloat(def.x), v.asFloat(def.y));
    if (!v.isArray() || v.size() < 2) return def;
    return Vec2(v[0].asFloat(def.x), v[1].asFloat(def.y));
}

// The number is read at 64 bits and clamped before it is narrowed, so 300 gives 255 and -5 gives
// 0. Narrowing first would wrap 300 to 44.
uint8_t byte(const Value& v, uint8_t def) {
    const int64_t n = v.asInt64(def);
    return static_cast<uint8_t>(std::clamp<int64_t>(n, 0, 255));
}

// Takes red, green and blue in that order and ignores a fourth element. An array shorter than
// three gives the whole default, not a mix of both.
Color3B color(const Value& v, Color3B def) {
    if (!v.isArray() || v.size() < 3) return def;
    return Color3B(byte(v[0], def.r), byte(v[1], def.g), byte(v[2], def.b));
}

// Hands four numbers to Rect in file order; a missing or shorter array gives the zero rectangle.
// Callers test for the member first, so that an absent one leaves the widget's own insets alone.
Rect rect(const Value& v) {
    if (!v.isArray() || v.size() < 4) return Rect::ZERO;
    return Rect(v[0].asFloat(), v[1].asFloat(), v[2].asFloat(), v[3].asFloat());
}

// Reads two blend factors in 0..0xFFFF, source first. The fallback of -1 lies outside that range,
// so an unreadable element is refused by the same test as a negative one. Both are checked before
// either is stored, which leaves *out untouched when the result is false.
bool blend(const Value& v, BlendFunc* out) {
    if (!v.isArray() || v.size() < 2) return false;
    const int64_t src = v[0].asInt64(-1), dst = v[1].asInt64(-1);
    if (src < 0 || dst < 0 || src > 0xFFFF || dst > 0xFFFF) return false;
    out->src = static_cast<unsigned>(src);
    out->dst = static_cast<unsigned>(dst);
    return true;
}

// These two build the path that error lines name: at("root", "children", 2) gives
// "root.children[2]", and at() of that with "texture" gives "root.children[2].texture".
std::string at(const std::string& place, const char* member) { return place + "." + member; }
std::string at(const std::string& place, const char* member, size_t i) {
    return place + "." + member + "[" + std::to_string(i) + "]";
}

// A document's values as RapidJSON values (custom readers take their options so).
void toRapid(const Value& v, rapidjson::Value& out, rapidjson::Document::AllocatorType& a) {
    // Fills `out` according to the kind, recursing into arrays and objects. The same allocator
    // goes down through the recursion, because RapidJSON moves the finished items into their
    // parent and their memory has to live in the parent's document.
    switch (v.kind()) {
    case doc::Kind::Null: out.SetNull(); break;
    case doc::Kind::Bool: out.SetBool(v.asBool()); break;
    case doc::Kind::Int: out.SetInt64(v.asInt64()); break;
    case doc::Kind::Float: out.SetDouble(v.asDouble()); break;
    case doc::Kind::String: {
        const std::string_view s = v.asView();
        // The overload with an allocator copies the characters, so the result does not point into
        // the source document. Passing the length keeps a string with a zero character inside it
        // whole.
        out.SetString(s.data(), static_cast<rapidjson::SizeType>(s.size()), a);
        break;
    }
    case doc::Kind::Array:
        out.SetArray();
        for (size_t i = 0; i < v.size(); ++i) {
            rapidjson::Value item;
            toRapid(v[i], item, a);
            // PushBack moves the item and leaves it null, so `item` is declared afresh inside the
            // loop.
            out.PushBack(item, a);
        }
        break;
    case doc::Kind::Object:
        out.SetObject();
        for (size_t i = 0; i < v.size(); ++i) {
            const std::string_view k = v.keyAt(i);
            // The key is copied like the strings above. AddMember then moves key and item in
            // without looking for an equal name.
            rapidjson::Value key(k.data(), static_cast<rapidjson::SizeType>(k.size()), a), item;
            toRapid(v.valueAt(i), item, a);
            out.AddMember(key, item, a);
        }
        break;
    }
}

// Opens a document of one of the node formats (or the timeline format, when asked).
bool isNodeDocument(const doc::Document& d, bool timelineToo) {
    // The timeline format is accepted only on request: readTimeline() asks for it, while
    // readNodes() and nested() do not, so a pure timeline file is refused where a node tree is
    // expected. Node and scene documents pass in both cases, since a node document may carry a
    // timeline as well.
    return timelineToo ? d.expect({kNodesFormat, kSceneFormat, kTimelineFormat}, kStudioFormatVersion)
                       : d.expect({kNodesFormat, kSceneFormat}, kStudioFormatVersion);
}

// Reads from memory when `content` is given, with the file name serving as the document's name,
// and otherwise loads the file. The format is looked at only after a successful read.
bool openNodeDocument(doc::Document& d, const std::string* content, const std::string& fileName, bool timelineToo) {
    const bool read = content ? d.parse(content->data(), content->size(), fileName, nullptr, 0)
                              : d.load(fileName, nullptr, 0);
    return read && isNodeDocument(d, timelineToo);
}

// ---- timelines ---------------------------------------------------------------------------

class TimelineBuilder {
public:
    // `loadFrames` counts the key frames of every timeline of one load against the limit
    // (the timelines of nested files); without it, this timeline's own.
    explicit TimelineBuilder(const doc::Document& d, size_t* loadFrames = nullptr)
        : _doc(d), _frames(loadFrames ? *loadFrames : _ownFrames) {}

    // Turns one "timeline" object into an action: duration and speed first, then the named ranges,
    // then the lines of key frames. The first fault is logged and gives null, so a caller does not
    // receive a partly filled action.
    ActionTimeline* build(const Value& t, const std::string& place) {
        auto* action = ActionTimeline::create();
        const int duration = t.getInt("duration", 0);
        // The limit itself is allowed. A missing duration counts as 0 and passes.
        if (duration < 0 || duration > kMaxFrameIndex) return fail(at(place, "duration"), "out of range");
        action->setDuration(duration);
        // An odd speed is pulled into range, not treated as a fault: 5000 becomes 1000 and -1
        // becomes 0.
        action->setTimeSpeed(std::clamp(t.getFloat("speed", 1.0f), 0.0f, 1000.0f));
        const Value animations = t["animations"];
        for (size_t i = 0; i < animations.size(); ++i) {
            const Value a = animations[i];
            const std::string name = a.getString("name");
            const int start = a.getInt("start", 0), end = a.getInt("end", 0);
            // A range of one frame is valid, because start may equal end. Since both default to 0,
            // an entry with just a name covers frame 0.
            if (name.empty() || start < 0 || end < start || end > kMaxFrameIndex)
                return fail(at(place, "animations", i), "needs a name and 0 <= start <= end");
            // The first entry of a name wins. A later one with the same name is still checked
            // above, but then skipped without a log line.
            if (!action->IsAnimationInfoExists(name)) action->addAnimationInfo(AnimationInfo(name, start, end));
        }
        const Value timelines = t["timelines"];
        for (size_t i = 0; i < timelines.size(); ++i)
            if (!timeline(action, timelines[i], at(place, "timelines", i))) return nullptr;
        return action;
    }

private:
    // The null is typed for build(), which returns it directly. Functions of another return type
    // use the comma form, as in `return fail(...), false`, to log and give their own failure value
    // in one statement.
    ActionTimeline* fail(const std::string& place, const std::string& what) {
        _doc.fail(place, what);
        return nullptr;
    }

    // Reads one line of key frames for one property. The property belongs to the line, so
    // makeFrame() gets the same word for each of its frames and supplies just the value, while
    // index, tween and easing are set here. The line joins the action after its last frame has
    // passed, so a fault leaves it out.
    bool timeline(ActionTimeline* action, const Value& t, const std::string& place) {
        const std::string property = t.getString("property");
        auto* line = Timeline::create();
        line->setActionTag(t.getInt("actionTag", 0));
        const Value frames = t["frames"];
        // The frames are added to the count before one of them is made, so a line over the limit
        // costs no frames. When _frames refers to the load's counter, the lines of earlier nested
        // files are already in it.
        _frames += frames.size();
        if (_frames > kMaxFrames) return fail(place, "more than " + std::to_string(kMaxFrames) + " key frames"), false;
        std::vector<std::pair<int, Frame*>> made;
        made.reserve(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            const Value f = frames[i];
            const std::string where = at(place, "frames", i);
            Frame* frame = makeFrame(property, f["value"], where);
            if (!frame) return false;
            // The index is required: a missing one reads as -1 and fails the range test. It is
            // tested as a signed number, before the cast to unsigned could turn -1 into a huge
            // index.
            const int index = f.getInt("index", -1);
            if (index < 0 || index > kMaxFrameIndex) return fail(at(where, "index"), "out of range"), false;
            frame->setFrameIndex(static_cast<unsigned>(index));
            frame->setTween(f.getBool("tween", true));
            frame->setTweenType(doc::tweenType(f["ease"], tweenfunc::Linear));
            const Value params = f["easeParams"];
            std::vector<float> values;
            // At most 16 easing parameters are kept; further ones are dropped without a fault.
            for (size_t p = 0; p < params.size() && p < 16; ++p) values.push_back(params[p].asFloat());
            frame->setEasingParams(values);
            made.emplace_back(index, frame);
        }
        // Frames play in index order whatever the file's order.
        std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // The stable sort keeps frames of equal index in file order. Indices 10, 0, 10 are added
        // as 0, then the first 10, then the second 10.
        for (auto& [index, frame] : made) line->addFrame(frame);
        action->addTimeline(line);
        return true;
    }

    // Chooses the frame class by the property's name and fills in its value. Most kinds have a
    // fallback for a missing value, such as (0, 0) for a position; a blend pair, a playable word
    // and a texture that cannot be found are faults instead. Null means the fault has been logged.
    // A new property needs a branch here, or it ends at the last line as unknown.
    Frame* makeFrame(const std::string& property, const Value& v, const std::string& place) {
        const std::string where = at(place, "value");
        if (property == "position") {
            auto* f = PositionFrame::create();
            f->setPosition(vec2(v, Vec2::ZERO));
            return f;
        }
        if (property == "scale") {
            auto* f = ScaleFrame::create();
            // The fallback is 1 on both axes, so a frame without a value leaves the size as it is
            // instead of shrinking the node to nothing. One number scales evenly: 2 gives (2, 2).
            const Vec2 s = vec2(v, Vec2(1, 1));
            f->setScaleX(s.x);
            f->setScaleY(s.y);
            return f;
        }
        if (property == "rotation") {
            auto* f = RotationFrame::create();
            f->setRotation(v.asFloat(0));
            return f;
        }
        if (property == "skew" || property == "rotationSkew") {
            // Both kinds store their value through SkewFrame's setters, so the created class is
            // the one difference between the two properties.
            SkewFrame* f = property == "skew" ? SkewFrame::create() : RotationSkewFrame::create();
            const Vec2 s = vec2(v, Vec2::ZERO);
            f->setSkewX(s.x);
            f->setSkewY(s.y);
            return f;
        }
        if (property == "anchor") {
            auto* f = AnchorPointFrame::create();
            f->setAnchorPoint(vec2(v, Vec2(0.5f, 0.5f)));
            return f;
        }
        if (property == "color") {
            auto* f = ColorFrame::create();
            f->setColor(color(v, Color3B(255, 255, 255)));
            return f;
        }
        if (property == "alpha") {
            auto* f = AlphaFrame::create();
            f->setAlpha(byte(v, 255));
            return f;
        }
        if (property == "visible") {
            auto* f = VisibleFrame::create();
            f->setVisible(v.asBool(true));
            return f;
        }
        if (property == "texture") {
            auto* f = TextureFrame::create();
            // a sprite-frame name of a loaded sheet, or an image file found through the search paths
            std::string name = v.asString();
            // A sprite frame already loaded wins over an image file of the same name. Otherwise
            // the name becomes the path that resolve() finds, and an empty path ends the load. An
            // empty name skips both lookups and is stored as it is.
            if (!name.empty() && !SpriteFrameCache::getInstance()->findSpriteFrame(name)) {
                name = _doc.resolve(name, where);
                if (name.empty()) return nullptr;
            }
            f->setTextureName(name);
            return f;
        }
        if (property == "event") {
            auto* f = EventFrame::create();
            f->setEvent(v.asString());
            return f;
        }
        if (property == "zOrder") {
            auto* f = ZOrderFrame::create();
            f->setZOrder(v.asInt(0));
            return f;
        }
        if (property == "blend") {
            auto* f = BlendFuncFrame::create();
            BlendFunc b{};
            // There is no default pair here, so a frame without a value is a fault, unlike one of
            // a position or a colour.
            if (!blend(v, &b)) return fail(where, "not a pair of blend factors"), nullptr;
            f->setBlendFunc(b);
            return f;
        }
        if (property == "playable") {
            auto* f = PlayableFrame::create();
            const std::string act = v.asString();
            if (act != "start" && act != "stop") return fail(where, "neither 'start' nor 'stop'"), nullptr;
            f->setPlayableAct(act);
            return f;
        }
        if (property == "innerAction") {
            auto* f = InnerActionFrame::create();
            const std::string play = v.getString("play", "loop");
            // A word other than "once" or "single" gives the looping kind, the same as a missing
            // one.
            f->setInnerActionType(play == "once"     ? InnerActionType::NoLoopAction
                                  : play == "single" ? InnerActionType::SingleFrame
                                                     : InnerActionType::LoopAction);
            // The three indices are clamped, not refused: -3 becomes 0. They are also set when an
            // animation name follows.
            f->setStartFrameIndex(std::clamp(v.getInt("start", 0), 0, kMaxFrameIndex));
            f->setEndFrameIndex(std::clamp(v.getInt("end", 0), 0, kMaxFrameIndex));
            f->setSingleFrameIndex(std::clamp(v.getInt("frame", 0), 0, kMaxFrameIndex));
            const std::string animation = v.getString("animation");
            // Entering by name is switched on together with the name, so a frame without one keeps
            // to its start and end indices.
            if (!animation.empty()) {
                f->setAnimationName(animation);
                f->setEnterWithName(true);
            }
            return f;
        }
        return fail(place, "a frame of property '" + property + "', which no frame kind serves"), nullptr;
    }

    // Held by reference for resolving files and logging faults, so the document must outlive the
    // builder.
    const doc::Document& _doc;
    // The counter used when the caller gives none. In that case _frames refers to this member, so
    // a copied builder would go on counting into the one it was copied from.
    size_t _ownFrames = 0;
    size_t& _frames;
};

// ---- node trees --------------------------------------------------------------------------

struct LoadState {
    // One state serves a whole load. readNodes() makes it, and the builder of each nested file
    // refers to the same object, so the limits apply to the sum over the files and not to each
    // file alone.
    explicit LoadState(const char* reader) : nested(reader) {}
    // Nodes begun so far, raised by build() before the node is made. Render components and the
    // contents of nested files count too.
    size_t nodes = 0;
    size_t frames = 0;                   // key frames of the nested files' timelines
    doc::LoadSet nested;                 // each nested file parsed once; references and bytes bounded
    TileMapLoad maps;                    // the tile maps the load names, charged together
    bool nestedFailed = false;           // a nested file failed, and its one line is said
    std::vector<std::string> openFiles;  // full paths, outermost first
};

// Builds the tree of one document. buildRoot() prepares the sheets and starts build(), which makes
// a node through create(), gives it the shared members, its components and then its children, and
// recurses for the last two. A nested file gets a builder of its own over the same options and
// state. A null or false result means that the fault has been reported, so callers just pass it
// on.
class NodeBuilder {
public:
    // The three arguments are kept as references and must outlive the builder; both users hold it
    // on the stack, inside the scope of what it refers to.
    NodeBuilder(const doc::Document& d, const NodeFileOptions& options, LoadState& state)
        : _doc(d), _options(options), _state(state) {}

    // Sheets are loaded first, because image() accepts a {"frame": name} only if the frame is
    // already in the cache. The size check and the build follow, and the layout comes last.
    Node* buildRoot() {
        const Value root = _doc.root();
        const Value sheets = root["sheets"];
        for (size_t i = 0; i < sheets.size(); ++i) {
            // A sheet that cannot be found ends the load. Sheets added before that point stay in
            // the shared cache.
            const std::string plist = _doc.resolve(sheets[i].asString(), "sheets[" + std::to_string(i) + "]");
            if (plist.empty()) return nullptr;
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist);
        }
        if (!root["root"].isObject()) return fail("root", "no root node");
        // counted before any node is made, so a file of too many nodes costs no nodes
        if (countNodes(root["root"]) + _state.nodes > kMaxNodes)
            return fail("root", "more than " + std::to_string(kMaxNodes) + " nodes");
        Node* node = build(root["root"], "root");
        if (!node) return nullptr;
        // Layout runs once the tree is complete. For a nested file it runs on the inner tree here,
        // and again as part of the outer tree when the outer builder gets to this line.
        ui::Helper::doLayout(node);
        return node;
    }

private:
    Node* fail(const std::string& place, const std::string& what) const {
        _doc.fail(place, what);
        return nullptr;
    }

    // The nodes the tree describes (children and render components), stopping past the limit.
    static size_t countNodes(const Value& v) {
        // Starts at 1 for the node itself: a node with two plain children and one render component
        // gives 1 + 2 + 1 = 4, matching the steps build() will count. A nested file counts as one
        // node at this point, and its contents are counted when its own buildRoot() runs. The
        // loops stop once the limit is passed, so a huge result is not exact, just too large.
        size_t count = 1;
        const Value children = v["children"];
        for (size_t i = 0; i < children.size() && count <= kMaxNodes; ++i) count += countNodes(children[i]);
        const Value components = v["components"];
        for (size_t i = 0; i < components.size() && count <= kMaxNodes; ++i)
            if (components[i]["node"].isObject()) count += countNodes(components[i]["node"]);
        return count;
    }

    // A file member: "" when absent; null result (logged) when named but not found.
    bool file(const Value& v, const char* key, const std::string& place, std::string* out) const {
        // Cleared first, since "" is how the caller learns that the member is absent. There are
        // three outcomes: false for a fault already logged, true with a path, and true with "" for
        // an absent member. A caller that requires the file must test for "" itself, as the
        // particle, tile map and nested branches do.
        out->clear();
        const Value f = v[key];
        if (f.isNull()) return true;
        *out = _doc.resolve(f.asString(), at(place, key));
        return !out->empty();
    }

    // An image member: a file name, or {"frame": name} from a loaded sheet.
    bool image(const Value& v, const char* key, const std::string& place, std::string* name, TexType* type) const {
        // Sets both outputs on each path, so a caller may pass an uninitialised type. An object
        // names a frame of a loaded sheet and gives PLIST; a plain name goes through file() and
        // gives LOCAL with the resolved path.
        const Value img = v[key];
        *type = TexType::LOCAL;
        name->clear();
        if (img.isNull()) return true;
        if (img.isObject()) {
            *name = img.getString("frame");
            *type = TexType::PLIST;
            if (!SpriteFrameCache::getInstance()->findSpriteFrame(*name))
                return fail(at(place, key), "no loaded sheet has the frame '" + *name + "'"), false;
            return true;
        }
        return file(v, key, place, name);
    }

    // Makes one node with everything below it, or gives null after a fault. `place` is the node's
    // path in the document and grows with each level for the error lines. The node from create()
    // is expected to be autoreleased: the retain and autorelease below cancel out and leave its
    // ownership as it was.
    Node* build(const Value& v, const std::string& place) {
        // Counted before the node is made. A node replaced by its render component takes two
        // steps, one for itself and one for the inner node.
        if (++_state.nodes > kMaxNodes) return fail(place, "more than " + std::to_string(kMaxNodes) + " nodes");
        const std::string type = v.getString("type", "cc.Node");
        // The scene reader's other attachment: a plain node's render component gives the node.
        const Value render = _options.renderNodeReplaces && type == "cc.Node" ? firstRender(v) : Value();
        // In the replaced case the inner build has already given the node its own members,
        // components and children. The steps below then run again on the same node with the outer
        // description, so the outer name, tag, visibility and z-order overwrite the inner ones,
        // and the loaded callback hears of this node twice.
        Node* node = render.isObject() ? build(render, place + ".render") : create(type, v, place);
        if (!node) return nullptr;
        node->retain();  // what the loaded callback does must not take it
        // The order matters. common() gives the node its size before children are added, so a
        // child aligned on being added finds a parent with its size set. The && chain stops at the
        // first fault, and the remaining steps do not run.
        const bool ok = common(node, v, place) && components(node, v, place, !render.isNull()) &&
                        children(node, v, place);
        // Called once the children are in place, so the callback hears of children before their
        // parent and of the root last.
        if (ok && _options.nodeLoaded) _options.nodeLoaded(node);
        // Balances the retain on success and on failure alike, so a node given up after a fault is
        // released with the pool.
        node->autorelease();
        return ok ? node : nullptr;
    }

    // Builds the children in file order and adds each one once it is complete. The first child
    // that fails ends the parent too.
    bool children(Node* node, const Value& v, const std::string& place) {
        const Value list = v["children"];
        auto* list_view = dynamic_cast<ui::ListView*>(node);
        auto* page_view = dynamic_cast<ui::PageView*>(node);
        for (size_t i = 0; i < list.size(); ++i) {
            Node* child = build(list[i], at(place, "children", i));
            if (!child) return false;
            auto* widget = dynamic_cast<ui::Widget*>(child);
            // The page view is asked first, so a node that is both kinds takes its widgets as
            // pages. In these two views a widget's place follows from the file order. A child that
            // is no widget goes in as a plain child, with the z-order and name that common() gave
            // it.
            if (page_view && widget) page_view->addPage(widget);
            else if (list_view && widget) list_view->pushBackCustomItem(widget);
            else node->addChild(child, child->getLocalZOrder(), child->getName());
        }
        return true;
    }

    // Makes the object for a type and reads just what is special to that type; position, colour,
    // visibility and the like are left to common(). Built-in types are tried before the factory,
    // so a registered class cannot replace one of them.
    Node* create(const std::string& type, const Value& v, const std::string& place) {
        std::string path, path2;
        TexType texType;
        if (type == "cc.Node") return Node::create();
        if (type == "cc.Layer") return Layer::create();
        if (type == "cc.LayerColor") {
            // The colour carries no alpha here and is made opaque. Transparency comes from the
            // "opacity" member that common() applies.
            const Color3B c = color(v["color"], Color3B(255, 255, 255));
            return LayerColor::create(Color4B(c.r, c.g, c.b, 255));
        }
        if (type == "ccs.SkeletonNode") return SkeletonNode::create();
        if (type == "ccs.BoneNode") {
            auto* bone = BoneNode::create(std::clamp(v.getInt("length", 50), 0, 100000));
            bone->setDebugDrawEnabled(v.getBool("debugDraw", false));
            return bone;
        }
        if (type == "cc.Sprite") {
            if (!image(v, "texture", place, &path, &texType)) return nullptr;
            // An absent texture gives an empty sprite and is no fault. A path that was found but
            // makes no sprite is one, and is reported below.
            Sprite* sprite = path.empty()                ? Sprite::create()
                             : texType == TexType::PLIST ? Sprite::createWithSpriteFrameName(path)
                                                         : Sprite::create(path);
            if (!sprite) return fail(at(place, "texture"), "not an image");
            sprite->setFlippedX(v.getBool("flipX"));
            sprite->setFlippedY(v.getBool("flipY"));
            return sprite;
        }
        if (type == "cc.Label") return label(v, place);
        if (type == "cc.ParticleSystemQuad") {
            if (!file(v, "file", place, &path)) return nullptr;
            if (path.empty()) return fail(at(place, "file"), "missing");
            auto* particles = ParticleSystemQuad::create(path);
            if (!particles) return fail(at(place, "file"), "not a particle system");
            return particles;
        }
        if (type == "cc.TMXTiledMap") {
            if (!file(v, "file", place, &path)) return nullptr;
            if (path.empty()) return fail(at(place, "file"), "missing");
            // The refusal count tells two causes of a null map apart. If it rose during the call,
            // the map was turned away for lack of room and the load goes on; if it did not, the
            // file is no tile map and the load fails.
            const int refused = _state.maps.refusals();
            auto* map = TMXTiledMap::create(path);
            if (!map && _state.maps.refusals() > refused) {
                // Past the room of the load (or the process): the reader said so in its one line,
                // and the node stays in the tree as a map without layers.
                auto* empty = new TMXTiledMap();
                return making::autoreleasedIf(empty, empty->init());
            }
            if (!map) return fail(at(place, "file"), "not a tile map");
            return map;
        }
        if (type == "nested") return nested(v, place);
        // The prefix must stand at the very start. A "ccui." name that widget() does not know
        // fails there, so the factory below does not see it and a custom class needs a name
        // without this prefix.
        if (type.rfind("ccui.", 0) == 0) return widget(type, v, place);
        // A class a custom reader registered (or any class the factory knows).
        if (ObjectFactory::getInstance()->hasType(type)) {
            // A function that gives null and one that gives an object that is no node both end at
            // the cast below with the same message.
            Ref* object = ObjectFactory::getInstance()->createObject(type);
            auto* made = dynamic_cast<Node*>(object);
            if (!made) return fail(at(place, "type"), "'" + type + "' makes no node");
            rapidjson::Document options;
            // Missing options arrive as null and are turned into an empty object, so a property
            // function can look up members without testing for that case.
            toRapid(v["options"], options, options.GetAllocator());
            if (options.IsNull()) options.SetObject();
            made->retain();  // the property function may drop the script's hold
            // The result is ignored: a class with no property function still gives its node.
            // build() applies the shared members after this, so the file's name, tag and
            // visibility overwrite what the function set.
            GUIReader::getInstance()->applyCustomProperties(type, made, options);
            made->autorelease();
            return made;
        }
        return fail(at(place, "type"), "unknown type '" + type + "'");
    }

    // Makes a label of one of three kinds. "font" is a file for 'ttf' and 'bitmap', found through
    // file(), but a plain font name for 'system'. An unknown kind is a fault, unlike an unknown
    // alignment word, which falls back to left or top.
    Node* label(const Value& v, const std::string& place) {
        const std::string kind = v.getString("kind", "system");
        const std::string text = v.getString("text");
        // Clamped without a fault: 0 becomes 1 and 1000 becomes 256.
        const float size = std::clamp(v.getFloat("fontSize", 12), 1.0f, kMaxFontSize);
        const TextHAlignment h = named(v["hAlign"], kHAlign, TextHAlignment::LEFT);
        const TextVAlignment va = named(v["vAlign"], kVAlign, TextVAlignment::TOP);
        const Vec2 area = vec2(v["dimensions"], Vec2::ZERO);
        const Size dimensions = extent(area);
        std::string font;
        Label* label = nullptr;
        if (kind == "ttf") {
            if (!file(v, "font", place, &font)) return nullptr;
            label = Label::createWithTTF(text, font, size, dimensions, h, va);
        } else if (kind == "bitmap") {
            if (!file(v, "font", place, &font)) return nullptr;
            // The font size, dimensions and vertical alignment are read above but not used for a
            // bitmap font.
            label = Label::createWithBMFont(font, text, h);
        } else if (kind == "system") {
            label = Label::createWithSystemFont(text, v.getString("font", "sans"), size, dimensions, h, va);
        } else {
            return fail(at(place, "kind"), "neither 'ttf', 'bitmap' nor 'system'");
        }
        if (!label) return fail(at(place, "font"), "not a font");
        return label;
    }

    // The nested document (or one inside it) said what went wrong in its own one line; this
    // says it only when none did. Null.
    Node* nestedFailed(const doc::Document& inner, const std::string& place, const Value& v) const {
        // Keeps a chain of nested files to one log line. Say A includes B, B includes C, and C has
        // a fault. C's document is marked failed, so B's builder stays silent here and sets the
        // flag. A's builder then finds B's own document without a fault, but sees the flag and
        // stays silent as well.
        if (!inner.failed() && !_state.nestedFailed) _doc.fail(at(place, "file"), "'" + v.getString("file") + "' cannot be read");
        _state.nestedFailed = true;
        return nullptr;
    }

    // Builds another node file in place of this node: finds it, checks depth and cycles, opens it,
    // builds its tree with a builder of its own, then its timeline. The result goes back to
    // build(), which applies the including file's members on top.
    Node* nested(const Value& v, const std::string& place) {
        std::string path;
        if (!file(v, "file", place, &path)) return nullptr;
        if (path.empty()) return fail(at(place, "file"), "missing");
        // The outermost file takes one place in the list when it has a path, so the limit covers
        // the whole chain and not just the files below it.
        if (static_cast<int>(_state.openFiles.size()) >= kMaxNestedFiles)
            return fail(at(place, "file"), "files nested deeper than " + std::to_string(kMaxNestedFiles));
        // Full paths are compared with the files being built at this moment. A including B
        // including A is refused, while two siblings that name the same file are fine, since the
        // first has left the list by the time the second is read.
        if (std::find(_state.openFiles.begin(), _state.openFiles.end(), path) != _state.openFiles.end())
            return fail(at(place, "file"), "includes itself");
        std::string why;
        const doc::Document* opened = _state.nested.open(path, nullptr, 0, true, &why);
        // A filled `why` is a refusal that nobody has logged yet, so it is reported against the
        // including document. A null result without it was already reported. The flag is set in
        // both cases, which keeps the outer levels quiet.
        if (!why.empty()) {
            _state.nestedFailed = true;
            return fail(at(place, "file"), why);
        }
        if (!opened) { // the nested document said why
            _state.nestedFailed = true;
            return nullptr;
        }
        if (!isNodeDocument(*opened, false)) return nestedFailed(*opened, place, v);
        const doc::Document& inner = *opened;
        // Pushed for the time of the inner build and popped below before the results are judged.
        // Nothing may return between the two, or the path would stay listed and a later sibling
        // naming this file would be refused as including itself.
        _state.openFiles.push_back(path);
        NodeBuilder builder(inner, _options, _state);
        Node* root = builder.buildRoot();
        ActionTimeline* action = nullptr;
        // The timeline is built only after the tree has succeeded, and its frames go into the
        // counter that the load shares.
        if (root && inner.root()["timeline"].isObject())
            action = TimelineBuilder(inner, &_state.frames).build(inner.root()["timeline"], "timeline");
        _state.openFiles.pop_back();
        // A timeline that is present but faulty fails the whole nested node; an absent one just
        // means a node without animation.
        if (!root || (inner.root()["timeline"].isObject() && !action)) return nestedFailed(inner, place, v);
        if (!action) return root;
        // The nested file's own animation, driven by inner-action frames or played at once.
        auto* holder = ActionTimelineNode::create(root, action);
        // Without "autoPlay" the action is not started here. With it, play begins at frame 0 and
        // loops unless the file says otherwise.
        if (v.getBool("autoPlay", false)) action->gotoFrameAndPlay(0, v.getBool("loop", true));
        return holder;
    }

    // Makes one of the built-in widgets. The image members are resolved before the widget is made,
    // so a missing picture ends the load early. An absent picture leaves its name empty and its
    // load call is skipped, which keeps the widget's own look for that part.
    Node* widget(const std::string& type, const Value& v, const std::string& place) {
        // Image names and their kinds, paired by letter: image() fills `a` together with `ta`, and
        // so on. Which picture a letter holds differs from branch to branch.
        std::string a, b, c, d, e;
        TexType ta, tb, tc, td, te;
        if (type == "ccui.Widget") return ui::Widget::create();
        if (type == "ccui.Button") {
            const Value t = v["textures"];
            if (!image(t, "normal", place, &a, &ta) || !image(t, "pressed", place, &b, &tb) ||
                !image(t, "disabled", place, &c, &tc))
                return nullptr;
            auto* button = ui::Button::create();
            button->setScale9Enabled(v.getBool("scale9"));
            if (!a.empty()) button->loadTextureNormal(a, ta);
            if (!b.empty()) button->loadTexturePressed(b, tb);
            if (!c.empty()) button->loadTextureDisabled(c, tc);
            if (v.has("capInsets")) button->setCapInsets(rect(v["capInsets"]));
            const Value title = v["title"];
            if (title.isObject()) {
                button->setTitleText(title.getString("text"));
                if (title.has("font")) {
                    std::string font = title.getString("font");
                    // A dot marks the name as a font file, which must then be found:
                    // "fonts/title.ttf" is replaced by its path, while "sans" is passed on as a
                    // font name.
                    if (font.find('.') != std::string::npos && !file(title, "font", place, &font)) return nullptr;
                    button->setTitleFontName(font);
                }
                button->setTitleFontSize(std::clamp(title.getFloat("fontSize", 14), 1.0f, kMaxFontSize));
                button->setTitleColor(color(title["color"], Color3B(255, 255, 255)));
            }
            return button;
        }
        if (type == "ccui.CheckBox") {
            const Value t = v["textures"];
            if (!image(t, "background", place, &a, &ta) || !image(t, "backgroundSelected", place, &b, &tb) ||
                !image(t, "cross", place, &c, &tc) || !image(t, "backgroundDisabled", place, &d, &td) ||
                !image(t, "crossDisabled", place, &e, &te))
                return nullptr;
            auto* box = ui::CheckBox::create();
            if (!a.empty()) box->loadTextureBackGround(a, ta);
            if (!b.empty()) box->loadTextureBackGroundSelected(b, tb);
            if (!c.empty()) box->loadTextureFrontCross(c, tc);
            if (!d.empty()) box->loadTextureBackGroundDisabled(d, td);
            if (!e.empty()) box->loadTextureFrontCrossDisabled(e, te);
            box->setSelected(v.getBool("selected"));
            return box;
        }
        if (type == "ccui.ImageView") {
            if (!image(v, "texture", place, &a, &ta)) return nullptr;
            auto* view = ui::ImageView::create();
            if (!a.empty()) view->loadTexture(a, ta);
            view->setScale9Enabled(v.getBool("scale9"));
            if (v.has("capInsets")) view->setCapInsets(rect(v["capInsets"]));
            return view;
        }
        if (type == "ccui.Text") {
            auto* text = ui::Text::create();
            std::string font = v.getString("font");
            // The same dot rule as for a button's title. An empty name leaves the widget's own
            // font in place.
            if (font.find('.') != std::string::npos && !file(v, "font", place, &font)) return nullptr;
            if (!font.empty()) text->setFontName(font);
            text->setFontSize(std::clamp(v.getFloat("fontSize", 20), 1.0f, kMaxFontSize));
            text->setString(v.getString("text"));
            text->setTextHorizontalAlignment(named(v["hAlign"], kHAlign, TextHAlignment::LEFT));
            text->setTextVerticalAlignment(named(v["vAlign"], kVAlign, TextVAlignment::TOP));
            if (v.has("areaSize")) {
                const Vec2 s = vec2(v["areaSize"], Vec2::ZERO);
                text->setTextAreaSize(extent(s));
            }
            return text;
        }
        if (type == "ccui.TextBMFont") {
            if (!file(v, "font", place, &a)) return nullptr;
            auto* text = ui::TextBMFont::create();
            if (!a.empty()) text->setFntFile(a);
            text->setString(v.getString("text"));
            return text;
        }
        if (type == "ccui.TextAtlas") {
            if (!file(v, "texture", place, &a)) return nullptr;
            auto* text = ui::TextAtlas::create();
            const int w = std::clamp(v.getInt("itemWidth", 0), 0, 4096), h = std::clamp(v.getInt("itemHeight", 0), 0, 4096);
            const std::string start = v.getString("startChar", "0");
            // The atlas is set up only with a texture and a cell of at least 1 by 1; otherwise the
            // widget stays without text. Just the first character of "startChar" is passed on, so
            // "0123" gives "0", and an empty one gives an empty string without an error.
            if (!a.empty() && w > 0 && h > 0) text->setProperty(v.getString("text"), a, w, h, start.substr(0, 1));
            return text;
        }
        if (type == "ccui.TextField") {
            auto* field = ui::TextField::create();
            field->setPlaceHolder(v.getString("placeholder"));
            field->setString(v.getString("text"));
            field->setFontSize(std::clamp(v.getInt("fontSize", 20), 1, static_cast<int>(kMaxFontSize)));
            if (v.has("font")) field->setFontName(v.getString("font"));
            const int maxLength = v.getInt("maxLength", 0);
            // Zero, a negative number and a missing member all mean that no length limit is
            // switched on.
            if (maxLength > 0) {
                field->setMaxLengthEnabled(true);
                field->setMaxLength(maxLength);
            }
            field->setPasswordEnabled(v.getBool("password"));
            return field;
        }
        if (type == "ccui.LoadingBar") {
            if (!image(v, "texture", place, &a, &ta)) return nullptr;
            auto* bar = ui::LoadingBar::create();
            if (!a.empty()) bar->loadTexture(a, ta);
            bar->setScale9Enabled(v.getBool("scale9"));
            if (v.has("capInsets")) bar->setCapInsets(rect(v["capInsets"]));
            // Any word other than "right" gives LEFT, and so does a missing member.
            bar->setDirection(v.getString("direction") == "right" ? ui::LoadingBar::Direction::RIGHT
                                                                  : ui::LoadingBar::Direction::LEFT);
            // A bar without "percent" starts full, whereas the slider below starts at 0.
            bar->setPercent(std::clamp(v.getFloat("percent", 100), 0.0f, 100.0f));
            return bar;
        }
        if (type == "ccui.Slider") {
            const Value t = v["textures"];
            if (!image(t, "bar", place, &a, &ta) || !image(t, "progress", place, &b, &tb) ||
                !image(t, "ball", place, &c, &tc) || !image(t, "ballPressed", place, &d, &td) ||
                !image(t, "ballDisabled", place, &e, &te))
                return nullptr;
            auto* slider = ui::Slider::create();
            if (!a.empty()) slider->loadBarTexture(a, ta);
            if (!b.empty()) slider->loadProgressBarTexture(b, tb);
            if (!c.empty()) slider->loadSlidBallTextureNormal(c, tc);
            if (!d.empty()) slider->loadSlidBallTexturePressed(d, td);
            if (!e.empty()) slider->loadSlidBallTextureDisabled(e, te);
            slider->setPercent(std::clamp(v.getInt("percent", 0), 0, 100));
            return slider;
        }
        ui::Layout* layout = nullptr;
        if (type == "ccui.Layout") layout = ui::Layout::create();
        else if (type == "ccui.ScrollView") layout = ui::ScrollView::create();
        else if (type == "ccui.ListView") layout = ui::ListView::create();
        else if (type == "ccui.PageView") layout = ui::PageView::create();
        // Also the end for "ccui." names that none of the branches above knows.
        if (!layout) return fail(at(place, "type"), "unknown type '" + type + "'");
        return layoutProperties(layout, v, place) ? layout : nullptr;
    }

    // Reads what the four container kinds share, then the members of the scrolling ones. It
    // returns false only for a background image that could not be used; odd words and numbers fall
    // back to defaults.
    bool layoutProperties(ui::Layout* layout, const Value& v, const std::string& place) {
        layout->setLayoutType(named(v["layoutType"], kLayoutTypes, ui::Layout::Type::ABSOLUTE));
        layout->setClippingEnabled(v.getBool("clipping"));
        const Value bg = v["background"];
        if (bg.isObject()) {
            layout->setBackGroundColorType(named(bg["kind"], kBackgroundKinds, ui::Layout::BackGroundColorType::NONE));
            // The presence of "endColor" chooses the two-colour call. Whether a gradient is asked
            // for is set separately, by "kind" above.
            if (bg.has("endColor"))
                layout->setBackGroundColor(color(bg["color"], Color3B(255, 255, 255)),
                                           color(bg["endColor"], Color3B(255, 255, 255)));
            else
                layout->setBackGroundColor(color(bg["color"], Color3B(255, 255, 255)));
            layout->setBackGroundColorOpacity(byte(bg["opacity"], 255));
            if (bg.has("vector")) layout->setBackGroundColorVector(vec2(bg["vector"], Vec2(0, -1)));
            std::string name;
            TexType type;
            // The extended place makes an error read like "root.background.image".
            if (!image(bg, "image", at(place, "background"), &name, &type)) return false;
            if (!name.empty()) {
                layout->setBackGroundImageScale9Enabled(bg.getBool("scale9"));
                layout->setBackGroundImage(name, type);
                if (bg.has("capInsets")) layout->setBackGroundImageCapInsets(rect(bg["capInsets"]));
            }
        }
        auto* scroll = dynamic_cast<ui::ScrollView*>(layout);
        // A plain layout ends here; what follows needs a scroll view.
        if (!scroll) return true;
        // The members are read whether or not "scroll" is in the file, so a view without it still
        // gets the defaults below, such as inertia on and bounce off.
        const Value s = v["scroll"];
        if (auto* list = dynamic_cast<ui::ListView*>(layout)) {
            list->setGravity(named(s["gravity"], kListGravity, ui::ListView::Gravity::CENTER_VERTICAL));
            list->setItemsMargin(s.getFloat("itemsMargin", 0));
        }
        // A page view without a "direction" keeps the one it was created with. The other scrolling
        // kinds are set to vertical in that case.
        if (s.has("direction") || !dynamic_cast<ui::PageView*>(layout))
            scroll->setDirection(named(s["direction"], kDirections, ui::ScrollView::Direction::VERTICAL));
        if (s.has("innerSize")) {
            const Vec2 inner = vec2(s["innerSize"], Vec2::ZERO);
            scroll->setInnerContainerSize(extent(inner));
        }
        scroll->setBounceEnabled(s.getBool("bounce", false));
        scroll->setInertiaScrollEnabled(s.getBool("inertia", true));
        return true;
    }

    // Applies the members that nodes of every type share. Most are touched only when the file has
    // them, so what create() made stays otherwise. Name, tag, visibility and z-order are written
    // in any case, which matters for nested and replaced nodes that already had their own.
    bool common(Node* node, const Value& v, const std::string& place) {
        node->setName(v.getString("name"));
        node->setTag(v.getInt("tag", -1));
        if (v.has("position")) node->setPosition(vec2(v["position"], Vec2::ZERO));
        // The fallback is the node's present anchor, so a malformed value leaves it unchanged.
        if (v.has("anchor")) node->setAnchorPoint(vec2(v["anchor"], node->getAnchorPoint()));
        if (v.has("scale")) {
            const Vec2 s = vec2(v["scale"], Vec2(1, 1));
            node->setScaleX(s.x);
            node->setScaleY(s.y);
        }
        if (v.has("rotation")) node->setRotation(v.getFloat("rotation", 0));
        if (v.has("skew")) {
            const Vec2 s = vec2(v["skew"], Vec2::ZERO);
            node->setSkewX(s.x);
            node->setSkewY(s.y);
        }
        auto* widget = dynamic_cast<ui::Widget*>(node);
        if (v.has("size")) {
            const Vec2 s = vec2(v["size"], Vec2::ZERO);
            // Switched off before the size is set, so that the widget keeps the size from the file
            // and not the one of its content.
            if (widget) widget->ignoreContentAdaptWithSize(false);
            node->setContentSize(extent(s));
        }
        if (v.has("percentSize") || v.has("percentPosition")) {
            // One component holds both percent members; a node with neither gets no component.
            auto* layout = ui::LayoutComponent::bindLayoutComponent(node);
            if (v.has("percentSize")) {
                if (widget) widget->ignoreContentAdaptWithSize(false);
                const Vec2 p = vec2(v["percentSize"], Vec2(100, 100));
                layout->setPercentWidthEnabled(true);
                layout->setPercentHeightEnabled(true);
                // The file counts in percent and the component in fractions: 50 becomes 0.5. A
                // single number serves both width and height.
                layout->setPercentWidth(p.x / 100);
                layout->setPercentHeight(p.y / 100);
            }
            if (v.has("percentPosition")) {
                const Vec2 p = vec2(v["percentPosition"], Vec2::ZERO);
                layout->setPositionPercentXEnabled(true);
                layout->setPositionPercentYEnabled(true);
                layout->setPositionPercentX(p.x / 100);
                layout->setPositionPercentY(p.y / 100);
            }
        }
        if (v.has("color")) node->setColor(color(v["color"], Color3B(255, 255, 255)));
        if (v.has("opacity")) node->setOpacity(byte(v["opacity"], 255));
        // With the member absent, the node's present setting is written back, so the default of
        // its class stays. The next line does the same for opacity.
        node->setCascadeColorEnabled(v.getBool("cascadeColor", node->isCascadeColorEnabled()));
        node->setCascadeOpacityEnabled(v.getBool("cascadeOpacity", node->isCascadeOpacityEnabled()));
        node->setVisible(v.getBool("visible", true));
        node->setLocalZOrder(v.getInt("zOrder", 0));
        if (v.has("blend")) {
            BlendFunc b{};
            if (!blend(v["blend"], &b)) return fail(at(place, "blend"), "not a pair of blend factors"), false;
            setNodeBlendFunc(node, b);
        }
        const int actionTag = v.getInt("actionTag", 0);
        const std::string custom = v.getString("customProperty");
        // A tag of 0 means none. The component is made when either member is present, but the user
        // object below only for a real tag, so a node with just a custom property has no timeline
        // data.
        if (actionTag != 0 || !custom.empty()) {
            auto* extension = ComExtensionData::create();
            extension->setActionTag(actionTag);
            extension->setCustomProperty(custom);
            node->addComponent(extension);
            if (actionTag != 0) node->setUserObject(ActionTimelineData::create(actionTag));
        }
        // The same tag names the widget to the action lists (docs/formats/actions.md).
        if (widget) widget->setActionTag(actionTag);
        const Value user = v["userData"];
        // An empty object makes no component. Otherwise its members become attributes, sorted by
        // kind in setAttribute().
        if (user.isObject() && user.size() > 0) {
            auto* values = ComAttribute::create();
            for (size_t i = 0; i < user.size(); ++i) setAttribute(values, std::string(user.keyAt(i)), user.valueAt(i));
            node->addComponent(values);
        }
        if (widget) {
            // The default is the widget's present state, so a kind that takes touches from the
            // start keeps doing so unless the file says otherwise.
            widget->setTouchEnabled(v.getBool("touchEnabled", widget->isTouchEnabled()));
            widget->setEnabled(v.getBool("enabled", true));
            widget->setBright(v.getBool("bright", true));
            if (v.has("flipX")) widget->setFlippedX(v.getBool("flipX"));
            if (v.has("flipY")) widget->setFlippedY(v.getBool("flipY"));
            widget->setCallbackName(v.getString("callbackName"));
            widget->setCallbackType(v.getString("callbackType"));
            if (!layoutParameter(widget, v["layoutParameter"])) return false;
        }
        const std::string extra = v.getString("extraData");
        if (!extra.empty()) StudioNodeData::setCreatorExtraData(node, extra);
        // Comes last because alignment() takes the node's content size as the original size, and
        // that has to be the size set above.
        return alignment(node, v, place);
    }

    // The editor's layout record (docs/formats/studio-nodes.md, "Layout"): the node is
    // aligned by it once it is added to its parent.
    bool alignment(Node* node, const Value& v, const std::string& place) {
        // Collects the record in a local and stores it at the end, so a fault leaves no layout on
        // the node. Faults here are strict: a wrong kind or range ends the load instead of falling
        // back to a default.
        const Value l = v["layout"];
        if (l.isNull()) return true;
        const std::string where = at(place, "layout");
        if (!l.isObject()) return fail(where, "not an object"), false;
        CreatorLayoutParam record;
        // Marks the members the file gave. Without it a distance of 0 could not be told from an
        // absent one.
        unsigned edges = 0;
        struct Edge {
            const char* name;
            unsigned bit;
            float* value;
            bool* absolute;
        };
        // Ties each member's name to its bit and to the two fields of `record` it fills, so that
        // one loop serves all six. The pointers go into the local record and are used only in this
        // call.
        const Edge list[] = {
            {"left", StudioNodeData::kLeft, &record.left, &record.isAbsLeft},
            {"right", StudioNodeData::kRight, &record.right, &record.isAbsRight},
            {"top", StudioNodeData::kTop, &record.top, &record.isAbsTop},
            {"bottom", StudioNodeData::kBottom, &record.bottom, &record.isAbsBottom},
            {"horizontalCenter", StudioNodeData::kHorizontalCenter, &record.horizontalCenter, &record.isAbsHorizontalCenter},
            {"verticalCenter", StudioNodeData::kVerticalCenter, &record.verticalCenter, &record.isAbsVerticalCenter},
        };
        for (const Edge& e : list) {
            const Value d = l[e.name];
            if (d.isNull()) continue;
            const std::string member = at(where, e.name);
            // Points as a number; a fraction of the parent's size as {"relative": f}.
            const bool relative = d.isObject();
            // A distance of 30 is stored as 30 and absolute; {"relative": 0.25} is stored as 0.25
            // and not absolute. An object without "relative" gives no number and is refused by the
            // next test.
            const Value n = relative ? d["relative"] : d;
            const double limit = relative ? kMaxRelative : kMaxExtent;
            if (!n.isNumber()) return fail(member, "neither a number of points nor {\"relative\": fraction}"), false;
            const double value = n.asDouble();
            // The finite test is needed beside the limit: a NaN compares false with the limit and
            // would otherwise get through.
            if (!std::isfinite(value) || std::fabs(value) > limit)
                return fail(member, "out of range (" + std::string(relative ? "a fraction within -16..16" : "points within -65536..65536") + ")"), false;
            *e.value = static_cast<float>(value);
            *e.absolute = !relative;
            edges |= e.bit;
        }
        using E = StudioNodeData::AlignEdge;
        // A centre line excludes the sides of its own axis. Left with right is allowed, and so is
        // a horizontal centre with top or bottom.
        if ((edges & E::kHorizontalCenter) && (edges & (E::kLeft | E::kRight)))
            return fail(at(where, "horizontalCenter"), "given with left or right"), false;
        if ((edges & E::kVerticalCenter) && (edges & (E::kTop | E::kBottom)))
            return fail(at(where, "verticalCenter"), "given with top or bottom"), false;
        record.alignOnce = l.getBool("alignOnce", false);
        record.originalSize = node->getContentSize();
        if (l.has("originalSize")) {
            // NaN serves as a marker: vec2() hands it back when the member is no pair, and the
            // test below then reports it. A single number is still accepted and gives a square.
            const Vec2 size = vec2(l["originalSize"], Vec2(NAN, NAN));
            if (!std::isfinite(size.x) || !std::isfinite(size.y))
                return fail(at(where, "originalSize"), "not a pair of sizes [width, height]"), false;
            record.originalSize = extent(size);
        }
        StudioNodeData::setLayout(node, record, edges);
        return true;
    }

    static void setAttribute(ComAttribute* values, const std::string& key, const Value& v) {
        // The order of the tests decides the kind. An integer is stored as one only if it fits an
        // int: 7 does, while 3000000000 does not and is stored as a float. Nulls, arrays and
        // objects are left out without a log line.
        if (v.isBool()) values->setBool(key, v.asBool());
        else if (v.kind() == doc::Kind::Int && v.asInt64() == v.asInt()) values->setInt(key, v.asInt());
        else if (v.isNumber()) values->setFloat(key, v.asFloat());
        else if (v.isString()) values->setString(key, v.asString());
    }

    // Gives the widget the parameter that its parent layout reads; without an object the widget
    // keeps what it has. It has no failing case at present, and the bool lets the caller treat it
    // like the other steps.
    bool layoutParameter(ui::Widget* widget, const Value& p) {
        if (!p.isObject()) return true;
        const Value m = p["margin"];
        const ui::Margin margin(m[0].asFloat(), m[1].asFloat(), m[2].asFloat(), m[3].asFloat());
        // Any kind but "relative" is read as linear, including a misspelled one.
        const std::string kind = p.getString("kind", "linear");
        if (kind == "relative") {
            auto* param = ui::RelativeLayoutParameter::create();
            param->setAlign(named(p["align"], kRelativeAlign, Align::NONE));
            param->setRelativeName(p.getString("name"));
            param->setRelativeToWidgetName(p.getString("relativeTo"));
            param->setMargin(margin);
            widget->setLayoutParameter(param);
        } else {
            auto* param = ui::LinearLayoutParameter::create();
            param->setGravity(named(p["gravity"], kLinearGravity, Gravity::NONE));
            param->setMargin(margin);
            widget->setLayoutParameter(param);
        }
        return true;
    }

    // Gives the node description of the first render component, and stops at that one even if it
    // has none. A null value means there is nothing to replace the node with. build() calls it
    // only for plain nodes and when the option asks for it.
    static Value firstRender(const Value& v) {
        const Value list = v["components"];
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].getString("type") == "ComRender") return list[i]["node"];
        return Value();
    }

    // Makes the components in file order and adds each to the node. `renderTaken` says that
    // build() already used the first render component as the node itself. That component is
    // skipped and the flag cleared, so with two of them the second is still built and added.
    bool components(Node* node, const Value& v, const std::string& place, bool renderTaken) {
        const Value list = v["components"];
        for (size_t i = 0; i < list.size(); ++i) {
            const Value c = list[i];
            const std::string where = at(place, "components", i);
            const std::string type = c.getString("type");
            Component* component = nullptr;
            std::string path;
            if (type == "ComAudio") {
                if (!file(c, "file", where, &path)) return false;
                auto* audio = ComAudio::create();
                audio->setFile(path.c_str());
                audio->setLoop(c.getBool("loop"));
                component = audio;
            } else if (type == "ComAttribute") {
                auto* values = ComAttribute::create();
                if (!file(c, "file", where, &path)) return false;
                // The attribute file is read before the inline values, so those are set on top of
                // what it holds.
                if (!path.empty() && !values->parse(path)) return fail(at(where, "file"), "not a JSON object"), false;
                const Value members = c["values"];
                for (size_t m = 0; m < members.size(); ++m)
                    setAttribute(values, std::string(members.keyAt(m)), members.valueAt(m));
                component = values;
            } else if (type == "ComRender") {
                if (renderTaken) {  // the node is this component's node
                    renderTaken = false;
                    continue;
                }
                const Value inner = c["node"];
                if (!inner.isObject()) return fail(at(where, "node"), "no node to render"), false;
                // Runs the full build for the rendered node, so its own components and children
                // are read and it counts towards the node limit.
                Node* render = build(inner, at(where, "node"));
                if (!render) return false;
                component = ComRender::create(render, c.getString("name", ComRender::COMPONENT_NAME).c_str());
            } else if (type == "ComController") {
                component = ComController::create();
            } else if (ObjectFactory::getInstance()->hasType(type)) {
                // A null object and one of another class are both caught by the cast and the test
                // below.
                component = dynamic_cast<Component*>(ObjectFactory::getInstance()->createObject(type));
                if (!component) return fail(at(where, "type"), "'" + type + "' makes no component"), false;
            } else {
                return fail(at(where, "type"), "unknown component '" + type + "'"), false;
            }
            // Named before it is added, so the node receives the component under its final name.
            // Without the member the component keeps the name it was created with.
            if (c.has("name")) component->setName(c.getString("name"));
            node->addComponent(component);
        }
        return true;
    }

    const doc::Document& _doc;
    const NodeFileOptions& _options;
    LoadState& _state;
};

// The common path of the two public readers: `content` is null for a file. The document and the
// state live for this one load, so no count carries over to the next.
Node* readNodes(const std::string* content, const std::string& fileName, const NodeFileOptions& options) {
    doc::Document d(options.reader);
    if (!openNodeDocument(d, content, fileName, false)) return nullptr;
    LoadState state(options.reader);
    // The outermost file heads the list, so a nested file that names it is refused as a cycle. A
    // document without a path adds nothing, and the list starts empty.
    if (!d.fullPath().empty()) state.openFiles.push_back(d.fullPath());
    NodeBuilder builder(d, options, state);
    return builder.buildRoot();
}

ActionTimeline* readTimeline(const std::string* content, const std::string& fileName, const char* reader) {
    doc::Document d(reader);
    if (!openNodeDocument(d, content, fileName, true)) return nullptr;
    const Value t = d.root()["timeline"];
    // A readable node file without a timeline is a fault here, since the caller asked for nothing
    // else. In nested() the same file simply has no animation.
    if (!t.isObject()) {
        d.fail("timeline", "missing");
        return nullptr;
    }
    // No shared counter is passed, so the frame limit applies to this timeline alone.
    return TimelineBuilder(d).build(t, "timeline");
}

} // namespace

Node* readNodeFile(const std::string& fileName, const NodeFileOptions& options) {
    return readNodes(nullptr, fileName, options);
}

Node* readNodeContent(const std::string& content, const NodeFileOptions& options) {
    // With no file to name, the error lines show "(content)" instead.
    return readNodes(&content, "(content)", options);
}

ActionTimeline* readTimelineFile(const std::string& fileName, const char* reader) {
    return readTimeline(nullptr, fileName, reader);
}

ActionTimeline* readTimelineContent(const std::string& fileName, const std::string& content, const char* reader) {
    return readTimeline(&content, fileName, reader);
}

// Opens the document just to read the type of its root; no node is made and no sheet is loaded. An
// empty string means that the file could not be read, while a root without a type gives "cc.Node",
// the same default as in build(). A root of type "nested" is reported as that and not followed
// into its file.
std::string readRootType(const std::string& fileName) {
    doc::Document d("CSLoader");
    if (!openNodeDocument(d, nullptr, fileName, false)) return std::string();
    return d.root()["root"].getString("type", "cc.Node");
}

} // namespace cc::studio
