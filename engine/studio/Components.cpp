// The studio components: named values, audio through the simple audio engine, the
// controller and the render component.
#include "engine/studio/Components.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/internal/BoundedJson.h"
#include "engine/base/internal/Making.h"
#include "engine/audio/SimpleAudioEngine.h"
#include <rapidjson/document.h>

namespace cc::studio {

namespace {
// Implements a store of named values filled from JSON, a front for the audio engine, and a holder
// that hangs a node under its component's owner. Values and held nodes belong to the single
// component, but the audio calls all go to one shared engine, so two audio components act on the
// same music and volumes. What an audio component has of its own is a file path and a loop flag,
// which the play calls without arguments use.
simpleaudio::SimpleAudioEngine* audio() { return simpleaudio::SimpleAudioEngine::getInstance(); }
} // namespace

// ---- ComAttribute ----------------------------------------------------------------

ComAttribute* ComAttribute::create() { return making::created<ComAttribute>(); }

// Gives a pointer into _values, or null for an unknown key. It is meant for immediate use, as a
// later parse can overwrite the value it points to.
const Value* ComAttribute::find(const std::string& key) const {
    auto it = _values.find(key);
    return it == _values.end() ? nullptr : &it->second;
}

// The default covers only a missing key. A value stored under another type still goes through
// Value's own conversion, and the other getters follow the same rule.
int ComAttribute::getInt(const std::string& key, int def) const {
    const Value* v = find(key);
    return v ? v->asInt() : def;
}

float ComAttribute::getFloat(const std::string& key, float def) const {
    const Value* v = find(key);
    return v ? v->asFloat() : def;
}

bool ComAttribute::getBool(const std::string& key, bool def) const {
    const Value* v = find(key);
    return v ? v->asBool() : def;
}

std::string ComAttribute::getString(const std::string& key, const std::string& def) const {
    const Value* v = find(key);
    return v ? v->asString() : def;
}

// Merges the file into the values already held: a key in the file replaces the old value, and keys
// it does not mention stay. A missing file, unreadable JSON or a root that is not an object
// returns false and changes nothing.
bool ComAttribute::parse(const std::string& jsonFile) {
    FileUtils* files = FileUtils::getInstance();
    if (jsonFile.empty() || !files->isFileExist(jsonFile)) {
        log("ComAttribute: '%s' is missing", jsonFile.c_str());
        return false;
    }
    const std::string text = files->getStringFromFile(jsonFile);
    rapidjson::Document doc;
    std::string why;
    if (!json::parseBounded(doc, text, &why, json::kMaxDepth, true)) {
        log("ComAttribute: '%s' holds no JSON object: %s", jsonFile.c_str(), why.c_str());
        return false;
    }
    if (!doc.IsObject()) {
        log("ComAttribute: '%s' holds no JSON object", jsonFile.c_str());
        return false;
    }
    ValueMap parsed;
    for (const auto& member : doc.GetObject()) {
        // Built with the explicit length, so a name that contains a zero character is not cut
        // short.
        const std::string key(member.name.GetString(), member.name.GetStringLength());
        const rapidjson::Value& v = member.value;
        // IsInt has to be tested before IsNumber, which is true for integers as well. So 3 is
        // stored as an int, while 3.5 and 5000000000, too large for an int, become doubles. Null,
        // arrays and nested objects match no branch and are skipped.
        if (v.IsString())
            parsed[key] = Value(std::string(v.GetString(), v.GetStringLength()));
        else if (v.IsBool())
            parsed[key] = Value(v.GetBool());
        else if (v.IsInt())
            parsed[key] = Value(v.GetInt());
        else if (v.IsNumber())
            parsed[key] = Value(v.GetDouble());
    }
    for (auto& [key, value] : parsed) _values[key] = std::move(value);
    return true;
}

// ---- ComAudio --------------------------------------------------------------------

ComAudio* ComAudio::create() { return making::created<ComAudio>(); }

// Ends the shared engine, not just the sound of this component.
void ComAudio::end() { simpleaudio::SimpleAudioEngine::end(); }
void ComAudio::preloadBackgroundMusic(const char* path) { audio()->preloadBackgroundMusic(path); }
void ComAudio::playBackgroundMusic(const char* path, bool loop) { audio()->playBackgroundMusic(path, loop); }
// Does not loop, whatever _loop says; that flag counts only in the overload without arguments.
void ComAudio::playBackgroundMusic(const char* path) { playBackgroundMusic(path, false); }
void ComAudio::playBackgroundMusic() { playBackgroundMusic(_filePath.c_str(), _loop); }
void ComAudio::stopBackgroundMusic(bool releaseData) { audio()->stopBackgroundMusic(releaseData); }
void ComAudio::stopBackgroundMusic() { stopBackgroundMusic(false); }
void ComAudio::pauseBackgroundMusic() { audio()->pauseBackgroundMusic(); }
void ComAudio::resumeBackgroundMusic() { audio()->resumeBackgroundMusic(); }
void ComAudio::rewindBackgroundMusic() { audio()->rewindBackgroundMusic(); }
bool ComAudio::willPlayBackgroundMusic() { return audio()->willPlayBackgroundMusic(); }
bool ComAudio::isBackgroundMusicPlaying() { return audio()->isBackgroundMusicPlaying(); }
float ComAudio::getBackgroundMusicVolume() { return audio()->getBackgroundMusicVolume(); }
void ComAudio::setBackgroundMusicVolume(float volume) { audio()->setBackgroundMusicVolume(volume); }
float ComAudio::getEffectsVolume() { return audio()->getEffectsVolume(); }
void ComAudio::setEffectsVolume(float volume) { audio()->setEffectsVolume(volume); }
unsigned int ComAudio::playEffect(const char* path, bool loop) { return audio()->playEffect(path, loop); }
unsigned int ComAudio::playEffect(const char* path) { return playEffect(path, false); }
unsigned int ComAudio::playEffect() { return playEffect(_filePath.c_str(), _loop); }
void ComAudio::pauseEffect(unsigned int soundId) { audio()->pauseEffect(soundId); }
void ComAudio::pauseAllEffects() { audio()->pauseAllEffects(); }
void ComAudio::resumeEffect(unsigned int soundId) { audio()->resumeEffect(soundId); }
void ComAudio::resumeAllEffects() { audio()->resumeAllEffects(); }
void ComAudio::stopEffect(unsigned int soundId) { audio()->stopEffect(soundId); }
void ComAudio::stopAllEffects() { audio()->stopAllEffects(); }
void ComAudio::preloadEffect(const char* path) { audio()->preloadEffect(path); }
void ComAudio::unloadEffect(const char* path) { audio()->unloadEffect(path); }
// Starting and stopping the component drives the background music, not effects. The stop passes
// false for releaseData.
void ComAudio::start() { playBackgroundMusic(); }
void ComAudio::stop() { stopBackgroundMusic(); }

// ---- ComController, ComRender ----------------------------------------------------

ComController* ComController::create() { return making::created<ComController>(); }

ComRender* ComRender::create() { return making::created<ComRender>(); }

ComRender* ComRender::create(Node* node, const char* name) {
    ComRender* render = create();
    render->setNode(node);
    // A null name leaves the component's name as it was created.
    if (name) render->setName(name);
    return render;
}

ComRender::~ComRender() { replaceRetained(_render, static_cast<Node*>(nullptr)); }

// onRemove looks at _render, so it must run before the swap, while the old node is still held, and
// onAdd must run after it. Setting the same node again returns early and leaves its place in the
// tree alone. Without an owner only the held node changes.
void ComRender::setNode(Node* node) {
    if (node == _render) return;
    if (getOwner()) onRemove();
    replaceRetained(_render, node);
    if (getOwner()) onAdd();
}

void ComRender::onAdd() {
    // A node that already has a parent is left where it is.
    if (_render && getOwner() && !_render->getParent()) getOwner()->addChild(_render);
}

void ComRender::onRemove() {
    // The counterpart of onAdd: the node is detached only from this component's owner, so one that
    // was moved under another parent stays there.
    if (_render && getOwner() && _render->getParent() == getOwner()) _render->removeFromParent();
}

} // namespace cc::studio
