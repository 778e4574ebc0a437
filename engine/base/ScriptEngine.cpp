// Script-engine manager and node lifecycle delivery.
#include "engine/base/ScriptEngine.h"

namespace cc {

// Holds the one script engine and forwards events to it; the static senders read this pointer
// directly, so sending an event never creates the manager.
static ScriptEngineManager* s_manager = nullptr;

ScriptEngineManager* ScriptEngineManager::getInstance() {
    if (!s_manager) s_manager = new ScriptEngineManager();
    return s_manager;
}

void ScriptEngineManager::destroyInstance() {
    if (s_manager) {
        // Deleting the manager alone would not delete the engine it owns.
        s_manager->removeScriptEngine();
        delete s_manager;
        s_manager = nullptr;
    }
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine) {
    // Without this, reinstalling the current engine would delete it and keep its dangling pointer.
    if (_engine == engine) return;
    removeScriptEngine();
    _engine = engine;
}

void ScriptEngineManager::removeScriptEngine() {
    ScriptEngineProtocol* old = _engine;
    // Cleared before the delete, so an event sent during the engine's destruction finds none and
    // returns 0.
    _engine = nullptr;
    delete old;
}

int ScriptEngineManager::sendNodeEvent(Ref* node, NodeLifecycleAction action) {
    // A zero id means no script side, so no event is built.
    if (!node || node->_luaID == 0) return 0;
    return sendScriptEvent(NodeLifecycleEvent{node, action});
}

int ScriptEngineManager::sendScriptEvent(const ScriptEvent& event) {
    if (!s_manager || !s_manager->_engine) return 0;
    return s_manager->_engine->dispatchScriptEvent(event);
}

void ScriptEngineManager::sendPlainObjectGone(void* object, const char* typeName) {
    if (s_manager && s_manager->_engine && object) s_manager->_engine->dropPlainObject(object, typeName);
}

} // namespace cc
