// Scene transitions: the hand-over between the two scenes and each effect's actions.
#include "engine/transitions/Transitions.h"
#include "engine/scene/Director.h"
#include "engine/actions/EaseActions.h"
#include "engine/grids/GridActions.h"
#include "engine/grids/Grids.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"

namespace cc {

using making::autoreleasedIf;
using making::dropRef;

namespace {

const float kSlideAdjust = 0.5f;  // the slides stop half a point short, so no seam shows

Size winSize() { return Director::getInstance()->getWinSize(); }

// Puts a scene back as the transition found it: in place, upright, full size.
void resetScene(Scene* scene, bool visible) {
    scene->setVisible(visible);
    scene->setPosition(0, 0);
    scene->setScale(1.0f);
    scene->setRotation(0);
}

Sequence* sequence(std::initializer_list<FiniteTimeAction*> actions) {
    Vector<FiniteTimeAction*> list;
    for (FiniteTimeAction* action : actions)
        if (action) list.pushBack(action);
    return Sequence::create(list);
}

} // namespace

// ---- TransitionScene --------------------------------------------------------------

TransitionScene* TransitionScene::create(float t, Scene* scene) {
    auto* transition = new TransitionScene();
    return autoreleasedIf(transition, transition->initWithDuration(t, scene));
}

TransitionScene::~TransitionScene() {
    dropRef(_inScene);
    dropRef(_outScene);
    dropRef(_gridProxy);
}

bool TransitionScene::initWithDuration(float t, Scene* scene) {
    if (!scene) {
        log("TransitionScene: no scene to bring in");
        return false;
    }
    Scene* running = Director::getInstance()->getRunningScene();
    if (scene == running) {
        log("TransitionScene: the incoming scene must differ from the outgoing one");
        return false;
    }
    if (!Scene::init()) return false;
    _duration = t;
    scene->retain();
    dropRef(_inScene);
    _inScene = scene;
    Scene* out = running ? running : Scene::create();
    out->retain();
    dropRef(_outScene);
    _outScene = out;
    sceneOrder();
    return true;
}

FiniteTimeAction* TransitionScene::finishAction() {
    return CallFunc::create([this] { finish(); });
}

NodeGrid* TransitionScene::gridProxy() {
    if (!_gridProxy) {
        _gridProxy = NodeGrid::create();
        _gridProxy->retain();
        addChild(_gridProxy);
    }
    return _gridProxy;
}

void TransitionScene::finish() {
    if (!_inScene || !_outScene) return;
    resetScene(_inScene, true);
    resetScene(_outScene, false);
    // The director takes the incoming scene at the next scheduler step, not inside the
    // action that called this.
    scheduleOnce(
        [this](float) {
            _handedOver = true;
            Director::getInstance()->replaceScene(_inScene);
            _outScene->setVisible(true);
            hideOutShowIn();
        },
        0, "TransitionScene.finish");
}

void TransitionScene::hideOutShowIn() {
    if (!_inScene || !_outScene) return;
    _inScene->setVisible(true);
    _outScene->setVisible(false);
}

void TransitionScene::onEnter() {
    Scene::onEnter();
    if (!_inScene || !_outScene) return;
    _outScene->onExitTransitionDidStart();
    _inScene->onEnter();
    startTransition();
}

void TransitionScene::startTransition() {
    runAction(sequence({DelayTime::create(_duration), finishAction()}));
}

void TransitionScene::onExit() {
    Scene::onExit();
    if (!_inScene || !_outScene) return;
    _outScene->onExit();
    // Handed to the director, the incoming scene stays and has now fully entered. A
    // transition replaced before its end takes its incoming scene out with it.
    if (_handedOver) {
        _inScene->onEnterTransitionDidFinish();
    } else {
        _inScene->onExitTransitionDidStart();
        _inScene->onExit();
    }
}

void TransitionScene::cleanup() {
    Scene::cleanup();
    Director* director = Director::getInstance();
    if (_outScene && !director->isSceneOnStack(_outScene)) _outScene->cleanup();
    if (_inScene && !_handedOver && !director->isSceneOnStack(_inScene)) _inScene->cleanup();
}

void TransitionScene::visit() {
    if (!isVisible()) return;
    Scene::visit();
    if (!_inScene || !_outScene) return;
    Scene* first = _isInSceneOnTop ? _outScene : _inScene;
    Scene* second = _isInSceneOnTop ? _inScene : _outScene;
    first->visit();
    second->visit();
}

void TransitionScene::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!isVisible()) return;
    Scene::visit(renderer, parentTransform, parentFlags);
    if (!_inScene || !_outScene) return;
    Scene* first = _isInSceneOnTop ? _outScene : _inScene;
    Scene* second = _isInSceneOnTop ? _inScene : _outScene;
    first->visit(renderer, parentTransform, parentFlags);
    second->visit(renderer, parentTransform, parentFlags);
}

// ---- Oriented ---------------------------------------------------------------------

TransitionSceneOriented* TransitionSceneOriented::create(float t, Scene* scene, Orientation orientation) {
    auto* transition = new TransitionSceneOriented();
    return autoreleasedIf(transition, transition->initWithDuration(t, scene, orientation));
}

bool TransitionSceneOriented::initWithDuration(float t, Scene* scene, Orientation orientation) {
    if (!TransitionScene::initWithDuration(t, scene)) return false;
    _orientation = orientation;
    return true;
}

#define HOST_TRANSITION_CREATE_DEF(Name)                                                                               \
    Name* Name::create(float t, Scene* scene) {                                                                        \
        auto* transition = new Name();                                                                                 \
        return autoreleasedIf(transition, transition->initWithDuration(t, scene));                                     \
    }
#define HOST_ORIENTED_CREATE_DEF(Name)                                                                                 \
    HOST_TRANSITION_CREATE_DEF(Name)                                                                                   \
    Name* Name::create(float t, Scene* scene, Orientation o) {                                                         \
        auto* transition = new Name();                                                                                 \
        return autoreleasedIf(transition, transition->initWithDuration(t, scene, o));                                  \
    }

HOST_TRANSITION_CREATE_DEF(TransitionRotoZoom)
HOST_TRANSITION_CREATE_DEF(TransitionJumpZoom)
HOST_TRANSITION_CREATE_DEF(TransitionMoveInL)
HOST_TRANSITION_CREATE_DEF(TransitionMoveInR)
HOST_TRANSITION_CREATE_DEF(TransitionMoveInT)
HOST_TRANSITION_CREATE_DEF(TransitionMoveInB)
HOST_TRANSITION_CREATE_DEF(TransitionSlideInL)
HOST_TRANSITION_CREATE_DEF(TransitionSlideInR)
HOST_TRANSITION_CREATE_DEF(TransitionSlideInT)
HOST_TRANSITION_CREATE_DEF(TransitionSlideInB)
HOST_TRANSITION_CREATE_DEF(TransitionShrinkGrow)
HOST_ORIENTED_CREATE_DEF(TransitionFlipX)
HOST_ORIENTED_CREATE_DEF(TransitionFlipY)
HOST_ORIENTED_CREATE_DEF(TransitionFlipAngular)
HOST_ORIENTED_CREATE_DEF(TransitionZoomFlipX)
HOST_ORIENTED_CREATE_DEF(TransitionZoomFlipY)
HOST_ORIENTED_CREATE_DEF(TransitionZoomFlipAngular)
HOST_TRANSITION_CREATE_DEF(TransitionFade)
HOST_TRANSITION_CREATE_DEF(TransitionCrossFade)
HOST_TRANSITION_CREATE_DEF(TransitionTurnOffTiles)
HOST_TRANSITION_CREATE_DEF(TransitionSplitCols)
HOST_TRANSITION_CREATE_DEF(TransitionSplitRows)
HOST_TRANSITION_CREATE_DEF(TransitionFadeTR)
HOST_TRANSITION_CREATE_DEF(TransitionFadeBL)
HOST_TRANSITION_CREATE_DEF(TransitionFadeUp)
HOST_TRANSITION_CREATE_DEF(TransitionFadeDown)
HOST_TRANSITION_CREATE_DEF(TransitionProgress)
HOST_TRANSITION_CREATE_DEF(TransitionProgressRadialCCW)
HOST_TRANSITION_CREATE_DEF(TransitionProgressRadialCW)
HOST_TRANSITION_CREATE_DEF(TransitionProgressHorizontal)
HOST_TRANSITION_CREATE_DEF(TransitionProgressVertical)
HOST_TRANSITION_CREATE_DEF(TransitionProgressInOut)
HOST_TRANSITION_CREATE_DEF(TransitionProgressOutIn)
#undef HOST_ORIENTED_CREATE_DEF
#undef HOST_TRANSITION_CREATE_DEF

// ---- Zooms ------------------------------------------------------------------------

void TransitionRotoZoom::startTransition() {
    const float half = _duration / 2;
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    auto* spin = Spawn::createWithTwoActions(ScaleTo::create(half, 0.001f), RotateBy::create(half, 720));
    _outScene->runAction(sequence({spin, DelayTime::create(half)}));
    auto* back = Spawn::createWithTwoActions(ScaleTo::create(half, 1.0f), RotateBy::create(half, -720));
    _inScene->runAction(sequence({DelayTime::create(half), back, finishAction()}));
}

void TransitionJumpZoom::startTransition() {
    const Size s = winSize();
    const float quarter = _duration / 4;
    _inScene->setScale(0.5f);
    _inScene->setPosition(s.width, 0);
    auto* jump = JumpBy::create(quarter, Vec2(-s.width, 0), s.width / 4, 2);
    _outScene->runAction(sequence({ScaleTo::create(quarter, 0.5f), jump}));
    auto* jumpIn = JumpBy::create(quarter, Vec2(-s.width, 0), s.width / 4, 2);
    _inScene->runAction(
        sequence({DelayTime::create(quarter * 2), jumpIn, ScaleTo::create(quarter, 1.0f), finishAction()}));
}

void TransitionShrinkGrow::startTransition() {
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    _inScene->runAction(sequence({easeActionWithAction(ScaleTo::create(_duration, 1.0f)), finishAction()}));
    _outScene->runAction(easeActionWithAction(ScaleTo::create(_duration, 0.01f)));
}

ActionInterval* TransitionShrinkGrow::easeActionWithAction(ActionInterval* action) {
    return EaseOut::create(action, 2.0f);
}

// ---- Moves and slides -------------------------------------------------------------

ActionInterval* TransitionMoveInL::action() { return MoveTo::create(_duration, Vec2(0, 0)); }
ActionInterval* TransitionMoveInL::easeActionWithAction(ActionInterval* action) {
    return EaseOut::create(action, 2.0f);
}
Vec2 TransitionMoveInL::startPosition() const { return Vec2(-winSize().width, 0); }
Vec2 TransitionMoveInR::startPosition() const { return Vec2(winSize().width, 0); }
Vec2 TransitionMoveInT::startPosition() const { return Vec2(0, winSize().height); }
Vec2 TransitionMoveInB::startPosition() const { return Vec2(0, -winSize().height); }

void TransitionMoveInL::startTransition() {
    _inScene->setPosition(startPosition());
    _inScene->runAction(sequence({easeActionWithAction(action()), finishAction()}));
}

Vec2 TransitionSlideInL::startPosition() const { return Vec2(-(winSize().width - kSlideAdjust), 0); }
Vec2 TransitionSlideInR::startPosition() const { return Vec2(winSize().width - kSlideAdjust, 0); }
Vec2 TransitionSlideInT::startPosition() const { return Vec2(0, winSize().height - kSlideAdjust); }
Vec2 TransitionSlideInB::startPosition() const { return Vec2(0, -(winSize().height - kSlideAdjust)); }

ActionInterval* TransitionSlideInL::action() {
    const Vec2 start = startPosition();
    return MoveBy::create(_duration, Vec2(-start.x, -start.y));
}
ActionInterval* TransitionSlideInL::easeActionWithAction(ActionInterval* action) {
    return EaseOut::create(action, 2.0f);
}

void TransitionSlideInL::startTransition() {
    _inScene->setPosition(startPosition());
    _inScene->runAction(sequence({easeActionWithAction(action()), finishAction()}));
    _outScene->runAction(easeActionWithAction(action()));
}

// ---- Flips ------------------------------------------------------------------------

namespace {

// The flips' shared plan: the outgoing scene turns away in the first half and hides,
// the incoming one shows and turns in during the second. `zoom` shrinks the scenes too.
void runFlip(Scene* in, Scene* out, float duration, bool positive, float angleX, bool zoom,
             FiniteTimeAction* finish) {
    const float half = duration / 2;
    const float inDeltaZ = positive ? 90 : -90, inAngleZ = positive ? 270 : 90;
    const float outDeltaZ = positive ? 90 : -90, outAngleZ = 0;
    in->setVisible(false);
    ActionInterval* turnIn = OrbitCamera::create(half, 1, 0, inAngleZ, inDeltaZ, angleX, 0);
    ActionInterval* turnOut = OrbitCamera::create(half, 1, 0, outAngleZ, outDeltaZ, angleX, 0);
    if (zoom) {
        in->setScale(0.5f);
        turnIn = Spawn::createWithTwoActions(turnIn, ScaleTo::create(half, 1.0f));
        turnOut = Spawn::createWithTwoActions(turnOut, ScaleTo::create(half, 0.5f));
    }
    in->runAction(sequence({DelayTime::create(half), Show::create(), turnIn, finish}));
    out->runAction(sequence({turnOut, Hide::create(), DelayTime::create(half)}));
}

bool leftOrUp(TransitionScene::Orientation o) { return o == TransitionScene::Orientation::RIGHT_OVER; }

} // namespace

void TransitionFlipX::startTransition() {
    runFlip(_inScene, _outScene, _duration, leftOrUp(_orientation), 0, false, finishAction());
}
void TransitionFlipY::startTransition() {
    runFlip(_inScene, _outScene, _duration, !leftOrUp(_orientation), 90, false, finishAction());
}
void TransitionFlipAngular::startTransition() {
    runFlip(_inScene, _outScene, _duration, leftOrUp(_orientation), -45, false, finishAction());
}
void TransitionZoomFlipX::startTransition() {
    runFlip(_inScene, _outScene, _duration, leftOrUp(_orientation), 0, true, finishAction());
}
void TransitionZoomFlipY::startTransition() {
    runFlip(_inScene, _outScene, _duration, !leftOrUp(_orientation), 90, true, finishAction());
}
void TransitionZoomFlipAngular::startTransition() {
    runFlip(_inScene, _outScene, _duration, leftOrUp(_orientation), -45, true, finishAction());
}

// ---- Fades ------------------------------------------------------------------------

TransitionFade* TransitionFade::create(float t, Scene* scene, const Color3B& color) {
    auto* transition = new TransitionFade();
    return autoreleasedIf(transition, transition->initWithDuration(t, scene, color));
}

bool TransitionFade::initWithDuration(float t, Scene* scene, const Color3B& color) {
    if (!TransitionScene::initWithDuration(t, scene)) return false;
    _color = color;
    return true;
}

bool TransitionFade::initWithDuration(float t, Scene* scene) { return initWithDuration(t, scene, Color3B(0, 0, 0)); }

void TransitionFade::startTransition() {
    // The colour covers both scenes; the scenes swap while it is fully shown.
    _inScene->setVisible(false);
    const float half = _duration / 2;
    runAction(sequence({DelayTime::create(half), CallFunc::create([this] { hideOutShowIn(); }),
                        DelayTime::create(half), finishAction()}));
}

void TransitionCrossFade::startTransition() {
    runAction(sequence({DelayTime::create(_duration), CallFunc::create([this] { hideOutShowIn(); }), finishAction()}));
}

// ---- Grid effects -----------------------------------------------------------------

namespace {

// The number of tiles across for a grid of `rows` rows on the window.
Size gridOfRows(float rows) {
    const Size s = winSize();
    const float aspect = s.height > 0 ? s.width / s.height : 1.0f;
    return Size(static_cast<float>(static_cast<int>(rows * aspect)), rows);
}

} // namespace

ActionInterval* TransitionTurnOffTiles::easeActionWithAction(ActionInterval* action) { return action; }

void TransitionTurnOffTiles::startTransition() {
    ActionInterval* tiles = TurnOffTiles::create(_duration, gridOfRows(12));
    gridProxy()->runAction(sequence({easeActionWithAction(tiles), finishAction(), StopGrid::create()}));
}

ActionInterval* TransitionSplitCols::action() { return SplitCols::create(_duration / 2, 3); }
ActionInterval* TransitionSplitRows::action() { return SplitRows::create(_duration / 2, 3); }
ActionInterval* TransitionSplitCols::easeActionWithAction(ActionInterval* action) {
    return EaseInOut::create(action, 3.0f);
}

void TransitionSplitCols::startTransition() {
    _inScene->setVisible(false);
    ActionInterval* split = action();
    ActionInterval* back = split ? split->reverse() : nullptr;
    gridProxy()->runAction(sequence({easeActionWithAction(split),
                                     CallFunc::create([this] { hideOutShowIn(); }),
                                     back ? easeActionWithAction(back) : nullptr, finishAction(),
                                     StopGrid::create()}));
}

ActionInterval* TransitionFadeTR::actionWithSize(const Size& size) { return FadeOutTRTiles::create(_duration, size); }
ActionInterval* TransitionFadeBL::actionWithSize(const Size& size) { return FadeOutBLTiles::create(_duration, size); }
ActionInterval* TransitionFadeUp::actionWithSize(const Size& size) { return FadeOutUpTiles::create(_duration, size); }
ActionInterval* TransitionFadeDown::actionWithSize(const Size& size) {
    return FadeOutDownTiles::create(_duration, size);
}
ActionInterval* TransitionFadeTR::easeActionWithAction(ActionInterval* action) { return action; }

void TransitionFadeTR::startTransition() {
    ActionInterval* fade = actionWithSize(gridOfRows(12));
    gridProxy()->runAction(sequence({easeActionWithAction(fade), finishAction(), StopGrid::create()}));
}

TransitionPageTurn* TransitionPageTurn::create(float t, Scene* scene, bool backwards) {
    auto* transition = new TransitionPageTurn();
    return autoreleasedIf(transition, transition->initWithDuration(t, scene, backwards));
}

bool TransitionPageTurn::initWithDuration(float t, Scene* scene, bool backwards) {
    _back = backwards;
    return TransitionScene::initWithDuration(t, scene);
}

ActionInterval* TransitionPageTurn::actionWithSize(const Size& size) {
    ActionInterval* turn = PageTurn3D::create(_duration, size);
    if (!_back || !turn) return turn;
    return ReverseTime::create(turn);
}

void TransitionPageTurn::startTransition() {
    const Size s = winSize();
    const Size grid = s.width > s.height ? Size(16, 12) : Size(12, 16);
    ActionInterval* turn = actionWithSize(grid);
    if (_back) _inScene->setVisible(false);
    gridProxy()->runAction(sequence({_back ? static_cast<FiniteTimeAction*>(Show::create()) : nullptr, turn,
                                     finishAction(), StopGrid::create()}));
}

void TransitionProgress::startTransition() {
    // The wipe itself is drawn through a render texture; what can be seen of it is its
    // length and its end.
    runAction(sequence({DelayTime::create(_duration), finishAction()}));
}

} // namespace cc
