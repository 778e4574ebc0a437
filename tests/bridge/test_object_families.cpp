// Object arguments and collections, type-name lookups and object pushing by dynamic class.
#include "LuaTestState.h"
#include "bridge/LuaValueConverters.h"
#include "engine/base/Map.h"

using namespace bridge_test;

namespace {

// A bound class that is not reference counted.
class PlainService {
public:
    // Makes the class polymorphic, so typeid on an object reports its dynamic class.
    virtual ~PlainService() = default;
};

class ObjectFamilies : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        registerCoreClasses();
        registerSprite();
    }
    void pushGlobal(const char* name) { lua_getglobal(L, name); }
};

TEST_F(ObjectFamilies, PushObjectUsesTheDynamicClassOnceRegistered) {
    lua_settop(L, 0);
    // Puts the class back into an unregistered state. With no entry for the run-time type, the
    // push has to fall back to the name passed in, cc.Node.
    lua_type_by_rtti_name.erase(typeid(cc::Sprite).name());
    auto* early = cc::Sprite::create();
    lua_push_object<cc::Node>(L, "cc.Node", early);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(bridge_test::typeNameAt(L, -1), "cc.Node");
    lua_register_class_type<cc::Sprite>("Sprite", "cc.Sprite");
    // Uses a fresh sprite, so the userdata already made for early under cc.Node plays no part in
    // the result.
    auto* late = cc::Sprite::create();
    lua_push_object<cc::Node>(L, "cc.Node", late);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(bridge_test::typeNameAt(L, -1), "cc.Sprite");
    // A null pointer still fills one stack slot, which is why the final count is 4: two sprites,
    // this nil and the const push.
    lua_push_object<cc::Node>(L, "cc.Node", nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_push_object<const cc::Sprite>(L, "cc.Sprite", late);
    // Pushing through a const type must find the userdata that slot 2 already holds.
    EXPECT_TRUE(lua_rawequal(L, -1, 2));
    EXPECT_EQ(lua_gettop(L), 4);
}

TEST_F(ObjectFamilies, TypeNameLookups) {
    auto* sprite = cc::Sprite::create();
    bridge_test::UnregisteredNode odd;
    EXPECT_STREQ(lua_type_name_of<cc::Node>(sprite, "cc.Node"), "cc.Sprite");
    // The run-time type of odd has no entry, so the fallback name comes back. The null pointer
    // below gives no name at all, not even the fallback.
    EXPECT_STREQ(lua_type_name_of<cc::Node>(&odd, "cc.Node"), "cc.Node");
    EXPECT_EQ(lua_type_name_of<cc::Node>(nullptr, "cc.Node"), nullptr);
    // The later registration of a run-time type name wins, in both maps.
    lua_register_class_type<cc::Sprite>("Sprite", "other.Sprite");
    EXPECT_STREQ(lua_type_name_of<cc::Node>(sprite, "cc.Node"), "other.Sprite");
    EXPECT_EQ(lua_type_by_class_name["Sprite"], "other.Sprite");
}

TEST_F(ObjectFamilies, PlainClassesGetAUserdataWithoutIds) {
    registerClasses(L, {{"PlainService", "cc.PlainService", "", typeid(PlainService).name()}});
    PlainService service;
    lua_push_object(L, "cc.PlainService", &service);
    lua_push_object(L, "cc.PlainService", &service);
    EXPECT_TRUE(lua_rawequal(L, 1, 2)) << "same userdata while Lua holds it";
    EXPECT_EQ(bridge_test::typeNameAt(L, 1), "cc.PlainService");
    // Removes the last references, so the collection may free the userdata. The next push must
    // then give one that holds the right pointer and not rely on the old one.
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_push_object(L, "cc.PlainService", &service);
    EXPECT_EQ(tolua_tousertype(L, 1, nullptr), &service);
    lua_settop(L, 0);
    // A class without a registration pushes nil, never nothing.
    struct Unbound {};
    Unbound unbound;
    lua_push_object(L, "cc.Unbound", &unbound);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, 1));
}

TEST_F(ObjectFamilies, ReadObject) {
    auto* sprite = cc::Sprite::create();
    auto* node = cc::Node::create();
    lua_push_object<cc::Sprite>(L, "cc.Sprite", sprite); // 1
    lua_push_object<cc::Node>(L, "cc.Node", node);        // 2
    lua_pushnil(L);                                       // 3
    lua_pushnumber(L, 4);                                 // 4
    struct Row {
        const char* name;
        int index;
        const char* type;
        bool ok;
        cc::Sprite* expected;
    };
    // A marker that is neither null nor a real sprite and is never dereferenced. It separates
    // "wrote null", as the nil row expects, from "left the output alone", as failed reads must do.
    cc::Sprite* const untouched = reinterpret_cast<cc::Sprite*>(0x10);
    const Row rows[] = {
        {"sprite as sprite", 1, "cc.Sprite", true, sprite},
        {"sprite as its base", 1, "cc.Node", true, sprite},
        {"a base is no subclass", 2, "cc.Sprite", false, untouched},
        {"nil gives null", 3, "cc.Sprite", true, nullptr},
        {"number", 4, "cc.Sprite", false, untouched},
        {"one past the top", 5, "cc.Sprite", false, untouched},
        {"unregistered type name", 1, "cc.PointArray", false, untouched},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset for each row, so a value written by an earlier row cannot make a later one pass.
        cc::Sprite* out = untouched;
        EXPECT_EQ(lua_read_object<cc::Sprite>(L, row.index, row.type, &out, "test"), row.ok);
        EXPECT_EQ(out, row.expected);
        // The reader must leave the stack level on success and on failure alike, since the rows
        // use fixed indexes.
        EXPECT_EQ(lua_gettop(L), 4);
    }
    // Slot 5 is past the top. The same position fails in the rows above, but here the last
    // argument marks it as optional.
    EXPECT_TRUE(lua_is_usertype_or_nil(L, 5, "cc.Sprite", 1)) << "absent optional argument";

    // A table instance counts as its userdata, which replaces it in its slot.
    lua_pushvalue(L, 1);
    lua_setglobal(L, "s");
    // tolua++ looks under the key .c_instance for the userdata behind a table instance.
    ASSERT_EQ(run("inst = {} inst['.c_instance'] = s"), "");
    lua_settop(L, 0);
    pushGlobal("inst");
    cc::Sprite* out = nullptr;
    EXPECT_TRUE(lua_read_object<cc::Sprite>(L, 1, "cc.Sprite", &out));
    EXPECT_EQ(out, sprite);
    // Slot 1 held the table before the read, so the reader itself has put the userdata there.
    EXPECT_EQ(lua_type(L, 1), LUA_TUSERDATA);

    cc::Node* viaForwarder = nullptr;
    EXPECT_TRUE(lua_read_Node(L, 1, "cc.Node", &viaForwarder));
    EXPECT_EQ(viaForwarder, sprite);
    lua_settop(L, 0);
    lua_push_Node(L, "cc.Node", sprite);
    // The type name passed is cc.Node, yet the sprite's dynamic class decides, as with
    // lua_push_object.
    EXPECT_EQ(bridge_test::typeNameAt(L, 1), "cc.Sprite");
}

TEST_F(ObjectFamilies, ReadObjectVectorTakesOnlyObjectsOfItsClass) {
    auto* frame1 = cc::SpriteFrame::create();
    auto* frame2 = cc::SpriteFrame::create();
    auto* texture = cc::Texture2D::create();
    lua_push_object(L, "cc.SpriteFrame", frame1);
    lua_setglobal(L, "f1");
    lua_push_object(L, "cc.SpriteFrame", frame2);
    lua_setglobal(L, "f2");
    lua_push_object(L, "cc.Texture2D", texture);
    lua_setglobal(L, "tex");
    // A light userdata carries the address but no class of its own, so nothing proves that it is a
    // frame.
    lua_pushlightuserdata(L, texture);
    lua_setglobal(L, "light");
    ASSERT_EQ(run("frames = {f1, nil, 5, f2} frames[5] = tex frames[6] = light frames[7] = f1"), "");
    pushGlobal("frames");
    // With a nil inside, Lua may report any border as the length, so # could also be 1. The test
    // insists on 7 to be sure that the entries after the gap are covered.
    const size_t length = lua_objlen(L, 1);
    ASSERT_EQ(length, 7u);

    cc::Vector<cc::SpriteFrame*> frames;
    EXPECT_TRUE(lua_read_object_vector(L, 1, &frames));
    EXPECT_EQ(lua_gettop(L), 1);
    // Of the seven entries, the nil, the number, the texture and the light userdata are dropped.
    // The order stays, and f1, listed twice, is kept twice.
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames.at(0), frame1);
    EXPECT_EQ(frames.at(1), frame2);
    EXPECT_EQ(frames.at(2), frame1);
    // One reference from create plus one for each entry in the vector: 1 + 2 for frame1 and 1 + 1
    // for frame2.
    EXPECT_EQ(frame1->getReferenceCount(), 3u);
    EXPECT_EQ(frame2->getReferenceCount(), 2u);
    EXPECT_EQ(texture->getReferenceCount(), 1u) << "another class's userdata is never taken as a frame";

    lua_pushnumber(L, 1);
    // A number is no table: the read fails and leaves the earlier contents in place.
    EXPECT_FALSE(lua_read_object_vector(L, 2, &frames));
    EXPECT_EQ(frames.size(), 3);

    // A destroyed object's userdata holds null and is skipped.
    ASSERT_EQ(run("kept = {f2}"), "");
    // Gives up the vector's references, and draining the pool then drops those from create. That
    // destroys frame2 while the Lua table still holds its userdata.
    frames.clear();
    drainPool();
    pushGlobal("kept");
    cc::Vector<cc::SpriteFrame*> after;
    EXPECT_TRUE(lua_read_object_vector(L, -1, &after));
    EXPECT_TRUE(after.empty());
}

TEST_F(ObjectFamilies, PushObjectVectorAndMapSkipUnregisteredClasses) {
    auto* a = cc::Sprite::create();
    auto* b = cc::Sprite::create();
    auto* odd = new bridge_test::UnregisteredNode();
    // Hands the first reference to the pool, so the object lives on through the containers that
    // retain it and needs no delete.
    odd->autorelease();
    cc::Vector<cc::Node*> nodes;
    nodes.pushBack(a);
    nodes.pushBack(odd);
    nodes.pushBack(b);
    // Taken after the vector has retained the sprite, so any difference later could only come from
    // the push.
    const unsigned before = a->getReferenceCount();
    lua_push_object_vector(L, nodes);
    ASSERT_EQ(lua_gettop(L), 1);
    lua_setglobal(L, "list");
    // Skipping leaves no hole: the sprites sit at 1 and 2, although the second was third in the
    // vector.
    EXPECT_EQ(eval("#list == 2 and tolua.type(list[1]) == 'cc.Sprite' and tolua.type(list[2]) == 'cc.Sprite'"), "true");
    EXPECT_EQ(a->getReferenceCount(), before) << "the push takes no reference";

    lua_push_object<cc::Node>(L, "cc.Node", a);
    lua_setglobal(L, "alone");
    EXPECT_EQ(eval("rawequal(alone, list[1])"), "true");

    cc::Map<std::string, cc::Node*> map;
    map.insert("a", a);
    map.insert("odd", odd);
    lua_push_object_map(L, map);
    lua_setglobal(L, "m");
    // A skipped map entry is simply absent, and the sprite is the same userdata as when pushed
    // alone.
    EXPECT_EQ(eval("rawequal(m.a, alone) and m.odd == nil"), "true");

    lua_push_object_vector(L, cc::Vector<cc::Node*>());
    lua_push_object_map(L, cc::Map<std::string, cc::Node*>());
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_objlen(L, 1), 0u);
    lua_pushnil(L);
    // lua_next pops the nil key and returns 0 at once, which proves that the pushed map has no
    // entries.
    EXPECT_EQ(lua_next(L, 2), 0);
}

} // namespace
