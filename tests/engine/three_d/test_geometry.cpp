// Boxes, oriented boxes, rays and planes: hand-computed cases.
#include "engine/base/Geometry3D.h"
#include "engine/base/MatrixMath.h"

#include <gtest/gtest.h>

#include <cmath>

using cc::AABB;
using cc::OBB;
using cc::Plane;
using cc::Ray;
using cc::Vec3;

namespace {
// Compares each component within 1e-5, because float rotations do not land on exact numbers.
// `what` names the check in the failure output.
void expectNear(const Vec3& got, const Vec3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}
// A cube centred on the origin with half extents of 1, so its faces lie at distance 1; the
// expected numbers below rest on that.
const AABB kUnit(Vec3(-1, -1, -1), Vec3(1, 1, 1));
} // namespace

TEST(Geometry, BoxesIntersectMergeAndContain) {
    // Bounds are inclusive, so sharing only the plane x = 1 counts as meeting. The box set apart
    // overlaps in x and y and is parted by z alone, 1 against 1.5.
    struct Case {
        const char* name;
        AABB other;
        bool intersects;
    } cases[] = {
        {"overlapping", AABB(Vec3(0, 0, 0), Vec3(2, 2, 2)), true},
        {"touching a face", AABB(Vec3(1, -1, -1), Vec3(3, 1, 1)), true},
        {"apart along z", AABB(Vec3(-1, -1, 1.5f), Vec3(1, 1, 3)), false},
        {"inside", AABB(Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f)), true},
        {"empty", AABB(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(kUnit.intersects(c.other), c.intersects) << c.name;

    // A default-made box is empty and must be neutral in a merge: the first merge takes over
    // kUnit's bounds, the second moves only the x maximum from 1 to 3, and the last changes
    // nothing.
    AABB merged;
    EXPECT_TRUE(merged.isEmpty());
    merged.merge(kUnit);
    merged.merge(AABB(Vec3(0, 0, 0), Vec3(3, 0.5f, 0.5f)));
    merged.merge(AABB());
    expectNear(merged._min, Vec3(-1, -1, -1), "merged min");
    expectNear(merged._max, Vec3(3, 1, 1), "merged max");
    EXPECT_TRUE(merged.containPoint(Vec3(2.5f, 0, 0)));
    // The y of 1.5 passes the merged top of 1, though x is in range.
    EXPECT_FALSE(merged.containPoint(Vec3(2.5f, 1.5f, 0)));

    const Vec3 points[] = {Vec3(4, -2, 0), Vec3(-3, 5, 1)};
    AABB around;
    // Each axis is taken by itself, so the minimum mixes x from the second point with y from the
    // first.
    around.updateMinMax(points, 2);
    expectNear(around._min, Vec3(-3, -2, 0), "points min");
    expectNear(around._max, Vec3(4, 5, 1), "points max");
    around.updateMinMax(nullptr, 5);  // no array: nothing read
    expectNear(around._max, Vec3(4, 5, 1), "unchanged");
}

TEST(Geometry, BoxTransformAndCorners) {
    AABB box(Vec3(0, 0, 0), Vec3(2, 1, 1));
    // A quarter turn about z, then a move by (10, 0, 0): x' = 10 - y, y' = x.
    box.transform(cc::matrix::createTranslation(Vec3(10, 0, 0)) * cc::matrix::createRotationZ(static_cast<float>(M_PI / 2)));
    // y runs from 0 to 1, so x' runs from 10 down to 9. The turn swaps which end is the smaller,
    // so the bounds have to be worked out anew and not just carried over.
    expectNear(box._min, Vec3(9, 0, 0), "turned min");
    expectNear(box._max, Vec3(10, 2, 1), "turned max");

    // Callers index this array, so the order matters: corners 0 and 2 lie on the face of greatest
    // z, 4 and 6 on the face of least z.
    Vec3 corners[8];
    kUnit.getCorners(corners);
    expectNear(corners[0], Vec3(-1, 1, 1), "near left top");
    expectNear(corners[2], Vec3(1, -1, 1), "near right bottom");
    expectNear(corners[4], Vec3(1, 1, -1), "far right top");
    expectNear(corners[6], Vec3(-1, -1, -1), "far left bottom");
}

TEST(Geometry, OrientedBoxesSeparateOnTheRightAxis) {
    const OBB a(kUnit);
    // A unit box turned 45 degrees about z reaches sqrt(2) along x from its centre.
    const cc::Mat4 turn = cc::matrix::createRotationZ(static_cast<float>(M_PI / 4));
    // Box `a` reaches 1 along x and the turned box about 1.414, so they meet while the centres are
    // no more than 2.414 apart: 2.3 meets and 2.5 does not.
    struct Case {
        float centreX;
        bool intersects;
    } cases[] = {{2.3f, true}, {2.5f, false}, {0, true}, {-2.3f, true}, {-2.5f, false}};
    for (const Case& c : cases) {
        OBB b(kUnit);
        b.transform(cc::matrix::createTranslation(Vec3(c.centreX, 0, 0)) * turn);
        EXPECT_EQ(a.intersects(b), c.intersects) << "centre x " << c.centreX;
        EXPECT_EQ(b.intersects(a), c.intersects) << "the other way, centre x " << c.centreX;
    }
    OBB turned(kUnit);
    turned.transform(turn);
    const float r = std::sqrt(2.0f);
    EXPECT_TRUE(turned.containPoint(Vec3(r - 0.01f, 0, 0)));
    // This corner of the unturned cube lies 1.414 along one of the turned box's own axes, past its
    // extent of 1.
    EXPECT_FALSE(turned.containPoint(Vec3(1, 1, 0)));
    // A scaled transform scales the extents and keeps unit axes.
    OBB scaled(kUnit);
    // Setting only the three diagonal elements relies on a default-made Mat4 being the identity.
    cc::Mat4 twice;
    twice.m[0] = twice.m[5] = twice.m[10] = 2;
    scaled.transform(twice);
    expectNear(scaled._extents, Vec3(2, 2, 2), "scaled extents");
    expectNear(scaled._xAxis, Vec3(1, 0, 0), "unit axis");
}

TEST(Geometry, RaysReportTheDistanceToTheFirstHit) {
    struct Case {
        const char* name;
        Ray ray;
        bool hit;
        float distance;
    } cases[] = {
        {"head on", Ray(Vec3(-5, 0, 0), Vec3(1, 0, 0)), true, 4},
        {"slanted", Ray(Vec3(-4, -3, 0), Vec3(4, 3, 0)), true, 3.75f},  // meets x = -1 at y = -0.75
        {"from inside", Ray(Vec3(0, 0, 0), Vec3(0, 1, 0)), true, 0},
        {"pointing away", Ray(Vec3(-5, 0, 0), Vec3(-1, 0, 0)), false, 0},
        {"passing by", Ray(Vec3(-5, 2, 0), Vec3(1, 0, 0)), false, 0},
    };
    // The slanted direction has length 5 and reaches x = -1 after 3/4 of it, so the distance is
    // 3.75: it is measured in units of space, not in multiples of the direction given. A start
    // inside the box gives 0.
    for (const Case& c : cases) {
        float distance = -1;
        EXPECT_EQ(c.ray.intersects(kUnit, &distance), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, 1e-5) << c.name;
        }
        // The same cube as an oriented box has to agree with the axis-aligned answer.
        float viaObb = -1;
        EXPECT_EQ(c.ray.intersects(OBB(kUnit), &viaObb), c.hit) << "obb " << c.name;
        if (c.hit) {
            EXPECT_NEAR(viaObb, c.distance, 1e-5) << "obb " << c.name;
        }
    }
    // A box turned 45 degrees about z: its edge points at the ray, sqrt(2) from the centre.
    OBB diamond(kUnit);
    diamond.transform(cc::matrix::createRotationZ(static_cast<float>(M_PI / 4)));
    float distance = 0;
    ASSERT_TRUE(Ray(Vec3(-5, 0, 0), Vec3(1, 0, 0)).intersects(diamond, &distance));
    EXPECT_NEAR(distance, 5 - std::sqrt(2.0f), 1e-5);

    const Plane ground(Vec3(0, 2, 0), -2);  // y = 1, normal normalised
    ASSERT_TRUE(Ray(Vec3(0, 5, 0), Vec3(0, -1, 0)).intersects(ground, &distance));
    EXPECT_NEAR(distance, 4, 1e-5);
    // Pointing away from the plane and running parallel to it both count as a miss.
    EXPECT_FALSE(Ray(Vec3(0, 5, 0), Vec3(0, 1, 0)).intersects(ground, &distance));
    EXPECT_FALSE(Ray(Vec3(0, 5, 0), Vec3(1, 0, 0)).intersects(ground, &distance));
}
