// A component whose behaviour is a Lua table returned by a script file.
#pragma once
#include "engine/scene/Component.h"
#include <string>

namespace cc {

// The script runs once at construction. When it returns a table, the table is kept
// in the registry table "component" under the component's index, and its "onEnter",
// "onExit" and "update" functions are called with the component (and the elapsed
// time) as the engine drives the component. Any other outcome leaves it inert.
class ComponentLua : public Component {
public:
    // Switches ".lua" and ".luac" when the named file does not exist.
    static ComponentLua* create(const std::string& scriptFileName);
    explicit ComponentLua(const std::string& scriptFileName);
    ~ComponentLua() override;

    // Pushes the script table (nil when the script did not load) on the Lua stack.
    void* getScriptObject() const;
    void update(float delta) override;
    void onEnter() override;
    void onExit() override;

    bool isLoaded() const { return _loaded; }
    const std::string& getScriptFileName() const { return _scriptFileName; }
    const std::string& getScriptIndex() const { return _index; }

private:
    bool loadScript();
    void fileScriptTable();
    void callScriptFunction(const char* name, const float* delta);

    std::string _scriptFileName;
    std::string _index;
    bool _loaded = false;
};

} // namespace cc
