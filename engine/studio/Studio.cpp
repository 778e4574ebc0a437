// The timeline cache, the scene loader, the object factory, the GUI reader's custom
// class registry and the armature data manager's asynchronous loading.
#include "engine/studio/Studio.h"
#include "engine/studio/StudioFiles.h"
#include "engine/ui/UIWidget.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include <cstdlib>

namespace cc::studio {

// Turns studio files into node trees, widgets and timelines, and holds the registries that go with
// them. Nodes, widgets and scenes are read through readNodeFile, steered by the options each
// loader fills in. Timelines pass through a cache that keeps one action per name, and the create
// methods hand out clones of it. The singletons are made on first use but end differently: the
// timeline cache, the loader and the scene reader are reset in place, while the GUI reader, the
// armature manager and the object factory are let go, so pointers to those must not be kept across
// a destroy.
void logUnreadStudioFile(const char* loader, const std::string& fileName) {
    // An empty name counts as missing without asking the file system.
    const bool exists = !fileName.empty() && FileUtils::getInstance()->isFileExist(fileName);
    log("%s: '%s' %s", loader, fileName.c_str(),
        exists ? "is a studio file; this host does not read the studio file formats" : "is missing");
}

// ---- ActionTimelineCache ---------------------------------------------------------

namespace {
ActionTimelineCache* g_timelineCache = nullptr;
}

ActionTimelineCache* ActionTimelineCache::getInstance() {
    if (!g_timelineCache) g_timelineCache = new ActionTimelineCache();
    return g_timelineCache;
}

// Scripts keep the singleton as a plain value that nothing tells of a deletion, so the
// object stays and starts afresh: a held cache never points at freed memory.
void ActionTimelineCache::destroyInstance() {
    // Nothing is created just to be emptied: without a cache the call does nothing.
    if (g_timelineCache) g_timelineCache->purge();
}

ActionTimelineCache::~ActionTimelineCache() = default;

ActionTimeline* ActionTimelineCache::createAction(const std::string& fileName) {
    ActionTimeline* kept = getInstance()->loadAnimationActionWithFile(fileName);
    // The cached action serves as a template. Each caller gets its own clone, so running or
    // changing one leaves the cached action and the other clones alone.
    return kept ? kept->clone() : nullptr;
}

void ActionTimelineCache::purge() { _animationActions.clear(); }

void ActionTimelineCache::removeAction(const std::string& fileName) { _animationActions.erase(fileName); }

ActionTimeline* ActionTimelineCache::load(const std::string& fileName, const std::string* content) {
    // The name alone decides a hit. Content passed for a name already cached is not read; call
    // removeAction first to have new content take effect.
    if (ActionTimeline* kept = _animationActions.at(fileName)) return kept;
    ActionTimeline* read = content ? readTimelineContent(fileName, *content) : readTimelineFile(fileName);
    // A failed read is not stored, so the next call for that name tries again.
    if (read) _animationActions.insert(fileName, read);
    return read;
}

ActionTimeline* ActionTimelineCache::loadAnimationActionWithFile(const std::string& fileName) {
    return load(fileName, nullptr);
}

ActionTimeline* ActionTimelineCache::loadAnimationActionWithContent(const std::string& fileName,
                                                                   const std::string& content) {
    return load(fileName, &content);
}

// The binary form is told from JSON by its first bytes, so both read either.
ActionTimeline* ActionTimelineCache::loadAnimationActionWithFlatBuffersFile(const std::string& fileName) {
    return load(fileName, nullptr);
}

ActionTimeline* ActionTimelineCache::createActionFromJson(const std::string& fileName) {
    ActionTimeline* kept = load(fileName, nullptr);
    return kept ? kept->clone() : nullptr;
}

ActionTimeline* ActionTimelineCache::createActionFromContent(const std::string& fileName, const std::string& content) {
    ActionTimeline* kept = loadAnimationActionWithContent(fileName, content);
    return kept ? kept->clone() : nullptr;
}

ActionTimeline* ActionTimelineCache::createActionWithFlatBuffersFile(const std::string& fileName) {
    ActionTimeline* kept = loadAnimationActionWithFlatBuffersFile(fileName);
    return kept ? kept->clone() : nullptr;
}

ActionTimeline* ActionTimelineCache::createActionWithFlatBuffersForSimulator(const std::string& fileName) {
    return createActionWithFlatBuffersFile(fileName);
}

// ---- ArmatureDataManager -------------------------------------------------------------

namespace {
ArmatureDataManager* g_armatureData = nullptr;
}

ArmatureDataManager* ArmatureDataManager::getInstance() {
    if (!g_armatureData) g_armatureData = new ArmatureDataManager();
    return g_armatureData;
}

void ArmatureDataManager::destroyInstance() {
    // Drops the reference held since creation, so an object retained elsewhere lives on, but the
    // next getInstance makes a new manager.
    if (g_armatureData) g_armatureData->release();
    g_armatureData = nullptr;
}

// The file rows are in ArmatureFile.cpp.

void ArmatureDataManager::noteFile(const std::string& configFilePath, RecordKind kind, const std::string& id) {
    // Data added without a file path is not noted, so removeArmatureFileInfo cannot remove it. An
    // id noted twice for one file does no harm, as the second erase finds nothing.
    if (!configFilePath.empty()) _recordsByFile[configFilePath].emplace_back(kind, id);
}

void ArmatureDataManager::addArmatureData(const std::string& id, ArmatureData* data, const std::string& configFilePath) {
    if (!data) return;
    _armatureDatas.insert(id, data);
    noteFile(configFilePath, ArmatureRecord, id);
}

void ArmatureDataManager::addAnimationData(const std::string& id, AnimationData* data, const std::string& configFilePath) {
    if (!data) return;
    _animationDatas.insert(id, data);
    noteFile(configFilePath, AnimationRecord, id);
}

void ArmatureDataManager::addTextureData(const std::string& id, TextureData* data, const std::string& configFilePath) {
    if (!data) return;
    _textureDatas.insert(id, data);
    noteFile(configFilePath, TextureRecord, id);
}

void ArmatureDataManager::removeArmatureFileInfo(const std::string& configFilePath) {
    auto it = _recordsByFile.find(configFilePath);
    if (it == _recordsByFile.end()) return;
    for (const auto& [kind, id] : it->second) {
        if (kind == ArmatureRecord) _armatureDatas.erase(id);
        else if (kind == AnimationRecord) _animationDatas.erase(id);
        else _textureDatas.erase(id);
    }
    // Erased only after the loop, which walks the list stored in this entry.
    _recordsByFile.erase(it);
}

// ---- GUIReader -------------------------------------------------------------------

namespace {
GUIReader* g_guiReader = nullptr;
}

GUIReader* GUIReader::getInstance() {
    if (!g_guiReader) g_guiReader = new GUIReader();
    return g_guiReader;
}

void GUIReader::destroyInstance() {
    // Releases rather than deletes, so a reader that others have retained outlives this call. The
    // pointer is cleared so that the next getInstance builds a fresh one.
    if (g_guiReader) g_guiReader->release();
    g_guiReader = nullptr;
}

GUIReader::~GUIReader() = default;

ui::Widget* GUIReader::widgetFromJsonFile(const char* fileName) {
    NodeFileOptions options;
    options.reader = "GUIReader";
    const std::string name = fileName ? fileName : "";
    Node* root = readNodeFile(name, options);
    auto* widget = dynamic_cast<ui::Widget*>(root);
    // Logged only when a tree was read but its root is of another type. The caller gets null then,
    // just as for a failed read.
    if (root && !widget) log("GUIReader: '%s': root: not a widget", name.c_str());
    return widget;
}

ui::Widget* GUIReader::widgetFromBinaryFile(const char* fileName) { return widgetFromJsonFile(fileName); }

int GUIReader::getVersionInteger(const char* versionText) const {
    static const int weights[] = {1000, 100, 10, 1};
    const std::string text = versionText ? versionText : "";
    int total = 0;
    size_t start = 0;
    for (int weight : weights) {
        // After the last part `start` is one past the end of the text, where substr would throw.
        // For "1.6" it goes 0, 2, 4 against a size of 3, and the loop ends.
        if (start > text.size()) break;
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) dot = text.size();
        total += weight * std::atoi(text.substr(start, dot - start).c_str());
        start = dot + 1;
    }
    return total;
}

// ---- SceneReader -----------------------------------------------------------------

SceneReader* SceneReader::getInstance() {
    static SceneReader reader;
    return &reader;
}

void SceneReader::destroyInstance() {
    // The reader is a function static and cannot be deleted, so its root, attach type and target
    // are put back by hand. Pointers to it stay valid.
    SceneReader* reader = getInstance();
    replaceRetained(reader->_root, static_cast<Node*>(nullptr));
    reader->_attachComponentType = ATTACH_EMPTY_NODE;
    reader->_target = nullptr;
}

const char* SceneReader::sceneReaderVersion() { return "1.0.0.0"; }

Node* SceneReader::createNodeWithSceneFile(const std::string& fileName, AttachComponentType type) {
    _attachComponentType = type;
    NodeFileOptions options;
    options.reader = "SceneReader";
    // With ATTACH_RENDER_NODE this option is on; any other type leaves it off.
    options.renderNodeReplaces = type == ATTACH_RENDER_NODE;
    if (_target) {
        // The lambda holds its own copy, so a load under way keeps calling the target it began
        // with, even if that target changes or resets `_target`.
        TargetCallback target = _target;
        options.nodeLoaded = [target](Ref* node) { target(node, nullptr); };
    }
    Node* root = readNodeFile(fileName, options);
    // The reader keeps the new root for getNodeByTag. A failed read stores null here, so the
    // earlier scene's tags are no longer found.
    replaceRetained(_root, root);
    return root;
}

namespace {
// Tests a node before its children and goes depth first, so the root itself can match and the
// first of several equal tags wins. The null check covers a search before any scene is loaded.
Node* findByTag(Node* node, int tag) {
    if (!node) return nullptr;
    if (node->getTag() == tag) return node;
    for (Node* child : node->getChildren())
        if (Node* found = findByTag(child, tag)) return found;
    return nullptr;
}
} // namespace

Node* SceneReader::getNodeByTag(int tag) { return findByTag(_root, tag); }

SceneReader::~SceneReader() { replaceRetained(_root, static_cast<Node*>(nullptr)); }

void GUIReader::registerCustomObject(const std::string& className, Ref* object, PropertyCallback callback) {
    if (object)
        _customObjects.insert(className, object);
    else
        _customObjects.erase(className);
    // Stored even when `object` is null, so one call can drop the instance and still set a
    // callback. An empty callback replaces the old one and turns custom properties off for the
    // class.
    _propertyCallbacks[className] = std::move(callback);
}

Ref* GUIReader::getCustomObject(const std::string& className) const { return _customObjects.at(className); }

bool GUIReader::applyCustomProperties(const std::string& className, Ref* widget, const rapidjson::Value& options) const {
    auto it = _propertyCallbacks.find(className);
    // False tells the caller that no callback ran, either because the class is unknown or because
    // it was registered with an empty one.
    if (it == _propertyCallbacks.end() || !it->second) return false;
    PropertyCallback callback = it->second;  // the callback may register the class again
    callback(className, widget, options);
    return true;
}

} // namespace cc::studio

namespace cc {

// ---- CSLoader --------------------------------------------------------------------

namespace {
CSLoader* g_loader = nullptr;
ObjectFactory* g_factory = nullptr;
}

CSLoader* CSLoader::getInstance() {
    if (!g_loader) g_loader = new CSLoader();
    return g_loader;
}

// As the timeline cache: the shared loader that scripts hold starts afresh instead of going.
void CSLoader::destroyInstance() {
    if (g_loader) *g_loader = CSLoader();
}

Node* CSLoader::createNode(const std::string& filename) { return createNode(filename, nullptr); }

Node* CSLoader::createNode(const std::string& filename, const NodeLoadedCallback& callback) {
    studio::NodeFileOptions options;
    options.nodeLoaded = callback;
    return studio::readNodeFile(filename, options);
}

Node* CSLoader::createNodeWithVisibleSize(const std::string& filename) { return createNodeWithVisibleSize(filename, nullptr); }

// The tree takes the visible size and is laid out again for it.
Node* CSLoader::createNodeWithVisibleSize(const std::string& filename, const NodeLoadedCallback& callback) {
    Node* node = createNode(filename, callback);
    if (!node) return nullptr;
    // The size must be set before the layout pass, which places the children by it.
    node->setContentSize(Director::getInstance()->getVisibleSize());
    ui::Helper::doLayout(node);
    return node;
}

studio::ActionTimeline* CSLoader::createTimeline(const std::string& filename) {
    // Goes through the shared cache, so the file is read once and each call returns a separate
    // clone.
    return studio::ActionTimelineCache::createAction(filename);
}

Node* CSLoader::createNodeFromJson(const std::string& filename) { return createNode(filename); }
Node* CSLoader::createNodeWithFlatBuffersFile(const std::string& filename) { return createNode(filename); }
Node* CSLoader::createNodeWithFlatBuffersForSimulator(const std::string& filename) { return createNode(filename); }
Node* CSLoader::loadNodeWithFile(const std::string& filename) { return createNode(filename); }

Node* CSLoader::loadNodeWithContent(const std::string& content) { return studio::readNodeContent(content); }

// The widget keeps the callback's name and type, which scripts read to wire it to the handler.
bool CSLoader::bindCallback(const std::string& callbackName, const std::string& callbackType, ui::Widget* sender,
                            Node* handler) {
    // A refused call leaves the widget as it was. The handler is only checked for null here and is
    // not stored.
    if (!sender || !handler || callbackName.empty()) return false;
    sender->setCallbackName(callbackName);
    sender->setCallbackType(callbackType);
    return true;
}

// ---- ObjectFactory -------------------------------------------------------------------

ObjectFactory* ObjectFactory::getInstance() {
    if (!g_factory) g_factory = new ObjectFactory();
    return g_factory;
}

void ObjectFactory::destroyInstance() {
    // Unlike the loader, the factory really is deleted, so a pointer from getInstance must not be
    // used after this. Deleting null is harmless, so a second call does nothing.
    delete g_factory;
    g_factory = nullptr;
}

Ref* ObjectFactory::createObject(const std::string& name) {
    auto it = _types.find(name);
    // An unregistered name and a type registered without a function both give null, so callers
    // must check the result. Calling an empty function object would throw instead.
    if (it == _types.end() || !it->second._func) return nullptr;
    InstanceFunc make = it->second._func;  // the function may register the class again
    return make();
}

} // namespace cc
