// Event dispatch: listeners are retained while registered and ordered at each dispatch;
// removal during a dispatch silences a listener at once and lets it go when the dispatch ends.
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/scene/Events.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include <algorithm>
#include <unordered_map>

namespace cc {

std::string listenerIdForEvent(Event* event) {
    switch (event->getType()) {
    case Event::Type::CUSTOM: return static_cast<EventCustom*>(event)->getEventName();
    case Event::Type::TOUCH: return kListenerIdTouchOneByOne;
    case Event::Type::KEYBOARD: return kListenerIdKeyboard;
    case Event::Type::MOUSE: return kListenerIdMouse;
    case Event::Type::ACCELERATION: return kListenerIdAcceleration;
    case Event::Type::FOCUS: return kListenerIdFocus;
    case Event::Type::GAME_CONTROLLER: return kListenerIdController;
    }
    return std::string();
}

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
    for (EventListener* l : _listeners) {
        l->_isRegistered = false;
        l->_node = nullptr;
        l->release();
    }
}

void EventDispatcher::addListener(EventListener* listener) {
    listener->retain();
    listener->_isRegistered = true;
    listener->_order = _nextOrder++;
    // A dispatch under way works on the listeners it ordered when it began, so this one
    // hears the next event.
    _listeners.push_back(listener);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!listener || !node || listener->isRegistered() || !listener->checkAvailable()) return;
    listener->_node = node;
    listener->_fixedPriority = 0;
    listener->_paused = !node->isRunning();
    addListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority) {
    if (!listener || fixedPriority == 0 || listener->isRegistered() || !listener->checkAvailable()) return;
    listener->_node = nullptr;
    listener->_fixedPriority = fixedPriority;
    listener->_paused = false;
    addListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             const std::function<void(EventCustom*)>& callback) {
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority) {
    if (!listener || fixedPriority == 0 || !listener->_isRegistered || listener->_node) return;
    if (std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end()) return;
    listener->_fixedPriority = fixedPriority;
}

void EventDispatcher::unregister(EventListener* listener) {
    listener->_isRegistered = false;
    listener->_node = nullptr; // the node may be on its way out
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener) return;
    for (EventListener* l : _listeners)
        if (l == listener && l->_isRegistered) {
            unregister(l);
            break;
        }
    purgeRemoved();
}

void EventDispatcher::removeEventListenersForListenerID(const std::string& listenerID) {
    for (EventListener* l : _listeners)
        if (l->_listenerID == listenerID) unregister(l);
    purgeRemoved();
}

void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType) {
    switch (listenerType) {
    case EventListener::Type::TOUCH_ONE_BY_ONE: removeEventListenersForListenerID(kListenerIdTouchOneByOne); break;
    case EventListener::Type::TOUCH_ALL_AT_ONCE: removeEventListenersForListenerID(kListenerIdTouchAllAtOnce); break;
    case EventListener::Type::KEYBOARD: removeEventListenersForListenerID(kListenerIdKeyboard); break;
    case EventListener::Type::MOUSE: removeEventListenersForListenerID(kListenerIdMouse); break;
    case EventListener::Type::ACCELERATION: removeEventListenersForListenerID(kListenerIdAcceleration); break;
    case EventListener::Type::FOCUS: removeEventListenersForListenerID(kListenerIdFocus); break;
    case EventListener::Type::GAME_CONTROLLER: removeEventListenersForListenerID(kListenerIdController); break;
    default: break; // custom listeners go by their event name
    }
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName) {
    removeEventListenersForListenerID(customEventName);
}

void EventDispatcher::forEachTarget(Node* target, bool recursive, const std::function<void(EventListener*)>& f) {
    // Every caller's `f` only marks the listener (the list itself changes in purgeRemoved),
    // so the list is walked in place: a node that enters or leaves costs no copy of it.
    if (!target) return;
    for (EventListener* l : _listeners) {
        if (!l->_isRegistered || !l->_node) continue;
        bool hit = l->_node == target;
        for (Node* p = recursive ? l->_node->getParent() : nullptr; p && !hit; p = p->getParent()) hit = p == target;
        if (hit) f(l);
    }
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive) {
    bool removed = false;
    forEachTarget(target, recursive, [this, &removed](EventListener* l) {
        unregister(l);
        removed = true;
    });
    if (removed) purgeRemoved();
}

void EventDispatcher::removeAllEventListeners() {
    for (EventListener* l : _listeners) unregister(l);
    purgeRemoved();
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive) {
    forEachTarget(target, recursive, [](EventListener* l) { l->_paused = true; });
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive) {
    forEachTarget(target, recursive, [](EventListener* l) { l->_paused = false; });
}

void EventDispatcher::purgeRemoved() {
    if (_dispatching) return;
    std::vector<EventListener*> keep;
    std::vector<EventListener*> gone;
    for (EventListener* l : _listeners) (l->_isRegistered ? keep : gone).push_back(l);
    _listeners.swap(keep);
    for (EventListener* l : gone) l->release();
}

namespace {

// Drawing order of the nodes under `node`: children below zero, the node, the others.
void numberInDrawingOrder(Node* node, std::unordered_map<Node*, size_t>& order, size_t& next) {
    const auto& children = node->getChildren();
    ssize_t i = 0;
    for (; i < children.size() && children.at(i)->getLocalZOrder() < 0; ++i)
        numberInDrawingOrder(children.at(i), order, next);
    order[node] = next++;
    for (; i < children.size(); ++i) numberInDrawingOrder(children.at(i), order, next);
    // Protected children (a scroll view's container, a widget's parts) are visited after the others.
    if (auto* holder = dynamic_cast<ProtectedNode*>(node)) {
        for (Node* child : holder->getProtectedChildren()) numberInDrawingOrder(child, order, next);
    }
}

} // namespace

std::vector<EventListener*> EventDispatcher::orderedListeners(const std::string& listenerID) {
    std::vector<EventListener*> before, graph, after;
    for (EventListener* l : _listeners) {
        if (!l->_isRegistered || l->_listenerID != listenerID) continue;
        if (l->_node)
            graph.push_back(l);
        else
            (l->_fixedPriority < 0 ? before : after).push_back(l);
    }
    auto byPriority = [](EventListener* a, EventListener* b) {
        return a->_fixedPriority != b->_fixedPriority ? a->_fixedPriority < b->_fixedPriority : a->_order < b->_order;
    };
    std::sort(before.begin(), before.end(), byPriority);
    std::sort(after.begin(), after.end(), byPriority);
    if (graph.size() > 1) {
        std::unordered_map<Node*, size_t> order;
        size_t next = 1;
        if (Scene* scene = Director::getInstance()->getRunningScene()) numberInDrawingOrder(scene, order, next);
        if (Node* notification = Director::getInstance()->getNotificationNode())
            numberInDrawingOrder(notification, order, next);
        auto rank = [&order](Node* n) {
            auto it = order.find(n);
            return it == order.end() ? size_t(0) : it->second;
        };
        // Top-most first: a higher global Z, then the later drawn; one node's listeners newest first.
        std::stable_sort(graph.begin(), graph.end(), [&rank](EventListener* a, EventListener* b) {
            if (a->_node->getGlobalZOrder() != b->_node->getGlobalZOrder())
                return a->_node->getGlobalZOrder() > b->_node->getGlobalZOrder();
            const size_t ra = rank(a->_node), rb = rank(b->_node);
            return ra != rb ? ra > rb : a->_order > b->_order;
        });
    }
    before.insert(before.end(), graph.begin(), graph.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

bool EventDispatcher::canHear(EventListener* l) const {
    if (!l->_isRegistered || !l->_isEnabled || l->_paused) return false;
    return !l->_node || l->_node->isRunning();
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event) {
    std::vector<EventListener*> oneByOne = orderedListeners(kListenerIdTouchOneByOne);
    std::vector<EventListener*> allAtOnce = orderedListeners(kListenerIdTouchAllAtOnce);
    for (EventListener* l : oneByOne) l->retain();
    for (EventListener* l : allAtOnce) l->retain();
    const auto code = event->getEventCode();
    std::vector<Touch*> remaining = event->getTouches();
    bool stopped = false;
    for (Touch* touch : event->getTouches()) {
        for (EventListener* base : oneByOne) {
            auto* l = static_cast<EventListenerTouchOneByOne*>(base);
            auto& claimed = l->_claimedTouches;
            auto mine = std::find(claimed.begin(), claimed.end(), touch);
            if (!canHear(base)) {
                // A touch that ends while its claimer cannot hear is no longer its own.
                if (mine != claimed.end() && code != EventTouch::EventCode::MOVED) claimed.erase(mine);
                continue;
            }
            bool claims = false;
            event->setCurrentTarget(l->_node);
            if (code == EventTouch::EventCode::BEGAN) {
                claims = l->onTouchBegan && l->onTouchBegan(touch, event);
                if (claims && l->_isRegistered) claimed.push_back(touch);
            } else if (mine != claimed.end()) {
                claims = true;
                if (code != EventTouch::EventCode::MOVED) claimed.erase(mine);
                auto& callback = code == EventTouch::EventCode::MOVED ? l->onTouchMoved
                                 : code == EventTouch::EventCode::ENDED ? l->onTouchEnded
                                                                        : l->onTouchCancelled;
                if (callback) callback(touch, event);
            }
            if (event->isStopped()) {
                stopped = true;
                break;
            }
            if (claims && l->_isRegistered && l->_needSwallow) {
                remaining.erase(std::remove(remaining.begin(), remaining.end(), touch), remaining.end());
                break;
            }
        }
        if (stopped) break;
    }
    if (!stopped && !remaining.empty()) {
        for (EventListener* base : allAtOnce) {
            if (!canHear(base)) continue;
            auto* l = static_cast<EventListenerTouchAllAtOnce*>(base);
            auto& callback = code == EventTouch::EventCode::BEGAN   ? l->onTouchesBegan
                             : code == EventTouch::EventCode::MOVED ? l->onTouchesMoved
                             : code == EventTouch::EventCode::ENDED ? l->onTouchesEnded
                                                                    : l->onTouchesCancelled;
            event->setCurrentTarget(l->_node);
            if (callback) callback(remaining, event);
            if (event->isStopped()) break;
        }
    }
    for (EventListener* l : oneByOne) l->release();
    for (EventListener* l : allAtOnce) l->release();
}

void EventDispatcher::dispatchEvent(Event* event) {
    if (!_isEnabled || !event) return;
    ++_dispatching;
    event->resetStopped();
    if (event->getType() == Event::Type::TOUCH) {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
    } else {
        std::vector<EventListener*> targets = orderedListeners(listenerIdForEvent(event));
        for (EventListener* l : targets) l->retain();
        for (EventListener* l : targets) {
            if (event->isStopped()) break;
            if (!canHear(l)) continue;
            event->setCurrentTarget(l->_node);
            l->onEvent(event);
        }
        for (EventListener* l : targets) l->release();
    }
    event->setCurrentTarget(nullptr);
    --_dispatching;
    purgeRemoved();
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData) {
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

bool EventDispatcher::hasEventListener(const std::string& listenerID) const {
    for (EventListener* l : _listeners)
        if (l->_isRegistered && l->_listenerID == listenerID) return true;
    return false;
}

std::size_t EventDispatcher::listenerCount() const {
    std::size_t n = 0;
    for (EventListener* l : _listeners) n += l->_isRegistered ? 1 : 0;
    return n;
}

} // namespace cc
