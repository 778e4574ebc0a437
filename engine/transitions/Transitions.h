// Scene transitions: scenes that bring in another scene with an effect.
//
// A transition holds the outgoing scene (the director's running scene when it is made)
// and the incoming one. The director runs it like a scene; on entering it tells the
// outgoing scene that its exit starts and enters the incoming one, plays its actions for
// its duration and then hands the director the incoming scene: the outgoing scene exits,
// the incoming one hears that its entrance finished, and the outgoing one is cleaned up
// when it is no longer on the scene stack.
#pragma once
#include "engine/actions/Actions.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include <string>

namespace cc {

class LayerColor;
class NodeGrid;
class ProgressTimer;
class RenderTexture;
class Sprite;

class TransitionScene : public Scene {
public:
    // The orientation values the oriented transitions take (left and up share 0).
    enum class Orientation { LEFT_OVER = 0, RIGHT_OVER = 1, UP_OVER = 0, DOWN_OVER = 1 };

    static TransitionScene* create(float t, Scene* scene);
    TransitionScene() = default;
    ~TransitionScene() override;
    // False (with a log line) without an incoming scene, or when it is the outgoing one.
    bool initWithDuration(float t, Scene* scene);

    Scene* getInScene() const { return _inScene; }
    bool isTransition() const override { return true; }
    Scene* getIncomingScene() const override { return _inScene; }
    Scene* getOutScene() const { return _outScene; }
    float getDuration() const { return _duration; }
    // The effect is over: both scenes are put back in place and the director gets the
    // incoming scene in the next frame.
    void finish();
    void hideOutShowIn();

    void onEnter() override;
    void onExit() override;
    void cleanup() override;

protected:
    // Both scenes are drawn, the one on top last, and then the transition's own overlays
    // (a colour, the scenes' pictures) over them.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;
    // Starts the effect's actions once both scenes are entered; the plain transition
    // simply waits for its duration.
    virtual void startTransition();
    // Which scene is drawn on top.
    virtual void sceneOrder() { _isInSceneOnTop = true; }
    // The finishing callback as an action, to end a sequence with.
    FiniteTimeAction* finishAction();
    // Draws the two scenes, the one on top last; a scene that the grid node targets is
    // drawn through it.
    virtual void drawScenes(const NodeVisit& visiting, const Mat4& transform);
    // A grid node (a child of the transition, drawn with the scenes rather than over them)
    // that grid effects run on in place of a scene; `target` is the scene drawn through it.
    NodeGrid* gridProxy(Scene* target);
    // Scales and rotations turn a scene about its centre: a scene without a size takes the
    // window's for the transition.
    void sizeScenesToWindow();

    Scene* _inScene = nullptr;
    Scene* _outScene = nullptr;
    float _duration = 0;
    bool _isInSceneOnTop = true;
    bool _handedOver = false;
    NodeGrid* _gridProxy = nullptr;
    Size _inSize, _outSize;
};

// Transitions that can wrap their own action in an easing action.
class TransitionEaseScene {
public:
    virtual ~TransitionEaseScene() = default;
    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};

class TransitionSceneOriented : public TransitionScene {
public:
    static TransitionSceneOriented* create(float t, Scene* scene, Orientation orientation);
    bool initWithDuration(float t, Scene* scene, Orientation orientation);
    using TransitionScene::initWithDuration;
    Orientation getOrientation() const { return _orientation; }

protected:
    Orientation _orientation = Orientation::LEFT_OVER;
};

// Generates `create(t, scene)` for a transition class.
#define HOST_TRANSITION_CREATE(Name) static Name* create(float t, Scene* scene);

class TransitionRotoZoom : public TransitionScene {
public:
    HOST_TRANSITION_CREATE(TransitionRotoZoom)
protected:
    void startTransition() override;
};

class TransitionJumpZoom : public TransitionScene {
public:
    HOST_TRANSITION_CREATE(TransitionJumpZoom)
protected:
    void startTransition() override;
};

// The incoming scene moves in from the left (right, top, bottom) over the outgoing one.
class TransitionMoveInL : public TransitionScene, public TransitionEaseScene {
public:
    HOST_TRANSITION_CREATE(TransitionMoveInL)
    virtual ActionInterval* action();
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    void startTransition() override;
    virtual Vec2 startPosition() const;
};
class TransitionMoveInR : public TransitionMoveInL {
public:
    HOST_TRANSITION_CREATE(TransitionMoveInR)
protected:
    Vec2 startPosition() const override;
};
class TransitionMoveInT : public TransitionMoveInL {
public:
    HOST_TRANSITION_CREATE(TransitionMoveInT)
protected:
    Vec2 startPosition() const override;
};
class TransitionMoveInB : public TransitionMoveInL {
public:
    HOST_TRANSITION_CREATE(TransitionMoveInB)
protected:
    Vec2 startPosition() const override;
};

// Both scenes slide: the incoming one pushes the outgoing one out.
class TransitionSlideInL : public TransitionScene, public TransitionEaseScene {
public:
    HOST_TRANSITION_CREATE(TransitionSlideInL)
    virtual ActionInterval* action();
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    void startTransition() override;
    void sceneOrder() override { _isInSceneOnTop = false; }
    // Where the incoming scene starts; the slide moves both scenes by minus this.
    virtual Vec2 startPosition() const;
};
class TransitionSlideInR : public TransitionSlideInL {
public:
    HOST_TRANSITION_CREATE(TransitionSlideInR)
protected:
    void sceneOrder() override { _isInSceneOnTop = true; }
    Vec2 startPosition() const override;
};
class TransitionSlideInT : public TransitionSlideInL {
public:
    HOST_TRANSITION_CREATE(TransitionSlideInT)
protected:
    void sceneOrder() override { _isInSceneOnTop = false; }
    Vec2 startPosition() const override;
};
class TransitionSlideInB : public TransitionSlideInL {
public:
    HOST_TRANSITION_CREATE(TransitionSlideInB)
protected:
    void sceneOrder() override { _isInSceneOnTop = true; }
    Vec2 startPosition() const override;
};

class TransitionShrinkGrow : public TransitionScene, public TransitionEaseScene {
public:
    HOST_TRANSITION_CREATE(TransitionShrinkGrow)
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    void startTransition() override;
};

// The flips turn the outgoing scene away and the incoming one in, each for half the time.
class TransitionFlipX : public TransitionSceneOriented {
public:
    static TransitionFlipX* create(float t, Scene* s, Orientation o);
    HOST_TRANSITION_CREATE(TransitionFlipX)
protected:
    void startTransition() override;
};
class TransitionFlipY : public TransitionSceneOriented {
public:
    static TransitionFlipY* create(float t, Scene* s, Orientation o);
    HOST_TRANSITION_CREATE(TransitionFlipY)
protected:
    void startTransition() override;
};
class TransitionFlipAngular : public TransitionSceneOriented {
public:
    static TransitionFlipAngular* create(float t, Scene* s, Orientation o);
    HOST_TRANSITION_CREATE(TransitionFlipAngular)
protected:
    void startTransition() override;
};
class TransitionZoomFlipX : public TransitionSceneOriented {
public:
    static TransitionZoomFlipX* create(float t, Scene* s, Orientation o);
    HOST_TRANSITION_CREATE(TransitionZoomFlipX)
protected:
    void startTransition() override;
};
class TransitionZoomFlipY : public TransitionSceneOriented {
public:
    static TransitionZoomFlipY* create(float t, Scene* s, Orientation o);
    HOST_TRANSITION_CREATE(TransitionZoomFlipY)
protected:
    void startTransition() override;
};
class TransitionZoomFlipAngular : public TransitionSceneOriented {
public:
    static TransitionZoomFlipAngular* create(float t, Scene* s, Orientation o);
    HOST_TRANSITION_CREATE(TransitionZoomFlipAngular)
protected:
    void startTransition() override;
};

// Fades to a colour (black unless given), swaps the scenes half-way and fades back.
class TransitionFade : public TransitionScene {
public:
    HOST_TRANSITION_CREATE(TransitionFade)
    static TransitionFade* create(float t, Scene* scene, const Color3B& color);
    bool initWithDuration(float t, Scene* scene, const Color3B& color);
    bool initWithDuration(float t, Scene* scene);
    const Color3B& getColor() const { return _color; }

protected:
    void startTransition() override;
    Color3B _color;
    LayerColor* _cover = nullptr;
};

// Both scenes are drawn into pictures; the outgoing one fades out over the incoming one.
class TransitionCrossFade : public TransitionScene {
public:
    HOST_TRANSITION_CREATE(TransitionCrossFade)
protected:
    void startTransition() override;
    void drawScenes(const NodeVisit& visiting, const Mat4& transform) override;
    RenderTexture* _inPicture = nullptr;
    RenderTexture* _outPicture = nullptr;
};

// The outgoing scene's tiles turn off in random order.
class TransitionTurnOffTiles : public TransitionScene, public TransitionEaseScene {
public:
    HOST_TRANSITION_CREATE(TransitionTurnOffTiles)
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    void startTransition() override;
    void sceneOrder() override { _isInSceneOnTop = false; }
};

// The outgoing scene splits into columns (rows) that leave; then the incoming one comes
// in the same way.
class TransitionSplitCols : public TransitionScene, public TransitionEaseScene {
public:
    HOST_TRANSITION_CREATE(TransitionSplitCols)
    virtual ActionInterval* action();
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    void startTransition() override;
};
class TransitionSplitRows : public TransitionSplitCols {
public:
    HOST_TRANSITION_CREATE(TransitionSplitRows)
    ActionInterval* action() override;
};

// The outgoing scene's tiles fade out from the bottom left towards the top right (and the
// other directions of the derived classes).
class TransitionFadeTR : public TransitionScene, public TransitionEaseScene {
public:
    HOST_TRANSITION_CREATE(TransitionFadeTR)
    virtual ActionInterval* actionWithSize(const Size& size);
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    void startTransition() override;
    void sceneOrder() override { _isInSceneOnTop = false; }
};
class TransitionFadeBL : public TransitionFadeTR {
public:
    HOST_TRANSITION_CREATE(TransitionFadeBL)
    ActionInterval* actionWithSize(const Size& size) override;
};
class TransitionFadeUp : public TransitionFadeTR {
public:
    HOST_TRANSITION_CREATE(TransitionFadeUp)
    ActionInterval* actionWithSize(const Size& size) override;
};
class TransitionFadeDown : public TransitionFadeTR {
public:
    HOST_TRANSITION_CREATE(TransitionFadeDown)
    ActionInterval* actionWithSize(const Size& size) override;
};

// A page of the scene turns (backwards: the incoming page turns back in).
class TransitionPageTurn : public TransitionScene {
public:
    static TransitionPageTurn* create(float t, Scene* scene, bool backwards);
    bool initWithDuration(float t, Scene* scene, bool backwards);
    using TransitionScene::initWithDuration;
    ActionInterval* actionWithSize(const Size& size);
    bool isBackwards() const { return _back; }

protected:
    void startTransition() override;
    void sceneOrder() override { _isInSceneOnTop = _back; }
    bool _back = true;
};

// Radial, horizontal, vertical and in-out wipes: one scene is drawn into a picture that a
// progress timer shows less (or more) of over the other scene. The plain progress
// transition only waits.
class TransitionProgress : public TransitionScene {
public:
    HOST_TRANSITION_CREATE(TransitionProgress)
protected:
    void startTransition() override;
    void drawScenes(const NodeVisit& visiting, const Mat4& transform) override;
    // The timer that shows the picture, set up for the wipe (null: no wipe).
    virtual ProgressTimer* makeWipe(Sprite* picture) { return nullptr; }
    // Whether the picture holds the incoming scene (which then grows over the outgoing one).
    virtual bool wipesIncoming() const { return false; }
    RenderTexture* _picture = nullptr;
};
class TransitionProgressRadialCCW : public TransitionProgress {
public:
    HOST_TRANSITION_CREATE(TransitionProgressRadialCCW)
protected:
    ProgressTimer* makeWipe(Sprite* picture) override;
};
class TransitionProgressRadialCW : public TransitionProgress {
public:
    HOST_TRANSITION_CREATE(TransitionProgressRadialCW)
protected:
    ProgressTimer* makeWipe(Sprite* picture) override;
};
class TransitionProgressHorizontal : public TransitionProgress {
public:
    HOST_TRANSITION_CREATE(TransitionProgressHorizontal)
protected:
    ProgressTimer* makeWipe(Sprite* picture) override;
};
class TransitionProgressVertical : public TransitionProgress {
public:
    HOST_TRANSITION_CREATE(TransitionProgressVertical)
protected:
    ProgressTimer* makeWipe(Sprite* picture) override;
};
class TransitionProgressInOut : public TransitionProgress {
public:
    HOST_TRANSITION_CREATE(TransitionProgressInOut)
protected:
    ProgressTimer* makeWipe(Sprite* picture) override;
    bool wipesIncoming() const override { return true; }
    void sceneOrder() override { _isInSceneOnTop = false; }
};
class TransitionProgressOutIn : public TransitionProgress {
public:
    HOST_TRANSITION_CREATE(TransitionProgressOutIn)
protected:
    ProgressTimer* makeWipe(Sprite* picture) override;
};

#undef HOST_TRANSITION_CREATE

} // namespace cc
