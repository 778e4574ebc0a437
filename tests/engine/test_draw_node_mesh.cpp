// The triangles a draw node's primitives cover, measured by area and extent.
#include "engine/nodes/DrawNode.h"
#include "engine/base/PointArray.h"
#include "engine/nodes/MotionStreak.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Starts inside out, so the first vertex sets all four sides. An empty mesh would leave the
// minimum above the maximum.
struct Extent {
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
};

// Adds up half the cross product of two sides of each triangle: (0,0), (4,0), (0,3) gives 12 / 2 =
// 6. The absolute value makes the winding irrelevant, but triangles that overlap are counted
// twice, so the sum is the covered area only where parts do not overlap.
float areaOf(const cc::DrawNodeMesh& mesh) {
    float area = 0;
    // Written as t + 2 < size because size() - 2 would wrap round to a huge unsigned number for an
    // empty mesh.
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const cc::Vec3& a = mesh.verts[mesh.indices[t]].vertices;
        const cc::Vec3& b = mesh.verts[mesh.indices[t + 1]].vertices;
        const cc::Vec3& c = mesh.verts[mesh.indices[t + 2]].vertices;
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
    }
    return area;
}

// Looks at every vertex, whether or not a triangle uses it, so a stray vertex widens the result.
Extent extentOf(const cc::DrawNodeMesh& mesh) {
    Extent e;
    for (const auto& v : mesh.verts) {
        e.minX = std::min(e.minX, v.vertices.x);
        e.minY = std::min(e.minY, v.vertices.y);
        e.maxX = std::max(e.maxX, v.vertices.x);
        e.maxY = std::max(e.maxY, v.vertices.y);
    }
    return e;
}

const cc::Color4F kRed(1, 0, 0, 1);

TEST(DrawNodeMesh, EachPrimitiveCoversItsShape) {
    struct Case {
        const char* name;
        // The lambdas below capture nothing, which is what lets them convert to a plain function
        // pointer.
        void (*draw)(cc::DrawNode*);
        float area;  // < 0: not checked (overlapping parts)
        float tolerance;
        Extent extent;
    };
    // Round shapes are compared with the true circle, though a polygon with its corners on the rim
    // covers a little less: 64 segments at radius 10, doubled in width, cover about 627.3 against
    // 628.3. The tolerances leave room for that.
    const float pi = static_cast<float>(M_PI);
    const Case cases[] = {
        {"solid rect", [](cc::DrawNode* n) { n->drawSolidRect(cc::Vec2(0, 0), cc::Vec2(10, 20), kRed); }, 200, 0.01f,
         {0, 0, 10, 20}},
        {"line of the line width",
         [](cc::DrawNode* n) { n->drawLine(cc::Vec2(0, 0), cc::Vec2(10, 0), kRed); }, 20, 0.01f, {0, -1, 10, 1}},
        {"triangle", [](cc::DrawNode* n) { n->drawTriangle(cc::Vec2(0, 0), cc::Vec2(4, 0), cc::Vec2(0, 3), kRed); }, 6,
         0.01f, {0, 0, 4, 3}},
        {"dot", [](cc::DrawNode* n) { n->drawDot(cc::Vec2(5, 5), 10, kRed); }, pi * 100, 2.0f, {-5, -5, 15, 15}},
        {"segment with round ends", [](cc::DrawNode* n) { n->drawSegment(cc::Vec2(0, 0), cc::Vec2(10, 0), 2, kRed); },
         -1, 0, {-2, -2, 12, 2}},
        {"solid circle scaled", [](cc::DrawNode* n) { n->drawSolidCircle(cc::Vec2(0, 0), 10, 0, 64, 2, 1, kRed); },
         pi * 200, 6.0f, {-20, -10, 20, 10}},
        {"point of its size", [](cc::DrawNode* n) { n->drawPoint(cc::Vec2(3, 3), 4, kRed); }, 16, 0.01f, {1, 1, 5, 5}},
        {"concave polygon cut into triangles, its notch left out",
         [](cc::DrawNode* n) {
             // The last point bends inwards. The notch is a triangle of base 60 and height 40,
             // hence 3600 - 1200. A simple fan from the first point would cover it, and its
             // triangles would add up to 4800.
             const cc::Vec2 notched[] = {cc::Vec2(0, 60), cc::Vec2(0, 0), cc::Vec2(60, 0), cc::Vec2(60, 60),
                                         cc::Vec2(30, 20)};
             n->drawSolidPoly(notched, 5, kRed);
         },
         3600 - 1200, 0.01f, {0, 0, 60, 60}},
        {"right-angled polyline mitred at its turn",
         [](cc::DrawNode* n) {
             // At width 2, each leg of 40 covers 80. The mitre carries the outer corner to (41,
             // -1) and draws the inner one back to (39, 1), so the legs meet without gap or
             // overlap. The open ends are not lengthened: x starts at 0 and y stops at 40.
             const cc::Vec2 corner[] = {cc::Vec2(0, 0), cc::Vec2(40, 0), cc::Vec2(40, 40)};
             n->drawPoly(corner, 3, false, kRed);
         },
         160, 0.01f, {0, -1, 41, 40}},
        {"polygon with its border each side of the edges",
         [](cc::DrawNode* n) {
             // A border of 1 reaches 1 beyond each edge, from -1 to 11. Its inner side lies over
             // the fill, so the area is not compared.
             const cc::Vec2 square[] = {cc::Vec2(0, 0), cc::Vec2(10, 0), cc::Vec2(10, 10), cc::Vec2(0, 10)};
             n->drawPolygon(square, 4, kRed, 1, cc::Color4F(0, 0, 1, 1));
         },
         -1, 0, {-1, -1, 11, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new node for each case, as drawings pile up in a node's mesh until it is cleared.
        cc::DrawNode* node = cc::DrawNode::create();  // line width 2
        c.draw(node);
        const cc::DrawNodeMesh& mesh = node->getMesh();
        // Stops here on an empty mesh, whose extent would only be the starting values.
        ASSERT_FALSE(mesh.indices.empty());
        if (c.area >= 0) {
            EXPECT_NEAR(areaOf(mesh), c.area, c.tolerance);
        }
        const Extent e = extentOf(mesh);
        EXPECT_NEAR(e.minX, c.extent.minX, 0.05f);
        EXPECT_NEAR(e.minY, c.extent.minY, 0.05f);
        EXPECT_NEAR(e.maxX, c.extent.maxX, 0.05f);
        EXPECT_NEAR(e.maxY, c.extent.maxY, 0.05f);
    }
}

TEST(DrawNodeMesh, ColoursArePremultipliedAndCurvesFollowTheirPoints) {
    cc::DrawNode* node = cc::DrawNode::create(1);
    // Colour times alpha, rounded to the nearest byte: red 1 * 0.5 * 255 = 127.5 becomes 128, and
    // green 0.5 * 0.5 * 255 = 63.75 becomes 64.
    node->drawSolidRect(cc::Vec2(0, 0), cc::Vec2(1, 1), cc::Color4F(1, 0.5f, 0, 0.5f));
    const cc::Color4B c = node->getMesh().verts.front().colors;
    EXPECT_EQ(c.r, 128);
    EXPECT_EQ(c.g, 64);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 128);

    node->clear();
    EXPECT_TRUE(node->getMesh().verts.empty());
    // A quadratic curve from (0,0) through control (10,20) to (20,0) peaks at y = 10.
    node->drawQuadBezier(cc::Vec2(0, 0), cc::Vec2(10, 20), cc::Vec2(20, 0), 16, kRed);
    // Halfway along, the curve is at 0.5 * 20 = 10, and with 16 segments that point is one of
    // those drawn.
    const Extent e = extentOf(node->getMesh());
    EXPECT_NEAR(e.maxY, 10.5f, 0.05f);  // half the line width above the peak
    // The ends are cut square to a steep curve, so half the line width sticks out sideways by
    // about 0.45; hence the wider tolerance.
    EXPECT_NEAR(e.minX, 0, 0.6f);
    EXPECT_NEAR(e.maxX, 20, 0.6f);
}

TEST(DrawNodeMesh, PrimitivesAreReportedAsDrawnAndClearedForTheNextFrame) {
    cc::DrawNode* node = cc::DrawNode::create();
    auto* controls = cc::PointArray::create(3);
    controls->addControlPoint(cc::Vec2(0, 0));
    controls->addControlPoint(cc::Vec2(10, 5));
    controls->addControlPoint(cc::Vec2(20, 0));
    const cc::Vec2 square[4] = {cc::Vec2(0, 0), cc::Vec2(4, 0), cc::Vec2(4, 4), cc::Vec2(0, 4)};
    // The second round shows that clear() drops the records as well as the mesh: otherwise six
    // would be found instead of three.
    for (int frame = 0; frame < 2; ++frame) {
        node->clear();
        node->drawDot(cc::Vec2(1, 2), 3, kRed);
        node->drawPolygon(square, 4, kRed, 1.5f, cc::Color4F(0, 0, 1, 1));
        node->drawCardinalSpline(controls, 0.25f, 8, kRed);
        const auto& p = node->getPrimitives();
        ASSERT_EQ(p.size(), 3u);
        EXPECT_EQ(p[0].kind, "dot");
        EXPECT_EQ(p[0].points, std::vector<cc::Vec2>{cc::Vec2(1, 2)});
        EXPECT_EQ(p[0].numbers, std::vector<float>{3});
        EXPECT_EQ(p[1].kind, "polygon");
        EXPECT_EQ(p[1].points.size(), 4u);
        ASSERT_EQ(p[1].colors.size(), 2u);
        // The fill colour comes first and the border second, so the blue one is at index 1.
        EXPECT_EQ(p[1].colors[1].b, 1);
        EXPECT_EQ(p[1].numbers, std::vector<float>{1.5f});
        EXPECT_EQ(p[2].kind, "cardinal spline");
        // A spline is recorded by its control points, not by the points worked out along the
        // curve; the tension and segment count are kept as its numbers.
        EXPECT_EQ(p[2].points.size(), 3u);
        EXPECT_EQ(p[2].numbers, (std::vector<float>{0.25f, 8}));
    }
}

TEST(DrawNodeMesh, ScriptSizedCountsStayBoundedAndLargeMeshesDrawInChunks) {
    cc::DrawNode* node = cc::DrawNode::create();
    // The count is far beyond what could be stored, so it has to be limited before it sizes
    // anything. The mesh may hold at most 16,384 vertices.
    node->drawCircle(cc::Vec2(0, 0), 5, 0, 4000000000u, false, kRed);
    EXPECT_LE(node->getMesh().verts.size(), 4u * 4096u);
    // A size that is not a number and an endless segment have no expected shape; the test asks
    // only that these calls return.
    node->drawDot(cc::Vec2(0, 0), NAN, kRed);
    node->drawSegment(cc::Vec2(0, 0), cc::Vec2(INFINITY, 0), 1, kRed);

    node->clear();
    std::vector<cc::Vec2> points;
    // Lays the points out in rows of 200: number 450 goes to (50, 2).
    for (int i = 0; i < 40000; ++i) points.emplace_back(static_cast<float>(i % 200), static_cast<float>(i / 200));
    node->drawPoints(points.data(), static_cast<unsigned int>(points.size()), 1, kRed);
    // Four vertices for each of the 40,000 points.
    EXPECT_EQ(node->getMesh().verts.size(), 160000u);

    cc::Renderer renderer;
    // 65,536 vertices are as many as a 16-bit index can tell apart. Four divides that evenly, so a
    // full piece ends between two points and never within one.
    node->draw(&renderer, cc::Mat4());
    EXPECT_EQ(renderer.queuedCommands(), 3u);  // 65,536 + 65,536 + 28,928 vertices
    renderer.render();
}

TEST(DrawNodeMesh, CirclesDrawnPastOnePieceKeepEveryTriangleOfTheirFans) {
    // 5,000 circles of 16 segments (80,000 vertices, more than one piece holds) with a solid
    // rectangle between them: the mesh is circle after circle, each a fan from its first
    // vertex, whether it is asked for before or after the node is drawn.
    cc::DrawNode* node = cc::DrawNode::create();
    // create() hands out a node that nobody owns yet; this reference keeps it through both
    // renderers and is given back at the end.
    node->retain();
    // Clears first, so each call leaves exactly its own drawing. The rectangle follows circle 10,
    // and every circle after it is shifted by 4 vertices and 6 indices.
    auto drawAll = [&](int circles) {
        node->clear();
        for (int i = 0; i < circles; ++i) {
            node->drawSolidCircle(cc::Vec2(static_cast<float>(i), 0), 4, 0, 16, kRed);
            if (i == 10) node->drawSolidRect(cc::Vec2(0, 0), cc::Vec2(2, 2), kRed);
        }
    };
    // Walks the mesh with two running positions, one in the indices and one in the vertices.
    // Circle 11, the first after the rectangle, must start at vertex 11 * 16 + 4 = 180 and index
    // 11 * 42 + 6 = 468. A failed ASSERT leaves only this lambda; the test goes on.
    auto expectFans = [&](int circles, const char* when) {
        SCOPED_TRACE(when);
        const cc::DrawNodeMesh& mesh = node->getMesh();
        ASSERT_EQ(mesh.verts.size(), static_cast<size_t>(circles) * 16 + 4);
        ASSERT_EQ(mesh.indices.size(), static_cast<size_t>(circles) * 42 + 6);
        size_t at = 0;
        unsigned int vertex = 0;
        for (int i = 0; i < circles; ++i) {
            // A fan over 16 rim points has 14 triangles, k = 2 to 15, each joining the first
            // vertex with two neighbours: 42 indices.
            for (unsigned int k = 2; k < 16; ++k, at += 3) {
                ASSERT_EQ(mesh.indices[at], vertex) << "circle " << i;
                ASSERT_EQ(mesh.indices[at + 1], vertex + k - 1) << "circle " << i;
                ASSERT_EQ(mesh.indices[at + 2], vertex + k) << "circle " << i;
            }
            // The circle's first vertex is its rim at angle 0: 4 to the right of its centre.
            EXPECT_FLOAT_EQ(mesh.verts[vertex].vertices.x, static_cast<float>(i) + 4);
            vertex += 16;
            if (i == 10) {
                EXPECT_EQ(mesh.indices[at], vertex);  // the rectangle's fan
                at += 6;
                vertex += 4;
            }
        }
    };
    drawAll(5000);
    expectFans(5000, "asked before drawing");
    drawAll(5000);
    cc::Renderer renderer;
    node->draw(&renderer, cc::Mat4());
    // 80,004 vertices are more than one piece of 65,536 holds and fit in two. Cutting them up for
    // drawing must not change the mesh that getMesh() returns, as the next check shows.
    EXPECT_EQ(renderer.queuedCommands(), 2u);
    expectFans(5000, "asked after drawing");
    renderer.render();
    // Cleared and drawn with fewer: one piece, and nothing of the earlier drawings.
    drawAll(100);
    // A new renderer, so that its count starts from nothing.
    cc::Renderer second;
    node->draw(&second, cc::Mat4());
    EXPECT_EQ(second.queuedCommands(), 1u);
    expectFans(100, "fewer after a clear");
    second.render();
    node->release();
}

TEST(DrawNodeMesh, DrawingsPastTheVertexCapAreLeftOutWhole) {
    // Dots of radius 300 take over 200 vertices each: 20,000 of them would pass 4 million (the
    // real attack, 200,000 dots, took 6.5 GB); the dots past the cap are left out whole.
    cc::DrawNode* one = cc::DrawNode::create();
    // Measures one dot on a node of its own, so the checks below hold whatever number of segments
    // a dot of this size gets.
    one->drawDot(cc::Vec2(0, 0), 300, kRed);
    const size_t perDot = one->getMesh().verts.size();
    ASSERT_GT(perDot, 200u);
    cc::DrawNode* node = cc::DrawNode::create();
    for (int i = 0; i < 20000; ++i) node->drawDot(cc::Vec2(static_cast<float>(i % 100), 0), 300, kRed);
    const cc::DrawNodeMesh& mesh = node->getMesh();
    // The two bounds belong together: the total stays within the cap, yet less than one dot below
    // it, so drawing stopped only when another whole dot no longer fitted.
    EXPECT_LE(mesh.verts.size(), cc::DrawNode::kMaxVertices);
    EXPECT_GT(mesh.verts.size(), cc::DrawNode::kMaxVertices - perDot);
    EXPECT_EQ(mesh.verts.size() % perDot, 0u) << "every dot kept is whole";
    // A dot left out must leave no indices behind either; one that pointed past the kept vertices
    // would read outside the array.
    for (unsigned int index : mesh.indices) ASSERT_LT(index, mesh.verts.size());
}

} // namespace

namespace {

TEST(StreakRibbon, FollowsThePointsAtItsStrokeAndFadesWithAge) {
    cc::Node* parent = cc::Node::create();
    cc::MotionStreak* streak = cc::MotionStreak::create(1.0f, 1.0f, 10.0f, cc::Color3B(255, 0, 0), "");
    ASSERT_NE(streak, nullptr);
    parent->addChild(streak);
    streak->setPosition(cc::Vec2(0, 0));
    // With no time passed, this lays down the first point at (0, 0), fully opaque. The next update
    // adds the second at (100, 0) and ages the first by 0.5 of its 1 second.
    streak->update(0);
    streak->setPosition(cc::Vec2(100, 0));
    streak->update(0.5f);
    const auto& ribbon = streak->buildRibbon();
    // Two points, each with one vertex on either side of the path.
    ASSERT_EQ(ribbon.size(), 4u);
    // The ribbon is drawn in the streak's own space, which now sits at (100, 0).
    EXPECT_NEAR(ribbon[0].vertices.x, -100, 1e-3f);
    // The stroke of 10 is split evenly across the path, which runs along x, so the sides lie at y
    // = 5 and y = -5.
    EXPECT_NEAR(ribbon[0].vertices.y, 5, 1e-3f);
    EXPECT_NEAR(ribbon[1].vertices.y, -5, 1e-3f);
    EXPECT_NEAR(ribbon[2].vertices.x, 0, 1e-3f);
    // The older point is half faded; the new one is opaque.
    EXPECT_NEAR(ribbon[0].colors.a, 127, 1);
    EXPECT_EQ(ribbon[2].colors.a, 255);
}

} // namespace
