// Scene transitions: scenes that bring in another scene with an effect.
#pragma once
#include "engine/Actions.h"
#include "engine/Node.h"
#include <string>

namespace cc {

// Lays out scene transitions as a class hierarchy whose bodies add no effect of their own.
// TransitionEaseScene is a separate interface that some transitions implement beside
// TransitionScene, and their subclasses inherit the easing method. Every implementation here
// returns the action it was given, so easing leaves the motion unchanged. Transitions without the
// interface offer no easing hook.
class TransitionScene : public Scene {};
// Transitions that can wrap their own action in an easing action.
class TransitionEaseScene {
public:
    // Lets an object be deleted through a pointer to this interface, which has no base class of
    // its own.
    virtual ~TransitionEaseScene() = default;
    // Callers should go on with the returned pointer, since an override may hand back a different
    // action that wraps the argument.
    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};
class TransitionMoveInL : public TransitionScene, public TransitionEaseScene {
public:
    // The same pointer comes back, with no new action made and no reference taken.
    ActionInterval* easeActionWithAction(ActionInterval* action) override { return action; }
};
// Takes its easing from TransitionMoveInL, as the T and R variants do, so a change to that
// override reaches all three.
class TransitionMoveInB : public TransitionMoveInL {};
class TransitionMoveInT : public TransitionMoveInL {};
class TransitionMoveInR : public TransitionMoveInL {};
class TransitionRotoZoom : public TransitionScene {};
// A common base without the easing interface; the flip transitions below derive from it.
class TransitionSceneOriented : public TransitionScene {};
class TransitionFlipX : public TransitionSceneOriented {};
class TransitionProgress : public TransitionScene {};
class TransitionProgressVertical : public TransitionProgress {};
class TransitionFlipAngular : public TransitionSceneOriented {};
class TransitionZoomFlipAngular : public TransitionSceneOriented {};
class TransitionFadeTR : public TransitionScene, public TransitionEaseScene {
public:
    // Also serves TransitionFadeDown, TransitionFadeBL and TransitionFadeUp, which do not override
    // it.
    ActionInterval* easeActionWithAction(ActionInterval* action) override { return action; }
};
class TransitionFadeDown : public TransitionFadeTR {};
class TransitionProgressHorizontal : public TransitionProgress {};
class TransitionSplitCols : public TransitionScene, public TransitionEaseScene {
public:
    ActionInterval* easeActionWithAction(ActionInterval* action) override { return action; }
};
class TransitionShrinkGrow : public TransitionScene, public TransitionEaseScene {
public:
    ActionInterval* easeActionWithAction(ActionInterval* action) override { return action; }
};
class TransitionJumpZoom : public TransitionScene {};
class TransitionFlipY : public TransitionSceneOriented {};
class TransitionFadeBL : public TransitionFadeTR {};
class TransitionTurnOffTiles : public TransitionScene, public TransitionEaseScene {
public:
    ActionInterval* easeActionWithAction(ActionInterval* action) override { return action; }
};
class TransitionSplitRows : public TransitionSplitCols {};
class TransitionProgressRadialCCW : public TransitionProgress {};
class TransitionPageTurn : public TransitionScene {};
class TransitionZoomFlipX : public TransitionSceneOriented {};
class TransitionFade : public TransitionScene {};
class TransitionCrossFade : public TransitionScene {};
class TransitionSlideInL : public TransitionScene, public TransitionEaseScene {
public:
    ActionInterval* easeActionWithAction(ActionInterval* action) override { return action; }
};
class TransitionSlideInT : public TransitionSlideInL {};
class TransitionProgressInOut : public TransitionProgress {};
class TransitionZoomFlipY : public TransitionSceneOriented {};
class TransitionFadeUp : public TransitionFadeTR {};
class TransitionProgressOutIn : public TransitionProgress {};
class TransitionProgressRadialCW : public TransitionProgress {};
class TransitionSlideInR : public TransitionSlideInL {};
class TransitionSlideInB : public TransitionSlideInL {};

} // namespace cc
