// Frame animations and their cache, image outlines' source images.
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/base/Log.h"
#include "engine/nodes/Sprites.h"
#include "engine/render/TextureCache.h"
#include <algorithm>

namespace cc {

// ---- AnimationFrame ----

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo) {
    auto* frame = new AnimationFrame();
    // The creating reference goes to the autorelease pool, so a caller that keeps the frame must
    // retain it.
    frame->initWithSpriteFrame(spriteFrame, delayUnits, userInfo);
    frame->autorelease();
    return frame;
}

AnimationFrame::~AnimationFrame() {
    if (_spriteFrame) _spriteFrame->release();
}

bool AnimationFrame::initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo) {
    setSpriteFrame(spriteFrame);
    _delayUnits = delayUnits;
    _userInfo = userInfo;
    return true;
}

// The copy gets a clone of the sprite frame instead of sharing it; a frame that has none yields a
// copy without one.
AnimationFrame* AnimationFrame::clone() const {
    return create(_spriteFrame ? _spriteFrame->clone() : nullptr, _delayUnits, _userInfo);
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame) { replaceRetained(_spriteFrame, frame); }

// ---- Animation ----

Animation* Animation::create() {
    auto* animation = new Animation();
    animation->init();
    animation->autorelease();
    return animation;
}

Animation* Animation::create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops) {
    auto* animation = new Animation();
    animation->initWithAnimationFrames(frames, delayPerUnit, loops);
    animation->autorelease();
    return animation;
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops) {
    auto* animation = new Animation();
    animation->initWithSpriteFrames(frames, delay, loops);
    animation->autorelease();
    return animation;
}

// An empty animation with no delay and one loop, ready for frames to be added.
bool Animation::init() { return initWithSpriteFrames(Vector<SpriteFrame*>(), 0, 1); }

// The list and the total are reset first because addSpriteFrame() adds one unit for each frame it
// accepts. Null frames are passed over, so a list of three with one null ends with two frames and
// a total of 2.
bool Animation::initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops) {
    _frames.clear();
    _totalDelayUnits = 0;
    _delayPerUnit = delay;
    _loops = loops;
    for (SpriteFrame* frame : frames) addSpriteFrame(frame);
    return true;
}

bool Animation::initWithAnimationFrames(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops) {
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    setFrames(frames);
    return true;
}

// Replaces the frames and sums their own delay units: units of 1, 2 and 0.5 give 3.5. The sum is
// taken here, so frames whose units change afterwards need another call to be counted anew.
void Animation::setFrames(const Vector<AnimationFrame*>& frames) {
    _frames = frames;
    _totalDelayUnits = 0;
    for (AnimationFrame* frame : _frames) _totalDelayUnits += frame->getDelayUnits();
}

// The copy has its own list but points to the same AnimationFrame objects, unlike
// AnimationFrame::clone(), which clones its sprite frame. The restore flag is set apart because
// the init method does not take it.
Animation* Animation::clone() const {
    auto* copy = new Animation();
    copy->initWithAnimationFrames(_frames, _delayPerUnit, _loops);
    copy->_restoreOriginalFrame = _restoreOriginalFrame;
    copy->autorelease();
    return copy;
}

// Wraps the sprite frame in one unit of delay and raises the total with it, which keeps the total
// equal to the sum over the list.
void Animation::addSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    _frames.pushBack(AnimationFrame::create(frame, 1, ValueMap()));
    _totalDelayUnits += 1;
}

// Uses the whole texture as the frame. When the texture cannot be had, the animation stays as it
// was.
void Animation::addSpriteFrameWithFile(const std::string& filename) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
    if (!texture) return;
    addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, texture->getContentSize().width, texture->getContentSize().height)));
}

void Animation::addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect) {
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

// ---- AnimationCache ----

namespace {

AnimationCache* s_animationCache = nullptr;

// A missing key gives the shared null value, so callers can check the type or convert without a
// lookup of their own. The result is a reference into the map and must not outlive it.
const Value& entry(const ValueMap& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? Value::Null : it->second;
}

} // namespace

AnimationCache* AnimationCache::getInstance() {
    if (!s_animationCache) s_animationCache = new AnimationCache();
    return s_animationCache;
}

// Clearing the pointer lets the next getInstance() start a new, empty cache.
void AnimationCache::destroyInstance() {
    if (s_animationCache) s_animationCache->release();
    s_animationCache = nullptr;
}

// Gives back the one reference that addAnimation() took for each name.
AnimationCache::~AnimationCache() {
    for (auto& named : _animations) named.second->release();
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name) {
    if (!animation) return;
    // Retained before the old entry is released: adding the same animation again under its name
    // could otherwise drop its last reference.
    animation->retain();
    auto it = _animations.find(name);
    if (it != _animations.end()) {
        it->second->release();
        it->second = animation;
    } else {
        _animations[name] = animation;
    }
}

void AnimationCache::removeAnimation(const std::string& name) {
    auto it = _animations.find(name);
    if (it == _animations.end()) return;
    it->second->release();
    _animations.erase(it);
}

// The pointer is lent: the cache keeps its reference, so a caller that holds on to the animation
// past a removal or replacement must retain it.
Animation* AnimationCache::getAnimation(const std::string& name) const {
    auto it = _animations.find(name);
    return it == _animations.end() ? nullptr : it->second;
}

// Format 1: each animation names its frames and one delay for all of them.
void AnimationCache::addFormat1(const ValueMap& animations) {
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    for (const auto& named : animations) {
        if (named.second.getType() != Value::Type::MAP) continue;
        const ValueMap& description = named.second.asValueMap();
        const Value& names = entry(description, "frames");
        if (names.getType() != Value::Type::VECTOR) {
            cc::log("AnimationCache: animation '%s' lists no frames", named.first.c_str());
            continue;
        }
        Vector<AnimationFrame*> list;
        // Names without a loaded sprite frame are dropped, so five names with two of them not
        // loaded make an animation of three frames.
        for (const Value& name : names.asValueVector())
            if (SpriteFrame* frame = frames->getSpriteFrameByName(name.asString()))
                list.pushBack(AnimationFrame::create(frame, 1, ValueMap()));
        // Nothing is added here, so an animation already cached under this name stays.
        if (list.empty()) {
            cc::log("AnimationCache: none of the frames of animation '%s' is loaded", named.first.c_str());
            continue;
        }
        // This format has no loop count: the animation gets one loop, and each frame lasts one
        // unit of the common delay.
        addAnimation(Animation::create(list, entry(description, "delay").asFloat(), 1), named.first);
    }
}

// Format 2: frames with their delay units and user data, a delay per unit, loops and
// whether the sprite gets its original frame back.
void AnimationCache::addFormat2(const ValueMap& animations) {
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    for (const auto& named : animations) {
        if (named.second.getType() != Value::Type::MAP) continue;
        const ValueMap& description = named.second.asValueMap();
        const Value& list = entry(description, "frames");
        if (list.getType() != Value::Type::VECTOR) {
            cc::log("AnimationCache: animation '%s' lists no frames", named.first.c_str());
            continue;
        }
        Vector<AnimationFrame*> animationFrames;
        for (const Value& item : list.asValueVector()) {
            if (item.getType() != Value::Type::MAP) continue;
            const ValueMap& f = item.asValueMap();
            SpriteFrame* frame = frames->getSpriteFrameByName(entry(f, "spriteframe").asString());
            if (!frame) continue;
            // Absent units count as 1, while a given 0 stays 0. User data is taken only when it is
            // a map; otherwise the frame gets an empty one.
            const Value& units = entry(f, "delayUnits");
            const Value& info = entry(f, "notification");
            animationFrames.pushBack(AnimationFrame::create(frame, units.isNull() ? 1 : units.asFloat(),
                                                            info.getType() == Value::Type::MAP ? info.asValueMap()
                                                                                               : ValueMap()));
        }
        // An absent count means one loop. The cast to unsigned turns a negative number into a very
        // large count.
        const Value& loops = entry(description, "loops");
        Animation* animation = Animation::create(animationFrames, entry(description, "delayPerUnit").asFloat(),
                                                 loops.isNull() ? 1 : static_cast<unsigned int>(loops.asInt()));
        animation->setRestoreOriginalFrame(entry(description, "restoreOriginalFrame").asBool());
        // Added even when no sprite frame was found, unlike in format 1, so the cached animation
        // can be without frames.
        addAnimation(animation, named.first);
    }
}

// The sheets are loaded before the animations are read, since both formats look their frames up by
// name in the sprite frame cache. `plist` serves to find the sheets beside it and to name the file
// in the log.
void AnimationCache::addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist) {
    const Value& animations = entry(dictionary, "animations");
    if (animations.getType() != Value::Type::MAP) {
        cc::log("AnimationCache: %s holds no animations dictionary", plist.c_str());
        return;
    }
    // Format 1 holds for a dictionary without a properties map. Once there is such a map, its
    // format entry decides, whatever it holds.
    int version = 1;
    const Value& properties = entry(dictionary, "properties");
    if (properties.getType() == Value::Type::MAP) {
        const ValueMap& p = properties.asValueMap();
        version = entry(p, "format").asInt();
        const Value& sheets = entry(p, "spritesheets");
        if (sheets.getType() == Value::Type::VECTOR) {
            // Each sheet beside the file, else through the search paths; one that leads out of
            // the game folders is not read (logged), one that is missing is left to the sheet reader.
            FileUtils* files = FileUtils::getInstance();
            const std::string full = files->fullPathForFilename(plist);
            for (const Value& sheet : sheets.asValueVector()) {
                const std::string name = sheet.asString();
                std::string refusal;
                const std::string path = files->resolveReferencedPath(full, name, FileUtils::ReferenceLookup::Beside, &refusal);
                if (!refusal.empty()) {
                    cc::log("AnimationCache: the sheet '%s' of %s %s; it is not read", name.c_str(), plist.c_str(),
                            refusal.c_str());
                    continue;
                }
                SpriteFrameCache::getInstance()->addSpriteFramesWithFile(path.empty() ? name : path);
            }
        }
    }
    // Checked after the sheets, so with an unknown format the sheets have been handed over for
    // loading although no animation is added.
    if (version == 1)
        addFormat1(animations.asValueMap());
    else if (version == 2)
        addFormat2(animations.asValueMap());
    else
        cc::log("AnimationCache: %s has the unknown animation format %d", plist.c_str(), version);
}

void AnimationCache::addAnimationsWithFile(const std::string& plist) {
    const std::string path = FileUtils::getInstance()->fullPathForFilename(plist);
    if (path.empty() || !FileUtils::getInstance()->isFileExist(path)) {
        cc::log("AnimationCache: cannot find %s", plist.c_str());
        return;
    }
    // The name is passed on as the caller gave it, not the path found, so the log lines show the
    // caller's name; the full path is worked out again where sheets need it.
    addAnimationsWithDictionary(FileUtils::getInstance()->getValueMapFromFile(path), plist);
}

// ---- AutoPolygon ----

AutoPolygon::AutoPolygon(const std::string& filename) : _filename(filename), _image(new Image()) {
    // A failed load is only logged. The image object exists either way, so the size getters and
    // the destructor need no null check, and tracing stops when it finds no data.
    if (!_image->initWithImageFile(filename)) cc::log("AutoPolygon: cannot load the image '%s'", filename.c_str());
}

AutoPolygon::~AutoPolygon() { _image->release(); }

// In pixels of the image, whereas the rects given for tracing are in points and are multiplied by
// the content scale factor.
int AutoPolygon::getWidth() const { return _image->getWidth(); }
int AutoPolygon::getHeight() const { return _image->getHeight(); }

} // namespace cc
