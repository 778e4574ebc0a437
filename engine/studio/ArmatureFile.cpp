// Reads armature files of our "armature" format into the armature data manager.
#include "engine/studio/ArmatureFile.h"
#include "engine/files/DocumentNumbers.h"
#include "engine/studio/Studio.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/base/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/nodes/Sprites.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace cc::studio {

namespace {

// Turns a parsed armature document into data records and puts them in the armature data manager
// once the sheets and images they need are in the sprite frame cache. A load goes through three
// stages: build fills the record lists, loadResources or its asynchronous twin brings in the
// sheets and then the loose images, and commit gives the records to the manager. Each stage relies
// on what the one before it filled in, so the order is fixed and a failed stage ends the load. The
// ArmatureDataManager functions further down run these stages, either in one call or spread over
// callbacks.
constexpr size_t kMaxSheets = 64;
constexpr size_t kMaxArmatures = 256;
constexpr size_t kMaxBones = 1024;
constexpr size_t kMaxDisplays = 64;
constexpr size_t kMaxMovements = 1024;
constexpr size_t kMaxFrames = 10000;
// The per-list limits multiply: 256 armatures of 1024 bones with 64 displays each would be
// 16,777,216 displays. A running total against this limit stops such a file long before that.
constexpr size_t kMaxRecords = 200000; // bones, displays, movements and frames of one file
constexpr size_t kMaxTextures = 4096;
constexpr size_t kMaxContours = 64;
constexpr size_t kMaxVertices = 1024;
// Bounds frame indexes and durations alike, so an index plus a duration stays within 2,000,000 and
// fits an int easily.
constexpr int kMaxFrameCount = 1000000;
constexpr size_t kMaxEasingParameters = 4; // the most a tween type reads; more are ignored

using Json = doc::Value;

float number(const Json& object, const char* key, float fallback) { return doc::boundedFloat(object[key], fallback); }

int integer(const Json& object, const char* key, int fallback, int low, int high) {
    return doc::boundedInt(object[key], fallback, low, high);
}

bool flag(const Json object, const char* key, bool fallback) { return object[key].asBool(fallback); }

std::string text(const Json object, const char* key) { return object.getString(key); }

// An array member; a missing or mistyped member reads as an empty array.
Json list(const Json object, const char* key) {
    const Json v = object[key];
    return v.isArray() ? v : Json();
}

std::string at(const std::string& place, size_t index) { return doc::itemPlace(place, index); }

// The pose fields every bone and key frame carries.
void readPose(const Json object, BaseData& pose) {
    pose.x = number(object, "x", 0);
    pose.y = number(object, "y", 0);
    pose.zOrder = integer(object, "z", 0, -100000, 100000);
    pose.skewX = number(object, "skewX", 0);
    pose.skewY = number(object, "skewY", 0);
    pose.scaleX = number(object, "scaleX", 1);
    pose.scaleY = number(object, "scaleY", 1);
    pose.tweenRotate = number(object, "tweenRotate", 0);
    // Without a color object the color fields and isUseColorInfo stay as the record was created.
    // With one, an absent channel reads 255, so an object holding just r = 128 gives 128, 255,
    // 255, 255.
    if (const Json color = object["color"]; color.isObject()) {
        pose.isUseColorInfo = true;
        pose.r = integer(color, "r", 255, 0, 255);
        pose.g = integer(color, "g", 255, 0, 255);
        pose.b = integer(color, "b", 255, 0, 255);
        pose.a = integer(color, "a", 255, 0, 255);
    }
}

// Falls back at two levels: with no blend object the whole fallback is returned, and with an
// object that names one factor the other comes from the fallback. Bones pass their armature's
// blend here, so a bone that sets just src keeps the armature's dst.
BlendFunc readBlend(const Json object, const BlendFunc& fallback) {
    const Json blend = object["blend"];
    if (!blend.isObject()) return fallback;
    BlendFunc result;
    result.src = static_cast<unsigned>(integer(blend, "src", static_cast<int>(fallback.src), 0, 0xFFFF));
    result.dst = static_cast<unsigned>(integer(blend, "dst", static_cast<int>(fallback.dst), 0, 0xFFFF));
    return result;
}

} // namespace

ArmatureFileLoad::ArmatureFileLoad(std::string configFile, std::string sheetPlist, std::string sheetImage)
    : _configFile(std::move(configFile)) {
    // The script's sheet goes in ahead of those the file lists. Its names are still unresolved;
    // build replaces them with full paths. With an empty plist nothing is queued and the image
    // name is ignored.
    if (!sheetPlist.empty()) _sheets.push_back({std::move(sheetPlist), std::move(sheetImage)});
}

// Reports through the document while the load holds one, and through the plain log otherwise. The
// result is always false, so a reader can report and stop in one return statement.
bool ArmatureFileLoad::fail(const std::string& place, const std::string& what) const {
    if (_document) {
        _document->fail(place, what);
    } else {
        log("ArmatureDataManager: '%s': %s: %s", _configFile.c_str(), place.c_str(), what.c_str());
    }
    return false;
}

bool ArmatureFileLoad::build(std::shared_ptr<const doc::Document> document) {
    // Set before anything can fail, because fail and collectImages both go through this member.
    _document = std::move(document);
    const doc::Document& file = *_document;
    // The sheet given beside the file is the script's own choice of names.
    FileUtils* files = FileUtils::getInstance();
    // At this point _sheets holds at most the constructor's sheet, as readSheets appends the
    // file's own later. The search-path lookup therefore applies just to the script's names, while
    // names written in the file are resolved through the document.
    for (Sheet& sheet : _sheets) {
        const std::string plist = files->fullPathForFilename(sheet.plist);
        if (plist.empty() || !files->isFileExist(plist)) return fail("sheet '" + sheet.plist + "'", "no such file");
        sheet.plist = plist;
        if (!sheet.image.empty()) {
            const std::string image = files->fullPathForFilename(sheet.image);
            if (image.empty() || !files->isFileExist(image)) return fail("image '" + sheet.image + "'", "no such file");
            sheet.image = image;
        }
    }
    const Json root = file.root();
    // The chain stops at the first reader that fails. Armatures must come before animations,
    // because readAnimations checks bone names and display indexes against the records in
    // _armatures.
    return readSheets(file, list(root, "sheets")) && readTextures(file, list(root, "textures")) &&
           readArmatures(file, list(root, "armatures")) && readAnimations(file, list(root, "animations"));
}

bool ArmatureFileLoad::readSheets(const doc::Document& file, const Json& sheets) {
    if (sheets.size() > kMaxSheets) return fail("sheets", "more than 64 sheets");
    for (size_t i = 0; i < sheets.size(); ++i) {
        const std::string place = at("sheets", i);
        const std::string plist = file.resolve(text(sheets[i], "plist"), place + ".plist");
        if (plist.empty()) return false;
        std::string image;
        // The image is optional and is resolved only when the entry names one, because an empty
        // result from resolve ends the load. An empty image in the stored sheet means that the
        // plist picks its own texture.
        if (!text(sheets[i], "image").empty()) {
            image = file.resolve(text(sheets[i], "image"), place + ".image");
            if (image.empty()) return false;
        }
        _sheets.push_back({plist, image});
    }
    return true;
}

bool ArmatureFileLoad::readTextures(const doc::Document&, const Json& textures) {
    if (textures.size() > kMaxTextures) return fail("textures", "more than 4096 textures");
    for (size_t i = 0; i < textures.size(); ++i) {
        const Json entry = textures[i];
        const std::string place = "textures[" + std::to_string(i) + "]";
        TextureData* data = TextureData::create();
        data->name = text(entry, "name");
        if (data->name.empty()) return fail(place + ".name", "a texture needs a name");
        data->width = number(entry, "width", 0);
        data->height = number(entry, "height", 0);
        data->pivotX = number(entry, "pivotX", 0.5f);
        data->pivotY = number(entry, "pivotY", 0.5f);
        const Json contours = list(entry, "contours");
        if (contours.size() > kMaxContours) return fail(place + ".contours", "more than 64 contours");
        for (size_t c = 0; c < contours.size(); ++c) {
            const Json outline = contours[c];
            // An outline that is not an array is skipped without failing the file, whereas one
            // with too many vertices does fail it. A vertex that lacks x or y gets 0 for it.
            if (!outline.isArray()) continue;
            if (outline.size() > kMaxVertices) return fail(place + ".contours", "more than 1024 vertices");
            ContourData* contour = ContourData::create();
            for (size_t v = 0; v < outline.size(); ++v)
                contour->addVertex(Vec2(number(outline[v], "x", 0), number(outline[v], "y", 0)));
            data->addContourData(contour);
        }
        _textures.pushBack(data);
    }
    return true;
}

bool ArmatureFileLoad::readArmatures(const doc::Document& file, const Json& armatures) {
    if (armatures.size() > kMaxArmatures) return fail("armatures", "more than 256 armatures");
    size_t records = 0;
    // Holds the names of this file's armatures. It catches a repeated name while they are read,
    // and afterwards tells which armature displays this file itself can answer.
    std::set<std::string> names;
    for (size_t i = 0; i < armatures.size(); ++i) {
        const Json entry = armatures[i];
        const std::string place = "armatures[" + std::to_string(i) + "]";
        ArmatureData* armature = ArmatureData::create();
        armature->name = text(entry, "name");
        if (armature->name.empty() || !names.insert(armature->name).second)
            return fail(place + ".name", "an armature needs a name of its own");
        armature->dataVersion = number(entry, "dataVersion", 0.1f);
        // Not stored on the armature; it serves as the fallback for the blend of each bone below.
        const BlendFunc armatureBlend = readBlend(entry, BlendFunc());
        const Json bones = list(entry, "bones");
        if (bones.size() > kMaxBones) return fail(place + ".bones", "more than 1024 bones");
        for (size_t b = 0; b < bones.size(); ++b) {
            const Json boneEntry = bones[b];
            const std::string bonePlace = place + ".bones[" + std::to_string(b) + "]";
            BoneData* bone = BoneData::create();
            bone->name = text(boneEntry, "name");
            // A bone joins the armature at the end of its pass, so this lookup finds an earlier
            // bone of the same name. Names must be unique because parents and animation tracks
            // refer to bones by name.
            if (bone->name.empty() || armature->getBoneData(bone->name))
                return fail(bonePlace + ".name", "a bone needs a name of its own");
            bone->parentName = text(boneEntry, "parent");
            readPose(boneEntry, *bone);
            bone->blendFunc = readBlend(boneEntry, armatureBlend);
            const Json displays = list(boneEntry, "displays");
            if (displays.size() > kMaxDisplays) return fail(bonePlace + ".displays", "more than 64 displays");
            // The bone and its displays are counted before any of these displays is made, so an
            // oversized file fails without those allocations. A bone with 3 displays adds 4.
            records += 1 + displays.size();
            if (records > kMaxRecords) return fail(bonePlace, "more than 200000 records in the file");
            for (size_t d = 0; d < displays.size(); ++d) {
                const Json displayEntry = displays[d];
                const std::string displayPlace = bonePlace + ".displays[" + std::to_string(d) + "]";
                const std::string type = text(displayEntry, "type");
                const std::string name = text(displayEntry, "name");
                DisplayData* display = nullptr;
                // A missing type reads as an image. The skin pose stays as created unless the
                // entry has a skin object.
                if (type == "image" || type.empty()) {
                    auto* sprite = SpriteDisplayData::create();
                    if (const Json skin = displayEntry["skin"]; skin.isObject()) readPose(skin, sprite->skinData);
                    display = sprite;
                } else if (type == "armature") {
                    display = ArmatureDisplayData::create();
                } else if (type == "particle") {
                    // The particle system is made from the file found here, wherever the name leads.
                    const std::string path = file.resolve(name, displayPlace + ".name");
                    if (path.empty()) return false;
                    display = ParticleDisplayData::create();
                    display->displayName = path;
                } else {
                    return fail(displayPlace + ".type", "unknown display type '" + type + "'");
                }
                // A particle display already holds its resolved path and must keep it. The other
                // kinds take the name as written, which is later looked up as a sprite frame or an
                // armature.
                if (display->displayName.empty()) display->displayName = name;
                bone->addDisplayData(display);
            }
            armature->addBoneData(bone);
        }
        // Parents name bones of the same armature, and no chain of parents comes back round.
        for (const auto& [boneName, bone] : armature->boneDataDic) {
            // This pass runs once all the bones are in, so a bone may be listed ahead of its
            // parent.
            if (bone->parentName.empty()) continue;
            if (!armature->getBoneData(bone->parentName))
                return fail(place + " bone '" + boneName + "'", "no parent bone '" + bone->parentName + "'");
            // Among n bones a chain without a loop has at most n - 1 parent links, so counting
            // past n proves a loop. Two bones that name each other reach step 3 and fail. A null
            // from getBoneData just ends the walk, as the bone whose parent is missing is reported
            // on its own turn.
            size_t steps = 0;
            for (BoneData* up = bone; up && !up->parentName.empty(); up = armature->getBoneData(up->parentName))
                if (++steps > bones.size()) return fail(place + " bone '" + boneName + "'", "its parents form a loop");
        }
        _armatures.pushBack(armature);
    }
    // Armature displays name an armature of this file or one the manager holds, and none
    // shows itself through a chain of displays.
    std::map<std::string, std::set<std::string>> shows;
    // A second pass over the finished list, so a display can name an armature that comes later in
    // the file.
    for (ArmatureData* armature : _armatures)
        for (const auto& [boneName, bone] : armature->boneDataDic)
            for (DisplayData* display : bone->displayDataList) {
                if (display->displayType != CS_DISPLAY_ARMATURE) continue;
                if (!names.count(display->displayName) &&
                    !ArmatureDataManager::getInstance()->getArmatureData(display->displayName))
                    return fail("armature '" + armature->name + "' bone '" + boneName + "'",
                                "no armature '" + display->displayName + "' to display");
                // One edge of the graph walked below: the key displays each armature in its set.
                shows[armature->name].insert(display->displayName);
            }
    for (const auto& [start, direct] : shows) {
        // A depth-first walk from each armature, with open as the stack. The seen set ends the
        // walk on loops that miss the start: if A shows B, and B and C show each other, the walk
        // from A finishes without an error, while the one from B comes back to B and fails.
        std::set<std::string> seen;
        std::vector<std::string> open(direct.begin(), direct.end());
        while (!open.empty()) {
            const std::string next = open.back();
            open.pop_back();
            if (next == start) return fail("armature '" + start + "'", "displays itself through its bones");
            if (!seen.insert(next).second) continue;
            // An armature that shows no other, or one held only by the manager, has no entry in
            // shows and adds nothing to the stack.
            if (auto it = shows.find(next); it != shows.end()) open.insert(open.end(), it->second.begin(), it->second.end());
        }
    }
    return true;
}

bool ArmatureFileLoad::readAnimations(const doc::Document&, const Json& animations) {
    if (animations.size() > kMaxArmatures) return fail("animations", "more than 256 animations");
    size_t records = 0;
    for (size_t i = 0; i < animations.size(); ++i) {
        const Json entry = animations[i];
        const std::string place = "animations[" + std::to_string(i) + "]";
        AnimationData* animation = AnimationData::create();
        animation->name = text(entry, "name");
        if (animation->name.empty()) return fail(place + ".name", "an animation needs a name");
        // Stays null when the animation is for an armature that this file does not define. Bone
        // names and display indexes are then not compared with anything. Armature names are unique
        // within the file, so at most one candidate matches.
        ArmatureData* armature = nullptr;
        for (ArmatureData* candidate : _armatures)
            if (candidate->name == animation->name) armature = candidate;
        const Json movements = list(entry, "movements");
        if (movements.size() > kMaxMovements) return fail(place + ".movements", "more than 1024 movements");
        for (size_t m = 0; m < movements.size(); ++m) {
            const Json movementEntry = movements[m];
            const std::string movementPlace = place + ".movements[" + std::to_string(m) + "]";
            MovementData* movement = MovementData::create();
            movement->name = text(movementEntry, "name");
            // Movements are added at the end of their pass, so the lookup sees the earlier ones
            // and catches a repeated name.
            if (movement->name.empty() || animation->movementDataDic.at(movement->name))
                return fail(movementPlace + ".name", "a movement needs a name of its own");
            movement->duration = integer(movementEntry, "duration", 0, 0, kMaxFrameCount);
            movement->scale = number(movementEntry, "scale", 1);
            movement->durationTo = integer(movementEntry, "durationTo", 0, 0, kMaxFrameCount);
            // Defaults to the duration read above, so it has to be read after it: a movement with
            // duration 30 and no durationTween gets 30 here too.
            movement->durationTween = integer(movementEntry, "durationTween", movement->duration, 0, kMaxFrameCount);
            movement->loop = flag(movementEntry, "loop", true);
            movement->tweenEasing = doc::tweenType(movementEntry["easing"], tweenfunc::Linear);
            const Json bones = list(movementEntry, "bones");
            if (bones.size() > kMaxBones) return fail(movementPlace + ".bones", "more than 1024 bones");
            for (size_t b = 0; b < bones.size(); ++b) {
                const Json boneEntry = bones[b];
                const std::string bonePlace = movementPlace + ".bones[" + std::to_string(b) + "]";
                MovementBoneData* bone = MovementBoneData::create();
                bone->name = text(boneEntry, "name");
                BoneData* boneData = armature ? armature->getBoneData(bone->name) : nullptr;
                // With a known armature the track must name one of its bones. Without one, any
                // name except an empty one passes.
                if (bone->name.empty() || (armature && !boneData))
                    return fail(bonePlace + ".name", "no bone '" + bone->name + "' in armature '" + animation->name + "'");
                bone->delay = number(boneEntry, "delay", 0);
                bone->scale = number(boneEntry, "scale", 1);
                const Json frames = list(boneEntry, "frames");
                if (frames.size() > kMaxFrames) return fail(bonePlace + ".frames", "more than 10000 frames");
                records += 1 + frames.size();
                if (records > kMaxRecords) return fail(bonePlace, "more than 200000 records in the file");
                // A holding list: the file may give frames in any order, and missing durations can
                // be worked out only after sorting.
                std::vector<FrameData*> keys;
                for (size_t f = 0; f < frames.size(); ++f) {
                    const Json frameEntry = frames[f];
                    FrameData* key = FrameData::create();
                    readPose(frameEntry, *key);
                    key->frameID = integer(frameEntry, "index", 0, 0, kMaxFrameCount);
                    // -1 marks a frame with no written duration, to be filled in after the sort.
                    // It lies below the range given for a written one, so the two cannot be
                    // confused.
                    key->duration = frameEntry.has("duration") ? integer(frameEntry, "duration", 1, 0, kMaxFrameCount) : -1;
                    key->tweenEasing = doc::tweenType(frameEntry["easing"], tweenfunc::Linear);
                    const Json parameters = frameEntry["easingParameters"];
                    // The limit is on positions, not on the values kept. From 1, "a", 2, 3, 4 the
                    // list becomes 1, 2, 3: the text is skipped and the fifth entry is not looked
                    // at.
                    for (size_t p = 0; p < parameters.size() && p < kMaxEasingParameters; ++p)
                        if (parameters[p].isNumber()) key->easingParams.push_back(doc::boundedFloat(parameters[p], 0));
                    key->isTween = flag(frameEntry, "tween", true);
                    key->displayIndex = integer(frameEntry, "display", 0, -1, 1 << 20);
                    // -1 stands for an unknown bone and turns the check off. Otherwise the index
                    // must be below the display count, except that -1 and 0 pass in any case. As 0
                    // is the default, a frame of a bone without displays is accepted, while a bone
                    // with 2 displays takes -1 to 1 and fails on 2.
                    const int displays = boneData ? static_cast<int>(boneData->displayDataList.size()) : -1;
                    if (displays >= 0 && key->displayIndex >= displays && key->displayIndex > 0)
                        return fail(bonePlace + ".frames[" + std::to_string(f) + "].display",
                                    "bone '" + bone->name + "' has no display " + std::to_string(key->displayIndex));
                    key->strEvent = text(frameEntry, "event");
                    key->strMovement = text(frameEntry, "movement");
                    key->strSound = text(frameEntry, "sound");
                    key->strSoundEffect = text(frameEntry, "soundEffect");
                    keys.push_back(key);
                }
                // Key frames play in index order; a frame's length runs to the next one.
                std::stable_sort(keys.begin(), keys.end(),
                                 [](FrameData* a, FrameData* b) { return a->frameID < b->frameID; });
                // Frames at indexes 0, 5 and 12 with no written durations get 5, 7 and 1, since
                // the last has no successor to measure against. Frames with equal indexes keep
                // their file order through the stable sort, and the earlier one gets 0.
                for (size_t k = 0; k < keys.size(); ++k) {
                    if (keys[k]->duration < 0)
                        keys[k]->duration = k + 1 < keys.size() ? keys[k + 1]->frameID - keys[k]->frameID : 1;
                    bone->addFrameData(keys[k]);
                }
                // The end of the last key frame is the track's default length: 12 + 1 = 13 in the
                // example above, or 0 with no frames. A duration written on the bone entry takes
                // its place.
                const int lastFrame = keys.empty() ? 0 : keys.back()->frameID + keys.back()->duration;
                bone->duration = number(boneEntry, "duration", static_cast<float>(lastFrame));
                movement->addMovementBoneData(bone);
            }
            animation->addMovement(movement);
        }
        _animations.pushBack(animation);
    }
    return true;
}

// Must run after the sheets are loaded, because a sprite display becomes an image to load only
// when the sprite frame cache has no frame under its name. It also needs the document to resolve
// names, so it has to come before finish drops that.
bool ArmatureFileLoad::collectImages() {
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    std::set<std::string> seen;
    _images.clear();
    for (ArmatureData* armature : _armatures)
        for (const auto& [boneName, bone] : armature->boneDataDic)
            for (DisplayData* display : bone->displayDataList) {
                if (display->displayType != CS_DISPLAY_SPRITE || display->displayName.empty()) continue;
                // A name shared by several displays is taken once, so its image is loaded one
                // time.
                if (!seen.insert(display->displayName).second || frames->findSpriteFrame(display->displayName))
                    continue;
                const std::string path = _document->resolve(display->displayName,
                                                            "armature '" + armature->name + "' bone '" + boneName + "'");
                if (path.empty()) return false;
                _images.push_back({display->displayName, path});
            }
    return true;
}

namespace {
// Makes a frame over the whole texture and stores it under the display's name, so a loose image is
// found in the cache just as a sheet's frame is.
void addImageFrame(const std::string& frameName, Texture2D* texture) {
    const Size size = texture->getContentSize();
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, size.width, size.height)),
                                                    frameName);
}
} // namespace

// The blocking form, in the same order as loadNextAsync: the sheets, then the images that no sheet
// turned out to hold. It changes the sprite frame cache as it goes; the manager's records wait for
// commit.
bool ArmatureFileLoad::loadResources() {
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    for (const Sheet& sheet : _sheets) {
        if (sheet.image.empty())
            frames->addSpriteFramesWithFile(sheet.plist);
        else
            frames->addSpriteFramesWithFile(sheet.plist, sheet.image);
    }
    if (!collectImages()) return false;
    for (const ImageFrame& image : _images) {
        Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(image.path);
        if (!texture) return fail("image '" + image.frameName + "'", "does not decode");
        addImageFrame(image.frameName, texture);
    }
    return true;
}

// Valid after build, which fills the lists it counts. It does not ask the frame cache, so the
// result is the same before and after the sheets load, and loadNextAsync relies on that to work
// out a difference. Two sheets and five sprite displays sharing 3 names give 5.
size_t ArmatureFileLoad::stepEstimate() const {
    std::set<std::string> names;
    for (ArmatureData* armature : _armatures)
        for (const auto& entry : armature->boneDataDic)
            for (DisplayData* display : entry.second->displayDataList)
                if (display->displayType == CS_DISPLAY_SPRITE && !display->displayName.empty())
                    names.insert(display->displayName);
    return _sheets.size() + names.size();
}

namespace {
// The callbacks go before the last one runs: they hold the load that holds them.
void finishAsync(const std::shared_ptr<ArmatureFileLoad>& self, bool loaded);
} // namespace

void ArmatureFileLoad::loadResourcesAsync(const std::shared_ptr<ArmatureFileLoad>& self, std::function<void(size_t)> step,
                                          std::function<void(bool)> done) {
    // Both callbacks are stored before the first step, because a load with nothing to wait for
    // runs through to finish inside this call.
    self->_step = std::move(step);
    self->_done = std::move(done);
    loadNextAsync(self, 0, 0);
}

// Sheets first (their frames decide which displays are images of their own), then images;
// each waits for its texture from the texture cache's worker.
void ArmatureFileLoad::loadNextAsync(const std::shared_ptr<ArmatureFileLoad>& self, size_t sheetIndex,
                                     size_t imageIndex) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // A call handles one sheet or image, and its completion makes the next call, so this load
    // requests one texture at a time. The lambdas capture self, which keeps the load alive between
    // them.
    if (sheetIndex < self->_sheets.size()) {
        // A copy, as the texture callback may need the values after this function has returned.
        const Sheet sheet = self->_sheets[sheetIndex];
        if (sheet.image.empty()) {
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheet.plist);
            self->_step(1);
            loadNextAsync(self, sheetIndex + 1, 0);
            return;
        }
        cache->addImageAsync(sheet.image, [self, sheet, sheetIndex](Texture2D* texture) {
            if (!texture) {
                // Reported before finishAsync, which drops the document that fail goes through.
                self->fail("image '" + sheet.image + "'", "does not decode");
                return finishAsync(self, false);
            }
            // Passes the texture already loaded, so the frames use it and not an image that the
            // plist names.
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheet.plist, texture);
            self->_step(1);
            loadNextAsync(self, sheetIndex + 1, 0);
        });
        return;
    }
    // Index 0 gets here once, when the last sheet is in, so the images are gathered a single time.
    // Names that the cache already covers are credited as steps at once: with 3 distinct names of
    // which a sheet holds 2, one image is left to load and _step gets 2.
    if (imageIndex == 0) {
        const size_t before = self->stepEstimate() - self->_sheets.size();
        if (!self->collectImages()) return finishAsync(self, false);
        if (before > self->_images.size()) self->_step(before - self->_images.size());
    }
    // Also the way out when there is no image to load at all.
    if (imageIndex >= self->_images.size()) return finishAsync(self, true);
    const ImageFrame image = self->_images[imageIndex];
    cache->addImageAsync(image.path, [self, image, imageIndex](Texture2D* texture) {
        if (!texture) {
            self->fail("image '" + image.frameName + "'", "does not decode");
            return finishAsync(self, false);
        }
        addImageFrame(image.frameName, texture);
        self->_step(1);
        // Passing the sheet count skips the sheet branch, and an index above 0 keeps collectImages
        // from running again.
        loadNextAsync(self, self->_sheets.size(), imageIndex + 1);
    });
}

// Uses only the record lists and the file name, so it still works after finish has dropped the
// document, which is the order on the asynchronous path.
void ArmatureFileLoad::commit() {
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    for (TextureData* texture : _textures) manager->addTextureData(texture->name, texture, _configFile);
    for (ArmatureData* armature : _armatures) manager->addArmatureData(armature->name, armature, _configFile);
    for (AnimationData* animation : _animations) manager->addAnimationData(animation->name, animation, _configFile);
}

// ---- the data manager's file rows ------------------------------------------------------

void ArmatureFileLoad::finish(bool loaded) {
    // Moved to a local so that the callback stays alive while it runs, although the members are
    // cleared first. The clearing matters because the stored callback holds a shared pointer to
    // this load: that cycle would keep both from being freed.
    auto done = std::move(_done);
    _step = nullptr;
    // A moved-from std::function is left in an unspecified state, so it is emptied outright.
    _done = nullptr;
    _document.reset();
    if (done) done(loaded);
}

namespace {
void finishAsync(const std::shared_ptr<ArmatureFileLoad>& self, bool loaded) { self->finish(loaded); }
} // namespace

// ---- the data manager's file rows ------------------------------------------------------

void ArmatureDataManager::addArmatureFileInfo(const std::string& configFilePath) {
    addArmatureFileInfo("", "", configFilePath);
}

void ArmatureDataManager::addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                                              const std::string& configFilePath) {
    auto document = std::make_shared<doc::Document>("ArmatureDataManager");
    if (!document->load(configFilePath, ArmatureFileLoad::kFormat, ArmatureFileLoad::kVersion)) return;
    ArmatureFileLoad load(configFilePath, plistPath, imagePath);
    // The short circuit keeps commit from running unless both earlier stages succeeded, so a
    // failed file puts none of its records in the manager.
    if (load.build(document) && load.loadResources()) load.commit();
}

// The sheet's plist and image are the script's own names, found through the search paths.
void ArmatureDataManager::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                                 const std::string& configFilePath) {
    FileUtils* files = FileUtils::getInstance();
    // An empty name skips the lookup. The test below can then tell an image that was not given,
    // which is allowed, from one that was given but not found, which is refused.
    const std::string plist = plistPath.empty() ? std::string() : files->fullPathForFilename(plistPath);
    const std::string image = imagePath.empty() ? std::string() : files->fullPathForFilename(imagePath);
    if (plist.empty() || !files->isFileExist(plist) || (!imagePath.empty() && (image.empty() || !files->isFileExist(image)))) {
        log("ArmatureDataManager: sheet '%s' (image '%s', for '%s'): no such file", plistPath.c_str(), imagePath.c_str(),
            configFilePath.c_str());
        return;
    }
    if (image.empty())
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist);
    else
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist, image);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& configFilePath, Ref* target,
                                                   ProgressSelector selector) {
    addArmatureFileInfoAsync("", "", configFilePath, target, selector);
}

// The file is read and parsed on the I/O worker; its records are made on the main thread,
// then each sheet and image loads on the texture cache's worker. Progress counts these
// steps (the file, each sheet, each image a display may need, the records' commit) and
// reaches 1 when the records are in the manager. A file that cannot be used stops the
// reports (logged).
void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                                   const std::string& configFilePath, Ref* target,
                                                   ProgressSelector selector) {
    // Shared, since the load outlives this call: the lambdas below hold it until the last step is
    // done.
    auto load = std::make_shared<ArmatureFileLoad>(configFilePath, plistPath, imagePath);
    auto document = std::make_shared<doc::Document>("ArmatureDataManager");
    // Carries the worker's result to the main-thread callback. The two lambdas hold separate
    // copies of their captures, so they need a common place for it.
    auto parsed = std::make_shared<bool>(false);
    // Retained for the whole load, so that the target still exists when progress is reported. Each
    // way out has to call release once: a failed parse or build does it directly, and after that
    // the done callback does.
    if (target) target->retain();
    auto report = [target, selector](float progress) {
        if (target && selector) (target->*selector)(progress);
    };
    auto release = [target] {
        if (target) target->release();
    };
    AsyncTaskPool::getInstance()->enqueue(
        AsyncTaskPool::TaskType::TASK_IO,
        [load, document, parsed, report, release](void*) {
            // The flag is tested first, so build does not run on a document that failed to load.
            if (!*parsed || !load->build(document)) return release();
            // Two steps on top of the estimate: the parsed file, counted at once, and the commit.
            // With 1 sheet and 3 image names the total is 6. Reports then run 1/6, 2/6 after the
            // sheet, 4/6 if the sheet held 2 of the names, 5/6 after the remaining image, and 1 at
            // the commit.
            const float total = static_cast<float>(2 + load->stepEstimate());
            auto done = std::make_shared<float>(1);
            report(*done / total);
            ArmatureFileLoad::loadResourcesAsync(
                load,
                [report, done, total](size_t steps) {
                    *done += static_cast<float>(steps);
                    // Capped at total - 1 so that the value 1 is left for the commit.
                    report(std::min(*done, total - 1) / total);
                },
                [load, report, release](bool loaded) {
                    if (loaded) {
                        // Committed before the final report, so a selector that acts on 1 finds
                        // the records in the manager.
                        load->commit();
                        report(1.0f);
                    }
                    release();
                });
        },
        nullptr,
        // Only the worker touches the document until the callback runs on the main thread.
        [configFilePath, document, parsed] {
            *parsed = document->load(configFilePath, ArmatureFileLoad::kFormat, ArmatureFileLoad::kVersion);
        });
}

} // namespace cc::studio
