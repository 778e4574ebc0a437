// The studio components, attached to nodes through the engine's component mechanism:
// named values, background music and sound effects, a controller and a component
// holding a node to render. Each has a name of its own, so a node holds one of a kind.
#pragma once
#include "engine/scene/Node.h"
#include "engine/scene/Component.h"
#include "engine/base/Value.h"
#include <string>

namespace cc::studio {

// A store of named values. `parse` fills it from a JSON file holding one object whose
// members with a text, number or boolean value become entries (others are skipped).
class ComAttribute : public Component {
public:
    static constexpr const char* COMPONENT_NAME = "ComAttribute";
    static ComAttribute* create();
    static Ref* createInstance() { return create(); }
    ComAttribute() { setName(COMPONENT_NAME); }

    void setInt(const std::string& key, int value) { _values[key] = Value(value); }
    void setFloat(const std::string& key, float value) { _values[key] = Value(value); }
    void setBool(const std::string& key, bool value) { _values[key] = Value(value); }
    void setString(const std::string& key, const std::string& value) { _values[key] = Value(value); }
    // The value under `key` converted to the kind asked for; the default when there is none.
    int getInt(const std::string& key, int def = 0) const;
    float getFloat(const std::string& key, float def = 0.0f) const;
    bool getBool(const std::string& key, bool def = false) const;
    std::string getString(const std::string& key, const std::string& def = "") const;
    // False (logged, nothing changed) when the file is missing or holds no JSON object.
    bool parse(const std::string& jsonFile);

private:
    const Value* find(const std::string& key) const;
    ValueMap _values;
};

// Background music and sound effects through the engine's simple audio engine; the
// component's own file and loop flag serve the forms without arguments.
class ComAudio : public Component {
public:
    static constexpr const char* COMPONENT_NAME = "ComAudio";
    static ComAudio* create();
    static Ref* createInstance() { return create(); }
    ComAudio() { setName(COMPONENT_NAME); }

    // Releases the audio engine's resources (music, effects, the device).
    void end();
    void preloadBackgroundMusic(const char* path);
    void playBackgroundMusic(const char* path, bool loop);
    void playBackgroundMusic(const char* path);
    void playBackgroundMusic();
    void stopBackgroundMusic(bool releaseData);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool willPlayBackgroundMusic();
    bool isBackgroundMusicPlaying();
    float getBackgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float getEffectsVolume();
    void setEffectsVolume(float volume);
    unsigned int playEffect(const char* path, bool loop);
    unsigned int playEffect(const char* path);
    unsigned int playEffect();
    void pauseEffect(unsigned int soundId);
    void pauseAllEffects();
    void resumeEffect(unsigned int soundId);
    void resumeAllEffects();
    void stopEffect(unsigned int soundId);
    void stopAllEffects();
    void preloadEffect(const char* path);
    void unloadEffect(const char* path);

    void setFile(const char* path) { _filePath = path ? path : ""; }
    const char* getFile() const { return _filePath.c_str(); }
    void setLoop(bool loop) { _loop = loop; }
    bool isLoop() const { return _loop; }
    // Plays the component's file as background music with its loop flag; stop ends it.
    void start();
    void stop();

private:
    std::string _filePath;
    bool _loop = false;
};

// A controller: a component whose behaviour a subclass (or a script) gives it.
class ComController : public Component {
public:
    static constexpr const char* COMPONENT_NAME = "ComController";
    static ComController* create();
    static Ref* createInstance() { return create(); }
    ComController() { setName(COMPONENT_NAME); }
};

// Holds a node (retained) that is a child of the owner while the component is added.
class ComRender : public Component {
public:
    static constexpr const char* COMPONENT_NAME = "ComRender";
    static ComRender* create();
    static ComRender* create(Node* node, const char* name);
    static Ref* createInstance() { return create(); }
    ComRender() { setName(COMPONENT_NAME); }
    ~ComRender() override;

    // A node set while the component is added replaces the old one among the owner's children.
    void setNode(Node* node);
    Node* getNode() const { return _render; }
    void onAdd() override;
    void onRemove() override;

private:
    Node* _render = nullptr;
};

} // namespace cc::studio
