// A node's own one-by-one touch listener, wired to the node's touch handlers.
#pragma once
#include "engine/scene/Events.h"

namespace cc {

// A retained one-by-one touch listener that hands each phase to the target's own
// onTouchBegan ... onTouchCancelled; the caller registers it and releases it.
template <class Target>
EventListenerTouchOneByOne* makeRetainedTouchListener(Target* target, bool swallow) {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->retain();
    listener->setSwallowTouches(swallow);
    listener->onTouchBegan = [target](Touch* t, Event* e) { return target->onTouchBegan(t, e); };
    listener->onTouchMoved = [target](Touch* t, Event* e) { target->onTouchMoved(t, e); };
    listener->onTouchEnded = [target](Touch* t, Event* e) { target->onTouchEnded(t, e); };
    listener->onTouchCancelled = [target](Touch* t, Event* e) { target->onTouchCancelled(t, e); };
    return listener;
}

} // namespace cc
