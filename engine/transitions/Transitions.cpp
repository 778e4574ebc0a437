// Scene transitions: the hand-over between the two scenes and each effect's actions.
#include "engine/transitions/Transitions.h"
#include "engine/scene/Director.h"
#include "engine/actions/EaseActions.h"
#include "engine/grids/GridActions.h"
#include "engine/grids/Grids.h"
#include "engine/nodes/Layer.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprites.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/ProgressTimer.h"

namespace cc {

using making::autoreleasedIf;
using making::dropRef;

namespace {

// The value is taken off the start distance in the startPosition methods of the four slides; the
// plain moves start a full window away.
const float kSlideAdjust = 0.5f;  // the slides stop half a point short, so no seam shows

Size winSize() { return Director::getInstance()->getWinSize(); }

// Puts a scene back as the transition found it: in place, upright, full size, unturned.
void placeScene(Scene* scene, const Size& size) {
    // Position, scale and rotation go to fixed values; only the size comes from the caller, who
    // passes the one recorded in initWithDuration. Visibility is left alone.
    scene->setPosition(0, 0);
    scene->setScale(1.0f);
    scene->setRotation(0);
    // The typed null picks the overload that takes a pointer to a matrix, so an extra transform
    // left on the scene is cleared rather than replaced.
    scene->setAdditionalTransform(static_cast<const Mat4*>(nullptr));
    scene->setContentSize(size);
}

// Sets visibility first, then placement. finish calls it for both scenes, so whatever an effect
// did to them is undone before the hand-over.
void resetScene(Scene* scene, bool visible, const Size& size) {
    scene->setVisible(visible);
    placeScene(scene, size);
}

// A picture of the window's size to draw a scene into, placed over the window; null (with a
// log line) when the context cannot give one.
RenderTexture* windowPicture() {
    // The picture is created at the window's size times the content scale factor, cut to whole
    // numbers: 480 x 320 at a factor of 2 asks for 960 x 640.
    const Size s = winSize();
    float scale = Director::getInstance()->getContentScaleFactor();
    // Written as a negated test so that a NaN factor is replaced by 1 as well as zero and negative
    // ones.
    if (!(scale > 0)) scale = 1;
    // At least 1 x 1 is asked for, even when the window has no size yet.
    RenderTexture* picture = RenderTexture::create(std::max(1, static_cast<int>(s.width * scale)),
                                                   std::max(1, static_cast<int>(s.height * scale)));
    if (!picture) return nullptr;
    if (!picture->isOnContext()) {
        log("TransitionScene: no picture of the scenes without a GL context; the scenes are drawn as they are");
        // Callers take null as the sign to fall back to drawing the scenes directly, so an effect
        // without its picture still runs its full time and finishes.
        return nullptr;
    }
    picture->setPosition(s.width / 2, s.height / 2);
    return picture;
}

// Draws the scene into the picture, over the window's black.
void drawInto(RenderTexture* picture, Scene* scene, const NodeVisit& visiting) {
    // The scene is visited with the identity matrix instead of the transform of the current visit,
    // because the picture itself is placed over the window later. Everything visited between begin
    // and end belongs to the picture, so the two calls must stay paired.
    picture->beginWithClear(0, 0, 0, 1);
    scene->visit(visiting, Mat4::IDENTITY);
    picture->end();
}

// Builds a sequence in the given order and leaves out null entries. Callers use this for optional
// steps: the page turn passes a null show step when it runs forwards, and the split passes null
// when there is no reverse.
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

// Gives back the references taken in initWithDuration and gridProxy.
TransitionScene::~TransitionScene() {
    dropRef(_inScene);
    dropRef(_outScene);
    // The proxy is not a child, so no parent exits it. One that still runs has to be exited here
    // before its reference goes.
    if (_gridProxy && _gridProxy->isRunning()) _gridProxy->onExit();
    dropRef(_gridProxy);
}

// Rejects a null scene and the scene already running, then records both scenes and their sizes. A
// failure in these checks leaves the members untouched. The running scene is read here, not at
// onEnter, so the transition should be made when the scene to leave is the running one.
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
    // Retained before the old reference is dropped, so that a second call with the same scene
    // cannot free it in between. The outgoing scene below follows the same order.
    scene->retain();
    dropRef(_inScene);
    _inScene = scene;
    // With no running scene, an empty one stands in as the outgoing scene, so the effects can use
    // both pointers without a special case.
    Scene* out = running ? running : Scene::create();
    out->retain();
    dropRef(_outScene);
    _outScene = out;
    // The sizes are taken before an effect starts, because sizeScenesToWindow may change them;
    // finish and an early onExit put these values back.
    _inSize = _inScene->getContentSize();
    _outSize = _outScene->getContentSize();
    sceneOrder();
    return true;
}

// The effects in this file end their timeline with this action, on whichever node carries the
// sequence. It is what starts the hand-over: an effect without it would stay on screen. The
// callback holds a plain pointer to the transition.
FiniteTimeAction* TransitionScene::finishAction() {
    return CallFunc::create([this] { finish(); });
}

// Makes the grid node on first use and points it at the given scene. From then on drawScenes
// visits the node in place of that scene, so a grid action run on the node distorts only that
// scene.
NodeGrid* TransitionScene::gridProxy(Scene* target) {
    if (!_gridProxy) {
        _gridProxy = NodeGrid::create();
        // The transition keeps its own reference, since no parent holds the node; the destructor
        // drops it.
        _gridProxy->retain();
        // Not a child: the scenes' own drawing order places it. It runs with the transition.
        if (isRunning()) _gridProxy->onEnter();
    }
    _gridProxy->setTarget(target);
    return _gridProxy;
}

// Gives the window's size to a scene whose width or height is zero or less; a scene with a real
// size keeps it. On a 960 x 640 window, a scene of 800 x 0 becomes 960 x 640. The zooms and flips
// call this before they scale or turn the scenes.
void TransitionScene::sizeScenesToWindow() {
    const Size s = winSize();
    for (Scene* scene : {_inScene, _outScene})
        if (scene->getContentSize().width <= 0 || scene->getContentSize().height <= 0) scene->setContentSize(s);
}

// Draws the lower scene first and the upper one over it, as _isInSceneOnTop says. The cross-fade
// and the progress wipes override this to route scenes through pictures.
void TransitionScene::drawScenes(const NodeVisit& visiting, const Mat4& transform) {
    Scene* first = _isInSceneOnTop ? _outScene : _inScene;
    Scene* second = _isInSceneOnTop ? _inScene : _outScene;
    for (Scene* scene : {first, second}) {
        // The proxy replaces its target for this visit. Visiting the scene as well would draw it a
        // second time, undistorted.
        if (_gridProxy && _gridProxy->getTarget() == scene)
            _gridProxy->visit(visiting, transform);
        else
            scene->visit(visiting, transform);
    }
}

// Reached through finishAction. It restores both scenes at once, so the frame before the hand-over
// already shows the incoming scene in its final place, and leaves the change of scene to a
// callback scheduled with no delay.
void TransitionScene::finish() {
    if (!_inScene || !_outScene) return;
    resetScene(_inScene, true, _inSize);
    resetScene(_outScene, false, _outSize);
    // The director takes the incoming scene at the next scheduler step, not inside the
    // action that called this.
    scheduleOnce(
        [this](float) {
            // Set before replaceScene, because onExit and cleanup read it: with the flag set they
            // keep the incoming scene alive instead of exiting and cleaning it up.
            _handedOver = true;
            Director::getInstance()->replaceScene(_inScene);
            _outScene->setVisible(true);
            hideOutShowIn();
        },
        0, "TransitionScene.finish");
}

// Swaps the scenes by visibility alone; neither is entered or exited here. The fade, the
// cross-fade and the splits also call it from inside their sequences.
void TransitionScene::hideOutShowIn() {
    if (!_inScene || !_outScene) return;
    _inScene->setVisible(true);
    _outScene->setVisible(false);
}

// The order matters. Scene::onEnter comes first so that the transition is running when effects put
// actions on it and when gridProxy asks isRunning. The incoming scene is entered before
// startTransition gives it actions.
void TransitionScene::onEnter() {
    Scene::onEnter();
    if (!_inScene || !_outScene) return;
    _outScene->onExitTransitionDidStart();
    _inScene->onEnter();
    // Only a proxy that exists before this call needs entering here; one made by startTransition
    // below enters itself in gridProxy.
    if (_gridProxy) _gridProxy->onEnter();
    startTransition();
}

// The default has no effect of its own: both scenes are drawn as they are for the duration, then
// the hand-over starts. Subclasses override it and must include finishAction themselves.
void TransitionScene::startTransition() {
    runAction(sequence({DelayTime::create(_duration), finishAction()}));
}

// The outgoing scene is exited here in both cases, since it is not a child and would not hear of
// the exit otherwise. What happens to the incoming scene depends on _handedOver.
void TransitionScene::onExit() {
    Scene::onExit();
    if (_gridProxy && _gridProxy->isRunning()) _gridProxy->onExit();
    if (!_inScene || !_outScene) return;
    _outScene->onExit();
    // Handed to the director, the incoming scene stays and has now fully entered. A
    // transition replaced before its end takes its incoming scene out with it.
    if (_handedOver) {
        _inScene->onEnterTransitionDidFinish();
    } else {
        // Left before its end, the effect leaves neither scene moved, scaled or turned.
        placeScene(_inScene, _inSize);
        placeScene(_outScene, _outSize);
        // The incoming scene was entered in onEnter, so it gets the matching exit calls here.
        _inScene->onExitTransitionDidStart();
        _inScene->onExit();
    }
}

// The scenes are not children, so Scene::cleanup does not reach them. A scene still on the
// director's stack is spared because it can come back, and an incoming scene that was handed over
// is spared because it is now in use.
void TransitionScene::cleanup() {
    Scene::cleanup();
    if (_gridProxy) _gridProxy->cleanup();
    Director* director = Director::getInstance();
    if (_outScene && !director->isSceneOnStack(_outScene)) _outScene->cleanup();
    if (_inScene && !_handedOver && !director->isSceneOnStack(_inScene)) _inScene->cleanup();
}

// The scenes are drawn before the transition's own children, which is why a cover, picture or wipe
// added with addChild appears over them. They get the parent's transform, so the transition's own
// position or scale does not move them.
void TransitionScene::visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) {
    if (_inScene && _outScene) drawScenes(visiting, parentTransform);
    Scene::visitAround(visiting, parentTransform, transform);
}

// ---- Oriented ---------------------------------------------------------------------

TransitionSceneOriented* TransitionSceneOriented::create(float t, Scene* scene, Orientation orientation) {
    auto* transition = new TransitionSceneOriented();
    return autoreleasedIf(transition, transition->initWithDuration(t, scene, orientation));
}

// The orientation is stored after the base init, so a refused scene leaves it unchanged.
bool TransitionSceneOriented::initWithDuration(float t, Scene* scene, Orientation orientation) {
    if (!TransitionScene::initWithDuration(t, scene)) return false;
    _orientation = orientation;
    return true;
}

// Static functions are not virtual: without a create of its own, a class would inherit one that
// constructs its base and so runs the base effect. The macro keeps these definitions identical
// apart from the type.
#define HOST_TRANSITION_CREATE_DEF(Name)                                                                               \
    Name* Name::create(float t, Scene* scene) {                                                                        \
        auto* transition = new Name();                                                                                 \
        return autoreleasedIf(transition, transition->initWithDuration(t, scene));                                     \
    }
// Adds an overload that takes the orientation next to the plain one, which leaves the orientation
// at the class's default.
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
    // Both halves last duration / 2. The outgoing scene shrinks while making two full turns, then
    // the incoming one grows while turning back by the same amount. 720 degrees is a multiple of
    // 360, so the incoming scene ends upright.
    sizeScenesToWindow();
    const float half = _duration / 2;
    // Nearly zero rather than zero, as a scale of 0 would give a transform that cannot be
    // inverted.
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    auto* spin = Spawn::createWithTwoActions(ScaleTo::create(half, 0.001f), RotateBy::create(half, 720));
    // The trailing delay makes this sequence as long as the incoming scene's.
    _outScene->runAction(sequence({spin, DelayTime::create(half)}));
    auto* back = Spawn::createWithTwoActions(ScaleTo::create(half, 1.0f), RotateBy::create(half, -720));
    _inScene->runAction(sequence({DelayTime::create(half), back, finishAction()}));
}

// Four equal steps, two for each scene. Over 4 seconds on a 960-wide window, the outgoing scene
// shrinks to half during the first second and leaves by 960 to the left in two hops of height 240
// during the next. The incoming scene then hops in from the right and grows to full size in the
// last second.
void TransitionJumpZoom::startTransition() {
    sizeScenesToWindow();
    const Size s = winSize();
    const float quarter = _duration / 4;
    _inScene->setScale(0.5f);
    // Starts one window width to the right, exactly the distance jumpIn covers, so the scene lands
    // at x = 0.
    _inScene->setPosition(s.width, 0);
    auto* jump = JumpBy::create(quarter, Vec2(-s.width, 0), s.width / 4, 2);
    _outScene->runAction(sequence({ScaleTo::create(quarter, 0.5f), jump}));
    auto* jumpIn = JumpBy::create(quarter, Vec2(-s.width, 0), s.width / 4, 2);
    _inScene->runAction(
        sequence({DelayTime::create(quarter * 2), jumpIn, ScaleTo::create(quarter, 1.0f), finishAction()}));
}

// Both scenes scale at the same time for the whole duration with the same easing. Only the
// incoming scene's sequence carries the finish action, so the hand-over starts once.
void TransitionShrinkGrow::startTransition() {
    sizeScenesToWindow();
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
// A hook of its own so that a subclass can change the easing without repeating startTransition.
// Easing out makes the move start fast and slow down towards its end.
ActionInterval* TransitionMoveInL::easeActionWithAction(ActionInterval* action) {
    return EaseOut::create(action, 2.0f);
}
// The scene starts one full window away on the side it comes from. The R, T and B variants below
// differ in this start alone; y points up, so the top one starts at plus the height.
Vec2 TransitionMoveInL::startPosition() const { return Vec2(-winSize().width, 0); }
Vec2 TransitionMoveInR::startPosition() const { return Vec2(winSize().width, 0); }
Vec2 TransitionMoveInT::startPosition() const { return Vec2(0, winSize().height); }
Vec2 TransitionMoveInB::startPosition() const { return Vec2(0, -winSize().height); }

// Only the incoming scene gets an action; the outgoing one stays where it is. The start position
// has to be set before the action runs, and the move then ends at (0, 0) whatever the start was.
void TransitionMoveInL::startTransition() {
    _inScene->setPosition(startPosition());
    _inScene->runAction(sequence({easeActionWithAction(action()), finishAction()}));
}

Vec2 TransitionSlideInL::startPosition() const { return Vec2(-(winSize().width - kSlideAdjust), 0); }
Vec2 TransitionSlideInR::startPosition() const { return Vec2(winSize().width - kSlideAdjust, 0); }
Vec2 TransitionSlideInT::startPosition() const { return Vec2(0, winSize().height - kSlideAdjust); }
Vec2 TransitionSlideInB::startPosition() const { return Vec2(0, -(winSize().height - kSlideAdjust)); }

// The move is relative, so the same distance serves both scenes. On a 960-wide window the left
// slide starts the incoming scene at -959.5 and moves both by +959.5: the incoming scene ends at
// exactly 0, the outgoing one at 959.5, and they overlap by half a point all along.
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
    // action() is called again so that the outgoing scene has an action object of its own. It
    // carries no finish action, since the incoming scene's sequence already ends the transition.
    _outScene->runAction(easeActionWithAction(action()));
}

// ---- Flips ------------------------------------------------------------------------

namespace {

// The flips' shared plan: the outgoing scene turns away in the first half and hides,
// the incoming one shows and turns in during the second. `zoom` shrinks the scenes too.
void runFlip(Scene* in, Scene* out, float duration, bool positive, float angleX, bool zoom,
             FiniteTimeAction* finish) {
    // Angles are in degrees, and a scene is edge-on at 90 or 270. For `positive`, the outgoing
    // scene turns from 0 to 90 and the incoming one from 270 to 360; otherwise they go from 0 to
    // -90 and from 90 to 0. Both turn the same way, and the incoming scene ends facing front.
    const float half = duration / 2;
    const float inDeltaZ = positive ? 90 : -90, inAngleZ = positive ? 270 : 90;
    const float outDeltaZ = positive ? 90 : -90, outAngleZ = 0;
    // Hidden until Show at the halfway point, when the outgoing scene is edge-on; otherwise both
    // would be seen during the first half.
    in->setVisible(false);
    ActionInterval* turnIn = OrbitCamera::create(half, 1, 0, inAngleZ, inDeltaZ, angleX, 0);
    ActionInterval* turnOut = OrbitCamera::create(half, 1, 0, outAngleZ, outDeltaZ, angleX, 0);
    // The scale runs beside the turn, not after it: the outgoing scene reaches half size at the
    // swap, and the incoming one starts there and grows to full size.
    if (zoom) {
        in->setScale(0.5f);
        turnIn = Spawn::createWithTwoActions(turnIn, ScaleTo::create(half, 1.0f));
        turnOut = Spawn::createWithTwoActions(turnOut, ScaleTo::create(half, 0.5f));
    }
    // The incoming scene is the last to move, so `finish` goes at the end of its sequence, after
    // half + half = the full duration.
    in->runAction(sequence({DelayTime::create(half), Show::create(), turnIn, finish}));
    out->runAction(sequence({turnOut, Hide::create(), DelayTime::create(half)}));
}

// Go by the comparison, not by the name: it is true for RIGHT_OVER. The X and angular flips pass
// the result as it is, the Y flips pass its negation.
bool leftOrUp(TransitionScene::Orientation o) { return o == TransitionScene::Orientation::RIGHT_OVER; }

} // namespace

void TransitionFlipX::startTransition() {
    sizeScenesToWindow();
    runFlip(_inScene, _outScene, _duration, leftOrUp(_orientation), 0, false, finishAction());
}
// The angle argument is what tells the flips apart: 0 for X, 90 for Y and -45 for the angular one.
// The zoom versions use the same angles and only switch `zoom` on.
void TransitionFlipY::startTransition() {
    sizeScenesToWindow();
    runFlip(_inScene, _outScene, _duration, !leftOrUp(_orientation), 90, false, finishAction());
}
void TransitionFlipAngular::startTransition() {
    sizeScenesToWindow();
    runFlip(_inScene, _outScene, _duration, leftOrUp(_orientation), -45, false, finishAction());
}
void TransitionZoomFlipX::startTransition() {
    sizeScenesToWindow();
    runFlip(_inScene, _outScene, _duration, leftOrUp(_orientation), 0, true, finishAction());
}
void TransitionZoomFlipY::startTransition() {
    sizeScenesToWindow();
    runFlip(_inScene, _outScene, _duration, !leftOrUp(_orientation), 90, true, finishAction());
}
void TransitionZoomFlipAngular::startTransition() {
    sizeScenesToWindow();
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

// Used by the create without a colour: the fade then goes through black.
bool TransitionFade::initWithDuration(float t, Scene* scene) { return initWithDuration(t, scene, Color3B(0, 0, 0)); }

void TransitionFade::startTransition() {
    // A cover of the colour fades in over the outgoing scene, the scenes swap while it is
    // fully shown, and it fades out over the incoming one.
    _inScene->setVisible(false);
    const Size s = winSize();
    _cover = LayerColor::create(Color4B(_color.r, _color.g, _color.b, 255), s.width, s.height);
    _cover->setOpacity(0);
    // As a child, the cover is drawn after the scenes in visitAround, so it hides whichever of
    // them is visible.
    addChild(_cover);
    const float half = _duration / 2;
    // With a duration of 1 second, the cover is opaque at 0.5, the scenes are swapped at that
    // moment, and it is clear again at 1, when the hand-over starts.
    _cover->runAction(sequence({FadeIn::create(half), CallFunc::create([this] { hideOutShowIn(); }),
                                FadeOut::create(half), finishAction()}));
}

// Both scenes stay visible during the effect, because drawScenes renders each into its own picture
// on every visit. Only the outgoing picture fades, uncovering the incoming one beneath it.
void TransitionCrossFade::startTransition() {
    _inPicture = windowPicture();
    // The second picture is only asked for when the first exists, so a missing context is logged
    // once. If either is null, drawScenes falls back to the plain scenes and the timeline below
    // still runs.
    _outPicture = _inPicture ? windowPicture() : nullptr;
    if (_outPicture) {
        addChild(_inPicture);
        // Added after the incoming picture so that it lies on top of it.
        addChild(_outPicture);
        // The picture's colour carries its opacity too: its pixels count as premultiplied.
        Sprite* top = _outPicture->getSprite();
        top->setBlendFunc(BlendFunc{1, 0x0303});
        runAction(ActionFloat::create(_duration, 255, 0, [top](float value) {
            // Clamped before the cast, because a value outside 0 to 255 would not survive an 8-bit
            // type. Halfway through, 127.5 rounds to 128, and that level is set on the three
            // colour channels and the opacity alike.
            const auto level = static_cast<uint8_t>(std::lround(std::max(0.0f, std::min(255.0f, value))));
            top->setColor(Color3B(level, level, level));
            top->setOpacity(level);
        }));
    }
    // Runs with or without the pictures and is separate from the fade, so the transition ends on
    // time either way.
    runAction(sequence({DelayTime::create(_duration), CallFunc::create([this] { hideOutShowIn(); }), finishAction()}));
}

void TransitionCrossFade::drawScenes(const NodeVisit& visiting, const Mat4& transform) {
    if (!_inPicture || !_outPicture) {
        TransitionScene::drawScenes(visiting, transform);
        return;
    }
    // The pictures, children of the transition, are drawn after this.
    drawInto(_inPicture, _inScene, visiting);
    drawInto(_outPicture, _outScene, visiting);
}

// ---- Grid effects -----------------------------------------------------------------

namespace {

// The number of tiles across for a grid of `rows` rows on the window.
Size gridOfRows(float rows) {
    // Columns are the rows times the window's aspect, cut to a whole number, which keeps the tiles
    // close to square: 12 rows on 960 x 640 give 18 x 12. A window without height counts as
    // square, giving 12 x 12.
    const Size s = winSize();
    const float aspect = s.height > 0 ? s.width / s.height : 1.0f;
    return Size(static_cast<float>(static_cast<int>(rows * aspect)), rows);
}

} // namespace

ActionInterval* TransitionTurnOffTiles::easeActionWithAction(ActionInterval* action) { return action; }

void TransitionTurnOffTiles::startTransition() {
    ActionInterval* tiles = TurnOffTiles::create(_duration, gridOfRows(12));
    // finishAction comes before StopGrid on purpose: finish hides the outgoing scene, so it does
    // not flash back whole when the grid goes.
    gridProxy(_outScene)->runAction(sequence({easeActionWithAction(tiles), finishAction(), StopGrid::create()}));
}

// Half the duration, because startTransition plays the split once forwards and once in reverse.
// The rows variant changes only this action.
ActionInterval* TransitionSplitCols::action() { return SplitCols::create(_duration / 2, 3); }
ActionInterval* TransitionSplitRows::action() { return SplitRows::create(_duration / 2, 3); }
ActionInterval* TransitionSplitCols::easeActionWithAction(ActionInterval* action) {
    return EaseInOut::create(action, 3.0f);
}

// One grid node serves both scenes in turn: it splits the outgoing scene apart, is pointed at the
// incoming one, and brings that together with the reversed action.
void TransitionSplitCols::startTransition() {
    _inScene->setVisible(false);
    ActionInterval* split = action();
    ActionInterval* back = split ? split->reverse() : nullptr;
    // The outgoing scene splits away; the incoming one comes back through the reverse.
    gridProxy(_outScene)->runAction(sequence({easeActionWithAction(split), CallFunc::create([this] {
                                                  // Swap and retarget happen in the same step, while
                                                  // the strips are fully apart. Without the new target
                                                  // the second half would be played on the outgoing
                                                  // scene, which is hidden by then.
                                                  hideOutShowIn();
                                                  _gridProxy->setTarget(_inScene);
                                              }),
                                     back ? easeActionWithAction(back) : nullptr, finishAction(),
                                     StopGrid::create()}));
}

// The four tile fades share startTransition and differ only in the action made here, which runs
// for the full duration.
ActionInterval* TransitionFadeTR::actionWithSize(const Size& size) { return FadeOutTRTiles::create(_duration, size); }
ActionInterval* TransitionFadeBL::actionWithSize(const Size& size) { return FadeOutBLTiles::create(_duration, size); }
ActionInterval* TransitionFadeUp::actionWithSize(const Size& size) { return FadeOutUpTiles::create(_duration, size); }
ActionInterval* TransitionFadeDown::actionWithSize(const Size& size) {
    return FadeOutDownTiles::create(_duration, size);
}
ActionInterval* TransitionFadeTR::easeActionWithAction(ActionInterval* action) { return action; }

void TransitionFadeTR::startTransition() {
    ActionInterval* fade = actionWithSize(gridOfRows(12));
    gridProxy(_outScene)->runAction(sequence({easeActionWithAction(fade), finishAction(), StopGrid::create()}));
}

TransitionPageTurn* TransitionPageTurn::create(float t, Scene* scene, bool backwards) {
    auto* transition = new TransitionPageTurn();
    return autoreleasedIf(transition, transition->initWithDuration(t, scene, backwards));
}

bool TransitionPageTurn::initWithDuration(float t, Scene* scene, bool backwards) {
    // Set before the base init, unlike the orientation above, because that init calls sceneOrder:
    // an override that depends on the direction must already find it.
    _back = backwards;
    return TransitionScene::initWithDuration(t, scene);
}

ActionInterval* TransitionPageTurn::actionWithSize(const Size& size) {
    ActionInterval* turn = PageTurn3D::create(_duration, size);
    if (!_back || !turn) return turn;
    // Backwards, the same turn is played in reverse, so the page starts turned away and ends flat.
    return ReverseTime::create(turn);
}

void TransitionPageTurn::startTransition() {
    const Size s = winSize();
    // The longer side gets 16 cells and the shorter 12. A square window takes the 12 x 16 grid, as
    // the comparison is strict.
    const Size grid = s.width > s.height ? Size(16, 12) : Size(12, 16);
    ActionInterval* turn = actionWithSize(grid);
    // The page on top turns: the outgoing scene turns away, or the incoming one turns back
    // in, shown from the effect's first step (the scene itself, not the grid node).
    FiniteTimeAction* showIn = nullptr;
    if (_back) {
        // Hidden until the sequence begins, so the page is not seen lying flat before the turn has
        // bent it.
        _inScene->setVisible(false);
        showIn = CallFunc::create([this] { _inScene->setVisible(true); });
    }
    gridProxy(_back ? _inScene : _outScene)->runAction(sequence({showIn, turn, finishAction(), StopGrid::create()}));
}

// One scene is shown through a progress timer over the other, which is drawn plainly. makeWipe
// gives the shape of the wipe and wipesIncoming says which scene is in the picture.
void TransitionProgress::startTransition() {
    _picture = windowPicture();
    ProgressTimer* wipe = _picture ? makeWipe(_picture->getSprite()) : nullptr;
    if (wipe) {
        const Size s = winSize();
        wipe->setPosition(s.width / 2, s.height / 2);
        // A picture of the incoming scene grows from 0 to 100 percent; one of the outgoing scene
        // shrinks from 100 to 0. `100 - from` gives the opposite end in both cases.
        const float from = wipesIncoming() ? 0 : 100;
        wipe->setPercentage(from);
        addChild(wipe);
        wipe->runAction(ProgressFromTo::create(_duration, from, 100 - from));
        // A hidden child: drawn into, never drawn itself (the wipe shows it).
        _picture->setVisible(false);
        addChild(_picture);
    } else {
        // Cleared when there is no wipe, so that drawScenes takes the plain path and does not use
        // a picture that nothing keeps or shows.
        _picture = nullptr;
    }
    // Timed on the transition itself, so the hand-over comes after the duration even when no wipe
    // could be made.
    runAction(sequence({DelayTime::create(_duration), finishAction()}));
}

void TransitionProgress::drawScenes(const NodeVisit& visiting, const Mat4& transform) {
    if (!_picture) {
        TransitionScene::drawScenes(visiting, transform);
        return;
    }
    // The other scene is drawn as it is; the wipe, a child of the transition, shows the
    // picture over it after this.
    Scene* pictured = wipesIncoming() ? _inScene : _outScene;
    // Whichever scene is not in the picture. Both must be visible here, or one side of the wipe
    // would be empty.
    Scene* plain = pictured == _inScene ? _outScene : _inScene;
    plain->visit(visiting, transform);
    drawInto(_picture, pictured, visiting);
}

namespace {

// `midpoint` is the point that stays fixed as the bar changes, and `rate` says how far the
// percentage acts on width and height: (1, 0) changes only the width, (1, 1) both.
ProgressTimer* barWipe(Sprite* picture, const Vec2& midpoint, const Vec2& rate) {
    ProgressTimer* wipe = ProgressTimer::create(picture);
    wipe->setType(ProgressTimer::Type::BAR);
    wipe->setMidpoint(midpoint);
    wipe->setBarChangeRate(rate);
    return wipe;
}

ProgressTimer* radialWipe(Sprite* picture, bool reverse) {
    ProgressTimer* wipe = ProgressTimer::create(picture);
    wipe->setType(ProgressTimer::Type::RADIAL);
    wipe->setReverseDirection(reverse);
    return wipe;
}

} // namespace

// The outgoing scene's picture shrinks: its sweep goes back counter-clockwise (clockwise).
ProgressTimer* TransitionProgressRadialCCW::makeWipe(Sprite* picture) { return radialWipe(picture, false); }
ProgressTimer* TransitionProgressRadialCW::makeWipe(Sprite* picture) { return radialWipe(picture, true); }
// Held at the right edge, the picture gives way from the left.
ProgressTimer* TransitionProgressHorizontal::makeWipe(Sprite* picture) {
    // The full height is kept and the width follows the percentage: at 25 percent, a strip a
    // quarter of the window wide is left at the right edge.
    return barWipe(picture, Vec2(1, 0), Vec2(1, 0));
}
// Held at the bottom edge, the picture gives way from the top.
ProgressTimer* TransitionProgressVertical::makeWipe(Sprite* picture) { return barWipe(picture, Vec2(0, 0), Vec2(0, 1)); }
// The incoming scene grows from the centre.
ProgressTimer* TransitionProgressInOut::makeWipe(Sprite* picture) {
    return barWipe(picture, Vec2(0.5f, 0.5f), Vec2(1, 1));
}
// The outgoing scene shrinks to the centre.
ProgressTimer* TransitionProgressOutIn::makeWipe(Sprite* picture) {
    // The same settings as the wipe that grows from the centre; the direction comes from the
    // percentages that startTransition picks through wipesIncoming.
    return barWipe(picture, Vec2(0.5f, 0.5f), Vec2(1, 1));
}

} // namespace cc
