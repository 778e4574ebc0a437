// Components that nodes own.
#pragma once
#include "engine/base/FirstInPlaceList.h"
#include "engine/base/IntegerMap.h"
#include "engine/base/Ref.h"
#include "engine/base/RecordPool.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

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
    // What removing one by name reads (the object's header, the name, the list) first; the
    // list's own bookkeeping of it (its place, its slot) lives in the list, so that compacting
    // the list or filing it again writes no component.
    std::string _name;
    ComponentList* _list = nullptr; // the list holding it, which files it by name
    Node* _owner = nullptr;
    std::uint32_t _ownerSlot = 0; // its place among the components naming the owner
    bool _enabled = true;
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
    // Retains it and files it by name; refused (false, nothing changed) when `unique` and
    // another of the list has its name.
    bool add(Component* component, bool unique = false);
    // Takes out the first that came of those named `name` (nullptr when none) or the one
    // given (false when not this list's), the list's reference passing to the caller: one
    // look-up, and no other component read.
    Component* takeOut(const std::string& name);
    bool takeOut(Component* component);
    bool empty() const { return _live == 0; }
    // The last live one (the list never ends on an empty slot).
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
    // One component filed by name: the name's hash (32 bits; kEmpty and kLeft are no name's),
    // its place in _items and the component. A look-up reads one slot and the component it
    // names; the place is here so that taking one out or compacting the list reads and
    // writes no other component.
    struct NameSlot {
        std::uint32_t tag = 0;
        std::uint32_t place = 0;
        Component* component = nullptr;
    };
    static constexpr std::uint32_t kEmpty = 0; // never used: a look-up stops here
    static constexpr std::uint32_t kLeft = 1;  // one was taken out: a look-up goes on past it
    static std::uint32_t tagOf(const std::string& name);
    std::size_t home(std::uint32_t tag) const {
        const auto bits = static_cast<unsigned>(__builtin_ctzll(_byName.size()));
        return static_cast<std::size_t>((tag * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }
    std::size_t next(std::size_t slot) const { return (slot + 1) & (_byName.size() - 1); }
    // The slot of the first that came of those named `name`, or _byName.size().
    std::size_t slotNamed(const std::string& name) const;
    // The slot of a filed component, filed under `name`.
    std::size_t slotOf(const Component* component, const std::string& name) const;
    // Room for one more in a used slot at most half of all: rebuilt when not.
    void makeRoom();
    void file(Component* component, std::uint32_t tag, std::uint32_t place);
    // Takes the component of a slot out of the index and its place out of the list, the
    // list's reference to it passing to the caller.
    void takeOutAt(std::size_t slot);
    void resize(std::size_t slots) const; // a power of two, at least twice the components
    void closeHoles() const;
    // Takes out the last slot (its component taken out), and the empty slots before it.
    __attribute__((noinline)) void dropBack(std::size_t last);
    // Nulls the empty slots (whose pointers are stale), for the vector's own removeCleared.
    void clearEmptied() const;
    mutable Vector<Component*> _items;
    // A bit for each slot of _items, set while it is empty: its pointer is stale (the list's
    // reference to it passed to whoever took it out). Taking one out writes a bit of this
    // small array, where nulling the slot would write a line of a large one at random, which
    // the slot's place only names once the index slot has been read. The slots at the end
    // go at once, so the list never ends on an empty one. Words are added by removals (a
    // slot past the last word has never been emptied).
    mutable std::vector<std::uint64_t> _emptied;
    mutable std::size_t _holes = 0;
    std::size_t _live = 0;
    Node* _holder = nullptr;
    // The components by their names' hashes, in one open-addressed array (linear probing);
    // a slot taken out is marked left (a removal writes its slot alone), and the array is
    // rebuilt when its used slots, live or left, would pass half of it. The names themselves
    // are the components' own.
    mutable std::vector<NameSlot> _byName;
    mutable std::size_t _usedSlots = 0;
    // The slot the last look-up found: a removal of that component hashes no name again.
    mutable std::size_t _lastFound = 0;
    // Whether two may share a name (one was renamed to a name taken): only then does a
    // look-up go on past the first of that name to find the one that came first.
    bool _twins = false;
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
