// Readers of the atlas text and of skeleton JSON.
#include "engine/spine/SkeletonData.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/base/Log.h"
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <rapidjson/document.h>
#include <sstream>

namespace spine {

// ---- atlas ----

namespace {

// Carriage returns are stripped along with blanks and tabs because getline splits only at '\n', so
// a text with CRLF line ends would otherwise carry a '\r' into names and values. A string made
// only of these characters comes back empty, which Atlas::read treats as a blank line.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// "a, b[, ...]" -> exactly `count` integers, each within +-Atlas::kMaxPageSide; false otherwise.
bool readInts(const std::string& value, int count, int* out) {
    // Walks one pointer through the text. With count 2, "2, 4" reads 2, steps over the comma, lets
    // strtol skip the blank and reads 4. "2" alone fails at the comma test, and "2, 4, 6" fails at
    // the final test because ", 6" is still left.
    const char* p = value.c_str();
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // strtol leaves end at p when it found no digits, so an empty item is refused instead of
        // being read as 0. The range is tested while the value is still a long, before it is
        // narrowed to int.
        if (end == p || v < -Atlas::kMaxPageSide || v > Atlas::kMaxPageSide) return false;
        out[i] = static_cast<int>(v);
        p = end;
        while (*p == ' ' || *p == '\t') ++p;
        if (i + 1 < count) {
            if (*p != ',') return false;
            ++p;
        }
    }
    return *p == '\0';
}

// A region's key; false (with *why) for a value it cannot take. Unknown keys are skipped.
bool readRegionKey(AtlasRegion& r, const std::string& key, const std::string& value, std::string* why) {
    // Scratch space for readInts, copied into the region only after the whole value has been read,
    // so a refused value changes none of the region's fields. The failing branches use the comma
    // operator: the message is assigned first and the value returned is false.
    int v[4];
    if (key == "rotate") {
        // The region holds its turn as a flag, so only upright and a quarter turn can be
        // expressed. Another angle, such as "180", is an error, since storing it as either state
        // would give wrong texture coordinates.
        if (value == "true" || value == "90")
            r.rotate = true;
        else if (value == "false" || value == "0")
            r.rotate = false;
        else
            return *why = "unsupported rotation '" + value + "'", false;
    } else if (key == "xy") {
        if (!readInts(value, 2, v)) return *why = "bad position", false;
        r.x = v[0], r.y = v[1];
    } else if (key == "size") {
        if (!readInts(value, 2, v)) return *why = "bad size", false;
        r.width = v[0], r.height = v[1];
    } else if (key == "bounds") {
        if (!readInts(value, 4, v)) return *why = "bad bounds", false;
        r.x = v[0], r.y = v[1], r.width = v[2], r.height = v[3];
    } else if (key == "orig") {
        if (!readInts(value, 2, v)) return *why = "bad original size", false;
        r.originalWidth = v[0], r.originalHeight = v[1];
    } else if (key == "offset") {
        if (!readInts(value, 2, v)) return *why = "bad offset", false;
        r.offsetX = v[0], r.offsetY = v[1];
    } else if (key == "offsets") {
        // One key for what "offset" and "orig" give separately: the first pair is the trim offset,
        // the second the untrimmed size. "bounds" joins "xy" and "size" in the same way, so both
        // styles of atlas end up in the same fields.
        if (!readInts(value, 4, v)) return *why = "bad offsets", false;
        r.offsetX = v[0], r.offsetY = v[1], r.originalWidth = v[2], r.originalHeight = v[3];
    } else if (key == "index") {
        if (!readInts(value, 1, v)) return *why = "bad index", false;
        r.index = v[0];
    }
    return true;
}

// A region's rectangle against its page and its original image; false with *why.
bool checkRegion(AtlasRegion& r, const AtlasPage& page, std::string* why) {
    // A region without an original size counts as untrimmed. Because the size is then the region's
    // own, any offset above zero fails the test further down: width 30 with offsetX 5 gives 35 >
    // 30.
    if (r.originalWidth == 0 && r.originalHeight == 0) {
        r.originalWidth = r.width;
        r.originalHeight = r.height;
    }
    // Signs are tested before the sums below, so those sums only add non-negative numbers and a
    // negative offset cannot cancel out an oversized width.
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || r.offsetX < 0 || r.offsetY < 0)
        return *why = "region '" + r.name + "': negative position or size", false;
    if (r.offsetX + r.width > r.originalWidth || r.offsetY + r.height > r.originalHeight)
        return *why = "region '" + r.name + "': trimmed rectangle outside its original size", false;
    // Width and height describe the upright image. A turned region of 30 by 40 therefore covers 40
    // columns and 30 rows of the page, and it is those that must fit.
    const int columns = r.rotate ? r.height : r.width, rows = r.rotate ? r.width : r.height;
    // A page whose text gave no size still has 0 by 0 here, so this test is skipped for it.
    // Atlas::readFile calls this function again for such a page once the image has supplied the
    // size.
    if (page.width > 0 && page.height > 0 && (r.x + columns > page.width || r.y + rows > page.height))
        return *why = "region '" + r.name + "': outside its page", false;
    return true;
}

} // namespace

// Maps u and v, shares of the upright region from its left and top edges, to shares of the page.
// Take a page of 100 by 100 and a turned region at (10, 20), 30 wide and 40 high: u 0, v 0 gives
// (0.1, 0.5), and u 1, v 0 gives (0.1, 0.2).
void AtlasRegion::texCoords(const AtlasPage& p, float u, float v, float* s, float* t) const {
    // A page that never got a size has width and height 0. Dividing by at least 1 keeps the
    // results finite.
    const float pw = static_cast<float>(std::max(1, p.width)), ph = static_cast<float>(std::max(1, p.height));
    if (rotate) {
        // Turned a quarter counter-clockwise: the image's top edge runs up the page's left column.
        *s = (x + v * height) / pw;
        *t = (y + (1 - u) * width) / ph;
    } else {
        *s = (x + u * width) / pw;
        *t = (y + v * height) / ph;
    }
}

// Gives back the reference readFile took with retain. A page's texture is set only together with
// that retain, so pages that failed to load hold null and are passed over. This also runs when
// readFile gives up halfway and drops the atlas.
Atlas::~Atlas() {
    for (AtlasPage& page : _pages)
        if (page.texture) page.texture->release();
}

// Reads line by line with two pieces of state: expectPage says the next non-blank line names a
// page, and region is the region that "key: value" lines belong to, or null while the page's own
// keys are being read. So "hero.png", "size: 64, 64", "head", "bounds: 0, 0, 30, 40" gives one
// page with one region. On failure the result is null and *error is set; error must not be null.
std::unique_ptr<Atlas> Atlas::read(const std::string& text, std::string* error) {
    auto atlas = std::make_unique<Atlas>();
    std::istringstream in(text);
    std::string raw;
    bool expectPage = true;
    AtlasRegion* region = nullptr;
    int lineNo = 0;
    // Returns nullptr so that a failing branch can report and leave in one statement; the null
    // converts to the empty unique_ptr. The half-built atlas is freed on the way out.
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(lineNo) + ": " + why;
        return nullptr;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = trim(raw);
        // A blank line closes the current page. Several in a row do no harm, since they only set
        // the same state again, and leading blank lines are passed over because expectPage starts
        // out true.
        if (line.empty()) {
            expectPage = true;
            region = nullptr;
            continue;
        }
        const size_t colon = line.find(':');
        // Tested before the colon is looked at, so a page name may itself contain one. It also
        // guarantees that _pages is not empty by the time a region or a key is handled below.
        if (expectPage) {
            if (atlas->_pages.size() >= kMaxPages) return fail("too many pages");
            atlas->_pages.push_back(AtlasPage{line, 0, 0});
            expectPage = false;
            continue;
        }
        // Without a colon the line is a region's name. The region belongs to the page read last,
        // recorded as an index, which stays valid while _pages grows.
        if (colon == std::string::npos) {
            if (atlas->_regions.size() >= kMaxRegions) return fail("too many regions");
            atlas->_regions.push_back(AtlasRegion{line, static_cast<int>(atlas->_pages.size() - 1)});
            // Taken afresh after each push_back, because growing the vector may move its elements
            // and leave an older pointer dangling.
            region = &atlas->_regions.back();
            continue;
        }
        const std::string key = trim(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        if (!region) {
            AtlasPage& page = atlas->_pages.back();
            int v[2];
            if (key == "size") {
                // Zero is refused as well as negative sizes, because a width of 0 is how readFile
                // recognises a page whose text gave no size.
                if (!readInts(value, 2, v) || v[0] <= 0 || v[1] <= 0) return fail("bad page size");
                page.width = v[0], page.height = v[1];
            } else if (key == "pma") {
                if (value != "true" && value != "false") return fail("bad pma value '" + value + "'");
                page.premultiplied = value == "true";
            }
            continue;  // format, filter, repeat and others: the image decides
        }
        std::string why;
        if (!readRegionKey(*region, key, value, &why)) return fail("region '" + region->name + "': " + why);
    }
    if (atlas->_pages.empty()) {
        *error = "no page";
        return nullptr;
    }
    // Rectangles are checked only after the whole text is read, since a region's keys may come in
    // any order and "orig" or "rotate" can follow "bounds". Messages from here name the region and
    // carry no line number.
    for (size_t i = 0; i < atlas->_regions.size(); ++i) {
        AtlasRegion& r = atlas->_regions[i];
        std::string why;
        if (!checkRegion(r, atlas->_pages[r.page], &why)) {
            *error = why;
            return nullptr;
        }
        atlas->_byName.emplace(r.name, i);  // the first of a name wins, as a scan would find it
    }
    return atlas;
}

namespace {

// A page image's name is one plain file name: no folders, nothing hidden.
bool plainFileName(const std::string& name) {
    // A leading dot rules out "." and ".." as well as hidden files. Both kinds of slash are
    // refused on every platform, so an atlas behaves the same wherever it is loaded. An embedded
    // zero byte is refused because a C string would end there and name a different file.
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// An image whose colours are already premultiplied, decoded as stored (premultiplying it
// again would darken its soft edges). It has its own cache key: the same file loaded the
// ordinary way is a different texture.
cc::Texture2D* loadStoredPremultiplied(const std::string& path) {
    // The key is built from the full path where one is found, so different spellings of one file
    // share a texture, with the given path as the fallback. The suffix keeps the entry apart from
    // the one the ordinary addImage(path) call makes.
    cc::TextureCache* cache = cc::TextureCache::getShared();
    const std::string full = cc::FileUtils::getInstance()->fullPathForFilename(path);
    const std::string key = (full.empty() ? path : full) + "#premultiplied";
    // The cache is asked before anything is decoded, so a second atlas that uses the same page
    // image does not read the file again.
    if (cc::Texture2D* cached = cache->getTextureForKey(key)) return cached;
    cc::Image image;
    image.setStoredPremultiplied(true);
    if (!image.initWithImageFile(path)) return nullptr;
    return cache->addImage(&image, key);
}

} // namespace

// Reads the text, then loads one image per page. A text that cannot be read, or a region that does
// not fit its page, rejects the whole atlas; a missing or refused image only leaves that page
// without a texture, so the other pages can still draw.
std::unique_ptr<Atlas> Atlas::readFile(const std::string& file) {
    cc::FileUtils* files = cc::FileUtils::getInstance();
    const std::string text = files->getStringFromFile(file);
    // The message for an empty text, in which case read is not called at all. When read does run
    // and fails, it overwrites this.
    std::string error = "cannot read the file";
    std::unique_ptr<Atlas> atlas = text.empty() ? nullptr : read(text, &error);
    if (!atlas) {
        cc::log("Spine: atlas '%s' not loaded: %s", file.c_str(), error.c_str());
        return nullptr;
    }
    const std::string full = files->fullPathForFilename(file);
    const size_t slash = full.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    for (size_t i = 0; i < atlas->_pages.size(); ++i) {
        AtlasPage& page = atlas->_pages[i];
        if (!plainFileName(page.name)) {
            cc::log("Spine: atlas '%s': page image '%s' is not a plain file name; its regions draw nothing",
                    file.c_str(), page.name.c_str());
            continue;
        }
        // Beside the atlas; a link there that leads out of the game folders is refused.
        std::string refusal;
        // Two different failures come back from here. A refusal carries its own reason and is
        // logged with it, while an empty path without a refusal falls through to the null texture
        // below and is logged as not loaded.
        std::string path = files->resolveReferencedPath(full, page.name, cc::FileUtils::ReferenceLookup::BesideOnly, &refusal);
        if (!refusal.empty()) {
            cc::log("Spine: atlas '%s': page image '%s' %s; its regions draw nothing", file.c_str(), page.name.c_str(),
                    refusal.c_str());
            continue;
        }
        cc::Texture2D* texture = path.empty()           ? nullptr
                                 : page.premultiplied ? loadStoredPremultiplied(path)
                                                      : cc::TextureCache::getShared()->addImage(path);
        if (!texture) {
            cc::log("Spine: atlas '%s': page image '%s' not loaded; its regions draw nothing", file.c_str(),
                    page.name.c_str());
            continue;
        }
        // Only a page without a size line gets here with 0. A size given in the text is kept even
        // if the image differs, because the region coordinates were written against it.
        if (page.width == 0) {
            // No size line: the image gives it, and the page's regions must fit in it.
            page.width = texture->getPixelsWide();
            page.height = texture->getPixelsHigh();
            // The loop runs through all regions without stopping at the first bad one, so the
            // error that is logged is that of the last region that does not fit.
            bool fits = true;
            for (AtlasRegion& r : atlas->_regions)
                if (r.page == static_cast<int>(i) && !checkRegion(r, page, &error)) fits = false;
            if (!fits) {
                cc::log("Spine: atlas '%s' not loaded: %s", file.c_str(), error.c_str());
                return nullptr;
            }
        }
        // Done after the size check on purpose: a return above leaves this page's texture null, so
        // the destructor releases exactly the textures that were retained. The cache holds its own
        // reference; this one keeps the texture alive for the atlas.
        texture->retain();
        page.texture = texture;
    }
    return atlas;
}

// The pointer leads into the atlas's own vector, so it is good only as long as the atlas lives.
// Null means no region has that name.
const AtlasRegion* Atlas::findRegion(const std::string& name) const {
    auto it = _byName.find(name);
    return it == _byName.end() ? nullptr : &_regions[it->second];
}

// ---- skeleton data lookups ----

const Attachment* Skin::find(int slot, const std::string& name) const {
    // Attachments are keyed by slot and name together, so the same name may stand for different
    // attachments in different slots of one skin.
    auto it = attachments.find({slot, name});
    return it == attachments.end() ? nullptr : &it->second;
}

namespace {
template <class V>
int indexByName(const V& items, const std::string& name) {
    // A linear scan, so the first of several equal names wins. Reader fills its maps with emplace,
    // which also keeps the first, so a name gives the same index during reading and afterwards. -1
    // means not found.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].name == name) return static_cast<int>(i);
    return -1;
}
} // namespace

int SkeletonData::findBone(const std::string& name) const { return indexByName(bones, name); }
int SkeletonData::findSlot(const std::string& name) const { return indexByName(slots, name); }
int SkeletonData::findEvent(const std::string& name) const { return indexByName(events, name); }
int SkeletonData::findIkConstraint(const std::string& name) const { return indexByName(ik, name); }
int SkeletonData::findTransformConstraint(const std::string& name) const { return indexByName(transforms, name); }
int SkeletonData::findPathConstraint(const std::string& name) const { return indexByName(paths, name); }

uint8_t Animation::keyedKinds(int bone) const {
    // keyedBones is sorted by bone, and 0 is the smallest second member, so the search lands on
    // the bone's entry if there is one. The entry after a missing bone belongs to a higher bone,
    // which is why the number is compared again. Each bit of the result is 1 << a BoneTimeline
    // kind; 0 means nothing is keyed.
    auto it = std::lower_bound(keyedBones.begin(), keyedBones.end(), std::make_pair(bone, uint8_t(0)));
    return it != keyedBones.end() && it->first == bone ? it->second : 0;
}

const Skin* SkeletonData::findSkin(const std::string& name) const {
    for (const auto& s : skins)
        if (s->name == name) return s.get();
    return nullptr;
}

const Animation* SkeletonData::findAnimation(const std::string& name) const {
    for (const auto& a : animations)
        if (a->name == name) return a.get();
    return nullptr;
}

// ---- curves ----

float Curve::apply(float percent) const {
    if (kind == Stepped) return 0;
    if (kind == Linear) return percent;
    // Find the curve parameter whose x is `percent` (x grows with t), then its y.
    auto bez = [](float t, float p1, float p2) {
        float u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    float lo = 0, hi = 1, t = percent;
    // Halves the interval 30 times, which narrows t to about a billionth. With cx1 1/3 and cx2
    // 2/3, x equals t, so percent 0.25 finds t 0.25; cy1 0 and cy2 1 then give 3 * 0.75 * 0.0625 +
    // 0.015625 = 0.15625. The search relies on x growing with t, which readCurve secures by
    // holding cx1 and cx2 to 0..1.
    for (int i = 0; i < 30; ++i) {
        t = (lo + hi) / 2;
        if (bez(t, cx1, cx2) < percent)
            lo = t;
        else
            hi = t;
    }
    return bez(t, cy1, cy2);
}

// ---- JSON ----

namespace {

using Value = rapidjson::Value;

// Numbers past the float range are held to it.
float num(const Value& obj, const char* key, float def) {
    // FindMember needs obj to be a JSON object, and callers check that before they read any key. A
    // missing key, a value of the wrong type and a text that is not wholly a number all give def,
    // so a bad number never stops the load here.
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd()) return def;
    double v;
    if (it->value.IsNumber()) {
        v = it->value.GetDouble();
    } else if (it->value.IsString()) {
        // Some exports quote numbers ("45").
        const char* text = it->value.GetString();
        char* end = nullptr;
        v = std::strtod(text, &end);
        // The whole string must be a number: "45" is taken, while "" and "45deg" give the default.
        if (end == text || *end != '\0') return def;
    } else {
        return def;
    }
    if (std::isnan(v)) return def;
    // The clamp is done in double, because converting a double outside the float range to float is
    // undefined.
    return static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Whole numbers past the int range are held to it; NaN and infinities give `def`.
int integer(const Value& obj, const char* key, int def) {
    auto it = obj.FindMember(key);
    // Quoted numbers are not taken here, unlike in num: "3" in quotes gives def.
    if (it == obj.MemberEnd() || !it->value.IsNumber()) return def;
    if (it->value.IsInt()) return it->value.GetInt();
    const double v = it->value.GetDouble();
    if (!std::isfinite(v)) return def;
    // Reached for fractions and for numbers too big for int. The cast drops the fraction, so 5.7
    // becomes 5, and the clamp comes first because casting a double outside the int range is
    // undefined.
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

bool boolean(const Value& obj, const char* key, bool def) {
    auto it = obj.FindMember(key);
    return it != obj.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : def;
}

std::string str(const Value& obj, const char* key, const std::string& def = "") {
    // The string is built with its stored length, so a zero character inside it does not cut it
    // short. A null or a number counts as absent and gives def.
    auto it = obj.FindMember(key);
    return it != obj.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                         : def;
}

// "rrggbbaa" or "rrggbb" (alpha 1) -> colour; false for anything else.
bool readColor(const std::string& hex, cc::Color4F* out) {
    // The digits are checked up front because strtol would accept signs, blanks and an "0x"
    // prefix, and would quietly stop at a wrong character. The output is left untouched when the
    // text is refused.
    if ((hex.size() != 8 && hex.size() != 6) || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    float c[4] = {1, 1, 1, 1};
    // Two digits per channel, and a channel that is not given keeps the 1 it started with.
    // "ff8000" gives 1, 128/255 or about 0.502, 0 and alpha 1.
    for (size_t i = 0; i < hex.size() / 2; ++i) c[i] = std::strtol(hex.substr(i * 2, 2).c_str(), nullptr, 16) / 255.0f;
    *out = cc::Color4F(c[0], c[1], c[2], c[3]);
    return true;
}

float clampedFloat(const Value& v) {
    // Precondition: v is a number, which readCurve checks before calling. The bound keeps the sums
    // in Curve::apply far from overflowing a float, while leaving ample room for curves that
    // overshoot.
    const double d = v.GetDouble();
    return std::isfinite(d) ? static_cast<float>(std::clamp(d, -1e6, 1e6)) : 0.0f;
}

// A key's curve: absent (linear), "stepped", [cx1, cy1, cx2, cy2] or cx1 with "c2".."c4".
// Both forms are shares of the time and of the value change between the two keys.
Curve readCurve(const Value& key) {
    Curve c;
    // A value of an unexpected shape, such as a list of three numbers, matches no branch below and
    // leaves the curve as it was constructed, like an absent key.
    auto it = key.FindMember("curve");
    if (it == key.MemberEnd()) return c;
    const Value& v = it->value;
    if (v.IsString()) {
        c.kind = Curve::Stepped;  // "stepped"; the page calls any string so
    } else if (v.IsArray() && v.Size() == 4 && v[0].IsNumber() && v[1].IsNumber() && v[2].IsNumber() &&
               v[3].IsNumber()) {
        c = Curve{Curve::Bezier, clampedFloat(v[0]), clampedFloat(v[1]), clampedFloat(v[2]), clampedFloat(v[3])};
    } else if (v.IsNumber()) {
        // In this form "curve" itself is cx1, and the missing ones default to 0, 1 and 1, which
        // are cy1, cx2 and cy2. num allows values up to the float limit, so the two y values are
        // held here to the same bound clampedFloat uses.
        c = Curve{Curve::Bezier, clampedFloat(v), num(key, "c2", 0), num(key, "c3", 1), num(key, "c4", 1)};
        c.cy1 = std::clamp(c.cy1, -1e6f, 1e6f);
        c.cy2 = std::clamp(c.cy2, -1e6f, 1e6f);
    }
    // x must stay between 0 and 1 so that it never runs backwards as t grows; the bisection in
    // Curve::apply depends on it. The y values are free to leave that range, which is how a curve
    // overshoots.
    c.cx1 = std::clamp(c.cx1, 0.0f, 1.0f);
    c.cx2 = std::clamp(c.cx2, 0.0f, 1.0f);
    return c;
}

// Every bone listed by `bones` (or the singular `bone` some exports write).
const Value* boneList(const Value& obj) {
    auto it = obj.FindMember("bones");
    if (it == obj.MemberEnd()) it = obj.FindMember("bone");
    return it == obj.MemberEnd() ? nullptr : &it->value;
}

// Fills one SkeletonData from a parsed document. Each section turns names into indices through
// maps that earlier sections filled, so the order of calls in readJson matters: bones, slots,
// constraints, skins, events, animations. Methods return false after recording an error, and the
// partly filled data is then thrown away.
struct Reader {
    SkeletonData& data;
    const Atlas* atlas;
    float scale;
    std::string error;
    // Names to indices as they are read: a file may hold tens of thousands of bones.
    std::unordered_map<std::string, int> boneIndex, slotIndex, eventIndex, ikIndex, transformIndex, pathIndex;

    // The linked meshes read, resolved once every skin is read.
    struct Link {
        // The skin is held by pointer and the attachment by its key. The skin is owned through a
        // unique_ptr, so its address stays the same while the list of skins grows.
        Skin* skin;
        int slot;
        std::string name, parent, parentSkin;
        bool deform;
    };
    std::vector<Link> links;

    static constexpr size_t kMaxConstraints = 1024;

    static int lookUp(const std::unordered_map<std::string, int>& index, const std::string& name) {
        auto it = index.find(name);
        return it == index.end() ? -1 : it->second;
    }

    bool fail(const std::string& why) {
        // Keeps the first message, which is the one closest to the cause. It returns false so that
        // a method can report and give up in a single statement.
        if (error.empty()) error = why;
        return false;
    }

    void readSkeleton(const Value& root) {
        auto it = root.FindMember("skeleton");
        if (it == root.MemberEnd() || !it->value.IsObject()) return;
        const Value& v = it->value;
        // "spine" is preferred and "version" is the fallback. Nothing in this section can fail the
        // load: an absent or malformed header leaves the fields as they are.
        data.version = str(v, "spine", str(v, "version"));
        data.x = num(v, "x", 0) * scale;
        data.y = num(v, "y", 0) * scale;
        data.width = num(v, "width", 0) * scale;
        data.height = num(v, "height", 0) * scale;
    }

    bool readBones(const Value& root) {
        auto it = root.FindMember("bones");
        if (it == root.MemberEnd()) return true;
        if (!it->value.IsArray()) return fail("\"bones\" is not a list");
        for (const Value& b : it->value.GetArray()) {
            if (!b.IsObject()) return fail("a bone is not an object");
            BoneData bone;
            bone.name = str(b, "name");
            if (bone.name.empty()) return fail("a bone has no name");
            const std::string parent = str(b, "parent");
            if (!parent.empty()) {
                // Only bones already read are in the map, so a parent's index is always lower than
                // its child's. That rules out cycles and lets a single pass in list order reach
                // parents before children. It is also what makes the loop in descends end.
                bone.parent = lookUp(boneIndex, parent);
                if (bone.parent < 0) return fail("bone '" + bone.name + "': parent '" + parent + "' is not defined before it");
            }
            // Only lengths and positions are multiplied by the scale; angles, scale factors and
            // shear do not depend on the size of the skeleton.
            bone.length = num(b, "length", 0) * scale;
            bone.x = num(b, "x", 0) * scale;
            bone.y = num(b, "y", 0) * scale;
            bone.rotation = num(b, "rotation", 0);
            bone.scaleX = num(b, "scaleX", 1);
            bone.scaleY = num(b, "scaleY", 1);
            bone.shearX = num(b, "shearX", 0);
            bone.shearY = num(b, "shearY", 0);
            bone.skinRequired = boolean(b, "skin", false);
            const std::string mode = str(b, "transform", "normal");
            if (mode == "normal")
                bone.mode = TransformMode::Normal;
            else if (mode == "onlyTranslation")
                bone.mode = TransformMode::OnlyTranslation;
            else if (mode == "noRotationOrReflection")
                bone.mode = TransformMode::NoRotationOrReflection;
            else if (mode == "noScale")
                bone.mode = TransformMode::NoScale;
            else if (mode == "noScaleOrReflection")
                bone.mode = TransformMode::NoScaleOrReflection;
            else
                return fail("bone '" + bone.name + "': unknown transform mode '" + mode + "'");
            // The index is taken before the push, so it equals the position the bone is about to
            // get. A later bone of the same name still gets its own place in the list, but lookups
            // by name lead to the first.
            boneIndex.emplace(bone.name, static_cast<int>(data.bones.size()));  // the first of a name wins
            data.bones.push_back(bone);
        }
        return true;
    }

    bool readSlots(const Value& root) {
        auto it = root.FindMember("slots");
        if (it == root.MemberEnd()) return true;
        if (!it->value.IsArray()) return fail("\"slots\" is not a list");
        for (const Value& s : it->value.GetArray()) {
            if (!s.IsObject()) return fail("a slot is not an object");
            SlotData slot;
            slot.name = str(s, "name");
            // A missing "bone" looks up the empty name. readBones refuses bones without a name, so
            // that never matches and the slot is reported.
            slot.bone = lookUp(boneIndex, str(s, "bone"));
            if (slot.name.empty() || slot.bone < 0) return fail("slot '" + slot.name + "' has no known bone");
            slot.attachment = str(s, "attachment");
            const std::string color = str(s, "color");
            // An absent colour keeps the slot's default, while one that is present but malformed
            // is an error.
            if (!color.empty() && !readColor(color, &slot.color)) return fail("slot '" + slot.name + "': bad colour");
            const std::string dark = str(s, "dark");
            if (!dark.empty()) {
                if (!readColor(dark, &slot.dark)) return fail("slot '" + slot.name + "': bad dark colour");
                // The dark colour's alpha is forced to 1 whatever the file gives, and hasDark
                // tells a slot with a black dark colour from one with none. The dark colours of
                // the timelines get the same alpha in readSlotTimelines.
                slot.dark.a = 1;
                slot.hasDark = true;
            }
            const std::string blend = str(s, "blend", "normal");
            if (blend == "normal")
                slot.blend = BlendMode::Normal;
            else if (blend == "additive")
                slot.blend = BlendMode::Additive;
            else if (blend == "multiply")
                slot.blend = BlendMode::Multiply;
            else if (blend == "screen")
                slot.blend = BlendMode::Screen;
            else
                return fail("slot '" + slot.name + "': unknown blend mode '" + blend + "'");
            slotIndex.emplace(slot.name, static_cast<int>(data.slots.size()));
            data.slots.push_back(slot);
        }
        return true;
    }

    // The keys shared by the three kinds of constraint; `what` names it in errors.
    bool readConstraintBase(ConstraintData& c, const Value& v, const std::string& what) {
        // Each constraint re-poses the bones below what it moves every frame.
        if (data.ik.size() + data.transforms.size() + data.paths.size() >= kMaxConstraints)
            return fail("more than " + std::to_string(kMaxConstraints) + " constraints");
        c.name = str(v, "name");
        if (c.name.empty()) return fail("a " + what + " constraint has no name");
        c.order = integer(v, "order", 0);
        c.skinRequired = boolean(v, "skin", false);
        const Value* bones = boneList(v);
        // The bones may come as one name or as a list of names. Any other type falls through and
        // ends at the empty check below, so once this returns true c.bones[0] exists.
        if (bones && bones->IsString()) {
            const int b = lookUp(boneIndex, bones->GetString());
            if (b < 0) return fail(what + " constraint '" + c.name + "': unknown bone");
            c.bones.push_back(b);
        } else if (bones && bones->IsArray()) {
            for (const Value& n : bones->GetArray()) {
                const int b = n.IsString() ? lookUp(boneIndex, n.GetString()) : -1;
                if (b < 0) return fail(what + " constraint '" + c.name + "': unknown bone");
                c.bones.push_back(b);
            }
        }
        if (c.bones.empty()) return fail(what + " constraint '" + c.name + "' drives no bone");
        return true;
    }

    // Whether `bone` is `ancestor` or lies below it.
    bool descends(int bone, int ancestor) const {
        // Climbs the parent links to the root. A bone counts as its own descendant, so readIk also
        // catches a target that is itself the constrained bone.
        for (int b = bone; b >= 0; b = data.bones[b].parent)
            if (b == ancestor) return true;
        return false;
    }

    bool readIk(const Value& root) {
        auto it = root.FindMember("ik");
        if (it == root.MemberEnd()) return true;
        if (!it->value.IsArray()) return fail("\"ik\" is not a list");
        for (const Value& v : it->value.GetArray()) {
            if (!v.IsObject()) return fail("an IK constraint is not an object");
            IkConstraintData c;
            if (!readConstraintBase(c, v, "IK")) return false;
            c.target = lookUp(boneIndex, str(v, "target"));
            if (c.target < 0) return fail("IK constraint '" + c.name + "': unknown target");
            if (c.bones.size() > 2) return fail("IK constraint '" + c.name + "' drives more than two bones");
            // With two bones the second must be the direct child of the first. Testing the target
            // against the first bone alone is then enough, because anything below the second is
            // also below the first.
            if (c.bones.size() == 2 && data.bones[c.bones[1]].parent != c.bones[0])
                return fail("IK constraint '" + c.name + "': the second bone is not a child of the first");
            // A target that moves with the bones it steers would shift each time they are turned
            // towards it, so the pose would depend on itself.
            if (descends(c.target, c.bones[0]))
                return fail("IK constraint '" + c.name + "': the target descends from a constrained bone");
            c.mix = num(v, "mix", 1);
            // Softness is a distance, so it is scaled; the mix is a share and is not.
            c.softness = num(v, "softness", 0) * scale;
            c.bendPositive = boolean(v, "bendPositive", true);
            c.compress = boolean(v, "compress", false);
            c.stretch = boolean(v, "stretch", false);
            c.uniform = boolean(v, "uniform", false);
            ikIndex.emplace(c.name, static_cast<int>(data.ik.size()));
            data.ik.push_back(std::move(c));
        }
        return true;
    }

    bool readTransforms(const Value& root) {
        auto it = root.FindMember("transform");
        if (it == root.MemberEnd()) return true;
        if (!it->value.IsArray()) return fail("\"transform\" is not a list");
        for (const Value& v : it->value.GetArray()) {
            if (!v.IsObject()) return fail("a transform constraint is not an object");
            TransformConstraintData c;
            if (!readConstraintBase(c, v, "transform")) return false;
            c.target = lookUp(boneIndex, str(v, "target"));
            if (c.target < 0) return fail("transform constraint '" + c.name + "': unknown target");
            for (int b : c.bones)
                if (b == c.target) return fail("transform constraint '" + c.name + "': a bone is its own target");
            // These are offsets added to what the target gives, so the scale offsets default to 0,
            // not 1. The mixes default to 1, which is full effect.
            c.offsetRotation = num(v, "rotation", 0);
            c.offsetX = num(v, "x", 0) * scale;
            c.offsetY = num(v, "y", 0) * scale;
            c.offsetScaleX = num(v, "scaleX", 0);
            c.offsetScaleY = num(v, "scaleY", 0);
            c.offsetShearY = num(v, "shearY", 0);
            c.rotateMix = num(v, "rotateMix", 1);
            c.translateMix = num(v, "translateMix", 1);
            c.scaleMix = num(v, "scaleMix", 1);
            c.shearMix = num(v, "shearMix", 1);
            c.local = boolean(v, "local", false);
            c.relative = boolean(v, "relative", false);
            transformIndex.emplace(c.name, static_cast<int>(data.transforms.size()));
            data.transforms.push_back(std::move(c));
        }
        return true;
    }

    bool readPaths(const Value& root) {
        auto it = root.FindMember("path");
        if (it == root.MemberEnd()) return true;
        if (!it->value.IsArray()) return fail("\"path\" is not a list");
        for (const Value& v : it->value.GetArray()) {
            if (!v.IsObject()) return fail("a path constraint is not an object");
            PathConstraintData c;
            if (!readConstraintBase(c, v, "path")) return false;
            // A path constraint aims at a slot, not a bone, because the path is an attachment
            // shown in that slot. This is why readSlots has to run before this method.
            c.target = lookUp(slotIndex, str(v, "target"));
            if (c.target < 0) return fail("path constraint '" + c.name + "': unknown target slot");
            const std::string position = str(v, "positionMode", "percent");
            const std::string spacing = str(v, "spacingMode", "length");
            const std::string rotate = str(v, "rotateMode", "tangent");
            if (position == "fixed")
                c.positionMode = PositionMode::Fixed;
            else if (position == "percent")
                c.positionMode = PositionMode::Percent;
            else
                return fail("path constraint '" + c.name + "': unknown position mode '" + position + "'");
            if (spacing == "length")
                c.spacingMode = SpacingMode::Length;
            else if (spacing == "fixed")
                c.spacingMode = SpacingMode::Fixed;
            else if (spacing == "percent")
                c.spacingMode = SpacingMode::Percent;
            else
                return fail("path constraint '" + c.name + "': unknown spacing mode '" + spacing + "'");
            if (rotate == "tangent")
                c.rotateMode = RotateMode::Tangent;
            else if (rotate == "chain")
                c.rotateMode = RotateMode::Chain;
            else if (rotate == "chainScale" || rotate == "chain scale" || rotate == "chain-scale")
                c.rotateMode = RotateMode::ChainScale;
            else
                return fail("path constraint '" + c.name + "': unknown rotate mode '" + rotate + "'");
            c.offsetRotation = num(v, "rotation", 0);
            // A fixed position is a distance and follows the scale, while a percentage is a share
            // of the path and must not. With scale 0.5, a fixed 100 becomes 50 and a percentage of
            // 0.25 stays 0.25. Spacing follows the same rule, and its length mode counts as a
            // distance. readPathTimelines repeats both choices for keyed values.
            c.position = num(v, "position", 0) * (c.positionMode == PositionMode::Fixed ? scale : 1);
            c.spacing = num(v, "spacing", 0) * (c.spacingMode == SpacingMode::Percent ? 1 : scale);
            c.rotateMix = num(v, "rotateMix", 1);
            c.translateMix = num(v, "translateMix", 1);
            pathIndex.emplace(c.name, static_cast<int>(data.paths.size()));
            data.paths.push_back(std::move(c));
        }
        return true;
    }

    // The most vertices and triangle corners a mesh may have (indices are 16-bit).
    static constexpr size_t kMaxMeshVertices = 32768, kMaxMeshIndices = 3 * 65536, kMaxMeshBones = 64;
    static constexpr int kMaxClipVertices = 256;

    // A list of numbers under `key`; false when it is missing, not a list, holds anything
    // but finite numbers or is longer than `limit`.
    static bool numbers(const Value& obj, const char* key, size_t limit, std::vector<float>* out) {
        auto it = obj.FindMember(key);
        // The length is tested before memory is reserved, so an oversized list costs nothing
        // beyond the parsed text. When this returns false, out may already hold some of the
        // numbers, and callers must not use it.
        if (it == obj.MemberEnd() || !it->value.IsArray() || it->value.Size() > limit) return false;
        out->reserve(it->value.Size());
        for (const Value& v : it->value.GetArray()) {
            if (!v.IsNumber()) return false;
            const double d = v.GetDouble();
            if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return false;
            out->push_back(static_cast<float>(d));
        }
        return true;
    }

    // `count` vertices from `raw`: plain (x, y each) when it holds two numbers a vertex,
    // else weighted (a bone count, then bone, x, y, weight per bone).
    bool readVertices(Attachment& att, std::vector<float>& raw, size_t count) {
        att.vertexCount = static_cast<int>(count);
        // The length alone tells the two layouts apart. A weighted vertex takes at least five
        // numbers (count, bone, x, y, weight), so for one or more vertices a valid weighted list
        // is never as short as two per vertex. With no vertices an empty list counts as plain.
        if (raw.size() == 2 * count) {
            for (float& x : raw) x *= scale;
            att.vertices = std::move(raw);
            att.deformLength = static_cast<int>(2 * count);
            return true;
        }
        att.weighted = true;
        // i is the position of the current vertex's bone count. For one vertex, [2, 0, 10, 0, 0.5,
        // 3, -10, 0, 0.5] has k 2: bone 0 at (10, 0) and bone 3 at (-10, 0), half each. i moves on
        // by 1 + 4 * 2 = 9, the end of the list, and deformLength becomes 4.
        size_t i = 0, influences = 0;
        for (size_t n = 0; n < count; ++n) {
            if (i >= raw.size()) return fail("\"vertices\" ends early");
            const float bones = raw[i];
            // Written as !(bones >= 1) so that a NaN would be refused too. The count has to be
            // whole and in range before the cast, because it decides how far the following reads
            // go.
            if (!(bones >= 1) || bones > kMaxMeshBones || bones != std::floor(bones))
                return fail("a vertex's bone count is out of range");
            const size_t k = static_cast<size_t>(bones);
            // i is below raw.size() here, so the unsigned subtraction cannot wrap. It makes sure
            // all four numbers of each influence exist before the inner loop reads them.
            if (raw.size() - i - 1 < 4 * k) return fail("\"vertices\" ends early");
            att.vertices.push_back(bones);
            for (size_t j = 0; j < k; ++j) {
                const float bone = raw[i + 1 + 4 * j];
                // Bone numbers are checked against the bones already read, so whoever poses the
                // mesh can index with them directly. They stay in the list as floats, next to the
                // offsets and weights.
                if (!(bone >= 0) || bone >= static_cast<float>(data.bones.size()) || bone != std::floor(bone))
                    return fail("a vertex names an unknown bone");
                att.vertices.push_back(bone);
                att.vertices.push_back(raw[i + 2 + 4 * j] * scale);
                att.vertices.push_back(raw[i + 3 + 4 * j] * scale);
                att.vertices.push_back(raw[i + 4 + 4 * j]);
            }
            influences += k;
            i += 1 + 4 * k;
        }
        // Leftover numbers mean that the vertex count and the list disagree, so the list is
        // refused rather than cut.
        if (i != raw.size()) return fail("\"vertices\" holds more than its vertices");
        // A deform moves x and y for each influence, not for each vertex, which is why this can
        // exceed 2 * vertexCount in the weighted layout. readDeformTimelines checks its keys
        // against this length.
        att.deformLength = static_cast<int>(2 * influences);
        return true;
    }

    // A mesh's uvs, triangles, hull and vertices.
    bool readMesh(Attachment& att, const Value& v) {
        if (!numbers(v, "uvs", 2 * kMaxMeshVertices, &att.uvs) || att.uvs.size() % 2 != 0)
            return fail("\"uvs\" is not a list of pairs of numbers");
        // The uvs fix the number of vertices; the triangles and the vertex list are both checked
        // against it.
        const size_t count = att.uvs.size() / 2;
        std::vector<float> tris;
        if (!numbers(v, "triangles", kMaxMeshIndices, &tris) || tris.size() % 3 != 0)
            return fail("\"triangles\" is not a list of corner triples");
        for (float t : tris) {
            // Corners must be whole and below the vertex count. That count is at most 32768, so
            // the highest corner is 32767 and fits the 16-bit index it is cast to.
            if (!(t >= 0) || t >= static_cast<float>(count) || t != std::floor(t))
                return fail("a triangle corner is not a vertex");
            att.triangles.push_back(static_cast<unsigned short>(t));
        }
        std::vector<float> raw;
        if (!numbers(v, "vertices", 2 * kMaxMeshVertices * (1 + 4 * kMaxMeshBones), &raw))
            return fail("\"vertices\" is not a list of numbers");
        // The hull length is only held to the vertex count, so a wrong one does not fail the mesh.
        att.hullLength = std::clamp(integer(v, "hull", 0), 0, static_cast<int>(count));
        return readVertices(att, raw, count);
    }

    // Bounding boxes, paths and clipping polygons: `vertexCount` vertices, plain or weighted.
    bool readVertexAttachment(Attachment& att, const Value& v) {
        // A missing "vertexCount" gives -1 and so fails the range test. It has to be written out
        // because these shapes have no uvs to count.
        const int count = integer(v, "vertexCount", -1);
        if (count < 0 || static_cast<size_t>(count) > kMaxMeshVertices) return fail("\"vertexCount\" is out of range");
        std::vector<float> raw;
        if (!numbers(v, "vertices", 2 * kMaxMeshVertices * (1 + 4 * kMaxMeshBones), &raw))
            return fail("\"vertices\" is not a list of numbers");
        return readVertices(att, raw, static_cast<size_t>(count));
    }

    bool readPathAttachment(Attachment& att, const Value& v) {
        if (!readVertexAttachment(att, v)) return false;
        att.closed = boolean(v, "closed", false);
        att.constantSpeed = boolean(v, "constantSpeed", true);
        // Points in threes (handle in, point, handle out); an open path's curves join
        // each point to the next, a closed one's the last to the first as well.
        if (att.vertexCount % 3 != 0 || att.vertexCount < (att.closed ? 3 : 6))
            return fail("a path's vertices are not whole points of three");
        const size_t points = static_cast<size_t>(att.vertexCount / 3);
        const size_t curves = att.closed ? points : points - 1;
        // The editor writes one length per point, open or closed: an open path's last one
        // (the curve that would close it) is not part of the path and is dropped. A list
        // of exactly one length per curve is taken as well.
        if (!numbers(v, "lengths", points, &att.lengths) || att.lengths.size() < curves)
            return fail("a path's \"lengths\" does not give one length per curve");
        att.lengths.resize(curves);
        for (float& l : att.lengths) l *= scale;
        return true;
    }

    bool readAttachment(Skin& skin, int slot, const std::string& key, const Value& v) {
        Attachment att;
        att.name = key;
        // The image name falls back from "path" to "name" to the key in the skin. Attachments are
        // still stored and looked up by the key; the path serves to find the atlas region.
        att.path = str(v, "path", str(v, "name", key));
        att.x = num(v, "x", 0) * scale;
        att.y = num(v, "y", 0) * scale;
        att.rotation = num(v, "rotation", 0);
        att.scaleX = num(v, "scaleX", 1);
        att.scaleY = num(v, "scaleY", 1);
        att.width = num(v, "width", 0) * scale;
        att.height = num(v, "height", 0) * scale;
        const std::string type = str(v, "type", "region");
        const std::string color = str(v, "color");
        const bool decorative = type == "boundingbox" || type == "path" || type == "point" || type == "clipping";
        // Editor-only colours of the shapes that draw nothing are not checked.
        if (!color.empty() && !readColor(color, &att.color) && !decorative) return fail("bad colour");
        bool ok = true;
        if (type == "region") {
            att.kind = Attachment::Kind::Region;
        } else if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
            att.kind = Attachment::Kind::Mesh;
            ok = readMesh(att, v);
        } else if (type == "linkedmesh") {
            att.kind = Attachment::Kind::Mesh;
            const std::string parent = str(v, "parent");
            if (parent.empty()) return fail("a linked mesh names no parent");
            // The parent may sit in a skin not yet read, so only the names are noted here. The
            // attachment goes into the skin without geometry, under the same slot and key, and
            // resolveLinks fills it in later.
            links.push_back(Link{&skin, slot, key, parent, str(v, "skin", "default"), boolean(v, "deform", true)});
        } else if (type == "boundingbox") {
            att.kind = Attachment::Kind::BoundingBox;
            ok = readVertexAttachment(att, v);
        } else if (type == "path") {
            att.kind = Attachment::Kind::Path;
            ok = readPathAttachment(att, v);
        } else if (type == "point") {
            att.kind = Attachment::Kind::Point;
        } else if (type == "clipping") {
            att.kind = Attachment::Kind::Clipping;
            ok = readVertexAttachment(att, v);
            const std::string end = str(v, "end");
            // The lookup works for any slot because all slots are read before the skins. An absent
            // "end" leaves endSlot at its default.
            if (ok && !end.empty()) {
                att.endSlot = lookUp(slotIndex, end);
                if (att.endSlot < 0) return fail("clipping ends at an unknown slot '" + end + "'");
                // Ending on its own slot: the editor's way of clipping everything drawn after it.
                if (att.endSlot == slot) att.endSlot = -1;
            }
            if (ok && att.vertexCount < 3) return fail("a clipping polygon has fewer than three vertices");
            // It is cut into triangles every frame.
            if (ok && att.vertexCount > kMaxClipVertices)
                return fail("a clipping polygon has more than " + std::to_string(kMaxClipVertices) + " vertices");
        } else {
            return fail("unknown attachment type '" + type + "'");
        }
        if (!ok) return false;
        // Both atlas and region may be null: without an atlas nothing is looked up, and an unknown
        // region name is not an error. The stored pointer leads into the atlas, which must
        // therefore outlive the skeleton data.
        if (atlas && (att.kind == Attachment::Kind::Region || att.kind == Attachment::Kind::Mesh))
            att.region = atlas->findRegion(att.path);
        skin.attachments[{slot, key}] = std::move(att);
        return true;
    }

    bool readSkinAttachments(Skin& skin, const Value& slots) {
        if (!slots.IsObject()) return fail("skin '" + skin.name + "' is not an object");
        for (const auto& slotEntry : slots.GetObject()) {
            const int slot = lookUp(slotIndex, slotEntry.name.GetString());
            if (slot < 0 || !slotEntry.value.IsObject()) return fail("skin '" + skin.name + "': unknown slot");
            for (const auto& a : slotEntry.value.GetObject()) {
                const std::string key = a.name.GetString();
                if (!a.value.IsObject()) return fail("skin '" + skin.name + "': an attachment is not an object");
                if (!readAttachment(skin, slot, key, a.value)) {
                    // Written to error directly, because fail would keep the inner message and
                    // drop this context. The result reads from the outside in: the skin, the
                    // attachment, then the cause.
                    error = "skin '" + skin.name + "': attachment '" + key + "': " + error;
                    return false;
                }
            }
        }
        return true;
    }

    // A skin's list of names under `key`, each an index in `index`.
    bool readSkinItems(const Value& s, const char* key, const std::unordered_map<std::string, int>& index,
                       std::vector<int>* out, const std::string& skin) {
        auto it = s.FindMember(key);
        if (it == s.MemberEnd()) return true;
        if (!it->value.IsArray()) return fail("skin '" + skin + "': \"" + key + "\" is not a list");
        for (const Value& n : it->value.GetArray()) {
            const int i = n.IsString() ? lookUp(index, n.GetString()) : -1;
            if (i < 0) return fail("skin '" + skin + "': \"" + key + "\" names an unknown item");
            out->push_back(i);
        }
        return true;
    }

    // Skins as an object of skin name -> slots, or (newer form) a list of {name, attachments}.
    bool readSkins(const Value& root) {
        auto it = root.FindMember("skins");
        if (it == root.MemberEnd()) return true;
        const Value& skins = it->value;
        // Both forms of "skins" end in this helper. items is the skin's own object in the list
        // form, which may also name bones and constraints that belong to the skin; the older
        // object form has no such lists and passes null.
        auto add = [&](const std::string& name, const Value& slots, const Value* items) {
            auto skin = std::make_unique<Skin>();
            skin->name = name;
            // The raw pointer stays good after the move below, since moving the unique_ptr into
            // the list does not move the skin itself. Only the first skin called "default" becomes
            // the default skin.
            Skin* raw = skin.get();
            if (name == "default" && !data.defaultSkin) data.defaultSkin = raw;
            data.skins.push_back(std::move(skin));
            if (items && (!readSkinItems(*items, "bones", boneIndex, &raw->bones, name) ||
                          !readSkinItems(*items, "ik", ikIndex, &raw->ik, name) ||
                          !readSkinItems(*items, "transform", transformIndex, &raw->transform, name) ||
                          !readSkinItems(*items, "path", pathIndex, &raw->path, name)))
                return false;
            return readSkinAttachments(*raw, slots);
        };
        if (skins.IsObject()) {
            for (const auto& s : skins.GetObject())
                if (!add(s.name.GetString(), s.value, nullptr)) return false;
        } else if (skins.IsArray()) {
            // An object with no members stands in for missing "attachments", so a skin that only
            // lists bones or constraints goes through the same code. It is static because the
            // helper takes it by reference.
            static const Value empty(rapidjson::kObjectType);
            for (const Value& s : skins.GetArray()) {
                if (!s.IsObject()) return fail("a skin is not an object");
                auto at = s.FindMember("attachments");
                if (!add(str(s, "name"), at == s.MemberEnd() ? empty : at->value, &s)) return false;
            }
        } else {
            return fail("\"skins\" is neither an object nor a list");
        }
        // Links are resolved only once all skins are in place, because a mesh may link to a parent
        // in a skin further down the list.
        return resolveLinks();
    }

    const Skin* skinNamed(const std::string& name) const {
        for (const auto& s : data.skins)
            if (s->name == name) return s.get();
        return nullptr;
    }

    // Linked meshes take their parent's geometry. A parent may itself be linked: chains
    // are followed to a mesh of its own, each link resolved once.
    bool resolveLinks() {
        std::unordered_map<std::string, const Skin*> skinsByName;
        for (const auto& s : data.skins) skinsByName.emplace(s->name, s.get());
        std::unordered_map<const Attachment*, size_t> waiting;  // unresolved link -> its entry
        // Keyed by the attachment's address. No attachment is added while this method runs, so the
        // addresses hold. Being in this map means "not resolved yet", both for the meshes being
        // filled and for their parents.
        for (size_t i = 0; i < links.size(); ++i) waiting.emplace(&links[i].skin->attachments.at({links[i].slot, links[i].name}), i);
        std::vector<size_t> chain;
        for (size_t first = 0; first < links.size(); ++first) {
            // Works on an explicit stack instead of recursion, so a long chain of links cannot use
            // up the call stack. If A links to B and B to a plain mesh, A is put on hold, B is
            // resolved and popped, and then A is looked at again and takes its geometry from B.
            chain.assign(1, first);
            while (!chain.empty()) {
                const Link& l = links[chain.back()];
                Attachment& att = l.skin->attachments.at({l.slot, l.name});
                if (!waiting.count(&att)) {  // resolved on an earlier chain
                    chain.pop_back();
                    continue;
                }
                auto sk = skinsByName.find(l.parentSkin);
                const Attachment* parent = sk == skinsByName.end() ? nullptr : sk->second->find(l.slot, l.parent);
                if (!parent || parent->kind != Attachment::Kind::Mesh)
                    return fail("linked mesh '" + l.name + "': parent mesh '" + l.parent + "' not found");
                auto w = waiting.find(parent);
                if (w != waiting.end()) {
                    // A chain without repeats holds at most as many entries as there are links, so
                    // a longer one has come back to itself. With A and B linked to each other the
                    // chain grows to A, B, A, and 3 > 2 stops it.
                    if (chain.size() > links.size()) return fail("linked meshes link to each other in a circle");
                    chain.push_back(w->second);
                    continue;
                }
                // The parent is complete at this point, being either a plain mesh or a link
                // resolved earlier. The counts are copied over so that code checking deformLength,
                // as readDeformTimelines does, treats a linked mesh like any other. deformSource
                // is set only when the link shares its parent's deform keys.
                att.geometrySource = &parent->geometry();
                att.vertexCount = att.geometrySource->vertexCount;
                att.deformLength = att.geometrySource->deformLength;
                att.weighted = att.geometrySource->weighted;
                att.deformSource = l.deform ? parent->deformKey() : nullptr;
                waiting.erase(&att);
                chain.pop_back();
            }
        }
        links.clear();
        return true;
    }

    bool readEvents(const Value& root) {
        auto it = root.FindMember("events");
        if (it == root.MemberEnd()) return true;
        if (!it->value.IsObject()) return fail("\"events\" is not an object");
        for (const auto& e : it->value.GetObject()) {
            if (!e.value.IsObject()) return fail("an event is not an object");
            // The index is read from the list's size before the event is pushed, so the two agree.
            // Of two events with one name, lookups give the first. The values stored here are the
            // defaults for keys that leave them out.
            eventIndex.emplace(e.name.GetString(), static_cast<int>(data.events.size()));
            EventData d;
            d.name = e.name.GetString();
            d.intValue = integer(e.value, "int", 0);
            d.floatValue = num(e.value, "float", 0);
            d.stringValue = str(e.value, "string");
            d.audioPath = str(e.value, "audio");
            d.volume = num(e.value, "volume", 1);
            d.balance = num(e.value, "balance", 0);
            data.events.push_back(std::move(d));
        }
        return true;
    }

    // The keys of one timeline: a list of objects with "time", sorted as written.
    bool keysOf(const Value& v, const std::string& what) {
        if (!v.IsArray()) return fail(what + " is not a list");
        // Starting below zero lets a first key at time 0 pass. Equal times are accepted, so two
        // keys may share a moment; a step back in time is an error. A missing "time" counts as 0,
        // so it is only accepted while no later time has come before it.
        float last = -1;
        for (const Value& k : v.GetArray()) {
            if (!k.IsObject()) return fail(what + ": a key is not an object");
            const float t = num(k, "time", 0);
            if (!(t >= last) || !std::isfinite(t)) return fail(what + ": keys are not in time order");
            last = t;
        }
        return true;
    }

    // Times, curves and `stride` values per key through `values(key, out)`.
    template <class F>
    bool readCurveKeys(Animation& anim, CurveTimeline& t, const Value& keys, const std::string& what, size_t stride,
                       F values) {
        // Must come first: it proves that the value is a list of objects, which the calls to num
        // and readCurve below depend on.
        if (!keysOf(keys, "animation '" + anim.name + "' " + what)) return false;
        t.times.reserve(keys.Size());
        t.values.reserve(keys.Size() * stride);
        for (const Value& k : keys.GetArray()) {
            t.times.push_back(num(k, "time", 0));
            t.curves.push_back(readCurve(k));
            // Values lie flat, stride per key. With stride 5 the third key starts at 10 and fills
            // 10 to 14. The pointer handed to the callback is only good during that call, because
            // the next resize may move the buffer.
            const size_t at = t.values.size();
            t.values.resize(at + stride);
            values(k, &t.values[at]);
        }
        // The animation lasts until its latest key in any timeline. Keys are in time order, so the
        // last one is enough. An empty list is no error; the timeline stays empty and callers
        // leave it out.
        if (!t.times.empty()) anim.duration = std::max(anim.duration, t.times.back());
        return true;
    }

    bool readBoneTimelines(Animation& anim, const Value& bones) {
        if (!bones.IsObject()) return fail("animation '" + anim.name + "': \"bones\" is not an object");
        // An ordered map, so that keyedBones comes out sorted by bone, as the binary search in
        // Animation::keyedKinds needs.
        std::map<int, uint8_t> keyed;
        for (const auto& b : bones.GetObject()) {
            const int bone = lookUp(boneIndex, b.name.GetString());
            if (bone < 0 || !b.value.IsObject()) return fail("animation '" + anim.name + "': unknown bone");
            for (const auto& tl : b.value.GetObject()) {
                const std::string type = tl.name.GetString();
                BoneTimeline t;
                t.bone = bone;
                if (type == "rotate")
                    t.kind = BoneTimeline::Rotate;
                else if (type == "translate")
                    t.kind = BoneTimeline::Translate;
                else if (type == "scale")
                    t.kind = BoneTimeline::Scale;
                else if (type == "shear")
                    t.kind = BoneTimeline::Shear;
                else
                    continue;
                // A scale key that leaves out an axis means 1, no change, where the other kinds
                // mean 0. Only translations are distances and take the skeleton's scale.
                const float def = t.kind == BoneTimeline::Scale ? 1 : 0;
                const float s = t.kind == BoneTimeline::Translate ? scale : 1;
                const bool ok = t.kind == BoneTimeline::Rotate
                                    ? readCurveKeys(anim, t, tl.value, type, 1,
                                                    [&](const Value& k, float* v) { v[0] = num(k, "angle", num(k, "value", 0)); })
                                    : readCurveKeys(anim, t, tl.value, type, 2, [&](const Value& k, float* v) {
                                          v[0] = num(k, "x", def) * s;
                                          v[1] = num(k, "y", def) * s;
                                      });
                if (!ok) return false;
                // Skipped before the bit below is set, so a bone whose lists are all empty does
                // not count as keyed.
                if (t.times.empty()) continue;
                // One bit per kind of timeline, gathered over all of the bone's timelines. A bone
                // that is both rotated and scaled ends up with two bits set.
                keyed[bone] |= static_cast<uint8_t>(1u << t.kind);
                anim.bones.push_back(std::move(t));
            }
        }
        anim.keyedBones.assign(keyed.begin(), keyed.end());
        return true;
    }

    bool readSlotTimelines(Animation& anim, const Value& slots) {
        if (!slots.IsObject()) return fail("animation '" + anim.name + "': \"slots\" is not an object");
        for (const auto& s : slots.GetObject()) {
            const int slot = lookUp(slotIndex, s.name.GetString());
            if (slot < 0 || !s.value.IsObject()) return fail("animation '" + anim.name + "': unknown slot");
            for (const auto& tl : s.value.GetObject()) {
                const std::string type = tl.name.GetString();
                // Other kinds of timeline are passed over before their keys are looked at, so
                // their contents cannot fail the load.
                if (type != "attachment" && type != "color" && type != "twoColor") continue;
                if (!keysOf(tl.value, "animation '" + anim.name + "' " + type)) return false;
                // Left out here because the duration is taken from times.back() further down,
                // which needs at least one key.
                if (tl.value.Empty()) continue;
                if (type == "attachment") {
                    AttachmentTimeline t;
                    t.slot = slot;
                    for (const Value& k : tl.value.GetArray()) {
                        t.times.push_back(num(k, "time", 0));
                        t.names.push_back(str(k, "name"));  // null or absent: no attachment
                    }
                    anim.duration = std::max(anim.duration, t.times.back());
                    anim.attachments.push_back(std::move(t));
                    continue;
                }
                ColorTimeline t;
                t.slot = slot;
                t.twoColor = type == "twoColor";
                for (const Value& k : tl.value.GetArray()) {
                    cc::Color4F c(1, 1, 1, 1), dark(0, 0, 0, 1);
                    // The light colour is called "light" in a two-colour timeline and "color"
                    // otherwise. A key without it means opaque white, and one without "dark" means
                    // black; a malformed colour is an error.
                    if (!readColor(str(k, t.twoColor ? "light" : "color", "ffffffff"), &c) ||
                        (t.twoColor && !readColor(str(k, "dark", "000000"), &dark)))
                        return fail("animation '" + anim.name + "': bad colour");
                    t.times.push_back(num(k, "time", 0));
                    t.colors.push_back(c);
                    // darks is filled only for two-colour timelines, where it has one entry per
                    // key like colors. In the others it stays empty, so twoColor must be checked
                    // before indexing it.
                    if (t.twoColor) t.darks.push_back(cc::Color4F(dark.r, dark.g, dark.b, 1));
                    t.curves.push_back(readCurve(k));
                }
                anim.duration = std::max(anim.duration, t.times.back());
                anim.colors.push_back(std::move(t));
            }
        }
        return true;
    }

    bool readIkTimelines(Animation& anim, const Value& ik) {
        if (!ik.IsObject()) return fail("animation '" + anim.name + "': \"ik\" is not an object");
        for (const auto& c : ik.GetObject()) {
            IkTimeline t;
            t.constraint = lookUp(ikIndex, c.name.GetString());
            if (t.constraint < 0) return fail("animation '" + anim.name + "': unknown IK constraint");
            // Five numbers per key, in this order: mix, softness, bend direction, compress,
            // stretch. The direction is stored as 1 or -1 and the two switches as 0 or 1, so that
            // one float list can hold them all. A key that leaves something out gets the fixed
            // default, not the constraint's own value.
            if (!readCurveKeys(anim, t, c.value, "ik", 5, [&](const Value& k, float* v) {
                    v[0] = num(k, "mix", 1);
                    v[1] = num(k, "softness", 0) * scale;
                    v[2] = boolean(k, "bendPositive", true) ? 1.0f : -1.0f;
                    v[3] = boolean(k, "compress", false);
                    v[4] = boolean(k, "stretch", false);
                }))
                return false;
            if (!t.times.empty()) anim.ik.push_back(std::move(t));
        }
        return true;
    }

    bool readTransformTimelines(Animation& anim, const Value& transforms) {
        if (!transforms.IsObject()) return fail("animation '" + anim.name + "': \"transform\" is not an object");
        for (const auto& c : transforms.GetObject()) {
            TransformTimeline t;
            t.constraint = lookUp(transformIndex, c.name.GetString());
            if (t.constraint < 0) return fail("animation '" + anim.name + "': unknown transform constraint");
            // Four shares per key in the order rotate, translate, scale, shear. One left out means
            // 1, whatever the constraint's own mix is.
            if (!readCurveKeys(anim, t, c.value, "transform", 4, [&](const Value& k, float* v) {
                    v[0] = num(k, "rotateMix", 1);
                    v[1] = num(k, "translateMix", 1);
                    v[2] = num(k, "scaleMix", 1);
                    v[3] = num(k, "shearMix", 1);
                }))
                return false;
            if (!t.times.empty()) anim.transforms.push_back(std::move(t));
        }
        return true;
    }

    bool readPathTimelines(Animation& anim, const Value& paths) {
        if (!paths.IsObject()) return fail("animation '" + anim.name + "': \"path\" is not an object");
        for (const auto& c : paths.GetObject()) {
            const int index = lookUp(pathIndex, c.name.GetString());
            if (index < 0 || !c.value.IsObject()) return fail("animation '" + anim.name + "': unknown path constraint");
            // The constraint's modes decide whether its keys are distances, so the data read by
            // readPaths is needed here.
            const PathConstraintData& d = data.paths[index];
            for (const auto& tl : c.value.GetObject()) {
                const std::string type = tl.name.GetString();
                PathTimeline t;
                t.constraint = index;
                bool ok;
                if (type == "position" || type == "spacing") {
                    t.kind = type == "position" ? PathTimeline::Position : PathTimeline::Spacing;
                    // Keyed values get the same factor as the constraint's own position or
                    // spacing. A mismatch would make the bones jump when an animation starts to
                    // drive it.
                    const float s = type == "position" ? (d.positionMode == PositionMode::Fixed ? scale : 1)
                                                       : (d.spacingMode == SpacingMode::Percent ? 1 : scale);
                    // The value sits under the timeline's own name, so the type doubles as the key
                    // to read.
                    ok = readCurveKeys(anim, t, tl.value, type, 1,
                                       [&](const Value& k, float* v) { v[0] = num(k, type.c_str(), 0) * s; });
                } else if (type == "mix") {
                    t.kind = PathTimeline::Mix;
                    ok = readCurveKeys(anim, t, tl.value, type, 2, [&](const Value& k, float* v) {
                        v[0] = num(k, "rotateMix", 1);
                        v[1] = num(k, "translateMix", 1);
                    });
                } else {
                    continue;
                }
                if (!ok) return false;
                if (!t.times.empty()) anim.paths.push_back(std::move(t));
            }
        }
        return true;
    }

    bool readDeformTimelines(Animation& anim, const Value& deform) {
        const std::string what = "animation '" + anim.name + "': deform";
        if (!deform.IsObject()) return fail(what + " is not an object");
        for (const auto& sk : deform.GetObject()) {
            const Skin* skin = skinNamed(sk.name.GetString());
            if (!skin || !sk.value.IsObject()) return fail(what + " names an unknown skin");
            for (const auto& sl : sk.value.GetObject()) {
                const int slot = lookUp(slotIndex, sl.name.GetString());
                if (slot < 0 || !sl.value.IsObject()) return fail(what + " names an unknown slot");
                for (const auto& at : sl.value.GetObject()) {
                    // Needs the skins to be read and their links resolved, because a linked mesh
                    // only has its deformLength after that. A length of 0 means there are no
                    // vertices to move, as with regions and points.
                    const Attachment* att = skin->find(slot, at.name.GetString());
                    if (!att || att->deformLength == 0) return fail(what + " names an unknown vertex attachment");
                    if (!keysOf(at.value, what)) return false;
                    DeformTimeline t;
                    t.slot = slot;
                    t.attachment = att;
                    const size_t length = static_cast<size_t>(att->deformLength);
                    // first has one entry more than there are keys, so key i owns values[first[i]]
                    // up to but not including values[first[i + 1]]. start[i] says where in the
                    // attachment's deform those values begin; what lies outside is not stored.
                    t.first.push_back(0);
                    for (const Value& k : at.value.GetArray()) {
                        const int offset = integer(k, "offset", 0);
                        std::vector<float> v;
                        if (k.HasMember("vertices") && !numbers(k, "vertices", length, &v))
                            return fail(what + ": a key's vertices are not numbers for its attachment");
                        // With length 8, offset 2 and four values end at 6 and fit, while offset 6
                        // would end at 10 and is refused. The sign is tested first, since the cast
                        // would turn a negative offset into a huge one. A key without "vertices"
                        // stores no values.
                        if (offset < 0 || static_cast<size_t>(offset) + v.size() > length)
                            return fail(what + ": a key's vertices lie outside its attachment");
                        t.times.push_back(num(k, "time", 0));
                        t.curves.push_back(readCurve(k));
                        t.start.push_back(static_cast<uint32_t>(offset));
                        for (float x : v) t.values.push_back(x * scale);
                        t.first.push_back(static_cast<uint32_t>(t.values.size()));
                    }
                    if (t.times.empty()) continue;
                    anim.duration = std::max(anim.duration, t.times.back());
                    anim.deforms.push_back(std::move(t));
                }
            }
        }
        return true;
    }

    // Each key's moves are checked: known slots, each once, landing inside the order, no
    // two on one place; the order itself is made when it is applied.
    bool readDrawOrder(Animation& anim, const Value& keys) {
        const std::string what = "animation '" + anim.name + "' draw order";
        if (!keysOf(keys, what)) return false;
        DrawOrderTimeline t;
        // The same layout as in the deform timelines: key i owns moves[first[i]] up to
        // moves[first[i + 1]]. A key without "offsets" gets an empty range, meaning no slot is
        // moved from its usual place.
        t.first.push_back(0);
        const int slots = static_cast<int>(data.slots.size());
        for (const Value& k : keys.GetArray()) {
            auto it = k.FindMember("offsets");
            const size_t begin = t.moves.size();
            if (it != k.MemberEnd() && !it->value.IsNull()) {
                if (!it->value.IsArray()) return fail(what + ": \"offsets\" is not a list");
                if (it->value.Size() > data.slots.size()) return fail(what + ": more moves than slots");
                for (const Value& o : it->value.GetArray()) {
                    const int slot = o.IsObject() ? lookUp(slotIndex, str(o, "slot")) : -1;
                    if (slot < 0) return fail(what + ": unknown slot");
                    // Added as long long, because integer may return values up to the ends of int
                    // and the sum could overflow. With four slots, slot 1 and offset 2 land on 3,
                    // while slot 2 and offset 2 give 4 and are refused.
                    const long long to = static_cast<long long>(slot) + integer(o, "offset", 0);
                    if (to < 0 || to >= slots) return fail(what + ": a slot moves out of the order");
                    t.moves.emplace_back(slot, static_cast<int>(to));
                }
                // Works on a copy, so the moves keep the order of the file. Sorting puts equal
                // slots next to each other, which makes comparing neighbours enough to find a
                // repeat.
                std::vector<std::pair<int, int>> bySlot(t.moves.begin() + begin, t.moves.end());
                std::sort(bySlot.begin(), bySlot.end());
                for (size_t i = 1; i < bySlot.size(); ++i)
                    if (bySlot[i].first == bySlot[i - 1].first) return fail(what + ": a slot moves twice");
                // Swapping slot and destination lets the same sort and neighbour test find two
                // slots that land on one place.
                for (auto& m : bySlot) std::swap(m.first, m.second);
                std::sort(bySlot.begin(), bySlot.end());
                for (size_t i = 1; i < bySlot.size(); ++i)
                    if (bySlot[i].first == bySlot[i - 1].first) return fail(what + ": two slots move to one place");
            }
            t.times.push_back(num(k, "time", 0));
            t.first.push_back(static_cast<uint32_t>(t.moves.size()));
        }
        if (t.times.empty()) return true;
        anim.duration = std::max(anim.duration, t.times.back());
        anim.drawOrders.push_back(std::move(t));
        return true;
    }

    bool readEventKeys(Animation& anim, const Value& events) {
        if (!keysOf(events, "animation '" + anim.name + "' events")) return false;
        for (const Value& k : events.GetArray()) {
            const std::string name = str(k, "name");
            // Events must be read before the animations, both for this index and for the defaults
            // below. Whatever a key leaves out is taken from the event's own data, so each stored
            // key is complete by itself.
            const int e = lookUp(eventIndex, name);
            if (e < 0) return fail("animation '" + anim.name + "': unknown event '" + name + "'");
            const EventData& d = data.events[e];
            anim.events.push_back(EventKey{num(k, "time", 0), e, integer(k, "int", d.intValue),
                                           num(k, "float", d.floatValue), str(k, "string", d.stringValue),
                                           num(k, "volume", d.volume), num(k, "balance", d.balance)});
            anim.duration = std::max(anim.duration, anim.events.back().time);
        }
        return true;
    }

    bool readAnimations(const Value& root) {
        auto it = root.FindMember("animations");
        if (it == root.MemberEnd()) return true;
        if (!it->value.IsObject()) return fail("\"animations\" is not an object");
        for (const auto& a : it->value.GetObject()) {
            if (!a.value.IsObject()) return fail("an animation is not an object");
            auto anim = std::make_unique<Animation>();
            anim->name = a.name.GetString();
            const Value& v = a.value;
            // Runs one reader if the section is there and counts a missing section as success.
            // Taking a pointer to member lets all the sections share this test, as their readers
            // have the same signature.
            auto part = [&](const char* key, bool (Reader::*read)(Animation&, const Value&)) {
                auto m = v.FindMember(key);
                return m == v.MemberEnd() || (this->*read)(*anim, m->value);
            };
            // The chain stops at the first failure, so the animation is added to the data only
            // when each of its sections was read. Both spellings of the draw order key are
            // accepted.
            if (!part("bones", &Reader::readBoneTimelines) || !part("slots", &Reader::readSlotTimelines) ||
                !part("ik", &Reader::readIkTimelines) || !part("transform", &Reader::readTransformTimelines) ||
                !part("path", &Reader::readPathTimelines) || !part("deform", &Reader::readDeformTimelines) ||
                !part("drawOrder", &Reader::readDrawOrder) || !part("draworder", &Reader::readDrawOrder) ||
                !part("events", &Reader::readEventKeys))
                return false;
            data.animations.push_back(std::move(anim));
        }
        return true;
    }
};

} // namespace

// Builds the whole skeleton or nothing: on failure it returns null with the reason in *error,
// which must not be null. The atlas may be null, but when given it must outlive the result, which
// keeps pointers into it.
std::unique_ptr<SkeletonData> SkeletonData::readJson(const std::string& text, const Atlas* atlas, float scale,
                                                     std::string* error) {
    rapidjson::Document doc;
    // Iterative parsing: a deeply nested text cannot exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        *error = doc.HasParseError() ? "not JSON (offset " + std::to_string(doc.GetErrorOffset()) + ")"
                                     : "not a JSON object";
        return nullptr;
    }
    auto data = std::make_unique<SkeletonData>();
    data->atlas = atlas;
    // The reader writes straight into *data, which stays owned here, so a failed load frees
    // everything read so far.
    Reader r{*data, atlas, scale, {}, {}, {}, {}, {}, {}, {}, {}};
    r.readSkeleton(doc);
    // The order follows the lookups: slots name bones, constraints name bones and slots, skins
    // name all of those, and animations name everything including events. Moving a step ahead of
    // one it depends on would make valid names look unknown.
    if (!r.readBones(doc) || !r.readSlots(doc) || !r.readIk(doc) || !r.readTransforms(doc) || !r.readPaths(doc) ||
        !r.readSkins(doc) || !r.readEvents(doc) || !r.readAnimations(doc)) {
        *error = r.error;
        return nullptr;
    }
    return data;
}

} // namespace spine
