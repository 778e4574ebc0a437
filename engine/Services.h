// Engine services and records: console, task pool, timer, device, components and the creator layout record.
#pragma once
#include "engine/Ref.h"
#include <string>

namespace cc {

class Console : public Ref {};
// Layout record of a node made by the scene editor; the node owns it.
struct CreatorLayoutParam {
    int alignFlags = 0;
};
class AsyncTaskPool {
public:
    AsyncTaskPool() = default;
};
class Timer : public Ref {};
class Device {
public:
    Device() = default;
};
class Component : public Ref {
public:
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }

private:
    std::string _name;
};
class ComponentLua : public Component {};

// The scene editor's extension component: a node's custom property text.
class ComExtensionData : public Component {
public:
    static constexpr const char* COMPONENT_NAME = "ComExtensionData";
    ComExtensionData() { setName(COMPONENT_NAME); }
    const std::string& getCustomProperty() const { return _customProperty; }
    void setCustomProperty(const std::string& text) { _customProperty = text; }

private:
    std::string _customProperty;
};

// Helpers for the compressed packages the development tools send.
class ZipUtils {
public:
    // Inflates the zlib stream in `source` into `dest`; false for a broken stream.
    static bool myUncompress(std::string& source, std::string& dest);
};

} // namespace cc
