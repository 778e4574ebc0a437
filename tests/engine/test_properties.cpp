// Property files from real files: nesting, ids, inheritance, variables, typed getters and malformed input.
#include "engine/files/FileUtils.h"
#include "engine/files/Properties.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using cc::Properties;

// Parses property text, both from temporary files and from strings, and checks the tree of
// namespaces that results. This sample drives the first test, which looks values up by name, walks
// them in order and changes them. The later tests feed short texts to createFromText, either
// flattening the tree with outline for comparison or expecting null for a refusal. Walking uses a
// cursor kept inside the namespace, so rewind comes before a walk.
const char* kMaterial = R"(
// a comment
material base
{
    shininess = 16
    technique
    {
        pass = first
    }
}

material hero : base   /* inherits */
{
    colour = #ff800040
    offset = 1.5, -2
    axis = 0, 0, 1, 90
    label = "hello ${who}"
    who = world
    flag = true
    nested deep
    {
        size = 3, 4, 5
    }
}
)";

// TearDown runs before the members are destroyed, so the FileUtils singleton goes while tmp still
// exists, and the next test begins with a new instance.
struct PropertiesTest : ::testing::Test {
    void TearDown() override { cc::FileUtils::destroyInstance(); }
    testsupport::TempDir tmp;
};

TEST_F(PropertiesTest, NestingIdsInheritanceAndValues) {
    const std::string path = tmp.write("hero.material", kMaterial);
    // The caller owns what createNonRefCounted returns, hence the unique_ptr. The namespaces
    // fetched from it below are plain pointers that the test never deletes, and they are used only
    // while root lives.
    std::unique_ptr<Properties> root(Properties::createNonRefCounted(path));
    ASSERT_TRUE(root);
    Properties* hero = root->getNamespace("hero");
    ASSERT_TRUE(hero);
    EXPECT_STREQ(hero->getNamespace(), "material");
    EXPECT_STREQ(hero->getId(), "hero");
    EXPECT_EQ(hero->getInt("shininess"), 16);  // inherited
    ASSERT_TRUE(hero->getNamespace("technique", true));  // an inherited namespace, found by name
    EXPECT_STREQ(hero->getNamespace("technique", true)->getString("pass"), "first");
    EXPECT_STREQ(hero->getString("label"), "hello world");
    EXPECT_TRUE(hero->getBool("flag"));
    EXPECT_FALSE(hero->getBool("missing"));
    EXPECT_TRUE(hero->getBool("missing", true));
    EXPECT_STREQ(hero->getString("missing", "dflt"), "dflt");
    // Without a default, a missing property gives null and not an empty string, so callers have to
    // check before using the result.
    EXPECT_EQ(hero->getString("missing"), nullptr);

    cc::Vec4 colour;
    ASSERT_TRUE(hero->getColor("colour", &colour));
    // The digits are read as red, green, blue, alpha: in #ff800040 green is 0x80 = 128 and alpha
    // is 0x40 = 64, both divided by 255.
    EXPECT_FLOAT_EQ(colour.y, 128 / 255.0f);
    EXPECT_FLOAT_EQ(colour.w, 64 / 255.0f);
    cc::Vec3 rgb;
    EXPECT_FALSE(hero->getColor("colour", &rgb));  // eight hex digits are no RGB colour
    cc::Vec2 offset;
    ASSERT_TRUE(hero->getVec2("offset", &offset));
    EXPECT_EQ(offset, cc::Vec2(1.5f, -2));
    EXPECT_TRUE(hero->getVec2("offset", nullptr));  // only checked
    cc::Quaternion q;
    ASSERT_TRUE(hero->getQuaternionFromAxisAngle("axis", &q));
    // The angle is in degrees and a quaternion holds its half: 90 about Z gives z = sin 45 and w =
    // cos 45, both sqrt(0.5).
    EXPECT_NEAR(q.z, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(q.w, std::sqrt(0.5), 1e-6);
    cc::Vec3 size;
    ASSERT_TRUE(hero->getNamespace("deep")->getVec3("size", &size));
    EXPECT_EQ(size, cc::Vec3(3, 4, 5));

    struct Row { const char* name; Properties::Type type; };
    // The type is worked out from the value's text: one number, two or four numbers separated by
    // commas, or else a string. An absent property is NONE.
    const Row types[] = {{"shininess", Properties::Type::NUMBER}, {"offset", Properties::Type::VECTOR2},
                         {"axis", Properties::Type::VECTOR4}, {"label", Properties::Type::STRING},
                         {"missing", Properties::Type::NONE}};
    for (const auto& r : types) EXPECT_EQ(hero->getType(r.name), r.type) << r.name;

    // Walking the properties in file order, then the inherited ones.
    hero->rewind();
    // getString without a name reads the property the cursor stands on, with variables already
    // replaced, so label comes out as "hello world".
    std::string names;
    while (const char* name = hero->getNextProperty()) names += std::string(name) + "=" + hero->getString() + ";";
    EXPECT_EQ(names, "colour=#ff800040;offset=1.5, -2;axis=0, 0, 1, 90;label=hello world;who=world;flag=true;shininess=16;");
    EXPECT_EQ(hero->getNextNamespace(), hero->getNamespace("deep"));

    // Variables are replaced when a value is read, not when the file is parsed, so the same label
    // now gives a different text.
    hero->setVariable("who", "you");
    EXPECT_STREQ(hero->getString("label"), "hello you");
    // shininess came from base, yet it can be set through hero like a property of its own.
    EXPECT_TRUE(hero->setString("shininess", "8"));
    EXPECT_EQ(hero->getLong("shininess"), 8);

    // "#id" picks a namespace out of the file.
    std::unique_ptr<Properties> picked(Properties::createNonRefCounted(path + "#hero/deep"));
    // The path after "#" goes down by ids separated by slashes: first hero, then deep inside it.
    // An id that isn't found gives null, as the check on "#nobody" shows.
    ASSERT_TRUE(picked);
    EXPECT_STREQ(picked->getId(), "deep");
    EXPECT_FALSE(Properties::createNonRefCounted(path + "#nobody"));
}

// The tree as text: "name id{key=value;child{...}}" in file order.
std::string outline(Properties* p) {
    // The id is dereferenced without a check, so getId must give an empty string, not null, for a
    // namespace without one; the space is then left out too. All properties come out before the
    // child namespaces, wherever they stood in the text. Each recursive call rewinds its own child
    // and leaves the parent's cursor alone.
    std::string out = std::string(p->getNamespace()) + (*p->getId() ? std::string(" ") + p->getId() : "") + "{";
    p->rewind();
    while (const char* key = p->getNextProperty()) out += std::string(key) + "=" + p->getString() + ";";
    while (Properties* child = p->getNextNamespace()) out += outline(child);
    return out + "}";
}

TEST_F(PropertiesTest, NamespacesOpenedAndClosedOnOneLine) {
    struct Row { const char* text; const char* tree; };
    // Braces may share a line with the header, the contents or another closing brace. After an
    // equals sign they belong to the value, so "value = {1}" is a property and opens nothing.
    const Row rows[] = {
        {"material m\n{\ntechnique t\n{\npass p1 {}\n}\n}\n", "material m{technique t{pass p1{}}}"},
        {"material m {\n  pass p1 { }\n  pass p2 {}\n}\n", "material m{pass p1{}pass p2{}}"},
        {"material m {\npass p1 { depthTest = true }\n}\n", "material m{pass p1{depthTest=true;}}"},
        {"material m { technique { pass {} } }\n", "material m{technique{pass{}}}"},
        {"material m\n{}\n", "material m{}"},
        {"material m {\npass p1 {\nk = 1\n} }\n", "material m{pass p1{k=1;}}"},
        {"material m {\nvalue = {1}\n}\n", "material m{value={1};}"},
    };
    for (const Row& row : rows) {
        std::unique_ptr<Properties> p(Properties::createFromText(row.text));
        ASSERT_TRUE(p) << row.text;
        EXPECT_EQ(outline(p.get()), row.tree) << row.text;
    }
    // Still refused: a close without an open, a namespace left open.
    for (const char* text : {"material m {}}\n", "material m { pass {\n"})
        EXPECT_EQ(Properties::createFromText(text), nullptr) << text;
    // A material file whose passes are written on one line each loads from a real file.
    const std::string path = tmp.write("one_line.material", "material m\n{\n    technique t\n    {\n        pass p1 {}\n"
                                                            "        pass p2 {}\n    }\n}\n");
    std::unique_ptr<Properties> file(Properties::createNonRefCounted(path));
    ASSERT_TRUE(file);
    EXPECT_EQ(outline(file.get()), "material m{technique t{pass p1{}pass p2{}}}");
}

TEST_F(PropertiesTest, MalformedFilesAndTextsAreRefused) {
    // In order: a namespace left open, a close without an open, too many words in a header, a
    // header without its brace, a value without a name, and two words after the colon where one
    // parent belongs.
    const char* bad[] = {"a\n{\n", "}\n", "a b c d\n{\n}\n", "a\nb = 1\n", "= 1\n", "x : p q\n{\n}\n"};
    for (const char* text : bad) EXPECT_EQ(Properties::createFromText(text), nullptr) << text;
    // The braces balance, 100 opened and 100 closed, so it is the depth of nesting alone that gets
    // this text refused.
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "n\n{\n";
    for (int i = 0; i < 100; ++i) deep += "}\n";
    EXPECT_EQ(Properties::createFromText(deep), nullptr);
    // A cycle of parents is reported and leaves the namespaces as written.
    std::unique_ptr<Properties> cyc(Properties::createFromText("a x : y\n{\nk = 1\n}\na y : x\n{\nj = 2\n}\n"));
    ASSERT_TRUE(cyc);
    EXPECT_TRUE(cyc->getNamespace("x")->exists("k"));
    EXPECT_FALSE(Properties::createNonRefCounted(tmp / "missing.material"));

    // Inheriting oneself or an enclosing namespace is reported and left out (its copy would
    // hold the inheriting namespace again, without end).
    std::unique_ptr<Properties> self(Properties::createFromText("a x : x\n{\nk = 1\n}\n"));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->getInt("k"), 1);
    std::unique_ptr<Properties> enclosing(
        Properties::createFromText("a x\n{\nk = 1\nb y : x\n{\nj = 2\n}\n}\n"));
    ASSERT_TRUE(enclosing);
    Properties* y = enclosing->getNamespace("y");
    ASSERT_TRUE(y);
    // y asks to inherit x, which holds it. With that link dropped, neither k nor a second y shows
    // up inside y.
    EXPECT_FALSE(y->exists("k"));
    EXPECT_EQ(y->getNamespace("y"), nullptr);
    // A copy that would inherit its own encloser (q copies u, which inherits p, which holds
    // q) stops there instead of copying itself without end.
    std::unique_ptr<Properties> crossed(
        Properties::createFromText("r\n{\n a t\n {\n  b u : p\n  {\n  }\n }\n c p\n {\n  d q : t\n  {\n  }\n }\n}\n"));
    ASSERT_TRUE(crossed);
    Properties* q = crossed->getNamespace("q");
    ASSERT_TRUE(q);
    // Finding u in q proves that q did inherit t, so the null on the next line comes from the
    // copying being cut short and not from a missing parent.
    ASSERT_TRUE(q->getNamespace("u", false, false));
    EXPECT_EQ(q->getNamespace("u", false, false)->getNamespace("q"), nullptr);
    // Many parents copied many times pass the namespace limit.
    std::string wide = "base b\n{\n";
    for (int i = 0; i < 64; ++i) wide += "n" + std::to_string(i) + "\n{\n}\n";
    wide += "}\n";
    for (int i = 0; i < 80; ++i) wide += "copy c" + std::to_string(i) + " : b\n{\n}\n";
    EXPECT_EQ(Properties::createFromText(wide), nullptr);

    struct Row { const char* text; bool vec2, vec3, vec4, color3, color4; };
    // The count has to match exactly and numbers need commas between them, though the space after
    // a comma is optional. Three plain numbers also pass as an RGB colour; six hex digits fit only
    // the three-part colour and eight only the four-part one.
    const Row rows[] = {
        {"1, 2", true, false, false, false, false},   {"1,2,3", false, true, false, true, false},
        {"1 2 3 4", false, false, false, false, false}, {"#102030", false, false, false, true, false},
        {"#10203040", false, false, false, false, true}, {"#1020zz", false, false, false, false, false},
        {"1, 2, x", false, false, false, false, false}, {"", false, false, false, false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Properties::parseVec2(r.text, nullptr), r.vec2) << r.text;
        EXPECT_EQ(Properties::parseVec3(r.text, nullptr), r.vec3) << r.text;
        EXPECT_EQ(Properties::parseVec4(r.text, nullptr), r.vec4) << r.text;
        // The cast chooses the overload, since a bare nullptr would fit both the Vec3 and the Vec4
        // version and not compile.
        EXPECT_EQ(Properties::parseColor(r.text, static_cast<cc::Vec3*>(nullptr)), r.color3) << r.text;
        EXPECT_EQ(Properties::parseColor(r.text, static_cast<cc::Vec4*>(nullptr)), r.color4) << r.text;
    }
    EXPECT_FALSE(Properties::parseVec2(nullptr, nullptr));
    // An axis of length zero has no direction to turn about, so it is refused even though all four
    // numbers parse.
    EXPECT_FALSE(Properties::parseAxisAngle("0, 0, 0, 90", nullptr));  // no axis
}

} // namespace
