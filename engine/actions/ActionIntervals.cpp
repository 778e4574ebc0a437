// Interval actions: motion, rotation, scale, skew, colour and the composites.
#include "engine/actions/Actions.h"
#include "engine/scene/Director.h"
#include "engine/nodes/Sprites.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/ProgressTimer.h"
#include <algorithm>
#include <cfloat>
#include <cmath>

namespace cc {

using making::autoreleased;
using making::dropRef;
using making::made;

namespace {

// A target that moved by other means since the last update carries the action's
// path along (actions on the same node add up).
Vec3 stacked(Node* target, Vec3& start, const Vec3& previous) {
    Vec3 now = target->getPosition3D();
    // The start is a reference into the action, so the shift lasts. If it was 10, the action last
    // left the node at 12 and the node is now at 15, the start becomes 13.
    start = start + (now - previous);
    return start;
}

// Cubic Bezier in one dimension: the result is a at t = 0 and d at t = 1, while b and c only pull
// the curve. With 0, 10, 10, 0 and t = 0.5 the weights 1/8, 3/8, 3/8, 1/8 give 7.5.
float bezierAt(float a, float b, float c, float d, float t) {
    return (std::pow(1 - t, 3) * a + 3 * t * std::pow(1 - t, 2) * b + 3 * std::pow(t, 2) * (1 - t) * c +
            std::pow(t, 3) * d);
}

// The start angle folded into one turn and the shortest way to the destination.
void shortestTurn(float& start, float& diff, float dst, float fold) {
    // fmod takes the sign of its first argument, so 370 becomes 10 and -370 becomes -10.
    start = start > 0 ? std::fmod(start, fold) : std::fmod(start, -fold);
    // From 350 to 10 the plain difference is -340; adding a turn makes it 20, so the node turns
    // forward across zero instead of almost all the way back.
    diff = dst - start;
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
}

uint8_t lerpByte(float from, float to, float t) {
    // The clamp must come before the cast, because converting a float outside the range of uint8_t
    // is undefined. The cast drops the fraction: halfway from 0 to 255 is 127.5 and gives 127.
    float v = from + (to - from) * t;
    return static_cast<uint8_t>(std::max(0.0f, std::min(255.0f, v)));
}

} // namespace

// ---- MoveBy / MoveTo ----------------------------------------------------------

MoveBy* MoveBy::create(float duration, const Vec2& d) { return made<MoveBy, float, const Vec2&>(&MoveBy::initWithDuration, duration, d); }
// The template arguments spell out the parameter types because initWithDuration is overloaded;
// they select which overload the member pointer means. The same pattern is used by the other
// create methods here.
MoveBy* MoveBy::create(float duration, const Vec3& d) { return made<MoveBy, float, const Vec3&>(&MoveBy::initWithDuration, duration, d); }

bool MoveBy::initWithDuration(float duration, const Vec2& d) {
    ActionInterval::initWithDuration(duration);
    _positionDelta = Vec3(d.x, d.y, 0);
    // Remembered so that update writes x and y alone, and so that clone and reverse go back
    // through the Vec2 overload.
    _is3D = false;
    return true;
}

bool MoveBy::initWithDuration(float duration, const Vec3& d) {
    ActionInterval::initWithDuration(duration);
    _positionDelta = d;
    _is3D = true;
    return true;
}

MoveBy* MoveBy::clone() const {
    // Passing the stored Vec3 in the 2D case would pick the 3D overload, and the copy would then
    // also write the node's z.
    return _is3D ? MoveBy::create(_duration, _positionDelta) : MoveBy::create(_duration, Vec2(_positionDelta.x, _positionDelta.y));
}

MoveBy* MoveBy::reverse() const {
    Vec3 back(-_positionDelta.x, -_positionDelta.y, -_positionDelta.z);
    return _is3D ? MoveBy::create(_duration, back) : MoveBy::create(_duration, Vec2(back.x, back.y));
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    // Both start out equal to the node's position, so the first update finds no movement from
    // elsewhere to add.
    _previousPosition = _startPosition = target->getPosition3D();
}

// The position is worked out afresh from the start and the share t of the whole delta, not added
// up step by step, so rounding does not pile up and an easing may send t backwards.
void MoveBy::update(float t) {
    if (!_target) return;
    Vec3 start = stacked(_target, _startPosition, _previousPosition);
    Vec3 next(start.x + _positionDelta.x * t, start.y + _positionDelta.y * t, start.z + _positionDelta.z * t);
    if (_is3D)
        _target->setPosition3D(next);
    else
        _target->setPosition(next.x, next.y);
    // Read back from the node rather than copied from next, because in 2D the two can differ in z.
    // A stale value would be taken for outside movement at the next update.
    _previousPosition = _target->getPosition3D();
}

MoveTo* MoveTo::create(float duration, const Vec2& p) { return made<MoveTo, float, const Vec2&>(&MoveTo::initWithDuration, duration, p); }
MoveTo* MoveTo::create(float duration, const Vec3& p) { return made<MoveTo, float, const Vec3&>(&MoveTo::initWithDuration, duration, p); }

bool MoveTo::initWithDuration(float duration, const Vec2& p) {
    ActionInterval::initWithDuration(duration);
    _endPosition = Vec3(p.x, p.y, 0);
    _is3D = false;
    return true;
}

bool MoveTo::initWithDuration(float duration, const Vec3& p) {
    ActionInterval::initWithDuration(duration);
    _endPosition = p;
    _is3D = true;
    return true;
}

MoveTo* MoveTo::clone() const {
    return _is3D ? MoveTo::create(_duration, _endPosition) : MoveTo::create(_duration, Vec2(_endPosition.x, _endPosition.y));
}

// Turns the absolute goal into a delta at start time, after which the inherited update does the
// work. Movement from elsewhere during the run still shifts the start, so the node then ends that
// far from _endPosition.
void MoveTo::startWithTarget(Node* target) {
    MoveBy::startWithTarget(target);
    if (!target) return;
    _positionDelta = _endPosition - target->getPosition3D();
    // The 2D form stores 0 as the end z. A node at z = 50 would otherwise get a z delta of -50.
    if (!_is3D) _positionDelta.z = 0;
}

// ---- JumpBy / JumpTo ----------------------------------------------------------

JumpBy* JumpBy::create(float duration, const Vec2& position, float height, int jumps) {
    return made<JumpBy, float, const Vec2&, float, int>(&JumpBy::initWithDuration, duration, position, height, jumps);
}

bool JumpBy::initWithDuration(float duration, const Vec2& position, float height, int jumps) {
    // Zero jumps is allowed: the fraction in update stays 0 and the node moves in a straight line.
    if (jumps < 0) return false;
    ActionInterval::initWithDuration(duration);
    _delta = position;
    _height = height;
    _jumps = jumps;
    return true;
}

JumpBy* JumpBy::clone() const { return JumpBy::create(_duration, _delta, _height, _jumps); }
// Height and number of jumps stay as they are, since the arcs look the same in both directions;
// only the displacement is negated.
JumpBy* JumpBy::reverse() const { return JumpBy::create(_duration, Vec2(-_delta.x, -_delta.y), _height, _jumps); }

void JumpBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) _previousPos = _startPosition = target->getPosition();
}

void JumpBy::update(float t) {
    if (!_target) return;
    // Each jump is a parabola that peaks at `height` half-way through it.
    float frac = std::fmod(t * _jumps, 1.0f);
    // With height 100, two jumps and t = 0.25, frac is 0.5 and the arc term is 100 * 4 * 0.25 =
    // 100, the peak. At t = 1 frac is 0 again, so the node lands on _delta.y.
    float y = _height * 4 * frac * (1 - frac) + _delta.y * t;
    float x = _delta.x * t;
    Vec2 now = _target->getPosition();
    // Carries along movement made by others since the last update, as stacked does for the 3D
    // moves.
    _startPosition = _startPosition + (now - _previousPos);
    Vec2 next = _startPosition + Vec2(x, y);
    _target->setPosition(next);
    _previousPos = next;
}

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps) {
    return made<JumpTo, float, const Vec2&, float, int>(&JumpTo::initWithDuration, duration, position, height, jumps);
}

bool JumpTo::initWithDuration(float duration, const Vec2& position, float height, int jumps) {
    if (!JumpBy::initWithDuration(duration, position, height, jumps)) return false;
    _endPosition = position;
    return true;
}

// Copies _endPosition and not _delta, because _delta holds a relative value that is replaced at
// each start.
JumpTo* JumpTo::clone() const { return JumpTo::create(_duration, _endPosition, _height, _jumps); }

void JumpTo::startWithTarget(Node* target) {
    JumpBy::startWithTarget(target);
    // Depends on the base call having just recorded _startPosition.
    if (target) _delta = _endPosition - _startPosition;
}

// ---- BezierBy / BezierTo ------------------------------------------------------

BezierBy* BezierBy::create(float t, const _ccBezierConfig& c) {
    return made<BezierBy, float, const _ccBezierConfig&>(&BezierBy::initWithDuration, t, c);
}

bool BezierBy::initWithDuration(float t, const _ccBezierConfig& c) {
    ActionInterval::initWithDuration(t);
    _config = c;
    return true;
}

BezierBy* BezierBy::clone() const { return BezierBy::create(_duration, _config); }

// The same curve seen from its end: the control points swap places and everything shifts by minus
// the end. In one dimension, controls 2 and 7 with end 10 become controls -3 and -8 with end -10.
BezierBy* BezierBy::reverse() const {
    _ccBezierConfig r;
    Vec2 back(-_config.endPosition.x, -_config.endPosition.y);
    r.endPosition = back;
    r.controlPoint_1 = _config.controlPoint_2 + back;
    r.controlPoint_2 = _config.controlPoint_1 + back;
    return BezierBy::create(_duration, r);
}

void BezierBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) _previousPosition = _startPosition = target->getPosition();
}

void BezierBy::update(float t) {
    if (!_target) return;
    // The first curve point is 0 because the configuration holds offsets from the start position,
    // which is added afterwards.
    float x = bezierAt(0, _config.controlPoint_1.x, _config.controlPoint_2.x, _config.endPosition.x, t);
    float y = bezierAt(0, _config.controlPoint_1.y, _config.controlPoint_2.y, _config.endPosition.y, t);
    Vec2 now = _target->getPosition();
    _startPosition = _startPosition + (now - _previousPosition);
    Vec2 next = _startPosition + Vec2(x, y);
    _target->setPosition(next);
    _previousPosition = next;
}

BezierTo* BezierTo::create(float t, const _ccBezierConfig& c) {
    return made<BezierTo, float, const _ccBezierConfig&>(&BezierTo::initWithDuration, t, c);
}

bool BezierTo::initWithDuration(float t, const _ccBezierConfig& c) {
    ActionInterval::initWithDuration(t);
    // The absolute points are kept apart from _config, which receives offsets at each start, so
    // the action can be started again from another place.
    _toConfig = c;
    return true;
}

BezierTo* BezierTo::clone() const { return BezierTo::create(_duration, _toConfig); }

// The base call must run first: the offsets are measured from the _startPosition it records. After
// that the inherited update needs no knowledge of absolute points.
void BezierTo::startWithTarget(Node* target) {
    BezierBy::startWithTarget(target);
    if (!target) return;
    _config.controlPoint_1 = _toConfig.controlPoint_1 - _startPosition;
    _config.controlPoint_2 = _toConfig.controlPoint_2 - _startPosition;
    _config.endPosition = _toConfig.endPosition - _startPosition;
}

// ---- Cardinal splines ---------------------------------------------------------

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension) {
    return made<CardinalSplineTo, float, PointArray*, float>(&CardinalSplineTo::initWithDuration, duration, points, tension);
}

CardinalSplineTo::~CardinalSplineTo() {
    if (_points) _points->release();
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension) {
    // A spline needs its points: a missing or empty array is refused.
    if (!points || points->count() == 0) return false;
    ActionInterval::initWithDuration(duration);
    setPoints(points);
    _tension = tension;
    return true;
}

// An action made without points has nothing to copy or reverse.
CardinalSplineTo* CardinalSplineTo::clone() const { return _points ? CardinalSplineTo::create(_duration, _points->clone(), _tension) : nullptr; }
CardinalSplineTo* CardinalSplineTo::reverse() const { return _points ? CardinalSplineTo::create(_duration, _points->reverse(), _tension) : nullptr; }

void CardinalSplineTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    ssize_t n = _points ? _points->count() : 0;
    // The share of the whole time that one segment takes: five points make four segments of 0.25.
    // A single point has no segment, and 1 avoids a division by zero.
    _deltaT = n > 1 ? 1.0f / static_cast<float>(n - 1) : 1.0f;
    if (target) _previousPosition = target->getPosition();
    // Cleared so that a second run does not inherit the displacement collected in the first.
    _accumulatedDiff = Vec2();
}

// Finds the segment for the given time, evaluates the spline there from four neighbouring points,
// and adds what others have moved the node by. The write goes through updatePosition, where the
// relative variant adds its starting place.
void CardinalSplineTo::update(float time) {
    if (!_target || !_points || _points->count() == 0) return;
    ssize_t p;
    float lt;
    if (time >= 1 || _points->count() == 1) {
        // The end is taken as the last point with local time 1, because the division below would
        // give the same index with local time 0.
        p = _points->count() - 1;
        lt = 1;
    } else {
        // With five points and time 0.6 the segment is 2 and the local time is (0.6 - 0.5) / 0.25
        // = 0.4.
        p = static_cast<ssize_t>(time / _deltaT);
        lt = (time - _deltaT * static_cast<float>(p)) / _deltaT;
    }
    // At both ends of the path these indexes leave the array: -1 for the first segment, and count
    // or more at the finish. The code counts on getControlPointAtIndex to accept them.
    Vec2 newPos = cardinalSplineAt(_points->getControlPointAtIndex(p - 1), _points->getControlPointAtIndex(p),
                                   _points->getControlPointAtIndex(p + 1), _points->getControlPointAtIndex(p + 2),
                                   _tension, lt);
    // Compares with the position written last, so only movement from elsewhere is collected. The
    // spline value is absolute, hence the sum is kept and added at each update.
    Vec2 diff = _target->getPosition() - _previousPosition;
    if (diff.x != 0 || diff.y != 0) _accumulatedDiff = _accumulatedDiff + diff;
    updatePosition(newPos + _accumulatedDiff);
}

void CardinalSplineTo::updatePosition(const Vec2& newPos) {
    if (!_target) return;
    _target->setPosition(newPos);
    _previousPosition = newPos;
}

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension) {
    // The initialiser is the one of CardinalSplineTo, since the relative form stores the same data
    // and differs only in how positions are applied.
    return made<CardinalSplineBy, float, PointArray*, float>(&CardinalSplineTo::initWithDuration, duration, points, tension);
}

CardinalSplineBy* CardinalSplineBy::clone() const { return _points ? CardinalSplineBy::create(_duration, _points->clone(), _tension) : nullptr; }

// The path walked backwards from its end: the points become the reversed steps.
static PointArray* reversedRelative(const PointArray* points) {
    // Works on a copy, so the points of the original action stay untouched.
    PointArray* copy = points->clone();
    ssize_t n = copy->count();
    Vec2 p = copy->getControlPointAtIndex(0);
    for (ssize_t i = 1; i < n; ++i) {
        Vec2 current = copy->getControlPointAtIndex(i);
        // Turns positions into steps from point to point. Positions 0, 10, 30 become 0, 10, 20;
        // current was read before the overwrite, so the next step is still measured from a real
        // position.
        copy->replaceControlPoint(current - p, i);
        p = current;
    }
    // The steps 0, 10, 20 are now 20, 10, 0. The old first point, at the end, is taken out,
    // negated and put in front, which gives 0, 20, 10.
    PointArray* rev = copy->reverse();
    p = rev->getControlPointAtIndex(n - 1);
    rev->removeControlPointAtIndex(n - 1);
    p = Vec2(-p.x, -p.y);
    rev->insertControlPoint(p, 0);
    for (ssize_t i = 1; i < n; ++i) {
        Vec2 current = rev->getControlPointAtIndex(i);
        // Adds up the negated steps to get positions again: 0, 20, 10 becomes 0, -20, -30, the way
        // back from 30 through 10 to 0.
        Vec2 abs = Vec2(-current.x, -current.y) + p;
        rev->replaceControlPoint(abs, i);
        p = abs;
    }
    return rev;
}

CardinalSplineBy* CardinalSplineBy::reverse() const { return _points ? CardinalSplineBy::create(_duration, reversedRelative(_points), _tension) : nullptr; }

void CardinalSplineBy::startWithTarget(Node* target) {
    CardinalSplineTo::startWithTarget(target);
    // The points are offsets, so the place where the node stands at the start is what they are
    // added to.
    if (target) _startPosition = target->getPosition();
}

// Records the position actually written, start included. Keeping newPos instead would make the
// next update see the start offset as outside movement.
void CardinalSplineBy::updatePosition(const Vec2& newPos) {
    if (!_target) return;
    Vec2 p = newPos + _startPosition;
    _target->setPosition(p);
    _previousPosition = p;
}

CatmullRomTo* CatmullRomTo::create(float dt, PointArray* points) {
    return made<CatmullRomTo, float, PointArray*>(&CatmullRomTo::initWithDuration, dt, points);
}
// A Catmull-Rom curve is a cardinal spline with tension 0.5, so nothing else needs to differ.
bool CatmullRomTo::initWithDuration(float dt, PointArray* points) { return CardinalSplineTo::initWithDuration(dt, points, 0.5f); }
CatmullRomTo* CatmullRomTo::clone() const { return _points ? CatmullRomTo::create(_duration, _points->clone()) : nullptr; }
CatmullRomTo* CatmullRomTo::reverse() const { return _points ? CatmullRomTo::create(_duration, _points->reverse()) : nullptr; }

CatmullRomBy* CatmullRomBy::create(float dt, PointArray* points) {
    return made<CatmullRomBy, float, PointArray*>(&CatmullRomBy::initWithDuration, dt, points);
}
bool CatmullRomBy::initWithDuration(float dt, PointArray* points) { return CardinalSplineTo::initWithDuration(dt, points, 0.5f); }
CatmullRomBy* CatmullRomBy::clone() const { return _points ? CatmullRomBy::create(_duration, _points->clone()) : nullptr; }
// Relative points cannot merely be put in the opposite order as in CatmullRomTo; they have to be
// rebuilt as offsets from the path's end.
CatmullRomBy* CatmullRomBy::reverse() const { return _points ? CatmullRomBy::create(_duration, reversedRelative(_points)) : nullptr; }

// ---- Rotation -----------------------------------------------------------------

// Mode 0 reads and writes the node's rotation, mode 1 its two rotation skews, mode 2 its 3D rotation.
static Vec3 readAngles(Node* n, int mode) {
    if (mode == 2) return n->getRotation3D();
    if (mode == 1) return Vec3(n->getRotationSkewX(), n->getRotationSkewY(), 0);
    // The single rotation fills x and y alike, which fits a mode that is chosen exactly when the
    // two angles are equal.
    return Vec3(n->getRotation(), n->getRotation(), 0);
}

// Must mirror readAngles. In mode 0 only x is written, as y carries the same value.
static void writeAngles(Node* n, int mode, const Vec3& a) {
    if (mode == 2)
        n->setRotation3D(a);
    else if (mode == 1) {
        n->setRotationSkewX(a.x);
        n->setRotationSkewY(a.y);
    } else
        n->setRotation(a.x);
}

RotateTo* RotateTo::create(float duration, float x, float y) { return made<RotateTo, float, float, float>(&RotateTo::initWithDuration, duration, x, y); }
RotateTo* RotateTo::create(float duration, float a) { return RotateTo::create(duration, a, a); }
RotateTo* RotateTo::create(float duration, const Vec3& a) { return made<RotateTo, float, const Vec3&>(&RotateTo::initWithDuration, duration, a); }

bool RotateTo::initWithDuration(float duration, float x, float y) {
    ActionInterval::initWithDuration(duration);
    _dstAngle = Vec3(x, y, 0);
    // Equal angles are a plain rotation; different ones can only be expressed through the two
    // skews.
    _mode = x == y ? 0 : 1;
    return true;
}

bool RotateTo::initWithDuration(float duration, const Vec3& a) {
    ActionInterval::initWithDuration(duration);
    _dstAngle = a;
    _mode = 2;
    return true;
}

RotateTo* RotateTo::clone() const {
    // The two-angle overload picks mode 0 or 1 again from the same values, so the mode need not be
    // passed on.
    return _mode == 2 ? RotateTo::create(_duration, _dstAngle) : RotateTo::create(_duration, _dstAngle.x, _dstAngle.y);
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    _startAngle = readAngles(target, _mode);
    // The start is folded as well as the difference: a node at 370 begins at 10, which looks the
    // same. For modes 0 and 1 both z values are 0, so z stays still.
    shortestTurn(_startAngle.x, _diffAngle.x, _dstAngle.x, 360);
    shortestTurn(_startAngle.y, _diffAngle.y, _dstAngle.y, 360);
    shortestTurn(_startAngle.z, _diffAngle.z, _dstAngle.z, 360);
}

// Writes absolute angles, so rotation applied by others during the run is overwritten, unlike the
// movement actions, which add it in.
void RotateTo::update(float t) {
    if (!_target) return;
    writeAngles(_target, _mode,
                Vec3(_startAngle.x + _diffAngle.x * t, _startAngle.y + _diffAngle.y * t, _startAngle.z + _diffAngle.z * t));
}

RotateBy* RotateBy::create(float duration, float a) { return made<RotateBy, float, float>(&RotateBy::initWithDuration, duration, a); }
RotateBy* RotateBy::create(float duration, float x, float y) { return made<RotateBy, float, float, float>(&RotateBy::initWithDuration, duration, x, y); }
RotateBy* RotateBy::create(float duration, const Vec3& a) { return made<RotateBy, float, const Vec3&>(&RotateBy::initWithDuration, duration, a); }

bool RotateBy::initWithDuration(float duration, float a) { return initWithDuration(duration, a, a); }

bool RotateBy::initWithDuration(float duration, float x, float y) {
    ActionInterval::initWithDuration(duration);
    _deltaAngle = Vec3(x, y, 0);
    _mode = x == y ? 0 : 1;
    return true;
}

bool RotateBy::initWithDuration(float duration, const Vec3& a) {
    ActionInterval::initWithDuration(duration);
    _deltaAngle = a;
    _mode = 2;
    return true;
}

RotateBy* RotateBy::clone() const {
    return _mode == 2 ? RotateBy::create(_duration, _deltaAngle) : RotateBy::create(_duration, _deltaAngle.x, _deltaAngle.y);
}

RotateBy* RotateBy::reverse() const {
    Vec3 back(-_deltaAngle.x, -_deltaAngle.y, -_deltaAngle.z);
    return _mode == 2 ? RotateBy::create(_duration, back) : RotateBy::create(_duration, back.x, back.y);
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Neither the start nor the delta is folded here, so a delta of 720 really makes two full
    // turns.
    if (target) _startAngle = readAngles(target, _mode);
}

void RotateBy::update(float t) {
    if (!_target) return;
    writeAngles(_target, _mode, _startAngle + Vec3(_deltaAngle.x * t, _deltaAngle.y * t, _deltaAngle.z * t));
}

// ---- Scale --------------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float s) { return made<ScaleTo, float, float>(&ScaleTo::initWithDuration, duration, s); }
ScaleTo* ScaleTo::create(float duration, float x, float y) { return made<ScaleTo, float, float, float>(&ScaleTo::initWithDuration, duration, x, y); }
ScaleTo* ScaleTo::create(float duration, float x, float y, float z) {
    return made<ScaleTo, float, float, float, float>(&ScaleTo::initWithDuration, duration, x, y, z);
}

// A single factor applies to z as well, while the two-value form below aims for a z of 1.
bool ScaleTo::initWithDuration(float duration, float s) { return initWithDuration(duration, s, s, s); }
bool ScaleTo::initWithDuration(float duration, float x, float y) { return initWithDuration(duration, x, y, 1.0f); }

bool ScaleTo::initWithDuration(float duration, float x, float y, float z) {
    ActionInterval::initWithDuration(duration);
    _endScaleX = x;
    _endScaleY = y;
    _endScaleZ = z;
    return true;
}

ScaleTo* ScaleTo::clone() const { return ScaleTo::create(_duration, _endScaleX, _endScaleY, _endScaleZ); }

// Takes the start values when the action begins, not when it is built, so an action queued behind
// another continues from the scale it finds.
void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
    _deltaZ = _endScaleZ - _startScaleZ;
}

void ScaleTo::update(float t) {
    if (!_target) return;
    _target->setScaleX(_startScaleX + _deltaX * t);
    _target->setScaleY(_startScaleY + _deltaY * t);
    _target->setScaleZ(_startScaleZ + _deltaZ * t);
}

ScaleBy* ScaleBy::create(float duration, float s) { return made<ScaleBy, float, float>(&ScaleTo::initWithDuration, duration, s); }
ScaleBy* ScaleBy::create(float duration, float x, float y) { return made<ScaleBy, float, float, float>(&ScaleTo::initWithDuration, duration, x, y); }
ScaleBy* ScaleBy::create(float duration, float x, float y, float z) {
    return made<ScaleBy, float, float, float, float>(&ScaleTo::initWithDuration, duration, x, y, z);
}

// The end fields of a ScaleBy hold the factors as given. Nothing overwrites them at the start, so
// they can be copied even while the action runs.
ScaleBy* ScaleBy::clone() const { return ScaleBy::create(_duration, _endScaleX, _endScaleY, _endScaleZ); }

ScaleBy* ScaleBy::reverse() const {
    // A factor of zero has no inverse: it stays zero rather than becoming infinite.
    auto inv = [](float s) { return s != 0 ? 1 / s : 0.0f; };
    // A factor of 4 is undone by 0.25, since the factors multiply the current scale rather than
    // add to it.
    return ScaleBy::create(_duration, inv(_endScaleX), inv(_endScaleY), inv(_endScaleZ));
}

void ScaleBy::startWithTarget(Node* target) {
    ScaleTo::startWithTarget(target);
    if (!target) return;
    // The base call computed differences to an absolute end; these replace them. With a start of 2
    // and a factor of 3 the delta is 4, so the scale ends at 6.
    _deltaX = _startScaleX * _endScaleX - _startScaleX;
    _deltaY = _startScaleY * _endScaleY - _startScaleY;
    _deltaZ = _startScaleZ * _endScaleZ - _startScaleZ;
}

// ---- Skew ---------------------------------------------------------------------

SkewTo* SkewTo::create(float t, float sx, float sy) { return made<SkewTo, float, float, float>(&SkewTo::initWithDuration, t, sx, sy); }

bool SkewTo::initWithDuration(float t, float sx, float sy) {
    ActionInterval::initWithDuration(t);
    _endSkewX = sx;
    _endSkewY = sy;
    return true;
}

SkewTo* SkewTo::clone() const { return SkewTo::create(_duration, _endSkewX, _endSkewY); }

void SkewTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    _startSkewX = target->getSkewX();
    _startSkewY = target->getSkewY();
    // Folds the start by 180 and not 360, because a skew looks the same again after half a turn:
    // 190 becomes 10.
    shortestTurn(_startSkewX, _deltaX, _endSkewX, 180);
    shortestTurn(_startSkewY, _deltaY, _endSkewY, 180);
}

void SkewTo::update(float t) {
    if (!_target) return;
    _target->setSkewX(_startSkewX + _deltaX * t);
    _target->setSkewY(_startSkewY + _deltaY * t);
}

SkewBy* SkewBy::create(float t, float sx, float sy) { return made<SkewBy, float, float, float>(&SkewBy::initWithDuration, t, sx, sy); }

bool SkewBy::initWithDuration(float t, float sx, float sy) {
    SkewTo::initWithDuration(t, sx, sy);
    // A second copy is kept because startWithTarget overwrites the inherited end fields with
    // absolute values, and clone and reverse still need the relative ones.
    _skewX = sx;
    _skewY = sy;
    return true;
}

SkewBy* SkewBy::clone() const { return SkewBy::create(_duration, _skewX, _skewY); }
SkewBy* SkewBy::reverse() const { return SkewBy::create(_duration, -_skewX, -_skewY); }

void SkewBy::startWithTarget(Node* target) {
    SkewTo::startWithTarget(target);
    if (!target) return;
    // Read again because the base call has folded the start and shortened the way. A relative skew
    // has to begin at the node's real value and cover its full amount.
    _startSkewX = target->getSkewX();
    _startSkewY = target->getSkewY();
    _deltaX = _skewX;
    _deltaY = _skewY;
    _endSkewX = _startSkewX + _deltaX;
    _endSkewY = _startSkewY + _deltaY;
}

// ---- Blink, fades and tints ---------------------------------------------------

Blink* Blink::create(float duration, int blinks) { return made<Blink, float, int>(&Blink::initWithDuration, duration, blinks); }

bool Blink::initWithDuration(float duration, int blinks) {
    // Zero blinks is accepted; update then leaves the node alone for the whole duration.
    if (blinks < 0) return false;
    ActionInterval::initWithDuration(duration);
    _times = blinks;
    return true;
}

Blink* Blink::clone() const { return Blink::create(_duration, _times); }
Blink* Blink::reverse() const { return clone(); }

void Blink::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) _originalState = target->isVisible();
}

void Blink::stop() {
    // Puts back the visibility found at the start, whichever half of a blink the action was
    // stopped in.
    if (_target) _target->setVisible(_originalState);
    ActionInterval::stop();
}

void Blink::update(float t) {
    // Once the time is up the visibility is no longer touched here. The test for zero also
    // protects the division below.
    if (!_target || _times <= 0 || isDone()) return;
    float slice = 1.0f / static_cast<float>(_times);
    float m = std::fmod(t, slice);
    // With two blinks a slice is 0.5: the node is hidden up to 0.25 into the slice and shown for
    // the rest of it.
    _target->setVisible(m > slice / 2);
}

FadeTo* FadeTo::create(float duration, uint8_t opacity) { return made<FadeTo, float, uint8_t>(&FadeTo::initWithDuration, duration, opacity); }

bool FadeTo::initWithDuration(float duration, uint8_t opacity) {
    ActionInterval::initWithDuration(duration);
    _toOpacity = opacity;
    return true;
}

FadeTo* FadeTo::clone() const { return FadeTo::create(_duration, _toOpacity); }

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) _fromOpacity = target->getOpacity();
}

void FadeTo::update(float t) {
    // The clamp in lerpByte matters when an easing passes a t below 0 or above 1.
    if (_target) _target->setOpacity(lerpByte(_fromOpacity, _toOpacity, t));
}

FadeIn* FadeIn::create(float d) { return made<FadeIn, float, uint8_t>(&FadeTo::initWithDuration, d, 255); }
FadeIn::~FadeIn() {
    if (_reverseAction) _reverseAction->release();
}
// The copy gets no link to a reverse action, so it fades to 255 even if this one would stop at a
// recorded opacity.
FadeIn* FadeIn::clone() const { return FadeIn::create(_duration); }

// The fade out is linked back to this action so that it can return to the opacity this one started
// from. The link takes a non-const pointer, hence the cast in a const method.
FadeTo* FadeIn::reverse() const {
    FadeOut* action = FadeOut::create(_duration);
    action->setReverseAction(const_cast<FadeIn*>(this));
    return action;
}

void FadeIn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The linked action's starting opacity is looked up now and not in reverse, because it is
    // recorded only when that action starts. If a fade out began at 80, its reverse fades in to 80
    // and not to 255.
    _toOpacity = _reverseAction ? _reverseAction->_fromOpacity : 255;
    if (target) _fromOpacity = target->getOpacity();
}

FadeOut* FadeOut::create(float d) { return made<FadeOut, float, uint8_t>(&FadeTo::initWithDuration, d, 0); }
FadeOut::~FadeOut() {
    if (_reverseAction) _reverseAction->release();
}
FadeOut* FadeOut::clone() const { return FadeOut::create(_duration); }

// Mirror image of FadeIn::reverse. The new action holds this one until its destructor releases it,
// so the recorded opacity is still there when the reverse starts.
FadeTo* FadeOut::reverse() const {
    FadeIn* action = FadeIn::create(_duration);
    action->setReverseAction(const_cast<FadeOut*>(this));
    return action;
}

void FadeOut::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // A fade in that began at 80 is thus reversed down to 80; without a link the goal is 0.
    _toOpacity = _reverseAction ? _reverseAction->_fromOpacity : 0;
    if (target) _fromOpacity = target->getOpacity();
}

TintTo* TintTo::create(float duration, uint8_t r, uint8_t g, uint8_t b) {
    return made<TintTo, float, uint8_t, uint8_t, uint8_t>(&TintTo::initWithDuration, duration, r, g, b);
}
TintTo* TintTo::create(float duration, const Color3B& c) { return TintTo::create(duration, c.r, c.g, c.b); }

bool TintTo::initWithDuration(float duration, uint8_t r, uint8_t g, uint8_t b) {
    ActionInterval::initWithDuration(duration);
    _to = Color3B(r, g, b);
    return true;
}

TintTo* TintTo::clone() const { return TintTo::create(_duration, _to); }

void TintTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) _from = target->getColor();
}

void TintTo::update(float t) {
    if (!_target) return;
    _target->setColor(Color3B(lerpByte(_from.r, _to.r, t), lerpByte(_from.g, _to.g, t), lerpByte(_from.b, _to.b, t)));
}

TintBy* TintBy::create(float duration, int16_t r, int16_t g, int16_t b) {
    return made<TintBy, float, int16_t, int16_t, int16_t>(&TintBy::initWithDuration, duration, r, g, b);
}

bool TintBy::initWithDuration(float duration, int16_t r, int16_t g, int16_t b) {
    ActionInterval::initWithDuration(duration);
    _deltaR = r;
    _deltaG = g;
    _deltaB = b;
    return true;
}

TintBy* TintBy::clone() const { return TintBy::create(_duration, _deltaR, _deltaG, _deltaB); }

TintBy* TintBy::reverse() const {
    // The minus is applied to an int and narrowed back explicitly, because arithmetic on int16_t
    // is done in int anyway.
    auto neg = [](int16_t v) { return static_cast<int16_t>(-static_cast<int>(v)); };
    return TintBy::create(_duration, neg(_deltaR), neg(_deltaG), neg(_deltaB));
}

void TintBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    const Color3B& c = target->getColor();
    // Copied channel by channel because the start is later added to signed deltas, and those sums
    // can leave the range of a byte.
    _fromR = c.r;
    _fromG = c.g;
    _fromB = c.b;
}

void TintBy::update(float t) {
    if (!_target) return;
    // The end value may lie outside 0 to 255 and is clamped on each update, not beforehand. From
    // 200 with a delta of 100, t = 0.5 gives 250 and t = 1 would be 300, so 255 is written.
    _target->setColor(Color3B(lerpByte(_fromR, _fromR + _deltaR, t), lerpByte(_fromG, _fromG + _deltaG, t),
                              lerpByte(_fromB, _fromB + _deltaB, t)));
}

// ---- Delay, float, tween, animate ---------------------------------------------

DelayTime* DelayTime::create(float d) { return made<DelayTime, float>(&ActionInterval::initWithDuration, d); }
DelayTime* DelayTime::clone() const { return DelayTime::create(_duration); }
DelayTime* DelayTime::reverse() const { return DelayTime::create(_duration); }

ActionFloat* ActionFloat::create(float duration, float from, float to, ActionFloatCallback callback) {
    return made<ActionFloat, float, float, float, ActionFloatCallback>(&ActionFloat::initWithDuration, duration, from, to,
                                                                        std::move(callback));
}

bool ActionFloat::initWithDuration(float duration, float from, float to, ActionFloatCallback callback) {
    ActionInterval::initWithDuration(duration);
    _from = from;
    _to = to;
    _callback = std::move(callback);
    return true;
}

ActionFloat* ActionFloat::clone() const { return ActionFloat::create(_duration, _from, _to, _callback); }
// Swaps the two ends and keeps the same callback, which then receives the values in falling
// instead of rising order, or the other way round.
ActionFloat* ActionFloat::reverse() const { return ActionFloat::create(_duration, _to, _from, _callback); }

void ActionFloat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _delta = _to - _from;
}

void ActionFloat::update(float t) {
    // Works without looking at the target; the callback is the sole effect, and an empty one is
    // skipped because calling it would throw.
    if (_callback) _callback(_from + _delta * t);
}

ActionTween* ActionTween::create(float duration, const std::string& key, float from, float to) {
    return made<ActionTween, float, const std::string&, float, float>(&ActionTween::initWithDuration, duration, key, from, to);
}

bool ActionTween::initWithDuration(float duration, const std::string& key, float from, float to) {
    ActionInterval::initWithDuration(duration);
    _key = key;
    _from = from;
    _to = to;
    return true;
}

ActionTween* ActionTween::clone() const { return ActionTween::create(_duration, _key, _from, _to); }
ActionTween* ActionTween::reverse() const { return ActionTween::create(_duration, _key, _to, _from); }

void ActionTween::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _delta = _to - _from;
}

void ActionTween::update(float t) {
    if (!_target) return;
    // Counted back from the end, so t = 1 gives exactly _to without rounding. From 10 to 20 at t =
    // 0.25 this is 20 - 10 * 0.75 = 12.5.
    float v = _to - _delta * (1 - t);
    // A target that implements the delegate receives the value for whatever key was given, and the
    // built-in names below are then not consulted.
    if (auto* delegate = dynamic_cast<ActionTweenDelegate*>(_target)) {
        delegate->updateTweenAction(v, _key);
        return;
    }
    Node* n = _target;
    // For other nodes the key selects a property. An unknown key changes nothing and reports
    // nothing. Opacity goes through lerpByte just for its clamp and conversion to a byte, and
    // width and height keep the other side of the size.
    if (_key == "x" || _key == "position.x")
        n->setPositionX(v);
    else if (_key == "y" || _key == "position.y")
        n->setPositionY(v);
    else if (_key == "rotation")
        n->setRotation(v);
    else if (_key == "scale")
        n->setScale(v);
    else if (_key == "scaleX")
        n->setScaleX(v);
    else if (_key == "scaleY")
        n->setScaleY(v);
    else if (_key == "opacity")
        n->setOpacity(lerpByte(v, v, 0));
    else if (_key == "width")
        n->setContentSize(Size(v, n->getContentSize().height));
    else if (_key == "height")
        n->setContentSize(Size(n->getContentSize().width, v));
}

Animate* Animate::create(Animation* animation) { return made<Animate, Animation*>(&Animate::initWithAnimation, animation); }

Animate::~Animate() {
    if (_animation) _animation->release();
    if (_originalFrame) _originalFrame->release();
}

bool Animate::initWithAnimation(Animation* animation) {
    if (!animation) return false;
    const float loopDuration = animation->getDuration();
    // The interval covers all loops together, so update has to split its time into single loops
    // again.
    ActionInterval::initWithDuration(loopDuration * animation->getLoops());
    setAnimation(animation);
    _currentFrameIndex = 0;
    _splitTimes.clear();
    // Each frame starts where the delay units before it end, as a share of one loop.
    float units = 0;
    const float total = animation->getTotalDelayUnits();
    for (AnimationFrame* frame : animation->getFrames()) {
        // Delay units 1, 2, 1 give start times 0, 0.25 and 0.75. When the total is 0, the frames
        // all start at 0 instead of dividing by zero.
        _splitTimes.push_back(total > 0 ? units / total : 0);
        units += frame->getDelayUnits();
    }
    return true;
}

void Animate::setAnimation(Animation* animation) { replaceRetained(_animation, animation); }
Animate* Animate::clone() const { return _animation ? Animate::create(_animation->clone()) : autoreleased(new Animate()); }

Animate* Animate::reverse() const {
    if (!_animation) return autoreleased(new Animate());
    Vector<AnimationFrame*> frames;
    const Vector<AnimationFrame*>& forward = _animation->getFrames();
    // The index is signed, so the loop ends after 0 and does not run at all for an empty
    // animation. Frames are cloned whole, which lets each keep its own delay.
    for (ssize_t i = forward.size() - 1; i >= 0; --i) frames.pushBack(forward.at(i)->clone());
    Animation* backward = Animation::create(frames, _animation->getDelayPerUnit(), _animation->getLoops());
    // Not among the arguments of Animation::create, so it has to be carried over separately.
    backward->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return Animate::create(backward);
}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    auto* sprite = dynamic_cast<Sprite*>(target);
    // The action may be started again, so a frame kept from the previous run is let go first.
    if (_originalFrame) _originalFrame->release();
    _originalFrame = nullptr;
    if (sprite && _animation && _animation->getRestoreOriginalFrame()) {
        _originalFrame = sprite->getSpriteFrame();
        // Retained because the sprite is about to switch to other frames, and this one has to
        // survive until stop puts it back.
        if (_originalFrame) _originalFrame->retain();
    }
    _nextFrame = 0;
    _executedLoops = 0;
}

void Animate::stop() {
    auto* sprite = dynamic_cast<Sprite*>(_target);
    if (sprite && _originalFrame && _animation && _animation->getRestoreOriginalFrame())
        sprite->setSpriteFrame(static_cast<SpriteFrame*>(_originalFrame));
    ActionInterval::stop();
}

// Shows the frames that have fallen due since the last call. _nextFrame remembers where to go on,
// so frames already shown are not set again within a loop. A target that is not a Sprite is left
// alone.
void Animate::update(float t) {
    auto* sprite = dynamic_cast<Sprite*>(_target);
    if (!_animation || !sprite) return;
    // Each loop starts again from the first frame.
    if (t < 1.0f) {
        // With three loops, t = 0.5 becomes 1.5: loop 1 at 0.5 of its length. The value 1 is kept
        // out of this, since the fold would turn it into 0 and show the first frame instead of the
        // last.
        t *= _animation->getLoops();
        const auto loop = static_cast<unsigned int>(t);
        if (loop > _executedLoops) {
            _nextFrame = 0;
            ++_executedLoops;
        }
        t = std::fmod(t, 1.0f);
    }
    const Vector<AnimationFrame*>& frames = _animation->getFrames();
    const int count = static_cast<int>(frames.size());
    for (int i = _nextFrame; i < count && i < static_cast<int>(_splitTimes.size()); ++i) {
        // The split times never decrease while delay units are not negative, so the search can
        // stop at the first frame that lies ahead. After a long step several frames are passed and
        // the latest one due remains visible.
        if (_splitTimes[i] > t) break;
        _currentFrameIndex = i;
        sprite->setSpriteFrame(frames.at(i)->getSpriteFrame());
        _nextFrame = i + 1;
    }
}

// ---- Composites ---------------------------------------------------------------

namespace {
// The do-nothing partner of a one-action sequence or spawn.
class ExtraAction : public ActionInstant {
public:
    static ExtraAction* create() { return autoreleased(new ExtraAction()); }
    ExtraAction* clone() const override { return create(); }
    ExtraAction* reverse() const override { return create(); }
};

template <class T>
bool initFromList(T* self, const Vector<FiniteTimeAction*>& list) {
    ssize_t count = list.size();
    if (count == 0) return false;
    if (count == 1) return self->initWithTwoActions(list.at(0), ExtraAction::create());
    FiniteTimeAction* prev = list.at(0);
    // Builds pairs from the left: A, B, C, D become ((A, B), C), and the object itself then joins
    // that with D. With two actions the loop does not run and they are used directly.
    for (ssize_t i = 1; i < count - 1; ++i) prev = T::createWithTwoActions(prev, list.at(i));
    return prev && self->initWithTwoActions(prev, list.at(count - 1));
}

template <class T>
T* createFromList(const Vector<FiniteTimeAction*>& list) {
    auto* action = new T();
    // A failed init, for example from an empty list, leaves an object nobody else holds, so it is
    // deleted directly and the caller gets null.
    if (!action->init(list)) {
        delete action;
        return nullptr;
    }
    return autoreleased(action);
}

template <class T>
T* createFromTwo(FiniteTimeAction* a, FiniteTimeAction* b) {
    auto* action = new T();
    if (!action->initWithTwoActions(a, b)) {
        delete action;
        return nullptr;
    }
    return autoreleased(action);
}

} // namespace

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& list) { return createFromList<Sequence>(list); }
Sequence* Sequence::createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b) { return createFromTwo<Sequence>(a, b); }
bool Sequence::init(const Vector<FiniteTimeAction*>& list) { return initFromList(this, list); }

Sequence::~Sequence() {
    dropRef(_actions[0]);
    dropRef(_actions[1]);
}

bool Sequence::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
    // An action inside itself would run itself without end.
    if (!one || !two || one == this || two == this) return false;
    ActionInterval::initWithDuration(one->getDuration() + two->getDuration());
    replaceRetained(_actions[0], one);
    replaceRetained(_actions[1], two);
    return true;
}

Sequence* Sequence::clone() const {
    // Both slots are filled together in initWithTwoActions, so testing the first is enough.
    if (!_actions[0]) return autoreleased(new Sequence());
    return createWithTwoActions(_actions[0]->clone(), _actions[1]->clone());
}

Sequence* Sequence::reverse() const {
    if (!_actions[0]) return nullptr;
    // The order is swapped as well as each part reversed. If a part has no reverse, the null is
    // refused by initWithTwoActions and the result is null.
    return createWithTwoActions(_actions[1]->reverse(), _actions[0]->reverse());
}

void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The point where the first action ends, as a share of the whole: durations 1 and 3 give 0.25.
    // For a sequence without length it is 0, so update goes straight to the second action after
    // running the first in one go.
    _split = (_actions[0] && _duration > FLT_EPSILON) ? _actions[0]->getDuration() / _duration : 0;
    _last = -1;
}

void Sequence::stop() {
    // Only the action that is currently under way is stopped; -1 means that none has been started
    // yet.
    if (_last != -1 && _actions[_last]) _actions[_last]->stop();
    ActionInterval::stop();
}

bool Sequence::isDone() const { return !_actions[0] || ActionInterval::isDone(); }

void Sequence::update(float t) {
    if (!_actions[0] || !_actions[1]) return;
    // The inner actions may drop this sequence (a callback stopping the node's actions).
    retain();
    int found;
    float newT;
    if (t < _split) {
        found = 0;
        // With a split of 0.25, an overall time of 0.1 is 0.4 of the first action.
        newT = _split != 0 ? t / _split : 1;
    } else {
        found = 1;
        // With a split of 0.25, an overall time of 0.5 is 0.25 / 0.75, one third of the second
        // action. A split of 1 means the second has no length, and the test avoids dividing by
        // zero.
        newT = _split == 1 ? 1 : (t - _split) / (1 - _split);
    }
    if (found == 1) {
        if (_last == -1) {
            // The first action was skipped in one step: run it whole first.
            _actions[0]->startWithTarget(_target);
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        } else if (_last == 0) {
            // The last update of the first action was probably short of its end, so it is finished
            // before the second one starts from the state it leaves.
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        }
    } else if (_last == 1) {
        // Going back in time (a reversed sequence).
        _actions[1]->update(0);
        _actions[1]->stop();
    }
    // An action that has already finished is not updated again while the time stays within its
    // part.
    if (!(found == _last && _actions[found]->isDone())) {
        if (found != _last) _actions[found]->startWithTarget(_target);
        _actions[found]->update(newT);
        // Set after the inner update, so during that update _last still names the previously
        // active action.
        _last = found;
    }
    // This may free the sequence, so nothing may touch its members afterwards.
    release();
}

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& list) { return createFromList<Spawn>(list); }
Spawn* Spawn::createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b) { return createFromTwo<Spawn>(a, b); }
bool Spawn::init(const Vector<FiniteTimeAction*>& list) { return initFromList(this, list); }

Spawn::~Spawn() {
    dropRef(_one);
    dropRef(_two);
}

bool Spawn::initWithTwoActions(FiniteTimeAction* a1, FiniteTimeAction* a2) {
    if (!a1 || !a2 || a1 == this || a2 == this) return false;
    float d1 = a1->getDuration(), d2 = a2->getDuration();
    ActionInterval::initWithDuration(std::max(d1, d2));
    FiniteTimeAction* one = a1;
    FiniteTimeAction* two = a2;
    // The shorter action is followed by a delay. With durations 3 and 1 the second becomes a
    // sequence of itself and a delay of 2, so both sides last equally long and update can give
    // them the same t.
    if (d1 > d2)
        two = Sequence::createWithTwoActions(a2, DelayTime::create(d1 - d2));
    else if (d1 < d2)
        one = Sequence::createWithTwoActions(a1, DelayTime::create(d2 - d1));
    replaceRetained(_one, one);
    replaceRetained(_two, two);
    return true;
}

Spawn* Spawn::clone() const {
    if (!_one) return autoreleased(new Spawn());
    // The parts are already padded to equal length, so the copy adds no further delay.
    return createWithTwoActions(_one->clone(), _two->clone());
}

Spawn* Spawn::reverse() const {
    if (!_one) return nullptr;
    // Reversing a padded part puts its delay first. The shorter action therefore runs at the end,
    // as a true mirror of the forward run.
    return createWithTwoActions(_one->reverse(), _two->reverse());
}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!_one) return;
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void Spawn::stop() {
    if (_one) _one->stop();
    if (_two) _two->stop();
    ActionInterval::stop();
}

void Spawn::update(float t) {
    if (!_one) return;
    // An inner action may cause this object to be released, and the second update still needs its
    // members.
    retain();
    _one->update(t);
    _two->update(t);
    release();
}

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times) {
    return made<Repeat, FiniteTimeAction*, unsigned int>(&Repeat::initWithAction, action, times);
}

Repeat::~Repeat() { dropRef(_innerAction); }

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times) {
    if (!action || action == this) return false;
    // With zero times the duration is 0 and isDone holds at once, since no rounds are owed.
    ActionInterval::initWithDuration(action->getDuration() * static_cast<float>(times));
    _times = times;
    setInnerAction(action);
    // Instant actions have no partial progress, so update leaves out the in-between call for them.
    _actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
    _total = 0;
    return true;
}

Repeat* Repeat::clone() const { return _innerAction ? Repeat::create(_innerAction->clone(), _times) : autoreleased(new Repeat()); }
Repeat* Repeat::reverse() const {
    FiniteTimeAction* back = _innerAction ? _innerAction->reverse() : nullptr;
    return back ? Repeat::create(back, _times) : nullptr;
}

void Repeat::startWithTarget(Node* target) {
    _total = 0;
    ActionInterval::startWithTarget(target);
    if (!_innerAction) return;
    // The end of the first round as a share of the whole: four rounds of 2 seconds give 0.25. For
    // a duration of 0 it is 0, and the first update then runs all rounds at once.
    _nextDt = _duration > 0 ? _innerAction->getDuration() / _duration : 0;
    _innerAction->startWithTarget(target);
}

void Repeat::stop() {
    if (_innerAction) _innerAction->stop();
    ActionInterval::stop();
}

// Counts finished rounds rather than elapsed time, so the action is not over until the last round
// has really been run.
bool Repeat::isDone() const { return !_innerAction || _total >= _times; }

void Repeat::update(float dt) {
    if (!_innerAction) return;
    retain();
    float slice = _duration > 0 ? _innerAction->getDuration() / _duration : 0;
    if (dt >= _nextDt) {
        // Catches up when one step covers several rounds. With a share of 0.25 per round, a jump
        // to 0.6 completes two rounds and moves _nextDt to 0.75.
        while (dt >= _nextDt && _total < _times) {
            _innerAction->update(1.0f);
            ++_total;
            _innerAction->stop();
            // Started afresh for the next round, so that relative actions build on the state the
            // finished round left behind.
            _innerAction->startWithTarget(_target);
            // Multiplied out from the count instead of added to, which keeps rounding errors from
            // growing with the number of rounds.
            _nextDt = slice * static_cast<float>(_total + 1);
        }
        // The last round ends exactly at the end.
        if (std::abs(dt - 1.0f) < FLT_EPSILON && _total < _times) {
            _innerAction->update(1.0f);
            ++_total;
        }
        if (!_actionInstant) {
            // After the last round the loop has already started the inner action again, so it is
            // stopped. Otherwise the new round is brought to its own time: for 0.6 it is (0.6 -
            // 0.5) / 0.25 = 0.4.
            if (_total == _times)
                _innerAction->stop();
            else
                _innerAction->update(slice > 0 ? (dt - (_nextDt - slice)) / slice : 1.0f);
        }
    } else if (_times > 0) {
        // Still inside the current round: with four rounds, 0.1 of the whole is 0.4 of the first.
        _innerAction->update(std::fmod(dt * static_cast<float>(_times), 1.0f));
    }
    release();
}

RepeatForever* RepeatForever::create(ActionInterval* action) { return made<RepeatForever, ActionInterval*>(&RepeatForever::initWithAction, action); }
RepeatForever::~RepeatForever() { dropRef(_innerAction); }

bool RepeatForever::initWithAction(ActionInterval* action) {
    // No duration is set here, because the action has none of its own; step drives the inner
    // action directly and starts it over.
    if (!action || action == this) return false;
    setInnerAction(action);
    return true;
}

RepeatForever* RepeatForever::clone() const {
    return _innerAction ? RepeatForever::create(_innerAction->clone()) : autoreleased(new RepeatForever());
}

RepeatForever* RepeatForever::reverse() const {
    // Asks the inner action for its reverse first, so a missing one gives null and not an endless
    // action without content.
    ActionInterval* back = _innerAction ? _innerAction->reverse() : nullptr;
    return back ? RepeatForever::create(back) : nullptr;
}

void RepeatForever::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (_innerAction) _innerAction->startWithTarget(target);
}

void RepeatForever::stop() {
    if (_innerAction) _innerAction->stop();
    ActionInterval::stop();
}

void RepeatForever::step(float dt) {
    if (!_innerAction) return;
    retain();
    _innerAction->step(dt);
    if (_innerAction->isDone() && _target) {
        // The time past the end starts the next round.
        float over = _innerAction->getElapsed() - _innerAction->getDuration();
        float d = _innerAction->getDuration();
        // If a step was longer than a whole round, the missed rounds are dropped and only the
        // remainder is kept: 5 seconds past a 2-second action leave 1.
        if (d > 0 && over > d) over = std::fmod(over, d);
        _innerAction->startWithTarget(_target);
        // A zero step comes first, so the leftover time is not passed in the very first step after
        // the start.
        _innerAction->step(0.0f);
        _innerAction->step(over);
    }
    release();
}

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action) {
    return made<TargetedAction, Node*, FiniteTimeAction*>(&TargetedAction::initWithTarget, target, action);
}

TargetedAction::~TargetedAction() {
    dropRef(_forcedTarget);
    dropRef(_action);
}

bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action) {
    // An action that contained itself would call itself without end. The target is not tested and
    // is handed on as it is.
    if (!action || action == this) return false;
    ActionInterval::initWithDuration(action->getDuration());
    setForcedTarget(target);
    replaceRetained(_action, action);
    return true;
}

TargetedAction* TargetedAction::clone() const {
    // The copy acts on the same node, but gets an inner action of its own.
    return _action ? TargetedAction::create(_forcedTarget, _action->clone()) : autoreleased(new TargetedAction());
}

TargetedAction* TargetedAction::reverse() const {
    FiniteTimeAction* back = _action ? _action->reverse() : nullptr;
    return back ? TargetedAction::create(_forcedTarget, back) : nullptr;
}

void TargetedAction::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The base class records the node this action runs on, while the inner action is started on
    // the forced target. That lets a sequence on one node move another.
    if (_action) _action->startWithTarget(_forcedTarget);
}

void TargetedAction::stop() {
    if (_action) _action->stop();
    ActionInterval::stop();
}

void TargetedAction::update(float t) {
    if (_action) _action->update(t);
}

ReverseTime* ReverseTime::create(FiniteTimeAction* action) { return made<ReverseTime, FiniteTimeAction*>(&ReverseTime::initWithAction, action); }
ReverseTime::~ReverseTime() { dropRef(_other); }

bool ReverseTime::initWithAction(FiniteTimeAction* action) {
    if (!action) return false;
    ActionInterval::initWithDuration(action->getDuration());
    replaceRetained(_other, action);
    return true;
}

ReverseTime* ReverseTime::clone() const { return _other ? ReverseTime::create(_other->clone()) : autoreleased(new ReverseTime()); }
// Wraps the wrapper: the time becomes 1 - (1 - t) = t, so the result runs forward again.
ReverseTime* ReverseTime::reverse() const { return _other ? ReverseTime::create(ReverseTime::create(_other->clone())) : nullptr; }

void ReverseTime::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The inner action starts as usual and records the present state as its beginning, although
    // update then sends it from its end back to that state.
    if (_other) _other->startWithTarget(target);
}

void ReverseTime::stop() {
    if (_other) _other->stop();
    ActionInterval::stop();
}

void ReverseTime::update(float t) {
    // A time of 0.25 is 0.75 for the inner action, so an update at 0 puts the target straight at
    // the inner action's end.
    if (_other) _other->update(1 - t);
}

// ---- Cameras and progress -----------------------------------------------------

ActionCamera* ActionCamera::clone() const {
    auto* a = new ActionCamera();
    a->initWithDuration(_duration);
    a->_eye = _eye;
    a->_center = _center;
    a->_up = _up;
    return autoreleased(a);
}

// Works for camera actions without a formula of their own for going backwards: a copy is simply
// played in reverse.
ActionInterval* ActionCamera::reverse() const { return ReverseTime::create(clone()); }

// Turns the node about its anchor point as if seen from _eye looking at _center. Only the
// direction between the two counts; the distance is divided out, and no eye position enters the
// matrix.
void ActionCamera::applyViewToTarget() {
    if (!_target) return;
    Vec3 f = _center - _eye;
    const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    // Written as a negated comparison so that NaN is caught along with a distance of zero, both of
    // which would spoil the division.
    if (!(fl > 0)) return;
    f = Vec3(f.x / fl, f.y / fl, f.z / fl);
    // side = forward x up, then the true up = side x forward.
    Vec3 s(f.y * _up.z - f.z * _up.y, f.z * _up.x - f.x * _up.z, f.x * _up.y - f.y * _up.x);
    const float sl = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    Mat4 view;
    // The cross product vanishes when the view runs along _up, and dividing by such a length would
    // give meaningless axes.
    if (sl > 1e-6f) {
        s = Vec3(s.x / sl, s.y / sl, s.z / sl);
        const Vec3 u(s.y * f.z - s.z * f.y, s.z * f.x - s.x * f.z, s.x * f.y - s.y * f.x);
        // Rows side, up and minus forward (column-major storage).
        view.m[0] = s.x, view.m[4] = s.y, view.m[8] = s.z;
        view.m[1] = u.x, view.m[5] = u.y, view.m[9] = u.z;
        view.m[2] = -f.x, view.m[6] = -f.y, view.m[10] = -f.z;
    } else {
        // Looking along the up direction: the target is seen edge-on.
        view.m[0] = view.m[5] = view.m[10] = 0;
    }
    const Vec2 pivot = _target->getAnchorPointInPoints();
    Mat4 to, back;
    // Elements 12 and 13 are the x and y translation. Setting them alone counts on a new Mat4
    // being the identity, as does the rotation part of view above.
    to.m[12] = pivot.x, to.m[13] = pivot.y;
    back.m[12] = -pivot.x, back.m[13] = -pivot.y;
    // Applied from right to left: the anchor point is moved to the origin, the turn happens there,
    // and the node is moved back. Without the two shifts it would swing about its lower corner.
    const Mat4 turned = to * view * back;
    _target->setAdditionalTransform(&turned);
}

OrbitCamera* OrbitCamera::create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                                 float deltaAngleX) {
    return made<OrbitCamera, float, float, float, float, float, float, float>(&OrbitCamera::initWithDuration, t, radius, deltaRadius,
                                                                              angleZ, deltaAngleZ, angleX, deltaAngleX);
}

// The factor is pi / 180, so 180 degrees become about 3.14159.
static float radians(float degrees) { return degrees * 0.01745329252f; }
static float degrees(float radians) { return radians * 57.29577951f; }

bool OrbitCamera::initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                                   float deltaAngleX) {
    ActionInterval::initWithDuration(t);
    _radius = radius;
    _deltaRadius = deltaRadius;
    _angleZ = angleZ;
    _deltaAngleZ = deltaAngleZ;
    _angleX = angleX;
    _deltaAngleX = deltaAngleX;
    // Only the changes are converted here. The starting angles may be NaN until startWithTarget
    // fills them in, so they are converted there.
    _radDeltaZ = radians(deltaAngleZ);
    _radDeltaX = radians(deltaAngleX);
    return true;
}

OrbitCamera* OrbitCamera::clone() const {
    return OrbitCamera::create(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
}

static float eyeDistance() {
    float z = Director::getInstance()->getZEye();
    // sphericalRadius divides by this value, so a zero or negative distance is replaced by 1.
    return z > 0 ? z : 1.0f;
}

void OrbitCamera::sphericalRadius(float* newRadius, float* zenith, float* azimuth) {
    Vec3 d = _eye - _center;
    float r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    float s = std::sqrt(d.x * d.x + d.y * d.y);
    // When the eye lies straight above the centre, d.y is 0 too, so the tiny divisor makes the
    // azimuth 0 instead of NaN.
    if (s == 0) s = FLT_EPSILON;
    if (r == 0) r = FLT_EPSILON;
    if (zenith) *zenith = std::acos(d.z / r);
    // asin only covers -90 to 90 degrees, so the half with negative x is mirrored. For x = -1 and
    // y = 1 it yields 45, which becomes 180 - 45 = 135.
    if (azimuth) *azimuth = d.x < 0 ? 3.14159265f - std::asin(d.y / s) : std::asin(d.y / s);
    // The radius is expressed in units of the eye distance; update multiplies by the same value
    // again.
    if (newRadius) *newRadius = r / eyeDistance();
}

void OrbitCamera::startWithTarget(Node* target) {
    ActionCamera::startWithTarget(target);
    float r, zenith, azimuth;
    sphericalRadius(&r, &zenith, &azimuth);
    // NaN means that the value is to be taken from the present camera position. The result is
    // stored in the field itself, so a later start or a clone uses the value found here.
    if (std::isnan(_radius)) _radius = r;
    if (std::isnan(_angleZ)) _angleZ = degrees(zenith);
    if (std::isnan(_angleX)) _angleX = degrees(azimuth);
    _radZ = radians(_angleZ);
    _radX = radians(_angleX);
}

void OrbitCamera::update(float t) {
    float r = (_radius + _deltaRadius * t) * eyeDistance();
    float za = _radZ + _radDeltaZ * t;
    float xa = _radX + _radDeltaX * t;
    // Spherical coordinates around the centre: za is the angle from the z axis and xa the angle
    // around it. With za = 0 the eye sits straight in front, at distance r along z.
    setEye(std::sin(za) * std::cos(xa) * r + _center.x, std::sin(za) * std::sin(xa) * r + _center.y,
           std::cos(za) * r + _center.z);
    applyViewToTarget();
}

ProgressTo* ProgressTo::create(float duration, float percent) { return made<ProgressTo, float, float>(&ProgressTo::initWithDuration, duration, percent); }

bool ProgressTo::initWithDuration(float duration, float percent) {
    ActionInterval::initWithDuration(duration);
    _to = percent;
    return true;
}

ProgressTo* ProgressTo::clone() const { return ProgressTo::create(_duration, _to); }

void ProgressTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    auto* timer = dynamic_cast<ProgressTimer*>(target);
    // Continues from the timer's present percentage; for a node of another type the start is 0 and
    // update does nothing.
    _from = timer ? timer->getPercentage() : 0;
}

void ProgressTo::update(float t) {
    if (auto* timer = dynamic_cast<ProgressTimer*>(_target)) timer->setPercentage(_from + (_to - _from) * t);
}

ProgressFromTo* ProgressFromTo::create(float duration, float from, float to) {
    return made<ProgressFromTo, float, float, float>(&ProgressFromTo::initWithDuration, duration, from, to);
}

bool ProgressFromTo::initWithDuration(float duration, float from, float to) {
    ActionInterval::initWithDuration(duration);
    _from = from;
    _to = to;
    return true;
}

ProgressFromTo* ProgressFromTo::clone() const { return ProgressFromTo::create(_duration, _from, _to); }
// Possible because both ends are given in advance, whereas ProgressTo learns its start only when
// it begins.
ProgressFromTo* ProgressFromTo::reverse() const { return ProgressFromTo::create(_duration, _to, _from); }

void ProgressFromTo::update(float t) {
    if (auto* timer = dynamic_cast<ProgressTimer*>(_target)) timer->setPercentage(_from + (_to - _from) * t);
}

} // namespace cc
