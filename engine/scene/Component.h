// Components that nodes own.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include <string>

namespace cc {

class Node;

// A behaviour a node owns: it enters and exits with its node and is updated every
// frame while the node runs. Names are unique among one node's components.
class Component : public Ref {
public:
    static Component* create();
    Component() = default;
    ~Component() override;
    virtual bool init() { return true; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    const std::string& getName() const { return _name; }
    virtual void setName(const std::string& name) { _name = name; }
    // The owner is not retained; a node that goes away clears it in every component that names it.
    Node* getOwner() const { return _owner; }
    virtual void setOwner(Node* owner);
    virtual void update(float delta) {}
    virtual void onEnter() {}
    virtual void onExit() {}
    virtual void onAdd() {}
    virtual void onRemove() {}

    // The node's destructor: components that still name it forget it.
    static void ownerDestroyed(Node* owner);

private:
    std::string _name;
    bool _enabled = true;
    Node* _owner = nullptr;
};

// The scene editor's extension component: a node's custom property text.
class ComExtensionData : public Component {
public:
    static constexpr const char* COMPONENT_NAME = "ComExtensionData";
    static ComExtensionData* create();
    static Ref* createInstance() { return create(); }
    ComExtensionData() { setName(COMPONENT_NAME); }
    const std::string& getCustomProperty() const { return _customProperty; }
    void setCustomProperty(const std::string& text) { _customProperty = text; }
    int getActionTag() const { return _actionTag; }
    void setActionTag(int tag) { _actionTag = tag; }

private:
    std::string _customProperty;
    int _actionTag = 0;
};

} // namespace cc
