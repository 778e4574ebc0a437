// A camera's unproject against the same point worked out by hand in double precision: the
// view ray through the window point, at the depth its window z stands for.
#include "engine/scene/Camera.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <string>

namespace {

struct D3 {
    double x, y, z;
};
D3 minus(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 unit(D3 a) {
    const double length = std::sqrt(dot(a, a));
    return {a.x / length, a.y / length, a.z / length};
}

struct Lens {
    std::string name;
    double fieldOfView, width, height, nearPlane, farPlane;
    D3 eye, target;
};

// The camera's axes from eye and target with +Y up: z from the target to the eye.
struct Axes {
    D3 x, y, z;
    explicit Axes(const Lens& lens) {
        z = unit(minus(lens.eye, lens.target));
        x = unit(cross({0, 1, 0}, z));
        y = cross(z, x);
    }
};

// The camera's projection times its view, from the lens alone: column-major, m[column * 4 + row].
struct Lens4 {
    double m[16] = {};
    explicit Lens4(const Lens& lens) {
        const Axes axes(lens);
        const double n = lens.nearPlane, f = lens.farPlane;
        const double t = 1 / std::tan(lens.fieldOfView * M_PI / 360);
        const double projection[4][4] = {{t * lens.height / lens.width, 0, 0, 0},
                                         {0, t, 0, 0},
                                         {0, 0, (f + n) / (n - f), 2 * f * n / (n - f)},
                                         {0, 0, -1, 0}};
        const D3 rows[3] = {axes.x, axes.y, axes.z};
        double view[4][4] = {};
        for (int r = 0; r < 3; ++r)
            view[r][0] = rows[r].x, view[r][1] = rows[r].y, view[r][2] = rows[r].z, view[r][3] = -dot(rows[r], lens.eye);
        view[3][3] = 1;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k) m[c * 4 + r] += projection[r][k] * view[k][c];
    }
};

// Unprojects window points spread over the window and the depth range, projects the camera's
// answer back with the lens worked out by hand, and expects the window point it started from:
// within a few roundings of a float matrix the size of the camera's (the error of drawing
// with it, and of the float point handed back), plus a quarter of a pixel across and one step
// of a 24-bit depth buffer in depth. Across, the far plane of a lens with far / near of 10^4
// set far from the origin is the hard case: there the clip w of the inverse is a small
// difference of large terms.
void expectUnprojectMatches(const Lens& lens, cc::Camera* camera) {
    const Lens4 hand(lens);
    const double rounding = 8 * FLT_EPSILON / 2;
    const double slack[3] = {0.5 / lens.width, 0.5 / lens.height, 2.0 / (1 << 24)};
    for (double wx : {0.0, lens.width * 0.25, lens.width / 2, lens.width})
        for (double wy : {0.0, lens.height / 2, lens.height * 0.8, lens.height})
            for (double wz : {0.0, 0.5, 0.99, 1.0}) {
                const cc::Vec3 src(static_cast<float>(wx), static_cast<float>(wy), static_cast<float>(wz));
                cc::Vec3 dst;
                camera->unproject(cc::Size(static_cast<float>(lens.width), static_cast<float>(lens.height)), &src, &dst);
                const double ndc[3] = {src.x / lens.width * 2 - 1, (lens.height - src.y) / lens.height * 2 - 1,
                                       src.z * 2.0 - 1};
                const double p[4] = {dst.x, dst.y, dst.z, 1};
                double clip[4] = {}, size[4] = {};
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) {
                        clip[r] += hand.m[c * 4 + r] * p[c];
                        size[r] += std::fabs(hand.m[c * 4 + r] * p[c]);
                    }
                SCOPED_TRACE(lens.name + " at (" + std::to_string(src.x) + ", " + std::to_string(src.y) + ", " +
                             std::to_string(src.z) + ")");
                ASSERT_GT(clip[3], 0);
                for (int i = 0; i < 3; ++i) {
                    const double allowed = rounding * (size[i] + std::fabs(ndc[i]) * size[3]) / clip[3] + slack[i];
                    EXPECT_NEAR(clip[i] / clip[3], ndc[i], allowed) << "coordinate " << i;
                }
            }
}

} // namespace

TEST(CameraUnproject, AWindowPointComesBackOnItsRayAtItsDepthForNearAndFarLenses) {
    const double zeye = 640 / 2.0 / std::tan(M_PI / 6);
    const Lens lenses[] = {
        {"near 1 far 10000", 60, 960, 640, 1, 10000, {480, 320, zeye}, {480, 320, 0}},
        {"near 1 far 10000 far from the origin", 60, 960, 640, 1, 10000, {5000, -3000, 2000}, {4000, -2500, 0}},
        {"near 0.1 far 1000", 45, 800, 600, 0.1, 1000, {10, 20, 30}, {0, 0, 0}},
        {"near 10 far 100", 75, 640, 480, 10, 100, {0, 0, 50}, {5, -3, 0}},
    };
    for (const Lens& lens : lenses) {
        cc::Camera* camera = cc::Camera::createPerspective(
            static_cast<float>(lens.fieldOfView), static_cast<float>(lens.width / lens.height),
            static_cast<float>(lens.nearPlane), static_cast<float>(lens.farPlane));
        camera->setPosition3D(cc::Vec3(static_cast<float>(lens.eye.x), static_cast<float>(lens.eye.y),
                                       static_cast<float>(lens.eye.z)));
        camera->lookAt(cc::Vec3(static_cast<float>(lens.target.x), static_cast<float>(lens.target.y),
                                static_cast<float>(lens.target.z)));
        expectUnprojectMatches(lens, camera);
    }
}

TEST(CameraUnproject, TheDefault3DCameraUnprojectsTheWindow) {
    cc::Director* director = cc::Director::getInstance();
    if (!director->getOpenGLView()) director->setOpenGLView(cc::GLViewImpl::createWithRect("camera", cc::Rect(0, 0, 960, 640)));
    director->setProjection(cc::Director::Projection::_3D);
    const cc::Size size = director->getWinSize();
    ASSERT_GT(size.width, 0);
    ASSERT_GT(size.height, 0);
    cc::Camera* camera = cc::Camera::create();
    const double zeye = director->getZEye();
    const Lens lens{"default 3d camera", 60, size.width, size.height, 10, zeye + size.height / 2.0,
                    {size.width / 2.0, size.height / 2.0, zeye}, {size.width / 2.0, size.height / 2.0, 0}};
    expectUnprojectMatches(lens, camera);
    // The window's plane z = 0 is where a touch lands: the point at its depth is the touch itself.
    const double n = lens.nearPlane, f = lens.farPlane;
    const double sz = ((f + n) / (f - n) - 2 * f * n / (f - n) / zeye + 1) / 2;
    const cc::Vec3 touch(100, 200, static_cast<float>(sz));
    cc::Vec3 dst;
    camera->unproject(size, &touch, &dst);
    EXPECT_NEAR(dst.x, 100, 0.05);
    EXPECT_NEAR(dst.y, size.height - 200, 0.05);
    EXPECT_NEAR(dst.z, 0, 0.05);
}
