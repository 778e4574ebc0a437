// Events, listeners and the dispatcher that delivers them.
#pragma once
#include "engine/Ref.h"
#include <functional>
#include <string>
#include <vector>

namespace cc {

class Node;

class Event : public Ref {
public:
    // Selects the listener id in listenerIdForEvent(); for CUSTOM the event's own name is the id.
    enum class Type { TOUCH, KEYBOARD, ACCELERATION, MOUSE, FOCUS, GAME_CONTROLLER, CUSTOM };
    explicit Event(Type type) : _type(type) {}
    Type getType() const { return _type; }
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }
    Node* getCurrentTarget() const { return _currentTarget; }
    // Set by the dispatcher before each listener runs; it is null while a fixed-priority listener
    // is handling the event.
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
    // A raw pointer that the event does not free; dispatchCustomEvent() passes the caller's
    // pointer through unchanged, so the data must last for the whole dispatch.
    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }

private:
    std::string _eventName;
    void* _userData = nullptr;
};

class EventListener : public Ref {
public:
    // Describes the listener only; the dispatcher matches on _listenerID and does not consult this
    // value.
    enum class Type { UNKNOWN, TOUCH_ONE_BY_ONE, TOUCH_ALL_AT_ONCE, KEYBOARD, MOUSE, ACCELERATION, FOCUS, GAME_CONTROLLER, CUSTOM };

    Type getType() const { return _type; }
    const std::string& getListenerID() const { return _listenerID; }
    // Independent of the paused flag: resuming a node's listeners leaves a disabled one disabled,
    // and both flags must allow delivery.
    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }
    void setPaused(bool paused) { _paused = paused; }
    bool isPaused() const { return _paused; }
    bool isRegistered() const { return _isRegistered; }
    // The dispatcher asks this before registering, so a listener without a callback is silently
    // not added.
    virtual bool checkAvailable() { return static_cast<bool>(_onEvent); }
    // Returns null unless a subclass overrides it, so callers must check the result.
    virtual EventListener* clone() { return nullptr; }

    // Engine side: called by the dispatcher.
    void onEvent(Event* event) { if (_onEvent) _onEvent(event); }
    Node* getAssociatedNode() const { return _node; }
    int getFixedPriority() const { return _fixedPriority; }

protected:
    friend class EventDispatcher;
    bool init(Type type, const std::string& listenerID, std::function<void(Event*)> callback);

    std::function<void(Event*)> _onEvent;
    Type _type = Type::UNKNOWN;
    std::string _listenerID;
    // Cleared at the moment of removal, even if the dispatcher still holds the entry until the
    // current dispatch ends.
    bool _isRegistered = false;
    bool _isEnabled = true;
    bool _paused = false;
    int _fixedPriority = 0;
    // Not retained, and dispatch calls isRunning() on it, so a node's listeners must be removed
    // before the node is destroyed.
    Node* _node = nullptr;
    // Taken from the dispatcher's rising counter at registration; a higher value runs earlier
    // among node-bound listeners.
    unsigned long _order = 0;
};

class EventListenerCustom : public EventListener {
public:
    static EventListenerCustom* create(const std::string& eventName, const std::function<void(EventCustom*)>& callback);
    EventListenerCustom* clone() override;
    // Tests the user's callback, because after init() the inherited _onEvent holds the wrapper and
    // is non-empty even when that callback is missing.
    bool checkAvailable() override { return static_cast<bool>(_onCustomEvent); }

protected:
    bool init(const std::string& eventName, const std::function<void(EventCustom*)>& callback);
    std::function<void(EventCustom*)> _onCustomEvent;
};

class EventDispatcher : public Ref {
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Listeners bound to a node run only while the node is running, top-most (last added) first.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // Fixed priorities run after scene-graph listeners, lower values first; 0 is not allowed.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    EventListenerCustom* addCustomEventListener(const std::string& eventName, const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForListenerID(const std::string& listenerID);
    void removeCustomEventListeners(const std::string& customEventName);
    // Without recursive, only listeners bound to target itself go; with it, those bound to its
    // descendants go too. Fixed-priority listeners have no node and are unaffected.
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeAllEventListeners();
    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    // While disabled, dispatchEvent() drops events; they are not queued for later.
    bool isEnabled() const { return _isEnabled; }

    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);
    bool hasEventListener(const std::string& listenerID) const;
    std::size_t listenerCount() const;

private:
    void addListener(EventListener* listener);
    void purgeRemoved();

    // Holds one reference per entry, given back in purgeRemoved() or the destructor. Entries keep
    // the order of registration; dispatchEvent() sorts its own copy.
    std::vector<EventListener*> _listeners;
    bool _isEnabled = true;
    // Nesting depth of running dispatches; entries are erased from _listeners only at 0.
    int _dispatching = 0;
    unsigned long _nextOrder = 1;
};

// Listener id of keyboard, touch, mouse and acceleration events.
std::string listenerIdForEvent(Event* event);

} // namespace cc
