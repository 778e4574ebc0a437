// LuaTaggedValue: kinds, deep copies, assignment and the object reference it holds.
#include "bridge/LuaTaggedValue.h"
#include "engine/scene/Node.h"
#include <gtest/gtest.h>

namespace {

// A default-built value is the int 0, so code that switches on the kind meets no separate "unset"
// case. The type name is null here, since a name comes with the object kind.
TEST(LuaTaggedValue, FactoriesGiveTheirKinds) {
    LuaTaggedValue none;
    EXPECT_EQ(none.kind(), TaggedInt);
    EXPECT_EQ(none.intValue(), 0);
    EXPECT_EQ(none.typeName(), nullptr);
    EXPECT_EQ(LuaTaggedValue::fromInt(-5).intValue(), -5);
    EXPECT_EQ(LuaTaggedValue::fromFloat(1.5f).kind(), TaggedFloat);
    EXPECT_EQ(LuaTaggedValue::fromFloat(1.5f).floatValue(), 1.5f);
    LuaTaggedValue yes = LuaTaggedValue::fromBool(true);
    EXPECT_EQ(yes.kind(), TaggedBool);
    // The bool is read back through intValue, so this holds only if the factory clears the whole
    // word before storing the flag.
    EXPECT_EQ(yes.intValue(), 1) << "the rest of the payload word is zero";
    EXPECT_EQ(LuaTaggedValue::fromCString(nullptr).stringValue(), "");
    // The length 3 is passed explicitly; built from the bare literal, the std::string would stop
    // at the zero byte and have size 1.
    EXPECT_EQ(LuaTaggedValue::fromString(std::string("a\0b", 3)).stringValue().size(), 3u);
    static_assert(sizeof(void*) <= 8, "the payload word holds a pointer");
}

TEST(LuaTaggedValue, MapsIterateInByteOrder) {
    LuaTaggedValueMap map;
    map["b"] = LuaTaggedValue::fromInt(2);
    // std::string compares chars as unsigned, so 0xff is 255 and sorts last. A signed comparison
    // would make it -1 and put it first.
    map["\xff"] = LuaTaggedValue::fromInt(3);
    map["a"] = LuaTaggedValue::fromInt(1);
    map["ab"] = LuaTaggedValue::fromInt(4);
    std::string order;
    const LuaTaggedValue value = LuaTaggedValue::fromMap(map);
    for (const auto& entry : value.mapValue()) order += entry.first + ",";
    EXPECT_EQ(order, "a,ab,b,\xff,");
}

TEST(LuaTaggedValue, CopiesAreDeep) {
    LuaTaggedValueMap inner{{"k", LuaTaggedValue::fromString("v")}};
    LuaTaggedValueList list{LuaTaggedValue::fromMap(inner), LuaTaggedValue::fromInt(7)};
    LuaTaggedValue source = LuaTaggedValue::fromMap({{"list", LuaTaggedValue::fromList(list)}});
    LuaTaggedValue copy(source);
    // The write goes through three levels, map to list to map, so a copy that shared storage at
    // any of them would show up in source below.
    copy.mapValue()["list"].listValue().front().mapValue()["k"] = LuaTaggedValue::fromString("changed");
    copy.mapValue()["list"].listValue().push_back(LuaTaggedValue::fromBool(false));
    const auto& sourceList = source.mapValue().at("list").listValue();
    EXPECT_EQ(sourceList.size(), 2u);
    EXPECT_EQ(sourceList.front().mapValue().at("k").stringValue(), "v");
}

TEST(LuaTaggedValue, ObjectValuesHoldOneReferenceEach) {
    // The test owns the first reference, so each count below is 1 plus the number of values that
    // hold the node.
    auto* node = new cc::Node();
    {
        LuaTaggedValue value = LuaTaggedValue::fromObject(node, "cc.Node");
        EXPECT_EQ(node->getReferenceCount(), 2u);
        EXPECT_STREQ(value.typeName(), "cc.Node");
        EXPECT_EQ(value.objectValue(), node);
        LuaTaggedValue copy = value;
        EXPECT_EQ(node->getReferenceCount(), 3u);
        // EXPECT_NE compares the two pointers, not the text.
        EXPECT_NE(copy.typeName(), value.typeName()) << "own copy of the name";
        value = value; // self-assignment changes nothing
        EXPECT_EQ(node->getReferenceCount(), 3u);
        // The temporary and the initializer list's element are gone when the statement ends, so
        // holder adds just one reference: 3 becomes 4.
        LuaTaggedValueList holder{LuaTaggedValue::fromObjectWithTypeString(node, "cc.Node")};
        EXPECT_EQ(node->getReferenceCount(), 4u);
        // Replacing the object in copy drops its reference. The test, value and holder remain,
        // which makes 3.
        copy = LuaTaggedValue::fromString("replaced");
        EXPECT_EQ(node->getReferenceCount(), 3u);
    }
    EXPECT_EQ(node->getReferenceCount(), 1u);
    node->release();
}

TEST(LuaTaggedValue, NullObjectIsAnObjectValueWithoutObject) {
    LuaTaggedValue value = LuaTaggedValue::fromObject(nullptr, "cc.Node");
    EXPECT_EQ(value.kind(), TaggedObject);
    EXPECT_EQ(value.objectValue(), nullptr);
    // Copying must duplicate the type name even though there is no object to retain.
    LuaTaggedValue copy = value;
    EXPECT_STREQ(copy.typeName(), "cc.Node");
}

TEST(LuaTaggedValue, AssigningOverAMapFreesIt) {
    auto* node = new cc::Node();
    LuaTaggedValue value = LuaTaggedValue::fromMap({{"n", LuaTaggedValue::fromObject(node, "cc.Node")}});
    EXPECT_EQ(node->getReferenceCount(), 2u);
    value = LuaTaggedValue::fromString("s");
    EXPECT_EQ(node->getReferenceCount(), 1u);
    EXPECT_EQ(value.kind(), TaggedString);
    // Assigning a value that lives inside the target.
    LuaTaggedValue outer = LuaTaggedValue::fromList({LuaTaggedValue::fromInt(9)});
    // The right side is a reference into the list that the assignment destroys. The new content
    // has to be taken over before the old list is freed, or the 9 would be read from released
    // memory.
    outer = outer.listValue().front();
    EXPECT_EQ(outer.kind(), TaggedInt);
    EXPECT_EQ(outer.intValue(), 9);
    node->release();
}

} // namespace
