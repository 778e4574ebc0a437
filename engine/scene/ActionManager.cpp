// The action manager: elements per target, removal that is safe while an action steps.
#include "engine/scene/ActionManager.h"
#include "engine/base/SlotList.h"
#include "engine/scene/Action.h"
#include "engine/scene/Node.h"
#include <algorithm>

namespace cc {

namespace {
std::vector<ActionManager*>& liveManagers() {
    static auto* managers = new std::vector<ActionManager*>();
    return *managers;
}
} // namespace

ActionManager::ActionManager() {
    static_assert(sizeof(Element) <= 64, "a target's record is one cache line");
    liveManagers().push_back(this);
}

ActionManager::~ActionManager() {
    auto& live = liveManagers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    _current = nullptr;
    removeAllActions();
    compact();
}

void ActionManager::targetDestroyed(Node* node) {
    // Most nodes have no actions: only the managers that hold some for the node are copied
    // (removing may destroy a manager), so a node's destruction allocates nothing.
    std::vector<ActionManager*> holding;
    for (ActionManager* manager : liveManagers())
        if (manager->find(node)) holding.push_back(manager);
    for (ActionManager* manager : holding) {
        auto& live = liveManagers();
        if (std::find(live.begin(), live.end(), manager) != live.end()) manager->removeAllActionsFromTarget(node);
    }
}

ActionManager::Element* ActionManager::find(const Node* target) const {
    Element* const* e = _elements.find(keyOf(target));
    return e ? *e : nullptr;
}

namespace {
// Targets with fewer actions than this are searched by a walk; larger ones keep a tag index.
constexpr size_t kTagIndexFrom = 16;
} // namespace

long ActionManager::slotOf(const Element* e, const Action* action) const {
    if (!action || action->_runCount == 0) return -1;
    const size_t slot = action->_runSlot;
    if (slot < e->actions.size() && e->actions[slot] == action) return static_cast<long>(slot);
    // In one list only, the recorded place is that list's: the action is not in this one.
    if (action->_runCount == 1) return -1;
    for (size_t i = 0; i < e->actions.size(); ++i)
        if (e->actions[i] == action) return static_cast<long>(i);
    return -1;
}

void ActionManager::TagIndex::append(size_t place, int tag) {
    if (links.size() <= place) links.resize(place + 1);
    const uint32_t at = static_cast<uint32_t>(place);
    Ends& ends = byTag[keyOf(tag)];
    links[place] = {kNone, ends.last};
    if (ends.last != kNone)
        links[ends.last].next = at;
    else
        ends.first = at;
    ends.last = at;
}

void ActionManager::TagIndex::remove(size_t place, int tag) {
    Ends* ends = byTag.find(keyOf(tag));
    if (!ends) return;
    const uint32_t before = links[place].previous, after = links[place].next;
    if (before != kNone)
        links[before].next = after;
    else
        ends->first = after;
    if (after != kNone)
        links[after].previous = before;
    else
        ends->last = before;
    if (ends->first == kNone) byTag.erase(keyOf(tag));
}

long ActionManager::firstWithTag(Element* e, int tag, const Node* target) const {
    // target: only an action whose original target it is counts (null: any).
    auto matches = [&](const Action* a) {
        return a && a->getTag() == tag && (!target || a->getOriginalTarget() == target);
    };
    const size_t count = e->actions.size();
    if (count < kTagIndexFrom) {
        for (size_t i = 0; i < count; ++i)
            if (matches(e->actions[i])) return static_cast<long>(i);
        return -1;
    }
    if (!e->tags || e->tags->epoch != Action::s_tagChangesWhileRunning) {
        e->tags.reset(new TagIndex());
        e->tags->epoch = Action::s_tagChangesWhileRunning;
        e->tags->links.assign(count, TagIndex::Link());
        for (size_t i = 0; i < count; ++i)
            if (const Action* a = e->actions[i]) e->tags->append(i, a->getTag());
    }
    const TagIndex& index = *e->tags;
    const TagIndex::Ends* ends = index.byTag.find(TagIndex::keyOf(tag));
    for (uint32_t at = ends ? ends->first : TagIndex::kNone; at != TagIndex::kNone; at = index.links[at].next)
        if (matches(e->actions[at])) return static_cast<long>(at);
    return -1;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    Element* e = find(target);
    if (!e) {
        e = new Element{target, ActionSlots(), nullptr, nullptr, static_cast<uint32_t>(_order.size()), 0, 0, false, paused};
        _elements[keyOf(target)] = e;
        _order.push_back(e);
    }
    if (slotOf(e, action) >= 0) return;
    action->retain();
    const size_t slot = e->actions.size();
    e->actions.push_back(action);
    ++e->actions.live;
    action->_runSlot = static_cast<uint32_t>(slot);
    ++action->_runCount;
    if (e->tags) {
        if (e->tags->epoch == Action::s_tagChangesWhileRunning)
            e->tags->append(slot, action->getTag());
        else
            e->tags.reset();
    }
    action->startWithTarget(target);
}

void ActionManager::deleteElement(Element* e) {
    // Unhooked before its actions go: releasing one may destroy a node and reach here again.
    _elements.erase(keyOf(e->target));
    _order[e->slot] = nullptr;
    ++_orderHoles;
    const ActionSlots actions = std::move(e->actions);
    delete e;
    // Outside a frame, squeezing the holes out tells every target left its new place, a write
    // to each one's record: only once seven in eight places are holes, so that targets
    // stopping one after another pay for it a seventh of a write each, not one.
    if (!_updating && _orderHoles * 8 > _order.size() * 7) compact();
    releaseAll(actions);
}

void ActionManager::releaseAll(const ActionSlots& actions) {
    // All leave the list before any is released: a release may run a destructor that looks.
    actions.forEach([](Action* a) {
        if (a) --a->_runCount;
    });
    actions.forEach([](Action* a) {
        if (a) a->release();
    });
}

void ActionManager::compact() {
    closeEmptySlots(_order, [](Element* e, size_t place) { e->slot = static_cast<uint32_t>(place); });
    _orderHoles = 0;
}

void ActionManager::compactActions(Element* e) {
    // Not while its actions are walked: by a frame's step or by a removal loop.
    if (e == _current || e->walkers != 0) return;
    const size_t live = e->actions.live, holes = e->actions.size() - live;
    if (holes <= live || holes < 8) return;
    // The tag index is built again when next asked for: moving its places would walk its whole
    // table, which keeps the room of the most actions the target ever had, each time.
    e->tags.reset();
    e->actions.closeHoles([](Action* a, size_t to) { a->_runSlot = static_cast<uint32_t>(to); });
}

void ActionManager::removeActionAt(long index, Element* e) {
    Action* action = e->actions[static_cast<size_t>(index)];
    // The action stepping now stays alive until its step returns.
    if (action == e->current && !e->currentSalvaged) {
        action->retain();
        e->currentSalvaged = true;
    }
    e->actions[static_cast<size_t>(index)] = nullptr;
    --e->actions.live;
    --action->_runCount;
    if (e->tags) {
        if (e->tags->epoch == Action::s_tagChangesWhileRunning)
            e->tags->remove(static_cast<size_t>(index), action->getTag());
        else
            e->tags.reset();
    }
    if (e->actions.live == 0) {
        if (_current == e)
            _currentSalvaged = true;
        else
            deleteElement(e);
    } else {
        compactActions(e);
    }
    action->release();
}

void ActionManager::removeAllActions() {
    std::vector<Node*> targets;
    for (Element* e : _order)
        if (e) targets.push_back(e->target);
    for (Node* target : targets) removeAllActionsFromTarget(target);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* e = find(target);
    if (!e) return;
    if (e->current && !e->currentSalvaged && slotOf(e, e->current) >= 0) {
        e->current->retain();
        e->currentSalvaged = true;
    }
    if (_current != e) {
        deleteElement(e);
        return;
    }
    const ActionSlots actions = std::move(e->actions);
    e->actions = ActionSlots();
    e->tags.reset();
    e->index = -1;
    _currentSalvaged = true;
    releaseAll(actions);
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    Element* e = find(action->getOriginalTarget());
    if (!e) return;
    const long at = slotOf(e, action);
    if (at >= 0) removeActionAt(at, e);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    Element* e = find(target);
    if (!e || tag == Action::INVALID_TAG) return;
    const long at = firstWithTag(e, tag, target);
    if (at >= 0) removeActionAt(at, e);
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    Element* e = find(target);
    if (!e || tag == Action::INVALID_TAG) return;
    ++e->walkers;
    for (size_t i = 0; find(target) == e && i < e->actions.size(); ++i) {
        Action* a = e->actions[i];
        if (a && a->getTag() == tag && a->getOriginalTarget() == target) removeActionAt(static_cast<long>(i), e);
    }
    // A removal may have ended the element (its last action, or its node destroyed).
    if (find(target) == e) {
        --e->walkers;
        compactActions(e);
    }
}

void ActionManager::removeActionsByFlags(unsigned int flags, Node* target) {
    Element* e = find(target);
    if (!e || flags == 0) return;
    ++e->walkers;
    for (size_t i = 0; find(target) == e && i < e->actions.size(); ++i) {
        Action* a = e->actions[i];
        if (a && (a->getFlags() & flags) != 0 && a->getOriginalTarget() == target)
            removeActionAt(static_cast<long>(i), e);
    }
    if (find(target) == e) {
        --e->walkers;
        compactActions(e);
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    Element* e = find(target);
    if (!e || tag == Action::INVALID_TAG) return nullptr;
    const long at = firstWithTag(e, tag, nullptr);
    return at >= 0 ? e->actions[static_cast<size_t>(at)] : nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    Element* e = find(target);
    return e ? static_cast<ssize_t>(e->actions.live) : 0;
}

ssize_t ActionManager::getNumberOfRunningActions() const {
    ssize_t count = 0;
    for (const Element* e : _order)
        if (e) count += static_cast<ssize_t>(e->actions.live);
    return count;
}

unsigned int ActionManager::getNumberOfRunningActionsInTargetByTag(const Node* target, int tag) {
    Element* e = find(target);
    if (!e || tag == Action::INVALID_TAG) return 0;
    unsigned int count = 0;
    e->actions.forEach([&](Action* a) {
        if (a && a->getTag() == tag) ++count;
    });
    return count;
}

void ActionManager::pauseTarget(Node* target) {
    if (Element* e = find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (Element* e = find(target)) e->paused = false;
}

Vector<Node*> ActionManager::pauseAllRunningActions() {
    Vector<Node*> paused;
    for (Element* e : _order) {
        if (!e || e->paused) continue;
        e->paused = true;
        paused.pushBack(e->target);
    }
    return paused;
}

void ActionManager::resumeTargets(const Vector<Node*>& targets) {
    for (Node* node : targets) resumeTarget(node);
}

void ActionManager::update(float dt) {
    // A step that runs the manager again (a script calling update) changes nothing.
    if (_updating) return;
    // A manager released by a script inside a step lives until the frame's walk ends.
    retain();
    _updating = true;
    // Targets and actions added during the walk are stepped in this frame too.
    for (size_t i = 0; i < _order.size(); ++i) {
        Element* e = _order[i];
        if (!e) continue;
        _current = e;
        _currentSalvaged = false;
        if (!e->paused) {
            for (e->index = 0; e->index < static_cast<long>(e->actions.size()); ++e->index) {
                Action* action = e->actions[static_cast<size_t>(e->index)];
                if (!action) continue;
                e->current = action;
                e->currentSalvaged = false;
                action->step(dt);
                e->current = nullptr;
                if (e->currentSalvaged) {
                    action->release(); // removed during its own step
                } else if (action->isDone()) {
                    action->stop();
                    const long at = slotOf(e, action);
                    if (at >= 0) removeActionAt(at, e);
                }
            }
        }
        _current = nullptr;
        if (_currentSalvaged && e->actions.live == 0)
            deleteElement(e);
        else
            compactActions(e);
        _currentSalvaged = false;
    }
    _updating = false;
    if (_orderHoles != 0) compact();
    release();
}

} // namespace cc
