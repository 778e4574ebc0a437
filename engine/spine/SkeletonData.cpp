// Readers of the atlas text and of skeleton JSON.
#include "engine/spine/SkeletonData.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/render/Texture2D.h"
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

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// "a, b[, ...]" -> exactly `count` integers, each within +-Atlas::kMaxPageSide; false otherwise.
bool readInts(const std::string& value, int count, int* out) {
    const char* p = value.c_str();
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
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
    int v[4];
    if (key == "rotate") {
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
    if (r.originalWidth == 0 && r.originalHeight == 0) {
        r.originalWidth = r.width;
        r.originalHeight = r.height;
    }
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || r.offsetX < 0 || r.offsetY < 0)
        return *why = "region '" + r.name + "': negative position or size", false;
    if (r.offsetX + r.width > r.originalWidth || r.offsetY + r.height > r.originalHeight)
        return *why = "region '" + r.name + "': trimmed rectangle outside its original size", false;
    const int columns = r.rotate ? r.height : r.width, rows = r.rotate ? r.width : r.height;
    if (page.width > 0 && page.height > 0 && (r.x + columns > page.width || r.y + rows > page.height))
        return *why = "region '" + r.name + "': outside its page", false;
    return true;
}

} // namespace

void AtlasRegion::texCoords(const AtlasPage& p, float u, float v, float* s, float* t) const {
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

Atlas::~Atlas() {
    for (AtlasPage& page : _pages)
        if (page.texture) page.texture->release();
}

std::unique_ptr<Atlas> Atlas::read(const std::string& text, std::string* error) {
    auto atlas = std::make_unique<Atlas>();
    std::istringstream in(text);
    std::string raw;
    bool expectPage = true;
    AtlasRegion* region = nullptr;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(lineNo) + ": " + why;
        return nullptr;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = trim(raw);
        if (line.empty()) {
            expectPage = true;
            region = nullptr;
            continue;
        }
        const size_t colon = line.find(':');
        if (expectPage) {
            if (atlas->_pages.size() >= kMaxPages) return fail("too many pages");
            atlas->_pages.push_back(AtlasPage{line, 0, 0});
            expectPage = false;
            continue;
        }
        if (colon == std::string::npos) {
            if (atlas->_regions.size() >= kMaxRegions) return fail("too many regions");
            atlas->_regions.push_back(AtlasRegion{line, static_cast<int>(atlas->_pages.size() - 1)});
            region = &atlas->_regions.back();
            continue;
        }
        const std::string key = trim(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        if (!region) {
            AtlasPage& page = atlas->_pages.back();
            int v[2];
            if (key == "size") {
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
    for (AtlasRegion& r : atlas->_regions) {
        std::string why;
        if (!checkRegion(r, atlas->_pages[r.page], &why)) {
            *error = why;
            return nullptr;
        }
    }
    return atlas;
}

namespace {

// A page image's name is one plain file name: no folders, nothing hidden.
bool plainFileName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// An image whose colours are already premultiplied, decoded as stored (premultiplying it
// again would darken its soft edges). It has its own cache key: the same file loaded the
// ordinary way is a different texture.
cc::Texture2D* loadStoredPremultiplied(const std::string& path) {
    cc::TextureCache* cache = cc::TextureCache::getShared();
    const std::string full = cc::FileUtils::getInstance()->fullPathForFilename(path);
    const std::string key = (full.empty() ? path : full) + "#premultiplied";
    if (cc::Texture2D* cached = cache->getTextureForKey(key)) return cached;
    cc::Image image;
    image.setStoredPremultiplied(true);
    if (!image.initWithImageFile(path)) return nullptr;
    return cache->addImage(&image, key);
}

} // namespace

std::unique_ptr<Atlas> Atlas::readFile(const std::string& file) {
    cc::FileUtils* files = cc::FileUtils::getInstance();
    const std::string text = files->getStringFromFile(file);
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
        cc::Texture2D* texture = page.premultiplied ? loadStoredPremultiplied(folder + page.name)
                                                    : cc::TextureCache::getShared()->addImage(folder + page.name);
        if (!texture) {
            cc::log("Spine: atlas '%s': page image '%s' not loaded; its regions draw nothing", file.c_str(),
                    page.name.c_str());
            continue;
        }
        if (page.width == 0) {
            // No size line: the image gives it, and the page's regions must fit in it.
            page.width = texture->getPixelsWide();
            page.height = texture->getPixelsHigh();
            bool fits = true;
            for (AtlasRegion& r : atlas->_regions)
                if (r.page == static_cast<int>(i) && !checkRegion(r, page, &error)) fits = false;
            if (!fits) {
                cc::log("Spine: atlas '%s' not loaded: %s", file.c_str(), error.c_str());
                return nullptr;
            }
        }
        texture->retain();
        page.texture = texture;
    }
    return atlas;
}

const AtlasRegion* Atlas::findRegion(const std::string& name) const {
    for (const auto& r : _regions)
        if (r.name == name) return &r;
    return nullptr;
}

// ---- skeleton data lookups ----

const Attachment* Skin::find(int slot, const std::string& name) const {
    auto it = attachments.find({slot, name});
    return it == attachments.end() ? nullptr : &it->second;
}

namespace {
template <class V>
int indexByName(const V& items, const std::string& name) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].name == name) return static_cast<int>(i);
    return -1;
}
} // namespace

int SkeletonData::findBone(const std::string& name) const { return indexByName(bones, name); }
int SkeletonData::findSlot(const std::string& name) const { return indexByName(slots, name); }
int SkeletonData::findEvent(const std::string& name) const { return indexByName(events, name); }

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
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || !it->value.IsNumber()) return def;
    return static_cast<float>(std::clamp(it->value.GetDouble(), -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Whole numbers past the int range are held to it; NaN and infinities give `def`.
int integer(const Value& obj, const char* key, int def) {
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || !it->value.IsNumber()) return def;
    if (it->value.IsInt()) return it->value.GetInt();
    const double v = it->value.GetDouble();
    if (!std::isfinite(v)) return def;
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

std::string str(const Value& obj, const char* key, const std::string& def = "") {
    auto it = obj.FindMember(key);
    return it != obj.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                         : def;
}

// "rrggbbaa" -> colour; false for anything else.
bool readColor(const std::string& hex, cc::Color4F* out) {
    if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = std::strtol(hex.substr(i * 2, 2).c_str(), nullptr, 16) / 255.0f;
    *out = cc::Color4F(c[0], c[1], c[2], c[3]);
    return true;
}

// A key's curve: absent (linear), "stepped", [cx1, cy1, cx2, cy2] or cx1 with "c2".."c4".
Curve readCurve(const Value& key) {
    Curve c;
    auto it = key.FindMember("curve");
    if (it == key.MemberEnd()) return c;
    const Value& v = it->value;
    if (v.IsString() && std::string(v.GetString()) == "stepped") {
        c.kind = Curve::Stepped;
    } else if (v.IsArray() && v.Size() == 4 && v[0].IsNumber() && v[1].IsNumber() && v[2].IsNumber() &&
               v[3].IsNumber()) {
        c = Curve{Curve::Bezier, v[0].GetFloat(), v[1].GetFloat(), v[2].GetFloat(), v[3].GetFloat()};
    } else if (v.IsNumber()) {
        c = Curve{Curve::Bezier, v.GetFloat(), num(key, "c2", 0), num(key, "c3", 1), num(key, "c4", 1)};
    }
    c.cx1 = std::clamp(c.cx1, 0.0f, 1.0f);
    c.cx2 = std::clamp(c.cx2, 0.0f, 1.0f);
    return c;
}

struct Reader {
    SkeletonData& data;
    const Atlas* atlas;
    float scale;
    std::string error;
    // Names to indices as they are read: a file may hold tens of thousands of bones.
    std::unordered_map<std::string, int> boneIndex, slotIndex, eventIndex;

    static int lookUp(const std::unordered_map<std::string, int>& index, const std::string& name) {
        auto it = index.find(name);
        return it == index.end() ? -1 : it->second;
    }

    bool fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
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
                bone.parent = lookUp(boneIndex, parent);
                if (bone.parent < 0) return fail("bone '" + bone.name + "': parent '" + parent + "' is not defined before it");
            }
            bone.length = num(b, "length", 0) * scale;
            bone.x = num(b, "x", 0) * scale;
            bone.y = num(b, "y", 0) * scale;
            bone.rotation = num(b, "rotation", 0);
            bone.scaleX = num(b, "scaleX", 1);
            bone.scaleY = num(b, "scaleY", 1);
            bone.shearX = num(b, "shearX", 0);
            bone.shearY = num(b, "shearY", 0);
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
            slot.bone = lookUp(boneIndex, str(s, "bone"));
            if (slot.name.empty() || slot.bone < 0) return fail("slot '" + slot.name + "' has no known bone");
            slot.attachment = str(s, "attachment");
            const std::string color = str(s, "color");
            if (!color.empty() && !readColor(color, &slot.color)) return fail("slot '" + slot.name + "': bad colour");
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

    // The most vertices and triangle corners a mesh may have (indices are 16-bit).
    static constexpr size_t kMaxMeshVertices = 32768, kMaxMeshIndices = 3 * 65536, kMaxMeshBones = 64;

    // A list of numbers under `key`; false when it is missing, not a list, holds anything
    // but finite numbers or is longer than `limit`.
    static bool numbers(const Value& obj, const char* key, size_t limit, std::vector<float>* out) {
        auto it = obj.FindMember(key);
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

    // A mesh's uvs, triangles and vertices (plain, or weighted over bones); the error
    // (in `error`, cleared first) names what is wrong.
    bool readMesh(Attachment& att, const Value& v) {
        error.clear();
        if (!numbers(v, "uvs", 2 * kMaxMeshVertices, &att.uvs) || att.uvs.size() % 2 != 0)
            return fail("\"uvs\" is not a list of pairs of numbers");
        const size_t count = att.uvs.size() / 2;
        std::vector<float> tris;
        if (!numbers(v, "triangles", kMaxMeshIndices, &tris) || tris.size() % 3 != 0)
            return fail("\"triangles\" is not a list of corner triples");
        for (float t : tris) {
            if (!(t >= 0) || t >= static_cast<float>(count) || t != std::floor(t))
                return fail("a triangle corner is not a vertex");
            att.triangles.push_back(static_cast<unsigned short>(t));
        }
        std::vector<float> raw;
        if (!numbers(v, "vertices", 2 * kMaxMeshVertices * (1 + 4 * kMaxMeshBones), &raw))
            return fail("\"vertices\" is not a list of numbers");
        if (raw.size() == att.uvs.size()) {
            for (float& x : raw) x *= scale;
            att.vertices = std::move(raw);
            return true;
        }
        // Weighted: per vertex a bone count, then (bone, x, y, weight) per bone.
        att.weighted = true;
        size_t i = 0;
        for (size_t n = 0; n < count; ++n) {
            if (i >= raw.size()) return fail("\"vertices\" ends early");
            const float bones = raw[i];
            if (!(bones >= 1) || bones > kMaxMeshBones || bones != std::floor(bones))
                return fail("a vertex's bone count is out of range");
            const size_t k = static_cast<size_t>(bones);
            if (raw.size() - i - 1 < 4 * k) return fail("\"vertices\" ends early");
            att.vertices.push_back(bones);
            for (size_t j = 0; j < k; ++j) {
                const float bone = raw[i + 1 + 4 * j];
                if (!(bone >= 0) || bone >= static_cast<float>(data.bones.size()) || bone != std::floor(bone))
                    return fail("a vertex names an unknown bone");
                att.vertices.push_back(bone);
                att.vertices.push_back(raw[i + 2 + 4 * j] * scale);
                att.vertices.push_back(raw[i + 3 + 4 * j] * scale);
                att.vertices.push_back(raw[i + 4 + 4 * j]);
            }
            i += 1 + 4 * k;
        }
        if (i != raw.size()) return fail("\"vertices\" holds more than its vertices");
        return true;
    }

    bool readSkinAttachments(Skin& skin, const Value& slots) {
        if (!slots.IsObject()) return fail("skin '" + skin.name + "' is not an object");
        for (const auto& slotEntry : slots.GetObject()) {
            const int slot = lookUp(slotIndex, slotEntry.name.GetString());
            if (slot < 0 || !slotEntry.value.IsObject()) return fail("skin '" + skin.name + "': unknown slot");
            for (const auto& a : slotEntry.value.GetObject()) {
                if (!a.value.IsObject()) return fail("skin '" + skin.name + "': an attachment is not an object");
                Attachment att;
                att.name = a.name.GetString();
                att.path = str(a.value, "path", str(a.value, "name", att.name));
                att.x = num(a.value, "x", 0) * scale;
                att.y = num(a.value, "y", 0) * scale;
                att.rotation = num(a.value, "rotation", 0);
                att.scaleX = num(a.value, "scaleX", 1);
                att.scaleY = num(a.value, "scaleY", 1);
                att.width = num(a.value, "width", 0) * scale;
                att.height = num(a.value, "height", 0) * scale;
                const std::string color = str(a.value, "color");
                if (!color.empty() && !readColor(color, &att.color))
                    return fail("skin '" + skin.name + "': attachment '" + att.name + "': bad colour");
                const std::string type = str(a.value, "type", "region");
                if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
                    att.kind = Attachment::Kind::Mesh;
                    if (!readMesh(att, a.value)) {
                        error = "skin '" + skin.name + "': mesh '" + att.name + "': " + error;
                        return false;
                    }
                } else if (type != "region") {
                    att.kind = Attachment::Kind::Other;
                }
                if (atlas) att.region = atlas->findRegion(att.path);
                skin.attachments[{slot, att.name}] = att;
            }
        }
        return true;
    }

    // Skins as an object of skin name -> slots, or (newer form) a list of {name, attachments}.
    bool readSkins(const Value& root) {
        auto it = root.FindMember("skins");
        if (it == root.MemberEnd()) return true;
        const Value& skins = it->value;
        auto add = [&](const std::string& name, const Value& slots) {
            auto skin = std::make_unique<Skin>();
            skin->name = name;
            if (!readSkinAttachments(*skin, slots)) return false;
            if (name == "default") data.defaultSkin = skin.get();
            data.skins.push_back(std::move(skin));
            return true;
        };
        if (skins.IsObject()) {
            for (const auto& s : skins.GetObject())
                if (!add(s.name.GetString(), s.value)) return false;
        } else if (skins.IsArray()) {
            static const Value empty(rapidjson::kObjectType);
            for (const Value& s : skins.GetArray()) {
                if (!s.IsObject()) return fail("a skin is not an object");
                auto at = s.FindMember("attachments");
                if (!add(str(s, "name"), at == s.MemberEnd() ? empty : at->value)) return false;
            }
        } else {
            return fail("\"skins\" is neither an object nor a list");
        }
        return true;
    }

    bool readEvents(const Value& root) {
        auto it = root.FindMember("events");
        if (it == root.MemberEnd()) return true;
        if (!it->value.IsObject()) return fail("\"events\" is not an object");
        for (const auto& e : it->value.GetObject()) {
            if (!e.value.IsObject()) return fail("an event is not an object");
            eventIndex.emplace(e.name.GetString(), static_cast<int>(data.events.size()));
            data.events.push_back(EventData{e.name.GetString(), integer(e.value, "int", 0), num(e.value, "float", 0),
                                            str(e.value, "string")});
        }
        return true;
    }

    // The keys of one timeline: a list of objects with "time", sorted as written.
    bool keysOf(const Value& v, const std::string& what) {
        if (!v.IsArray()) return fail(what + " is not a list");
        float last = -1;
        for (const Value& k : v.GetArray()) {
            if (!k.IsObject()) return fail(what + ": a key is not an object");
            const float t = num(k, "time", 0);
            if (!(t >= last)) return fail(what + ": keys are not in time order");
            last = t;
        }
        return true;
    }

    bool readBoneTimelines(Animation& anim, const Value& bones) {
        if (!bones.IsObject()) return fail("animation '" + anim.name + "': \"bones\" is not an object");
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
                else
                    continue;  // shear and others are not animated here
                if (!keysOf(tl.value, "animation '" + anim.name + "' " + type)) return false;
                for (const Value& k : tl.value.GetArray()) {
                    t.times.push_back(num(k, "time", 0));
                    if (t.kind == BoneTimeline::Rotate) {
                        t.values.push_back(num(k, "angle", num(k, "value", 0)));
                    } else {
                        const float def = t.kind == BoneTimeline::Scale ? 1 : 0;
                        const float s = t.kind == BoneTimeline::Translate ? scale : 1;
                        t.values.push_back(num(k, "x", def) * s);
                        t.values.push_back(num(k, "y", def) * s);
                    }
                    t.curves.push_back(readCurve(k));
                }
                if (t.times.empty()) continue;
                anim.duration = std::max(anim.duration, t.times.back());
                anim.keyedBones[bone] |= 1u << t.kind;
                anim.bones.push_back(std::move(t));
            }
        }
        return true;
    }

    bool readSlotTimelines(Animation& anim, const Value& slots) {
        if (!slots.IsObject()) return fail("animation '" + anim.name + "': \"slots\" is not an object");
        for (const auto& s : slots.GetObject()) {
            const int slot = lookUp(slotIndex, s.name.GetString());
            if (slot < 0 || !s.value.IsObject()) return fail("animation '" + anim.name + "': unknown slot");
            for (const auto& tl : s.value.GetObject()) {
                const std::string type = tl.name.GetString();
                if (type != "attachment" && type != "color") continue;
                if (!keysOf(tl.value, "animation '" + anim.name + "' " + type)) return false;
                if (tl.value.Empty()) continue;
                if (type == "attachment") {
                    AttachmentTimeline t;
                    t.slot = slot;
                    for (const Value& k : tl.value.GetArray()) {
                        t.times.push_back(num(k, "time", 0));
                        t.names.push_back(str(k, "name"));
                    }
                    anim.duration = std::max(anim.duration, t.times.back());
                    anim.attachments.push_back(std::move(t));
                } else {
                    ColorTimeline t;
                    t.slot = slot;
                    for (const Value& k : tl.value.GetArray()) {
                        cc::Color4F c(1, 1, 1, 1);
                        if (!readColor(str(k, "color", "ffffffff"), &c))
                            return fail("animation '" + anim.name + "': bad colour");
                        t.times.push_back(num(k, "time", 0));
                        t.colors.push_back(c);
                        t.curves.push_back(readCurve(k));
                    }
                    anim.duration = std::max(anim.duration, t.times.back());
                    anim.colors.push_back(std::move(t));
                }
            }
        }
        return true;
    }

    bool readEventKeys(Animation& anim, const Value& events) {
        if (!keysOf(events, "animation '" + anim.name + "' events")) return false;
        for (const Value& k : events.GetArray()) {
            const std::string name = str(k, "name");
            const int e = lookUp(eventIndex, name);
            if (e < 0) return fail("animation '" + anim.name + "': unknown event '" + name + "'");
            const EventData& d = data.events[e];
            anim.events.push_back(EventKey{num(k, "time", 0), e, integer(k, "int", d.intValue),
                                           num(k, "float", d.floatValue), str(k, "string", d.stringValue)});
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
            anim->keyedBones.assign(data.bones.size(), 0);
            const Value& v = a.value;
            auto b = v.FindMember("bones");
            if (b != v.MemberEnd() && !readBoneTimelines(*anim, b->value)) return false;
            auto s = v.FindMember("slots");
            if (s != v.MemberEnd() && !readSlotTimelines(*anim, s->value)) return false;
            auto e = v.FindMember("events");
            if (e != v.MemberEnd() && !readEventKeys(*anim, e->value)) return false;
            data.animations.push_back(std::move(anim));
        }
        return true;
    }
};

} // namespace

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
    Reader r{*data, atlas, scale, {}, {}, {}, {}};
    if (!r.readBones(doc) || !r.readSlots(doc) || !r.readSkins(doc) || !r.readEvents(doc) || !r.readAnimations(doc)) {
        *error = r.error;
        return nullptr;
    }
    return data;
}

} // namespace spine
