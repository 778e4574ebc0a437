// Engine record converters: font descriptions, shader and vertex records, physics results.
#include "LuaTestState.h"
#include "ReaderHarness.h"
#include "bridge/LuaValueConverters.h"
#include <cstdint>

using namespace bridge_test;

namespace {

// Needs no setup beyond LuaTest, since most of these records travel as plain tables.
// PhysicsResults, which also carries an object, registers the classes itself.
class Records : public LuaTest {};

// Exact float comparison is fine here, because the expected values are small numbers that floats
// hold exactly.
bool sameFont(const cc::FontDefinition& a, const cc::FontDefinition& b) {
    return a._fontName == b._fontName && a._fontSize == b._fontSize && a._alignment == b._alignment &&
           a._vertAlignment == b._vertAlignment && a._dimensions == b._dimensions && a._fontFillColor == b._fontFillColor &&
           a._shadow._shadowEnabled == b._shadow._shadowEnabled && a._shadow._shadowOffset == b._shadow._shadowOffset &&
           a._shadow._shadowBlur == b._shadow._shadowBlur && a._shadow._shadowOpacity == b._shadow._shadowOpacity &&
           a._stroke._strokeEnabled == b._stroke._strokeEnabled && a._stroke._strokeColor == b._stroke._strokeColor &&
           a._stroke._strokeSize == b._stroke._strokeSize;
}

TEST_F(Records, FontDefinition) {
    // What the engine set before the call.
    cc::FontDefinition caller;
    // These values differ from the reader's defaults, so each row shows which fields the reader
    // resets and which it leaves as the caller had them.
    caller._fontName = "Caller";
    caller._dimensions = cc::Size(10, 20);
    caller._fontFillColor = cc::Color3B(1, 2, 3);
    caller._shadow._shadowBlur = 7;
    caller._shadow._shadowEnabled = true;
    caller._stroke._strokeSize = 9;
    caller._stroke._strokeEnabled = true;

    // What an empty table yields. Name, size, alignments, fill colour and both flags are reset,
    // while dimensions, blur and stroke size are not overwritten here: they stay at the caller's
    // 10 x 20, 7 and 9.
    cc::FontDefinition defaults = caller;
    defaults._fontName = "Arial";
    defaults._fontSize = 32;
    defaults._alignment = cc::TextHAlignment::LEFT;
    defaults._vertAlignment = cc::TextVAlignment::TOP;
    defaults._fontFillColor = cc::Color3B::WHITE;
    defaults._shadow._shadowEnabled = false;
    defaults._stroke._strokeEnabled = false;

    // Builds an expected record from the defaults plus one change, so a row states only what
    // differs from reading an empty table.
    auto with = [&](auto change) {
        cc::FontDefinition d = defaults;
        change(d);
        return d;
    };
    // Each row holds a label, the Lua text, the expected return value and the expected record.
    // Every read starts from caller, so a rejected input must leave exactly that behind.
    checkRows<cc::FontDefinition>(
        L, reader(lua_read_FontDefinition),
        {
            {"empty table", "{}", true, defaults},
            {"shadow off still reads blur", "{shadowEnabled = false, shadowBlur = 4}", true,
             with([](auto& d) { d._shadow._shadowBlur = 4; })},
            {"shadow on sets its defaults", "{shadowEnabled = true}", true, with([](auto& d) {
                 // The flag alone brings a full set of shadow values, so the caller's blur of 7
                 // becomes 1. With the flag false, as in the row above, only a blur given in the
                 // table replaces it.
                 d._shadow._shadowEnabled = true;
                 d._shadow._shadowOffset = cc::Size(5, 5);
                 d._shadow._shadowBlur = 1;
                 d._shadow._shadowOpacity = 1;
             })},
            {"blur without the flag is not read", "{shadowBlur = 4}", true, defaults},
            {"stroke on sets its defaults", "{strokeEnabled = true}", true, with([](auto& d) {
                 // The stroke behaves differently from the shadow when off: here the size goes
                 // from 9 to 1, but with the flag false even a given size of 3 is ignored.
                 d._stroke._strokeEnabled = true;
                 d._stroke._strokeSize = 1;
                 d._stroke._strokeColor = cc::Color3B::BLUE;
             })},
            {"stroke off leaves the size", "{strokeEnabled = false, strokeSize = 3}", true, defaults},
            {"number name", "{fontName = 12}", true, with([](auto& d) { d._fontName = "12"; })},
            {"boolean name", "{fontName = true}", true, with([](auto& d) { d._fontName = ""; })},
            {"fields", "{fontSize = 20.9, fontAlignmentH = 2, fontFillColor = {r = 300}, fontDimensions = {width = 1}}",
             true, with([](auto& d) {
                 // The size drops its fraction, 20.9 to 20. The red channel keeps its low 8 bits,
                 // 300 - 256 = 44, and the missing green and blue become 0. The missing height
                 // also becomes 0 instead of keeping the caller's 20.
                 d._fontSize = 20;
                 d._alignment = cc::TextHAlignment::RIGHT;
                 d._fontFillColor = cc::Color3B(44, 0, 0);
                 d._dimensions = cc::Size(1, 0);
             })},
            {"nil is no table", "nil", false, caller},
            {"string is no table", "'Arial'", false, caller},
        },
        caller, sameFont);

    // Shadow off and stroke on survive a round trip.
    cc::FontDefinition out = caller;
    // The two flags get opposite values, so a converter that mixed them up or dropped the false
    // one would be noticed. The colour and size checked below come from caller.
    out._shadow._shadowEnabled = false;
    out._stroke._strokeEnabled = true;
    lua_push_FontDefinition(L, out);
    ASSERT_EQ(lua_gettop(L), 1);
    lua_setglobal(L, "t");
    EXPECT_EQ(eval("t.shadowEnabled == false and t.strokeEnabled == true and t.fontFillColor.g == 2 and "
                   "t.fontDimensions.height == 20"),
              "true");
    lua_getglobal(L, "t");
    cc::FontDefinition back;
    ASSERT_TRUE(lua_read_FontDefinition(L, 1, &back));
    EXPECT_FALSE(back._shadow._shadowEnabled);
    EXPECT_TRUE(back._stroke._strokeEnabled);
}

bool sameTTF(const cc::TTFConfig& a, const cc::TTFConfig& b) {
    return a.fontFilePath == b.fontFilePath && a.fontSize == b.fontSize && a.glyphs == b.glyphs &&
           a.customGlyphs == b.customGlyphs && a.distanceFieldEnabled == b.distanceFieldEnabled &&
           a.outlineSize == b.outlineSize;
}

TEST_F(Records, TTFConfig) {
    // Carries a path of its own, so a failed read that still touched the record would show.
    cc::TTFConfig start;
    start.fontFilePath = "start.ttf";
    // The reader does not fall back to the constructor's values: an empty table gives size 0,
    // whereas a default TTFConfig has 12, as the last check of this test shows.
    cc::TTFConfig empty;
    empty.fontFilePath = "";
    empty.fontSize = 0;
    empty.glyphs = cc::GlyphCollection::NEHE;
    cc::TTFConfig full = empty;
    full.fontFilePath = "a.ttf";
    // The Lua text gives 12.7, which is cut to 12 and not rounded to 13.
    full.fontSize = 12;
    full.glyphs = cc::GlyphCollection::CUSTOM;
    full.customGlyphs = "abc";
    full.distanceFieldEnabled = true;
    full.outlineSize = 2;
    // The number 1 counts as true in a Lua condition, but the reader wants a real boolean, so the
    // expected record equals the one for an empty table.
    cc::TTFConfig numericFlag = empty;
    checkRows<cc::TTFConfig>(L, reader(lua_read_TTFConfig),
                             {
                                 {"empty table", "{}", true, empty},
                                 {"all fields, size made whole",
                                  "{fontFilePath = 'a.ttf', fontSize = 12.7, glyphs = 3, customGlyphs = 'abc', "
                                  "distanceFieldEnabled = true, outlineSize = 2}",
                                  true, full},
                                 {"only a boolean enables distance fields", "{distanceFieldEnabled = 1}", true, numericFlag},
                                 {"no table", "5", false, start},
                             },
                             start, sameTTF);

    // The record owns its glyph text: it stays valid after Lua collects the string.
    ASSERT_EQ(run("glyphs = {customGlyphs = string.rep('xy', 40)}"), "");
    lua_getglobal(L, "glyphs");
    cc::TTFConfig config;
    ASSERT_TRUE(lua_read_TTFConfig(L, 1, &config));
    // The stack still refers to the table, so it has to be emptied before the collection below can
    // free the string.
    lua_settop(L, 0);
    ASSERT_EQ(run("glyphs = nil collectgarbage() collectgarbage()"), "");
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "xy";
    EXPECT_EQ(config.customGlyphs, expected);

    cc::TTFConfig none;
    lua_push_TTFConfig(L, none);
    lua_setglobal(L, "t");
    // Unset glyph text must arrive as an empty string and not as nil, so scripts can use it
    // without a test.
    EXPECT_EQ(eval("t.customGlyphs == '' and t.glyphs == 0 and t.fontSize == 12 and t.distanceFieldEnabled == false"),
              "true");
}

TEST_F(Records, ShaderTextureAndMeshRecords) {
    auto sameUniform = [](const cc::Uniform& a, const cc::Uniform& b) {
        return a.location == b.location && a.size == b.size && a.type == b.type && a.name == b.name;
    };
    // Lua's number and string conversions apply to fields: '3' reads as 3, and the number 7 as the
    // name "7". A table as name gives an empty string. Starting from 9s and "x" proves that
    // missing fields are reset to zero and not kept.
    checkRows<cc::Uniform>(L, reader(lua_read_Uniform),
                           {
                               {"fields", "{location = '3', size = 2, type = 5126, name = 'u_tex'}", true,
                                cc::Uniform{3, 2, 5126, "u_tex"}},
                               {"defaults", "{name = {}}", true, cc::Uniform{0, 0, 0, ""}},
                               {"no table", "nil", false, cc::Uniform{9, 9, 9, "x"}},
                               // The one integer rule of every converter: truncation toward zero
                               // inside the 32-bit range, INT_MIN beyond it; unsigned fields keep
                               // the low 32 bits of the whole number.
                               {"integer rule", "{location = -2.7, size = 3e10, type = -1, name = 7}", true,
                                cc::Uniform{-2, INT32_MIN, 4294967295u, "7"}},
                           },
                           cc::Uniform{9, 9, 9, "x"}, sameUniform);
    auto sameAttrib = [](const cc::VertexAttrib& a, const cc::VertexAttrib& b) {
        return a.index == b.index && a.size == b.size && a.type == b.type && a.name == b.name;
    };
    // The unsigned index 4294967297 is 2^32 + 1, so its low 32 bits give 1. 0/0 is NaN, which no
    // integer can hold, and ends as INT32_MIN. The string '2.5' converts first and is then cut to
    // 2.
    checkRows<cc::VertexAttrib>(L, reader(lua_read_VertexAttrib),
                                {{"fields", "{index = 1, size = 4, type = 5121, name = 'a_color'}", true,
                                  cc::VertexAttrib{1, 4, 5121, "a_color"}},
                                 {"integer rule", "{index = 4294967297, size = 0/0, type = '2.5'}", true,
                                  cc::VertexAttrib{1, INT32_MIN, 2, ""}}},
                                cc::VertexAttrib{}, sameAttrib);
    auto sameMesh = [](const cc::MeshVertexAttrib& a, const cc::MeshVertexAttrib& b) {
        return a.size == b.size && a.type == b.type && a.vertexAttrib == b.vertexAttrib &&
               a.attribSizeBytes == b.attribSizeBytes;
    };
    // The row without Lua text stands for an argument that is not there at all, which must fail
    // like any value that is not a table. In the first row 3.9 is cut to 3.
    checkRows<cc::MeshVertexAttrib>(L, reader(lua_read_MeshVertexAttrib),
                                    {
                                        {"fields", "{size = 3.9, type = 5126, vertexAttrib = 1, attribSizeBytes = 12}",
                                         true, cc::MeshVertexAttrib{3, 5126, 1, 12}},
                                        {"absent", nullptr, false, cc::MeshVertexAttrib{}},
                                    },
                                    cc::MeshVertexAttrib{}, sameMesh);
    auto sameTex = [](const cc::TexParams& a, const cc::TexParams& b) {
        return a.minFilter == b.minFilter && a.magFilter == b.magFilter && a.wrapS == b.wrapS && a.wrapT == b.wrapT;
    };
    // wrapT is left out of the table, so it must turn from 1 into 0.
    checkRows<cc::TexParams>(L, reader(lua_read_TexParams),
                             {{"fields", "{minFilter = 9729, magFilter = 9728, wrapS = 33071}", true,
                               cc::TexParams{9729, 9728, 33071, 0}}},
                             cc::TexParams{1, 1, 1, 1}, sameTex);
    auto sameMaterial = [](const cc::PhysicsMaterial& a, const cc::PhysicsMaterial& b) {
        return a.density == b.density && a.restitution == b.restitution && a.friction == b.friction;
    };
    // The constructor takes density, restitution, friction in that order, so the missing
    // restitution is the 0 in the middle and replaces the starting 9.
    checkRows<cc::PhysicsMaterial>(L, reader(lua_read_PhysicsMaterial),
                                   {{"fields", "{density = 1, friction = 0.5}", true, cc::PhysicsMaterial{1, 0, 0.5f}}},
                                   cc::PhysicsMaterial{9, 9, 9}, sameMaterial);

    lua_push_Uniform(L, cc::Uniform{3, 1, 5126, "u"});
    lua_push_VertexAttrib(L, cc::VertexAttrib{2, 4, 5121, "a"});
    lua_push_MeshVertexAttrib(L, cc::MeshVertexAttrib{3, 5126, 1, 12});
    // The largest 32-bit value must reach Lua as 4294967295; passing it through a signed integer
    // would give -1.
    lua_push_TexParams(L, cc::TexParams{1, 2, 3, 4294967295u});
    lua_push_PhysicsMaterial(L, cc::PhysicsMaterial{1, 2, 3});
    ASSERT_EQ(lua_gettop(L), 5);
    // lua_setglobal pops the top value, so the names run in reverse order of the pushes, beginning
    // with the physics material.
    for (const char* name : {"m", "tp", "mv", "va", "un"}) lua_setglobal(L, name);
    EXPECT_EQ(eval("un.location == 3 and un.name == 'u' and va.index == 2 and va.type == 5121 and "
                   "mv.attribSizeBytes == 12 and tp.wrapT == 4294967295 and m.friction == 3"),
              "true");
}

TEST_F(Records, Vertices) {
    auto sameVertex = [](const cc::V3F_C4B_T2F& a, const cc::V3F_C4B_T2F& b) {
        return a.vertices == b.vertices && a.colors == b.colors && a.texCoords.u == b.texCoords.u &&
               a.texCoords.v == b.texCoords.v;
    };
    cc::V3F_C4B_T2F start;
    start.vertices = cc::Vec3(9, 9, 9);
    cc::V3F_C4B_T2F full;
    // The table has no z, which reads as 0 and replaces the 9 in start.
    full.vertices = cc::Vec3(1, 2, 0);
    // Missing colour channels read as 0, except alpha, which becomes 255, so a colour given
    // without alpha is opaque.
    full.colors = cc::Color4B(10, 0, 0, 255);
    full.texCoords = cc::Tex2F{0.5f, 1};
    // Vertices and colors are already stored when the missing texCoords makes the read fail. After
    // a false result the record may therefore be half updated, unlike a non-table argument, which
    // leaves it untouched.
    cc::V3F_C4B_T2F partial = full;
    partial.texCoords = start.texCoords;
    checkRows<cc::V3F_C4B_T2F>(L, reader(lua_read_V3F_C4B_T2F),
                               {
                                   {"all parts", "{vertices = {x = 1, y = 2}, colors = {r = 10}, texCoords = {u = 0.5, v = 1}}",
                                    true, full},
                                   {"without texCoords", "{vertices = {x = 1, y = 2}, colors = {r = 10}}", false, partial},
                                   {"no table", "1", false, start},
                               },
                               start, sameVertex);
    using Vertices = std::vector<cc::V3F_C4B_T2F>;
    auto sameVertices = [&](const Vertices& a, const Vertices& b) {
        // Comparing the sizes first keeps the loop below from reading past the end of the shorter
        // vector.
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameVertex(a[i], b[i])) return false;
        return true;
    };
    // Reads as the record full above, so the expected vectors can be built from copies of it.
    const char* good = "{vertices = {x = 1, y = 2}, colors = {r = 10}, texCoords = {u = 0.5, v = 1}}";
    // A 5 between two good vertices is passed over, giving two records. An empty table in the same
    // place is a vertex that fails: the read stops, returns false and keeps the one record before
    // it. The temporary strings behind c_str() live until this whole call has ended, so the rows
    // may point into them.
    checkRows<Vertices>(L, reader(lua_read_V3F_C4B_T2F_vector),
                        {
                            {"non-tables skipped", (std::string("{") + good + ", 5, " + good + "}").c_str(), true,
                             Vertices{full, full}},
                            {"nothing after the first failure", (std::string("{") + good + ", {}, " + good + "}").c_str(),
                             false, Vertices{full}},
                            {"no table", "'v'", false, Vertices{}},
                        },
                        Vertices{}, sameVertices);
}

TEST_F(Records, PhysicsResults) {
    // Registers the engine classes first, because the last check expects the shape to arrive as a
    // cc.PhysicsShape.
    registerCoreClasses();
    // A missing record must still give one value, nil, so the argument count of a callback does
    // not change.
    lua_push_PhysicsContactData(L, nullptr);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, 1));
    lua_settop(L, 0);

    cc::PhysicsContactData data;
    data.points[0] = cc::Vec2(1, 2);
    data.points[1] = cc::Vec2(3, 4);
    data.count = 2;
    data.normal = cc::Vec2(0, 1);
    lua_push_PhysicsContactData(L, &data);
    lua_setglobal(L, "c");
    // Lua counts from 1, so points[2] is the C++ points[1], whose x is 3. Only the 2 points that
    // count announces are pushed, although the record has room for 4.
    EXPECT_EQ(eval("#c.points == 2 and c.points[2].x == 3 and c.normal.y == 1 and c.POINT_MAX == 4"), "true");
    data.count = 99; // never read past the points the record has
    lua_push_PhysicsContactData(L, &data);
    lua_setglobal(L, "c");
    // A count of 99 is limited to the 4 that the record holds, the same number scripts see as
    // POINT_MAX.
    EXPECT_EQ(eval("#c.points"), "4");

    cc::PhysicsRayCastInfo info;
    info.end = cc::Vec2(7, 8);
    info.fraction = 0.25f;
    lua_push_PhysicsRayCastInfo(L, info);
    lua_setglobal(L, "r");
    // The word end is reserved in Lua, so r.end would not even compile. The field is therefore
    // called ended, and the test needs the bracket form to show that no end key exists. No shape
    // has been set yet, so that field reads as nil.
    EXPECT_EQ(eval("r.shape == nil and r.ended.x == 7 and r['end'] == nil and r.fraction == 0.25"), "true");

    info.shape = cc::PhysicsShape::create();
    lua_push_PhysicsRayCastInfo(L, info);
    lua_setglobal(L, "r");
    EXPECT_EQ(eval("tolua.type(r.shape)"), "cc.PhysicsShape");
    // Each push above left exactly one value for lua_setglobal to take, so nothing may remain.
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
