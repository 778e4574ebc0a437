// Events and the listeners that hear them (the input events and their listeners: Events.h).
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/RecordPool.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cc {

class Node;
struct ListenerGroup; // engine/scene/EventDispatcher.h

class Event : public Ref {
public:
    enum class Type { TOUCH, KEYBOARD, ACCELERATION, MOUSE, FOCUS, GAME_CONTROLLER, CUSTOM };
    explicit Event(Type type) : _type(type) {}
    Type getType() const { return _type; }
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }
    // The node the event is being delivered to (null for a listener without node).
    Node* getCurrentTarget() const { return _currentTarget; }
    void setCurrentTarget(Node* target) { _currentTarget = target; }
    void resetStopped() { _isStopped = false; }

private:
    Type _type;
    bool _isStopped = false;
    Node* _currentTarget = nullptr;
};

class EventCustom : public Event {
public:
    explicit EventCustom(const std::string& eventName) : Event(Type::CUSTOM), _eventName(eventName) {}
    const std::string& getEventName() const { return _eventName; }
    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }

private:
    std::string _eventName;
    void* _userData = nullptr;
};

class EventListener : public Ref {
public:
    // Listeners come and go by the ten thousand with the nodes they hear for: from slabs, a
    // listener freed costs a push on a free list, not the general heap's merging of the
    // blocks around it (engine/base/RecordPool.h). Whole cache lines, so that a listener
    // starts on one and what the dispatcher keeps in it (below) is one line.
    static void* operator new(std::size_t size) { return RecordPool::allocate(inLines(size)); }
    static void operator delete(void* block, std::size_t size) noexcept { RecordPool::release(block, inLines(size)); }

    enum class Type { UNKNOWN, TOUCH_ONE_BY_ONE, TOUCH_ALL_AT_ONCE, KEYBOARD, MOUSE, ACCELERATION, FOCUS, GAME_CONTROLLER, CUSTOM };

    Type getType() const { return _type; }
    const std::string& getListenerID() const { return _listenerID; }
    // A disabled listener stays registered but hears nothing.
    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }
    void setPaused(bool paused) { _paused = paused; }
    bool isPaused() const { return _paused; }
    bool isRegistered() const { return _isRegistered; }
    // A listener can be registered once it is initialised and has the callbacks its kind needs.
    virtual bool checkAvailable() { return _type != Type::UNKNOWN && static_cast<bool>(_onEvent); }
    virtual EventListener* clone() { return nullptr; }

    // Engine side: called by the dispatcher.
    void onEvent(Event* event) { if (_onEvent) _onEvent(event); }
    // The node of a registered scene-graph listener (a removal leaves _node as it was: it
    // writes nothing beyond the listener's first line).
    Node* getAssociatedNode() const { return _isRegistered ? _node : nullptr; }
    int getFixedPriority() const { return _fixedPriority; }

protected:
    friend class EventDispatcher;
    bool init(Type type, const std::string& listenerID, std::function<void(Event*)> callback);

    static constexpr std::size_t inLines(std::size_t size) { return (size + 63) / 64 * 64; }

    // What the dispatcher reads and writes when a listener goes, first, beside the reference
    // count: in the listener's first cache line. Removing one of tens of thousands in any
    // order then loads that line and nothing whose address it gives (the places it empties
    // are stored to, not read).
    // Its neighbours among its node's scene-graph listeners: a ring through the listeners,
    // in the order they came.
    EventListener* _nodePrev = nullptr;
    EventListener* _nodeNext = nullptr;
    // The dispatcher's record of its listener id, while registered, and its place in there.
    ListenerGroup* _group = nullptr;
    std::uint32_t _slot = 0;
    // A scene-graph listener's node's place in the dispatcher's table of nodes.
    std::uint32_t _nodeSlot = 0;
    bool _isRegistered = false;
    bool _isEnabled = true;
    bool _paused = false;
    bool _inSceneGraph = false; // registered with a node (in _node)
    bool _firstOfNode = false;  // the table's entry of its node names it

    // Second line: what an add reads and writes besides the first (its node, the id, whose
    // characters a short id keeps in the string itself, to find its list; whether it may be
    // added; its priority and arrival), and what ordering the listeners compares. An add
    // then reads two lines of a listener, not three.
    Node* _node = nullptr;
    std::string _listenerID;
    int _fixedPriority = 0;
    Type _type = Type::UNKNOWN;
    // A custom listener's callback was given (its own check reads this, not its callback,
    // which lies a line further).
    bool _customCallbackGiven = false;
    unsigned long _order = 0;
    // Third line, with a custom listener's own callback: what hearing an event calls.
    std::function<void(Event*)> _onEvent;
};

class EventListenerCustom : public EventListener {
public:
    static EventListenerCustom* create(const std::string& eventName, const std::function<void(EventCustom*)>& callback);
    EventListenerCustom() = default;
    EventListenerCustom* clone() override;
    bool checkAvailable() override { return _type == Type::CUSTOM && _customCallbackGiven; }
    bool init(const std::string& eventName, const std::function<void(EventCustom*)>& callback);

protected:
    std::function<void(EventCustom*)> _onCustomEvent;
};

} // namespace cc
