// Posing: setup pose, world transforms with transform modes, constraints (IK, transform,
// path) and animation timelines.
#include "engine/spine/Skeleton.h"
#include <algorithm>
#include <cmath>

namespace spine {

namespace {

// Turns animation keys and constraints into world matrices for bones and world vertices for
// attachments. A bone has three layers: local values written by the setup pose and the timelines,
// applied values copied from them and changed by constraints, and the world matrix computed from
// the applied ones. A frame resets to the setup pose, applies animations, which blend toward their
// keys by alpha, and then updates the world: all active bones first, then the constraints in
// sorted order. Each constraint has to leave applied values and matrix in agreement and refresh
// the bones below, because later steps rebuild bones from the applied values.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kEpsilon = 1e-5f;

// An angle difference brought into [-180, 180], so rotations take the short way.
float wrapAngle(float degrees) { return degrees - 360.0f * std::round(degrees / 360.0f); }

// The result serves as a factor for mirrors and bends, so zero gives 1 and does not wipe out the
// product.
float sign(float v) { return v < 0 ? -1.0f : 1.0f; }

// The last key at or before `time`; -1 before the first key.
int keyAt(const std::vector<float>& times, float time) {
    // Times must ascend. With keys at 0, 1 and 2, a time of exactly 1 finds key 1, since
    // upper_bound stops at the first later key.
    auto it = std::upper_bound(times.begin(), times.end(), time);
    return static_cast<int>(it - times.begin()) - 1;
}

// Where `time` lies between key i and the next, shaped by key i's curve.
float percentBetween(const std::vector<float>& times, const std::vector<Curve>& curves, int i, float time) {
    const float span = times[i + 1] - times[i];
    // Two keys at the same time have no span to divide by; the later one counts as reached. The
    // caller makes sure that key i + 1 exists.
    const float p = span > 0 ? std::clamp((time - times[i]) / span, 0.0f, 1.0f) : 1.0f;
    return curves[i].apply(p);
}

// The `stride` values of a curve timeline at `time` (between keys by the curve); false
// before the first key. `angles`: the first value turns the short way round.
bool sample(const CurveTimeline& t, size_t stride, float time, float* out, bool angles = false) {
    const int i = keyAt(t.times, time);
    if (i < 0) return false;
    const float* v = &t.values[static_cast<size_t>(i) * stride];
    // The key's own values stand as they are when no later key follows, so a timeline holds its
    // last key.
    for (size_t k = 0; k < stride; ++k) out[k] = v[k];
    if (i + 1 < static_cast<int>(t.times.size())) {
        const float p = percentBetween(t.times, t.curves, i, time);
        for (size_t k = 0; k < stride; ++k) {
            const float diff = v[stride + k] - v[k];
            // From 170 to -170 the plain difference is -340, wrapped 20, so halfway gives 180 and
            // not 0.
            out[k] += (angles && k == 0 ? wrapAngle(diff) : diff) * p;
        }
    }
    return true;
}

// The linear part of the parent's world transform that a bone's axes follow, by mode.
void parentAxes(const Bone& bone, float* pa, float* pb, float* pc, float* pd) {
    // The bone must have a parent; the callers test for it.
    const Bone& p = *bone.parent;
    const float det = p.a * p.d - p.b * p.c;
    const float sx = std::hypot(p.a, p.c);
    switch (bone.data->mode) {
        case TransformMode::Normal: *pa = p.a, *pb = p.b, *pc = p.c, *pd = p.d; return;
        case TransformMode::OnlyTranslation: *pa = 1, *pb = 0, *pc = 0, *pd = 1; return;
        // The determinant is the area spanned by the axes, so dividing by the x length gives the
        // height across it: an area of 6 over a length of 2 gives 3.
        case TransformMode::NoRotationOrReflection:
            // The parent's scale along its own axes, without its turn or mirror.
            *pa = sx, *pb = 0, *pc = 0, *pd = sx > kEpsilon ? std::fabs(det) / sx : std::hypot(p.b, p.d);
            return;
        case TransformMode::NoScale:
        case TransformMode::NoScaleOrReflection: {
            // The parent's turn only; its mirror too unless the mode drops it.
            const float r = sx > kEpsilon ? std::atan2(p.c, p.a) : 0.0f;
            // A negative determinant means the parent is mirrored; the factor then turns the y
            // axis over.
            const float m = bone.data->mode == TransformMode::NoScale ? sign(det) : 1.0f;
            *pa = std::cos(r), *pc = std::sin(r), *pb = -std::sin(r) * m, *pd = std::cos(r) * m;
            return;
        }
    }
}

// The turn of a bone's local rotation that takes the world direction `from` (something
// the bone carries) to the direction `to`: both seen in the axes it follows from its
// parent, where its rotation turns what it carries rigidly.
float localTurn(const Bone& bone, float fromX, float fromY, float toX, float toY) {
    if (bone.parent) {
        float pa, pb, pc, pd;
        parentAxes(bone, &pa, &pb, &pc, &pd);
        const float det = pa * pd - pb * pc;
        // Collapsed axes cannot be inverted, so the bone is left unturned.
        if (std::fabs(det) <= 1e-12f) return 0;
        // World angles alone would mislead under a mirrored or skewed parent: below a parent
        // flipped in y, a world turn of 30 degrees needs a local turn of -30. The inverse axes
        // take care of that.
        const float fx = (pd * fromX - pb * fromY) / det, fy = (pa * fromY - pc * fromX) / det;
        const float tx = (pd * toX - pb * toY) / det, ty = (pa * toY - pc * toX) / det;
        fromX = fx, fromY = fy, toX = tx, toY = ty;
    }
    return wrapAngle((std::atan2(toY, toX) - std::atan2(fromY, fromX)) / kDegRad);
}

} // namespace

// ---- bones ----

void Bone::setToSetupPose() {
    // Writes the local layer only; the applied values and the matrix keep the old pose until the
    // skeleton's updateWorldTransform.
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
    shearX = data->shearX;
    shearY = data->shearY;
}

void Bone::updateWorldTransform() {
    const float rx = (arotation + ashearX) * kDegRad;
    // The y axis has its own angle, a right angle on from the rotation plus its shear. With
    // rotation 90, scale 2 by 1 and no shear, the x axis becomes (0, 2) and the y axis (-1, 0).
    const float ry = (arotation + 90 + ashearY) * kDegRad;
    const float la = std::cos(rx) * ascaleX, lb = std::cos(ry) * ascaleY;
    const float lc = std::sin(rx) * ascaleX, ld = std::sin(ry) * ascaleY;
    if (!parent) {
        a = la, b = lb, c = lc, d = ld;
        worldX = ax, worldY = ay;
        return;
    }
    const Bone& p = *parent;
    // The position follows the parent's full matrix whatever the transform mode; the mode changes
    // only the axes below. The parent's matrix must already be current.
    worldX = p.a * ax + p.b * ay + p.worldX;
    worldY = p.c * ax + p.d * ay + p.worldY;
    float pa, pb, pc, pd;
    parentAxes(*this, &pa, &pb, &pc, &pd);
    a = pa * la + pb * lc;
    b = pa * lb + pb * ld;
    c = pc * la + pd * lc;
    d = pc * lb + pd * ld;
}

// The way back from updateWorldTransform: recovers applied values from a matrix that a constraint
// has edited directly. Without it, the next recomputation of this bone would throw the edit away.
void Bone::updateAppliedTransform() {
    float la = a, lb = b, lc = c, ld = d;
    if (!parent) {
        ax = worldX, ay = worldY;
    } else {
        const Bone& p = *parent;
        const float det = p.a * p.d - p.b * p.c;
        // Under a flattened parent the position has no inverse, and the earlier ax and ay stay.
        if (std::fabs(det) > 1e-12f) {
            const float dx = worldX - p.worldX, dy = worldY - p.worldY;
            ax = (p.d * dx - p.b * dy) / det;
            ay = (p.a * dy - p.c * dx) / det;
        }
        float pa, pb, pc, pd;
        parentAxes(*this, &pa, &pb, &pc, &pd);
        const float pdet = pa * pd - pb * pc;
        if (std::fabs(pdet) <= 1e-12f) return;  // a collapsed parent: keep the pose
        la = (pd * a - pb * c) / pdet;
        lb = (pd * b - pb * d) / pdet;
        lc = (pa * c - pc * a) / pdet;
        ld = (pa * d - pc * b) / pdet;
    }
    // Rotation and x shear only act as a sum on the x axis, so they cannot be told apart in a
    // matrix. The whole angle goes into the rotation and all skew into the y shear.
    ashearX = 0;
    const float sx = std::hypot(la, lc);
    if (sx > kEpsilon) {
        const float det = la * ld - lb * lc;
        arotation = std::atan2(lc, la) / kDegRad;
        ascaleX = sx;
        // A mirror is put on the y scale. A matrix flipped in x comes back as rotation 180 with
        // scale 1 by -1, which gives the same axes.
        ascaleY = sign(det) * std::hypot(lb, ld);
        const float k = sx * ascaleY;
        // Over the product of both scales, the negated dot product of the axes is the sine of the
        // shear and the determinant its cosine.
        ashearY = std::fabs(k) > 1e-12f ? std::atan2(-(la * lb + lc * ld) / k, det / k) / kDegRad : 0;
    } else {
        // Without an x axis its direction is lost: the rotation becomes 0, and the y shear alone
        // carries the direction of the y axis.
        arotation = 0;
        ascaleX = 0;
        ascaleY = std::hypot(lb, ld);
        ashearY = std::atan2(ld, lb) / kDegRad - 90;
    }
}

float Bone::getWorldRotationX() const { return std::atan2(c, a) / kDegRad; }

float Bone::getWorldScaleX() const { return std::hypot(a, c); }

void Bone::localToWorld(float lx, float ly, float* wx, float* wy) const {
    *wx = a * lx + b * ly + worldX;
    *wy = c * lx + d * ly + worldY;
}

void Bone::worldToLocal(float wx, float wy, float* lx, float* ly) const {
    const float det = a * d - b * c;
    // A flattened bone has no inverse, so every world point maps to its origin.
    if (std::fabs(det) <= 1e-12f) {
        *lx = *ly = 0;
        return;
    }
    const float dx = wx - worldX, dy = wy - worldY;
    *lx = (d * dx - b * dy) / det;
    *ly = (a * dy - c * dx) / det;
}

// Turns the axes in place; the position stays. The applied values are out of date afterwards until
// updateAppliedTransform runs.
void Bone::rotateWorld(float degrees) {
    const float cs = std::cos(degrees * kDegRad), sn = std::sin(degrees * kDegRad);
    const float na = cs * a - sn * c, nb = cs * b - sn * d, nc = sn * a + cs * c, nd = sn * b + cs * d;
    a = na, b = nb, c = nc, d = nd;
}

void Slot::setAttachment(const Attachment* att) {
    // Setting the same attachment again keeps the deform. Another one drops it, because the
    // offsets belong to the old attachment's vertices.
    if (att == attachment) return;
    attachment = att;
    deform.clear();
}

// ---- skeleton ----

Skeleton::Skeleton(const SkeletonData& data) : _data(data) {
    // Sized before any pointer is taken: parents, children and slots point into this vector, so
    // resizing it later would break them. The bones also point into the data, which must outlive
    // the skeleton.
    _bones.resize(data.bones.size());
    for (size_t i = 0; i < _bones.size(); ++i) {
        _bones[i].data = &data.bones[i];
        if (data.bones[i].parent >= 0) {
            _bones[i].parent = &_bones[data.bones[i].parent];
            _bones[i].parent->children.push_back(&_bones[i]);
        }
    }
    _slots.resize(data.slots.size());
    for (size_t i = 0; i < _slots.size(); ++i) {
        _slots[i].data = &data.slots[i];
        _slots[i].bone = &_bones[data.slots[i].bone];
    }
    _ik.resize(data.ik.size());
    for (size_t i = 0; i < _ik.size(); ++i) _ik[i].data = &data.ik[i];
    _transforms.resize(data.transforms.size());
    for (size_t i = 0; i < _transforms.size(); ++i) _transforms[i].data = &data.transforms[i];
    _paths.resize(data.paths.size());
    for (size_t i = 0; i < _paths.size(); ++i) _paths[i].data = &data.paths[i];
    // Each constraint is listed as a kind and an index: 0 for IK, 1 for transform, 2 for path.
    for (size_t i = 0; i < data.ik.size(); ++i) _constraintOrder.emplace_back(0, static_cast<int>(i));
    for (size_t i = 0; i < data.transforms.size(); ++i) _constraintOrder.emplace_back(1, static_cast<int>(i));
    for (size_t i = 0; i < data.paths.size(); ++i) _constraintOrder.emplace_back(2, static_cast<int>(i));
    auto orderOf = [&data](const std::pair<int, int>& c) {
        return c.first == 0 ? data.ik[c.second].order : c.first == 1 ? data.transforms[c.second].order
                                                                      : data.paths[c.second].order;
    };
    // Constraints of equal order keep the sequence in which they were listed, so IK runs before
    // transform and transform before path.
    std::stable_sort(_constraintOrder.begin(), _constraintOrder.end(),
                     [&](const auto& l, const auto& r) { return orderOf(l) < orderOf(r); });
    // The skin comes first, because both the active flags and the setup attachments are looked up
    // through it.
    _skin = data.defaultSkin;
    updateActive();
    setToSetupPose();
    updateWorldTransform();
}

Bone* Skeleton::findBone(const std::string& name) {
    const int i = _data.findBone(name);
    return i < 0 ? nullptr : &_bones[i];
}

Slot* Skeleton::findSlot(const std::string& name) {
    const int i = _data.findSlot(name);
    return i < 0 ? nullptr : &_slots[i];
}

void Skeleton::updateActive() {
    std::vector<char> listedBones(_bones.size()), listedIk(_ik.size()), listedTransforms(_transforms.size()),
        listedPaths(_paths.size());
    if (_skin) {
        for (int b : _skin->bones) listedBones[b] = 1;
        for (int c : _skin->ik) listedIk[c] = 1;
        for (int c : _skin->transform) listedTransforms[c] = 1;
        for (int c : _skin->path) listedPaths[c] = 1;
    }
    for (size_t i = 0; i < _bones.size(); ++i) {
        Bone& b = _bones[i];
        // Reads the parent's flag from this same pass, so parents must stand before their children
        // in the array. An inactive bone switches off its whole branch.
        b.active = (!b.data->skinRequired || listedBones[i]) && (!b.parent || b.parent->active);
    }
    auto bonesActive = [&](const ConstraintData& c) {
        for (int b : c.bones)
            if (!_bones[b].active) return false;
        return true;
    };
    for (size_t i = 0; i < _ik.size(); ++i) {
        const IkConstraintData& d = *_ik[i].data;
        // A constraint rests if one of its bones or its target is inactive, since inactive bones
        // get no fresh world matrix.
        _ik[i].active = (!d.skinRequired || listedIk[i]) && bonesActive(d) && _bones[d.target].active;
    }
    for (size_t i = 0; i < _transforms.size(); ++i) {
        const TransformConstraintData& d = *_transforms[i].data;
        _transforms[i].active = (!d.skinRequired || listedTransforms[i]) && bonesActive(d) && _bones[d.target].active;
    }
    for (size_t i = 0; i < _paths.size(); ++i) {
        const PathConstraintData& d = *_paths[i].data;
        // A path constraint targets a slot, so the bone of that slot is what must be active.
        _paths[i].active = (!d.skinRequired || listedPaths[i]) && bonesActive(d) && _slots[d.target].bone->active;
    }
}

void Skeleton::updateBelow(Bone& bone) {
    // The given bone must already be up to date. A bone is computed before its children are
    // pushed, so each finds its parent's new matrix, and an inactive bone stops the walk into its
    // branch.
    std::vector<Bone*> stack(bone.children.begin(), bone.children.end());
    while (!stack.empty()) {
        Bone* b = stack.back();
        stack.pop_back();
        if (!b->active) continue;
        b->updateWorldTransform();
        stack.insert(stack.end(), b->children.begin(), b->children.end());
    }
}

void Skeleton::updateWorldTransform() {
    for (Bone& bone : _bones) {
        // Constraints change only the applied copy, so starting from the local values here keeps
        // their effect from adding up from call to call.
        bone.ax = bone.x, bone.ay = bone.y, bone.arotation = bone.rotation;
        bone.ascaleX = bone.scaleX, bone.ascaleY = bone.scaleY;
        bone.ashearX = bone.shearX, bone.ashearY = bone.shearY;
        if (bone.active) bone.updateWorldTransform();
    }
    for (const auto& [kind, index] : _constraintOrder) {
        if (kind == 0 && _ik[index].active)
            applyIk(_ik[index]);
        else if (kind == 1 && _transforms[index].active)
            applyTransform(_transforms[index]);
        else if (kind == 2 && _paths[index].active)
            applyPath(_paths[index]);
    }
}

// ---- IK ----

void Skeleton::applyIk(IkConstraint& ik) {
    const IkConstraintData& d = *ik.data;
    const Bone& target = _bones[d.target];
    const float mix = ik.mix;
    const float tx = target.worldX, ty = target.worldY;
    if (d.bones.size() == 1) {
        Bone& bone = _bones[d.bones[0]];
        const float dx = tx - bone.worldX, dy = ty - bone.worldY;
        // With the target on the bone's origin there is no direction to aim at.
        if (std::fabs(dx) + std::fabs(dy) < kEpsilon) return;
        // The x axis is turned toward the target by the mixed share: a needed turn of 40 degrees
        // with mix 0.5 turns 20.
        bone.arotation += localTurn(bone, bone.a, bone.c, dx, dy) * mix;
        const float length = bone.data->length * bone.getWorldScaleX(), dist = std::hypot(dx, dy);
        if (length > 1e-4f && ((ik.compress && dist < length) || (ik.stretch && dist > length))) {
            // A bone 100 long with its target at 150 and mix 0.5 is scaled by 1.25.
            const float s = (dist / length - 1) * mix + 1;
            bone.ascaleX *= s;
            if (d.uniform) bone.ascaleY *= s;
        }
        bone.updateWorldTransform();
        updateBelow(bone);
        return;
    }
    Bone& parent = _bones[d.bones[0]];
    Bone& child = _bones[d.bones[1]];
    const double px = parent.worldX, py = parent.worldY;
    double dx = tx - px, dy = ty - py;
    double dist = std::hypot(dx, dy);
    // The first length is the distance between the two joints as they are posed, not the bone's
    // own length, so a child set off its parent's axis is solved correctly too.
    auto lengths = [&](double* l1, double* l2) {
        *l1 = std::hypot(child.worldX - px, child.worldY - py);
        *l2 = static_cast<double>(child.data->length) * child.getWorldScaleX();
    };
    double l1, l2;
    lengths(&l1, &l2);
    if (l1 < kEpsilon || dist < kEpsilon) return;
    // Softness: within `softness` of full reach the chain eases toward it instead of
    // snapping straight (an exponential approach, reaching full length only at infinity).
    const double reach = l1 + l2;
    if (ik.softness > 0 && dist > reach - ik.softness) {
        const double s = std::min<double>(ik.softness, reach), over = dist - (reach - s);
        // With both lengths 50, softness 10 and the target at 100, s and over are both 10, which
        // gives 90 + 10 * (1 - exp(-1)), about 96.3. At over = 0 the result equals the distance,
        // so the easing sets in without a jump.
        const double eased = reach - s + s * (1 - std::exp(-over / s));
        // The offset shrinks along with the distance, because the child is later aimed at the
        // eased point.
        dx *= eased / dist, dy *= eased / dist;
        dist = eased;
    } else if (ik.stretch && dist > reach && reach > kEpsilon) {
        // Out of reach: the parent bone (and so the child it carries) lengthens to reach.
        parent.ascaleX *= static_cast<float>((dist / reach - 1) * mix + 1);
        // Lengthening the parent moves the joint and changes the child's world length, so both are
        // measured again before the triangle is solved.
        parent.updateWorldTransform();
        child.updateWorldTransform();
        lengths(&l1, &l2);
    }
    // A triangle needs a third side between the difference and the sum of the other two: with
    // lengths 50 and 30, a target at 10 is treated as 20.
    const double dd = std::clamp(dist, std::fabs(l1 - l2), l1 + l2);
    // The law of cosines gives the angle at the parent: three sides of 50 give 0.5, which is 60
    // degrees. The clamp keeps rounding from pushing acos out of its range.
    const double cosA = std::clamp((l1 * l1 + dd * dd - l2 * l2) / (2 * l1 * std::max<double>(dd, kEpsilon)), -1.0, 1.0);
    // A mirrored parent bone reverses the bend, so the joint stays on the same side as seen in
    // that bone's own axes.
    const double bend = (ik.bendPositive ? 1.0 : -1.0) * sign(parent.a * parent.d - parent.b * parent.c);
    const double parentAngle = std::atan2(dy, dx) - bend * std::acos(cosA);
    // What gets turned is the line from the parent to the joint, which need not be the parent's x
    // axis.
    parent.arotation += localTurn(parent, child.worldX - parent.worldX, child.worldY - parent.worldY,
                                  static_cast<float>(std::cos(parentAngle)), static_cast<float>(std::sin(parentAngle))) *
                        mix;
    parent.updateWorldTransform();
    child.updateWorldTransform();
    // The child's tip: from the joint toward the (eased) target, at its full length.
    const float cx = static_cast<float>(px + dx) - child.worldX, cy = static_cast<float>(py + dy) - child.worldY;
    if (std::fabs(cx) + std::fabs(cy) > kEpsilon) child.arotation += localTurn(child, child.a, child.c, cx, cy) * mix;
    child.updateWorldTransform();
    // Also brings bones up to date that hang on the parent beside the child.
    updateBelow(parent);
}

// ---- transform ----

void Skeleton::applyTransform(TransformConstraint& tc) {
    const TransformConstraintData& d = *tc.data;
    const Bone& t = _bones[d.target];
    for (int index : d.bones) {
        Bone& bone = _bones[index];
        if (d.local) {
            // The bone's local pose toward the target's (plus the offsets), or by it.
            if (d.relative) {
                bone.arotation += (t.arotation + d.offsetRotation) * tc.rotateMix;
                bone.ax += (t.ax + d.offsetX) * tc.translateMix;
                bone.ay += (t.ay + d.offsetY) * tc.translateMix;
                // Scales are compared with 1: a target scale of 1.5, no offset and mix 0.5
                // multiply the bone's scale by 1.25.
                bone.ascaleX *= (t.ascaleX - 1 + d.offsetScaleX) * tc.scaleMix + 1;
                bone.ascaleY *= (t.ascaleY - 1 + d.offsetScaleY) * tc.scaleMix + 1;
                bone.ashearY += (t.ashearY + d.offsetShearY) * tc.shearMix;
            } else {
                // Wrapped so that a partial mix turns the short way toward the target.
                bone.arotation += wrapAngle(t.arotation + d.offsetRotation - bone.arotation) * tc.rotateMix;
                bone.ax += (t.ax + d.offsetX - bone.ax) * tc.translateMix;
                bone.ay += (t.ay + d.offsetY - bone.ay) * tc.translateMix;
                bone.ascaleX += (t.ascaleX + d.offsetScaleX - bone.ascaleX) * tc.scaleMix;
                bone.ascaleY += (t.ascaleY + d.offsetScaleY - bone.ascaleY) * tc.scaleMix;
                bone.ashearY += wrapAngle(t.ashearY + d.offsetShearY - bone.ashearY) * tc.shearMix;
            }
            // The local branch edits applied values, so the matrix follows from them; the world
            // branch below edits the matrix and has to go the other way.
            bone.updateWorldTransform();
            updateBelow(bone);
            continue;
        }
        const float targetAngle = t.getWorldRotationX();
        float ox, oy;
        // The offset is a point in the target's own axes, so it turns and scales with the target.
        t.localToWorld(d.offsetX, d.offsetY, &ox, &oy);
        // The angle from the x axis to the y axis beyond a right angle: axes 100 degrees apart
        // have a shear of 10.
        const float targetShear = (std::atan2(t.d, t.b) - std::atan2(t.c, t.a)) / kDegRad - 90;
        const float tsx = std::hypot(t.a, t.c), tsy = std::hypot(t.b, t.d);
        if (d.relative) {
            // Relative mode adds the target's values to the bone's instead of closing the gap
            // between them: a target at 30 degrees with mix 0.5 and no offset turns the bone by
            // 15.
            bone.rotateWorld((targetAngle + d.offsetRotation) * tc.rotateMix);
            bone.worldX += ox * tc.translateMix;
            bone.worldY += oy * tc.translateMix;
            const float sx = (tsx - 1 + d.offsetScaleX) * tc.scaleMix + 1, sy = (tsy - 1 + d.offsetScaleY) * tc.scaleMix + 1;
            bone.a *= sx, bone.c *= sx, bone.b *= sy, bone.d *= sy;
            const float shear = (targetShear + d.offsetShearY) * tc.shearMix;
            // Only the y axis turns for the shear, and it keeps its length.
            const float r = std::atan2(bone.d, bone.b) + shear * kDegRad, len = std::hypot(bone.b, bone.d);
            bone.b = std::cos(r) * len, bone.d = std::sin(r) * len;
        } else {
            // Rotation goes first because it turns both axes together; the shear below is then
            // measured from the new x axis.
            bone.rotateWorld(wrapAngle(targetAngle + d.offsetRotation - bone.getWorldRotationX()) * tc.rotateMix);
            bone.worldX += (ox - bone.worldX) * tc.translateMix;
            bone.worldY += (oy - bone.worldY) * tc.translateMix;
            const float sx = std::hypot(bone.a, bone.c), sy = std::hypot(bone.b, bone.d);
            if (sx > kEpsilon) {
                // A length of 2 heading for 3 with mix 0.5 should become 2.5, so the axis is
                // multiplied by 1.25. An axis without length has no direction to grow along and is
                // skipped.
                const float k = (sx + (tsx + d.offsetScaleX - sx) * tc.scaleMix) / sx;
                bone.a *= k, bone.c *= k;
            }
            if (sy > kEpsilon) {
                const float k = (sy + (tsy + d.offsetScaleY - sy) * tc.scaleMix) / sy;
                bone.b *= k, bone.d *= k;
            }
            const float base = std::atan2(bone.c, bone.a);
            const float between = std::atan2(bone.d, bone.b) - base;  // radians
            const float want = (targetShear + 90 + d.offsetShearY) * kDegRad;
            // The angle between the axes moves toward the wanted one by the short way, while the x
            // axis stays put.
            const float r = base + between + wrapAngle((want - between) / kDegRad) * kDegRad * tc.shearMix;
            const float len = std::hypot(bone.b, bone.d);
            bone.b = std::cos(r) * len, bone.d = std::sin(r) * len;
        }
        bone.updateAppliedTransform();
        updateBelow(bone);
    }
}

// ---- path ----

namespace {

// A path in the world: its bezier curves and their lengths.
struct WorldPath {
    std::vector<float> points;  // 8 numbers a curve: start, handle, handle, end
    std::vector<float> ends;    // length from the start to the end of each curve
    bool closed = false;
    float total = 0;

    static void at(const float* c, float t, float* x, float* y, float* angle) {
        const float u = 1 - t;
        // The cubic Bernstein weights, which sum to 1: at t = 0.5 they are 0.125, 0.375, 0.375 and
        // 0.125.
        const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        *x = w0 * c[0] + w1 * c[2] + w2 * c[4] + w3 * c[6];
        *y = w0 * c[1] + w1 * c[3] + w2 * c[5] + w3 * c[7];
        // The derivative; at a handle lying on its point, the chord gives the direction.
        float dx = 3 * (u * u * (c[2] - c[0]) + 2 * u * t * (c[4] - c[2]) + t * t * (c[6] - c[4]));
        float dy = 3 * (u * u * (c[3] - c[1]) + 2 * u * t * (c[5] - c[3]) + t * t * (c[7] - c[5]));
        if (std::fabs(dx) < 1e-6f && std::fabs(dy) < 1e-6f) dx = c[6] - c[0], dy = c[7] - c[1];
        *angle = std::atan2(dy, dx);
    }
};

constexpr int kSegments = 16;  // samples per curve for lengths at constant speed

} // namespace

void Skeleton::applyPath(PathConstraint& pc) {
    const PathConstraintData& d = *pc.data;
    const Slot& slot = _slots[d.target];
    const Attachment* att = slot.attachment;
    // A slot showing nothing, or something other than a path, leaves the bones as they are.
    if (!att || att->kind != Attachment::Kind::Path) return;
    std::vector<float>& world = _scratch;
    computeWorldVertices(*this, slot, *att, world);
    const size_t points = world.size() / 6;  // handle in, point, handle out
    WorldPath path;
    path.closed = att->closed;
    const size_t curves = att->lengths.size();
    if (points < 1 || curves == 0) return;
    for (size_t k = 0; k < curves; ++k) {
        // The modulo leads a closed path back to its start: with four points, curve 3 runs from
        // point 3 to point 0.
        const size_t from = k, to = (k + 1) % points;
        // A curve takes the point and outgoing handle of its first point, then the incoming handle
        // and the point of its second.
        const float c[8] = {world[6 * from + 2], world[6 * from + 3], world[6 * from + 4], world[6 * from + 5],
                            world[6 * to + 0],   world[6 * to + 1],   world[6 * to + 2],   world[6 * to + 3]};
        path.points.insert(path.points.end(), c, c + 8);
    }
    // Where along the path each sample lies: at constant speed by measured length, else
    // by the setup lengths, the curve parameter growing evenly within each curve.
    std::vector<float> table;  // cumulative length at each of kSegments samples per curve
    if (att->constantSpeed) {
        table.reserve(curves * kSegments);
        float total = 0;
        for (size_t k = 0; k < curves; ++k) {
            float lx, ly, angle;
            WorldPath::at(&path.points[8 * k], 0, &lx, &ly, &angle);
            for (int s = 1; s <= kSegments; ++s) {
                float x, y;
                WorldPath::at(&path.points[8 * k], static_cast<float>(s) / kSegments, &x, &y, &angle);
                // Lengths are summed over straight chords between samples in the world, so they
                // include the scale of the bones and the current deform.
                total += std::hypot(x - lx, y - ly);
                table.push_back(total);
                lx = x, ly = y;
            }
        }
        path.total = total;
    } else {
        // The stored lengths are used as they are, so scaling the bones does not change this
        // total.
        path.total = att->lengths.back();
    }
    const float total = path.total;
    // A path without length offers no direction; the test is written so that NaN leaves here as
    // well.
    if (!(total > kEpsilon)) return;
    // The point and direction at a distance along the path; an open path continues
    // straight past its ends, a closed one goes round.
    auto pointAt = [&](float dist, float* x, float* y, float* angle) {
        if (path.closed) {
            // fmod keeps the sign, so one more length is added below zero: -10 on a path of 100
            // becomes 90.
            dist = std::fmod(dist, total);
            if (dist < 0) dist += total;
        } else if (dist < 0 || dist > total) {
            const bool before = dist < 0;
            const float* c = &path.points[before ? 0 : 8 * (curves - 1)];
            WorldPath::at(c, before ? 0.0f : 1.0f, x, y, angle);
            // Negative before the start, so the step along the start direction leads backward.
            const float over = before ? dist : dist - total;
            *x += std::cos(*angle) * over, *y += std::sin(*angle) * over;
            return;
        }
        size_t curve;
        float t;
        if (att->constantSpeed) {
            // Finds the first sample at or past the distance; the cap keeps the index inside the
            // table.
            const size_t i = std::min<size_t>(std::lower_bound(table.begin(), table.end(), dist) - table.begin(), table.size() - 1);
            const float before = i == 0 ? 0.0f : table[i - 1], span = table[i] - before;
            curve = i / kSegments;
            const float within = span > 0 ? (dist - before) / span : 0;
            // Sample 20 belongs to curve 1, where it closes the stretch from 4 to 5 sixteenths;
            // halfway through that stretch, t is 4.5 / 16.
            t = ((i % kSegments) + within) / kSegments;
        } else {
            curve = std::min<size_t>(std::lower_bound(att->lengths.begin(), att->lengths.end(), dist) - att->lengths.begin(), curves - 1);
            const float before = curve == 0 ? 0.0f : att->lengths[curve - 1], span = att->lengths[curve] - before;
            // With stored lengths 40 and 100, a distance of 70 lies on curve 1 at (70 - 40) / 60 =
            // 0.5.
            t = span > 0 ? std::clamp((dist - before) / span, 0.0f, 1.0f) : 0;
        }
        WorldPath::at(&path.points[8 * curve], t, x, y, angle);
    };

    const size_t count = d.bones.size();
    const bool chain = d.rotateMode != RotateMode::Tangent;
    // In percent mode the position is a share of the path: 0.25 of a total of 200 starts at 50.
    float dist = d.positionMode == PositionMode::Percent ? pc.position * total : pc.position;
    auto gapAfter = [&](const Bone& bone) {
        switch (d.spacingMode) {
            case SpacingMode::Length: return bone.data->length * bone.getWorldScaleX() + pc.spacing;
            case SpacingMode::Fixed: return pc.spacing;
            case SpacingMode::Percent: return pc.spacing * total;
        }
        return 0.0f;
    };
    for (size_t i = 0; i < count; ++i) {
        Bone& bone = _bones[d.bones[i]];
        float x, y, angle;
        pointAt(dist, &x, &y, &angle);
        // The gap is taken before this bone is scaled below, so the scaling does not shift the
        // bones after it.
        const float next = dist + gapAfter(bone);
        bone.worldX += (x - bone.worldX) * pc.translateMix;
        bone.worldY += (y - bone.worldY) * pc.translateMix;
        if (pc.rotateMix != 0) {
            float want = angle / kDegRad;
            if (chain) {
                float nx, ny, nangle;
                pointAt(next, &nx, &ny, &nangle);
                // The chain modes look at the place where the next bone goes, not along the curve.
                // The last bone looks at the point one more gap along.
                want = std::atan2(ny - y, nx - x) / kDegRad;
                if (d.rotateMode == RotateMode::ChainScale) {
                    const float length = bone.data->length * bone.getWorldScaleX();
                    if (length > kEpsilon) {
                        // A bone 40 long whose next point is 50 away is scaled by 1.25 at full
                        // mix.
                        const float s = (std::hypot(nx - x, ny - y) / length - 1) * pc.rotateMix + 1;
                        bone.a *= s, bone.c *= s;
                    }
                }
            }
            bone.rotateWorld(wrapAngle(want + d.offsetRotation - bone.getWorldRotationX()) * pc.rotateMix);
        }
        bone.updateAppliedTransform();
        // The next bone in the list may hang on this one: it is carried along here first and then
        // set on its own point.
        updateBelow(bone);
        dist = next;
    }
}

// ---- setup pose and skins ----

void Skeleton::setToSetupPose() {
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

void Skeleton::setBonesToSetupPose() {
    for (Bone& bone : _bones) bone.setToSetupPose();
    // Timelines blend the constraint settings too, so they are reset together with the bones.
    for (IkConstraint& c : _ik) {
        c.mix = c.data->mix, c.softness = c.data->softness, c.bendPositive = c.data->bendPositive;
        c.compress = c.data->compress, c.stretch = c.data->stretch;
    }
    for (TransformConstraint& c : _transforms) {
        c.rotateMix = c.data->rotateMix, c.translateMix = c.data->translateMix;
        c.scaleMix = c.data->scaleMix, c.shearMix = c.data->shearMix;
    }
    for (PathConstraint& c : _paths) {
        c.position = c.data->position, c.spacing = c.data->spacing;
        c.rotateMix = c.data->rotateMix, c.translateMix = c.data->translateMix;
    }
}

void Skeleton::setSlotsToSetupPose() {
    _drawOrder.resize(_slots.size());
    for (size_t i = 0; i < _slots.size(); ++i) {
        Slot& slot = _slots[i];
        // The setup draw order is the order of the slots in the data.
        _drawOrder[i] = static_cast<int>(i);
        slot.color = slot.data->color;
        slot.dark = slot.data->dark;
        slot.setAttachment(slot.data->attachment.empty() ? nullptr
                                                         : getAttachment(static_cast<int>(i), slot.data->attachment));
        // setAttachment keeps the deform when the attachment has not changed, so it has to be
        // cleared here.
        slot.deform.clear();
    }
}

const Attachment* Skeleton::getAttachment(int slot, const std::string& name) const {
    // The chosen skin wins, and the default skin fills in what it lacks; null if neither holds the
    // name.
    const Attachment* found = _skin ? _skin->find(slot, name) : nullptr;
    if (!found && _data.defaultSkin) found = _data.defaultSkin->find(slot, name);
    return found;
}

bool Skeleton::setSkin(const std::string& name) {
    const Skin* skin = _data.findSkin(name);
    if (!skin) return false;
    // Leaving the default skin (the first skin chosen), slots showing nothing take their
    // setup attachment when the new skin holds it: skins may hold all of a slot's images.
    const bool first = !_skin || _skin == _data.defaultSkin;
    // Set before the loop because getAttachment looks through the current skin.
    _skin = skin;
    // Slots showing an attachment take the new skin's one of the same name.
    for (size_t i = 0; i < _slots.size(); ++i) {
        Slot& slot = _slots[i];
        if (slot.attachment) {
            // A slot goes empty when neither the new skin nor the default one has an attachment of
            // that name.
            slot.setAttachment(getAttachment(static_cast<int>(i), slot.attachment->name));
        } else if (first && !slot.data->attachment.empty()) {
            if (const Attachment* setup = skin->find(static_cast<int>(i), slot.data->attachment)) slot.setAttachment(setup);
        }
    }
    // The new skin may list other bones and constraints. Bones that become active here get their
    // matrix with the next updateWorldTransform.
    updateActive();
    return true;
}

// ---- attachments in the world ----

void computeWorldVertices(const Skeleton& skeleton, const Slot& slot, const Attachment& attachment,
                          std::vector<float>& out) {
    const Attachment& g = attachment.geometry();
    // The slot's deform counts only for the attachment the slot is showing, and only at the
    // expected length; otherwise the plain vertices are used.
    const bool deformed = slot.attachment == &attachment && !slot.deform.empty() &&
                          slot.deform.size() == static_cast<size_t>(g.deformLength);
    const float* deform = deformed ? slot.deform.data() : nullptr;
    out.clear();
    if (!g.weighted) {
        out.resize(g.vertices.size());
        for (size_t i = 0; i + 1 < g.vertices.size(); i += 2) {
            const float lx = g.vertices[i] + (deform ? deform[i] : 0), ly = g.vertices[i + 1] + (deform ? deform[i + 1] : 0);
            slot.bone->localToWorld(lx, ly, &out[i], &out[i + 1]);
        }
        return;
    }
    const std::vector<Bone>& bones = skeleton.bones();
    out.reserve(static_cast<size_t>(g.vertexCount) * 2);
    size_t f = 0;  // the influence, two deform numbers each
    for (size_t i = 0; i < g.vertices.size();) {
        // A weighted vertex is stored as a count followed by bone index, x, y and weight for each
        // influence: two influences take 1 + 8 numbers here and 4 in the deform.
        const size_t n = static_cast<size_t>(g.vertices[i++]);
        float wx = 0, wy = 0;
        for (size_t j = 0; j < n; ++j, i += 4, ++f) {
            const Bone& b = bones[static_cast<size_t>(g.vertices[i])];
            const float vx = g.vertices[i + 1] + (deform ? deform[2 * f] : 0);
            const float vy = g.vertices[i + 2] + (deform ? deform[2 * f + 1] : 0);
            const float w = g.vertices[i + 3];
            // Each bone places the vertex by itself and the results are summed by weight: 100 at
            // 0.75 and 200 at 0.25 give 125. Weights are not normalised, so they need to sum to 1.
            wx += (b.a * vx + b.b * vy + b.worldX) * w;
            wy += (b.c * vx + b.d * vy + b.worldY) * w;
        }
        out.push_back(wx);
        out.push_back(wy);
    }
}

void pointWorld(const Bone& bone, const Attachment& point, float* x, float* y, float* rotation) {
    bone.localToWorld(point.x, point.y, x, y);
    // The direction itself is sent through the matrix, so a mirrored or skewed bone turns the
    // angle correctly, which adding rotations would not.
    const float cs = std::cos(point.rotation * kDegRad), sn = std::sin(point.rotation * kDegRad);
    *rotation = std::atan2(bone.c * cs + bone.d * sn, bone.a * cs + bone.b * sn) / kDegRad;
}

// ---- timelines ----

namespace {

void applyBoneTimeline(const BoneTimeline& t, Bone& bone, float time, float alpha) {
    const BoneData& setup = *bone.data;
    float v[2];
    if (t.kind == BoneTimeline::Rotate) {
        if (!sample(t, 1, time, v, true)) return;
        // Keys are offsets from the setup pose: setup 10 and key 30 aim at 40, so a bone at 20
        // with alpha 0.5 goes to 30.
        bone.rotation += wrapAngle(setup.rotation + v[0] - bone.rotation) * alpha;
        return;
    }
    if (!sample(t, 2, time, v)) return;
    switch (t.kind) {
        case BoneTimeline::Translate:
            bone.x += (setup.x + v[0] - bone.x) * alpha;
            bone.y += (setup.y + v[1] - bone.y) * alpha;
            break;
        case BoneTimeline::Scale:
            // Scale keys are factors on the setup scale, not offsets: setup 2 with key 1.5 aims at
            // 3.
            bone.scaleX += (setup.scaleX * v[0] - bone.scaleX) * alpha;
            bone.scaleY += (setup.scaleY * v[1] - bone.scaleY) * alpha;
            break;
        case BoneTimeline::Shear:
            bone.shearX += (setup.shearX + v[0] - bone.shearX) * alpha;
            bone.shearY += (setup.shearY + v[1] - bone.shearY) * alpha;
            break;
        case BoneTimeline::Rotate: break;
    }
}

cc::Color4F mixColor(const cc::Color4F& from, const cc::Color4F& to, float p) {
    return cc::Color4F(from.r + (to.r - from.r) * p, from.g + (to.g - from.g) * p, from.b + (to.b - from.b) * p,
                       from.a + (to.a - from.a) * p);
}

void applyDeform(const DeformTimeline& t, Slot& slot, float time, float alpha) {
    // Offsets fit one geometry only, so the timeline rests while the slot shows an attachment with
    // another deform key.
    if (!slot.attachment || slot.attachment->deformKey() != t.attachment) return;
    const int i = keyAt(t.times, time);
    if (i < 0) return;
    const size_t length = static_cast<size_t>(t.attachment->deformLength);
    // A missing deform starts from zeros, so a partial alpha blends from the undeformed shape.
    if (slot.deform.size() != length) slot.deform.assign(length, 0.0f);
    // Key k's number j: what the key sets, 0 elsewhere.
    auto value = [&](size_t k, size_t j) {
        // A key stores just one run of numbers: with start 4 and two values, numbers 4 and 5 are
        // read and the rest are 0. The run's end comes from the next entry of first, which
        // therefore has one entry more than there are keys.
        const size_t s = t.start[k], f = t.first[k], n = t.first[k + 1] - f;
        return j >= s && j < s + n ? t.values[f + j - s] : 0.0f;
    };
    const bool last = i + 1 >= static_cast<int>(t.times.size());
    const float p = last ? 0 : percentBetween(t.times, t.curves, i, time);
    for (size_t j = 0; j < length; ++j) {
        float v = value(static_cast<size_t>(i), j);
        if (!last) v += (value(static_cast<size_t>(i) + 1, j) - v) * p;
        slot.deform[j] += (v - slot.deform[j]) * alpha;
    }
}

void applyDrawOrder(const DrawOrderTimeline& t, std::vector<int>& order, float time) {
    const int i = keyAt(t.times, time);
    if (i < 0) return;
    const size_t n = order.size();
    // Rebuilt from the setup order, not from the order before, so a key without moves restores it.
    for (size_t s = 0; s < n; ++s) order[s] = static_cast<int>(s);
    const size_t begin = t.first[i], end = t.first[i + 1];
    if (begin == end) return;
    std::vector<char> moved(n, 0);
    std::vector<int> result(n, -1);
    for (size_t m = begin; m < end; ++m) {
        // A move names the slot first and its place second. Within a key no slot or place may
        // occur twice, or the free places would not match the slots left over.
        result[t.moves[m].second] = t.moves[m].first;
        moved[t.moves[m].first] = 1;
    }
    size_t place = 0;
    for (size_t s = 0; s < n; ++s) {
        if (moved[s]) continue;
        while (result[place] != -1) ++place;
        // Unmoved slots fill the free places in their setup order: of four slots with slot 3 moved
        // to place 0, the result is 3, 0, 1, 2.
        result[place] = static_cast<int>(s);
    }
    order = std::move(result);
}

} // namespace

void applyAnimation(const Animation& animation, Skeleton& skeleton, float time, float alpha) {
    for (const BoneTimeline& t : animation.bones) applyBoneTimeline(t, skeleton.bones()[t.bone], time, alpha);
    // Attachments come before the deforms at the end, because changing one clears the slot's
    // deform and applyDeform checks which one is shown. They switch in full whatever the alpha.
    for (const AttachmentTimeline& t : animation.attachments) {
        const int i = keyAt(t.times, time);
        if (i < 0) continue;
        Slot& slot = skeleton.slots()[t.slot];
        slot.setAttachment(t.names[i].empty() ? nullptr : skeleton.getAttachment(t.slot, t.names[i]));
    }
    for (const ColorTimeline& t : animation.colors) {
        const int i = keyAt(t.times, time);
        if (i < 0) continue;
        const bool last = i + 1 >= static_cast<int>(t.times.size());
        const float p = last ? 0 : percentBetween(t.times, t.curves, i, time);
        Slot& slot = skeleton.slots()[t.slot];
        const cc::Color4F light = last ? t.colors[i] : mixColor(t.colors[i], t.colors[i + 1], p);
        // The keyed colour replaces the slot's colour by alpha; it is not multiplied with the
        // setup colour.
        slot.color = mixColor(slot.color, light, alpha);
        if (t.twoColor) {
            const cc::Color4F dark = last ? t.darks[i] : mixColor(t.darks[i], t.darks[i + 1], p);
            slot.dark = mixColor(slot.dark, dark, alpha);
        }
    }
    for (const IkTimeline& t : animation.ik) {
        float v[5];
        if (!sample(t, 5, time, v)) continue;
        IkConstraint& c = skeleton.ikConstraints()[t.constraint];
        c.mix += (v[0] - c.mix) * alpha;
        c.softness += (v[1] - c.softness) * alpha;
        // The switches hold from their key (the key's own values, not a blend).
        const float* k = &t.values[static_cast<size_t>(keyAt(t.times, time)) * 5];
        c.bendPositive = k[2] > 0, c.compress = k[3] != 0, c.stretch = k[4] != 0;
    }
    for (const TransformTimeline& t : animation.transforms) {
        float v[4];
        if (!sample(t, 4, time, v)) continue;
        TransformConstraint& c = skeleton.transformConstraints()[t.constraint];
        c.rotateMix += (v[0] - c.rotateMix) * alpha;
        c.translateMix += (v[1] - c.translateMix) * alpha;
        c.scaleMix += (v[2] - c.scaleMix) * alpha;
        c.shearMix += (v[3] - c.shearMix) * alpha;
    }
    for (const PathTimeline& t : animation.paths) {
        float v[2];
        PathConstraint& c = skeleton.pathConstraints()[t.constraint];
        // A mix timeline has two values per key, the other kinds one, so the stride passed to
        // sample must match the kind.
        if (t.kind == PathTimeline::Mix) {
            if (!sample(t, 2, time, v)) continue;
            c.rotateMix += (v[0] - c.rotateMix) * alpha;
            c.translateMix += (v[1] - c.translateMix) * alpha;
        } else {
            if (!sample(t, 1, time, v)) continue;
            float& target = t.kind == PathTimeline::Position ? c.position : c.spacing;
            target += (v[0] - target) * alpha;
        }
    }
    for (const DeformTimeline& t : animation.deforms) applyDeform(t, skeleton.slots()[t.slot], time, alpha);
    // Draw order cannot be blended, so alpha is not passed: the last animation applied with a key
    // reached decides.
    for (const DrawOrderTimeline& t : animation.drawOrders) applyDrawOrder(t, skeleton.drawOrder(), time);
}

} // namespace spine
