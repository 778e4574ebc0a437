// A widget class supplied by a script: the factory makes its objects through a Lua
// create function, and the GUI reader hands its widgets' custom options, as JSON
// text, to a Lua property function.
#pragma once
#include "engine/studio/Studio.h"
#include <string>

struct lua_State;

namespace cc::studio {

class CustomGUIReader : public Ref {
public:
    // Registered at once with the object factory and the GUI reader, which keep it
    // (and its two Lua functions) for as long as the class name stays registered to it.
    static CustomGUIReader* create(const std::string& className, int createHandler, int propertyHandler);
    ~CustomGUIReader() override;
    void init(const std::string& className, int createHandler, int propertyHandler);

    // The object the Lua create function returns (null for none or an error); not retained.
    Ref* createInstance();
    // Calls the property function with (class type, widget, options as compact JSON text).
    void applyProperties(const std::string& classType, Ref* widget, const rapidjson::Value& options);

    const std::string& getClassName() const { return _className; }

private:
    std::string _className;
    int _createHandler = 0;
    int _propertyHandler = 0;
};

} // namespace cc::studio

// Registers "ccs.CustomGUIReader" (base "cc.Ref") with its static row "create".
int register_studio_CustomGUIReader(lua_State* L);
