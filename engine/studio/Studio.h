// The studio library's classes: the timeline cache, the scene loader, the object
// factory and GUI reader that custom widget readers register with, and the armature,
// component, reader and action-object classes (their behaviour grows with their rows).
#pragma once
#include "engine/base/Map.h"
#include "engine/scene/Events.h"
#include "engine/nodes/Sprite.h"
#include "engine/studio/ActionObjects.h"
#include "engine/studio/Armature.h"
#include "engine/studio/ArmatureData.h"
#include "engine/studio/Components.h"
#include "engine/studio/SkeletonNode.h"
#include "engine/studio/Timeline.h"
#include <functional>
#include <map>
#include <rapidjson/document.h>
#include <string>

namespace cc::studio {

// Loads timelines from studio files (a timeline file, or the timeline a node file carries;
// JSON or binary) and keeps them by file name; createAction hands out copies. A file that
// cannot be read gives null and one log line naming it.
class ActionTimelineCache {
public:
    static ActionTimelineCache* getInstance();
    // Empties the cache; the object itself stays, since scripts may hold it.
    static void destroyInstance();
    static ActionTimeline* createAction(const std::string& fileName);

    void init() { purge(); }
    void purge();
    void removeAction(const std::string& fileName);
    ActionTimeline* loadAnimationActionWithFile(const std::string& fileName);
    ActionTimeline* loadAnimationActionWithContent(const std::string& fileName, const std::string& content);
    ActionTimeline* loadAnimationActionWithFlatBuffersFile(const std::string& fileName);
    ActionTimeline* createActionFromJson(const std::string& fileName);
    ActionTimeline* createActionFromContent(const std::string& fileName, const std::string& content);
    ActionTimeline* createActionWithFlatBuffersFile(const std::string& fileName);
    ActionTimeline* createActionWithFlatBuffersForSimulator(const std::string& fileName);

    ~ActionTimelineCache();

private:
    // The timeline kept for the file, read on first use; null when it cannot be read.
    ActionTimeline* load(const std::string& fileName, const std::string* content);
    Map<std::string, ActionTimeline*> _animationActions;
};

// Says in one log line why a studio file gives no node or timeline.
void logUnreadStudioFile(const char* loader, const std::string& fileName);

} // namespace cc::studio

namespace cc {

// Builds node trees from studio files (docs/formats/studio-nodes.md; JSON or binary, told
// apart by their first bytes): null and one log line for a file that cannot be read.
class CSLoader {
public:
    using NodeLoadedCallback = std::function<void(Ref*)>;
    static CSLoader* getInstance();
    // Resets the shared loader's settings; the object itself stays, since scripts may hold it.
    static void destroyInstance();
    static Node* createNode(const std::string& filename);
    static Node* createNode(const std::string& filename, const NodeLoadedCallback& callback);
    static Node* createNodeWithVisibleSize(const std::string& filename);
    static Node* createNodeWithVisibleSize(const std::string& filename, const NodeLoadedCallback& callback);
    static studio::ActionTimeline* createTimeline(const std::string& filename);

    CSLoader() = default;
    void init() {}
    Node* createNodeFromJson(const std::string& filename);
    Node* createNodeWithFlatBuffersFile(const std::string& filename);
    Node* createNodeWithFlatBuffersForSimulator(const std::string& filename);
    Node* loadNodeWithFile(const std::string& filename);
    Node* loadNodeWithContent(const std::string& content);
    // Gives the widget the callback's name and type; false without a widget, handler or name.
    bool bindCallback(const std::string& callbackName, const std::string& callbackType, ui::Widget* sender,
                      Node* handler);
    void setJsonPath(std::string jsonPath) { _jsonPath = std::move(jsonPath); }
    std::string getJsonPath() const { return _jsonPath; }
    void setRecordJsonPath(bool record) { _recordJsonPath = record; }
    bool isRecordJsonPath() const { return _recordJsonPath; }

private:
    std::string _jsonPath;
    bool _recordJsonPath = true;
};

// Makes objects of classes by name (the loaders' widget classes, custom ones included).
class ObjectFactory {
public:
    using InstanceFunc = std::function<Ref*()>;
    struct TInfo {
        std::string _class;
        InstanceFunc _func;
    };
    static ObjectFactory* getInstance();
    static void destroyInstance();
    // A later registration of the same name replaces the earlier one.
    void registerType(const TInfo& t) { _types[t._class] = t; }
    // A new object of that class; null for an unknown class or one whose function gives none.
    Ref* createObject(const std::string& name);
    bool hasType(const std::string& name) const { return _types.count(name) != 0; }

private:
    std::map<std::string, TInfo> _types;
};

} // namespace cc

namespace cc::studio {

class ArmatureDataManager : public Ref {
public:
    using ProgressSelector = void (Ref::*)(float);
    static ArmatureDataManager* getInstance();
    static void destroyInstance();
    // Reads an armature file across frames (ArmatureFile.cpp): the target hears the
    // progress (on the main thread, reaching 1 once the records are in) and is retained
    // until the last report. A file that cannot be used is logged and stops the reports.
    void addArmatureFileInfoAsync(const std::string& configFilePath, Ref* target, ProgressSelector selector);
    void addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                  const std::string& configFilePath, Ref* target, ProgressSelector selector);

    bool init() { return true; }
    // Reads an armature file (our "armature" format) with its sheets and images; the
    // three-string form loads the sheet given beside it first. A file that cannot be
    // used adds nothing and logs one line naming the file and the place.
    void addArmatureFileInfo(const std::string& configFilePath);
    void addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                             const std::string& configFilePath);
    void removeArmatureFileInfo(const std::string& configFilePath);
    void addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                const std::string& configFilePath = "");
    bool isAutoLoadSpriteFile() const { return _autoLoadSpriteFile; }

    // Records added in code, kept by name; the file path names the file they came from.
    void addArmatureData(const std::string& id, ArmatureData* data, const std::string& configFilePath = "");
    void addAnimationData(const std::string& id, AnimationData* data, const std::string& configFilePath = "");
    void addTextureData(const std::string& id, TextureData* data, const std::string& configFilePath = "");
    ArmatureData* getArmatureData(const std::string& id) const { return _armatureDatas.at(id); }
    AnimationData* getAnimationData(const std::string& id) const { return _animationDatas.at(id); }
    TextureData* getTextureData(const std::string& id) const { return _textureDatas.at(id); }
    void removeArmatureData(const std::string& id) { _armatureDatas.erase(id); }
    void removeAnimationData(const std::string& id) { _animationDatas.erase(id); }
    void removeTextureData(const std::string& id) { _textureDatas.erase(id); }
    const Map<std::string, ArmatureData*>& getArmatureDatas() const { return _armatureDatas; }
    const Map<std::string, AnimationData*>& getAnimationDatas() const { return _animationDatas; }
    const Map<std::string, TextureData*>& getTextureDatas() const { return _textureDatas; }

private:
    Map<std::string, ArmatureData*> _armatureDatas;
    Map<std::string, AnimationData*> _animationDatas;
    Map<std::string, TextureData*> _textureDatas;
    enum RecordKind { ArmatureRecord, AnimationRecord, TextureRecord };
    // What each file path added, by kind and name; removing the file's info removes them.
    std::map<std::string, std::vector<std::pair<RecordKind, std::string>>> _recordsByFile;
    bool _autoLoadSpriteFile = true;
    void noteFile(const std::string& configFilePath, RecordKind kind, const std::string& id);
};

// Custom widget classes: the property callback each class's widgets are handed to,
// with the widget's custom options as a JSON value.
class GUIReader : public Ref {
public:
    static GUIReader* getInstance();
    static void destroyInstance();
    using PropertyCallback = std::function<void(const std::string& classType, Ref* widget, const rapidjson::Value& options)>;
    // Both replace an earlier entry of the same class name; the object is retained.
    void registerCustomObject(const std::string& className, Ref* object, PropertyCallback callback);
    Ref* getCustomObject(const std::string& className) const;
    // Hands a widget of a custom class its options; false when no callback serves the class.
    bool applyCustomProperties(const std::string& className, Ref* widget, const rapidjson::Value& options) const;
    ~GUIReader() override;

    void setFilePath(const std::string& path) { _filePath = path; }
    const std::string& getFilePath() const { return _filePath; }
    // A widget tree from a node file whose root is a widget; null and one log line otherwise.
    ui::Widget* widgetFromJsonFile(const char* fileName);
    ui::Widget* widgetFromBinaryFile(const char* fileName);
    // "a.b.c.d" as a*1000 + b*100 + c*10 + d (missing or non-numeric parts count 0).
    int getVersionInteger(const char* versionText) const;

private:
    std::string _filePath;
    Map<std::string, Ref*> _customObjects;
    std::map<std::string, PropertyCallback> _propertyCallbacks;
};

// Builds scene trees from scene files (docs/formats/studio-scene.md) and keeps the last one
// for getNodeByTag. The one reader is no Ref: scripts hold it as a plain value, so it is
// never deleted.
class SceneReader {
public:
    enum AttachComponentType { ATTACH_EMPTY_NODE = 0, ATTACH_RENDER_NODE, ATTACH_DEFAULT = ATTACH_EMPTY_NODE };
    using TargetCallback = std::function<void(Ref*, void*)>;
    static SceneReader* getInstance();
    // Forgets the last scene and settings; the object itself stays.
    static void destroyInstance();
    static const char* sceneReaderVersion();

    Node* createNodeWithSceneFile(const std::string& fileName, AttachComponentType type = ATTACH_EMPTY_NODE);
    // The first node with that tag in the last scene built, depth first; null when none.
    Node* getNodeByTag(int tag);
    AttachComponentType getAttachComponentType() const { return _attachComponentType; }
    void setTarget(const TargetCallback& callback) { _target = callback; }

    SceneReader() = default;
    SceneReader(const SceneReader&) = delete;
    SceneReader& operator=(const SceneReader&) = delete;
    ~SceneReader();

private:
    AttachComponentType _attachComponentType = ATTACH_EMPTY_NODE;
    TargetCallback _target;
    Node* _root = nullptr;  // the last scene built (retained)
};

} // namespace cc::studio
