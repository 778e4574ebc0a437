// Components that nodes own.
#pragma once
#include "engine/base/FirstInPlaceList.h"
#include "engine/base/IntegerMap.h"
#include "engine/base/Ref.h"
#include "engine/base/RecordPool.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include <cstddef>
#include <string>
#include <unordered_map>

namespace cc {

class Node;
class ComponentList;

// A behaviour a node owns: it enters and exits with its node and is updated every
// frame while the node runs. Names are unique among one node's components.
class Component : public Ref {
public:
    static Component* create();
    Component() = default;
    ~Component() override;
    // From the records' slabs: many made and let go cost no search of the general heap.
    static void* operator new(std::size_t size) { return RecordPool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { RecordPool::release(block, size); }
    virtual bool init() { return true; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    const std::string& getName() const { return _name; }
    virtual void setName(const std::string& name);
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
    friend class ComponentList;
    void forgetOwner();
    std::string _name;
    bool _enabled = true;
    Node* _owner = nullptr;
    std::size_t _ownerSlot = 0; // its place among the components naming the owner
    ComponentList* _list = nullptr; // the list holding it, which files it by name
    std::size_t _place = 0;         // its place in that list
    std::size_t _nameSlot = 0;      // its place among that list's components of its name's hash
};

// A node's components in the order they came, found by name and taken out in constant time:
// taking one out leaves an empty slot, and the slots go when they outnumber the components or
// when the whole list is read.
class ComponentList {
public:
    ComponentList() = default;
    ComponentList(const ComponentList&) = delete;
    ComponentList& operator=(const ComponentList&) = delete;
    ~ComponentList() { clear(); }
    bool contains(const Component* component) const {
        return component && component->_list == this;
    }
    // The first that came of those named `name`.
    Component* find(const std::string& name) const;
    void add(Component* component); // retains it
    void remove(Component* component); // lets go of it
    bool empty() const { return _live == 0; }
    Component* back() const { return _items.empty() ? nullptr : _items.back(); }
    // All of them in order, without empty slots.
    const Vector<Component*>& items() const;
    void clear();
    // Called by a component of this list that takes another name.
    void renamed(Component* component, const std::string& oldName);
    // The node whose components these are (set by the node when it makes its list).
    void setHolder(Node* holder) { _holder = holder; }
    Node* holder() const { return _holder; }

private:
    void closeHoles() const;
    void fileByName(Component* component);
    void unfileByName(Component* component, const std::string& name);
    mutable Vector<Component*> _items;
    mutable std::size_t _holes = 0;
    std::size_t _live = 0;
    Node* _holder = nullptr;
    // The components by the hash of their name, in one open-addressed array (no allocation
    // per component, one probe per look-up); the names themselves are the components' own.
    IntegerMap<FirstInPlaceList<Component>> _byName;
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
