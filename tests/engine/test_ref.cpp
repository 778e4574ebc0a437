// Reference counting, the autorelease pool and the script engine's removal hook.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/legacy/LegacyContainers.h"
#include "engine/scene/Node.h"
#include "engine/base/ScriptEngine.h"
#include "tests/support/StubScriptEngine.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks when reference-counted objects die and who holds them. The evidence is the counts
// themselves, a flag set by a probe's destructor, and a script engine that records each pointer it
// is told to drop. The engine manager, director and autorelease pool are shared singletons, so a
// test that installs an engine removes it again, and tests that leave objects in the pool drain it
// by running a frame or calling clear().
class RecordingEngine : public testsupport::StubScriptEngine {
public:
    std::vector<cc::Ref*> dropped;
    // The recorded objects are destroyed by the time a test looks, so compare these pointers but
    // don't dereference them.
    void dropScriptObject(cc::Ref* object) override { dropped.push_back(object); }
};

struct Probe : cc::Ref {
    // The flag must outlive the probe, because the destructor writes through it.
    explicit Probe(bool* destroyed) : flag(destroyed) {}
    ~Probe() override { *flag = true; }
    bool* flag;
};

TEST(Ref, IdsAreUniqueAndIncreasing) {
    bool d1 = false, d2 = false;
    auto* a = new Probe(&d1);
    auto* b = new Probe(&d2);
    EXPECT_LT(a->_ID, b->_ID);
    EXPECT_EQ(a->_luaID, 0);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    a->release();
    b->release();
    EXPECT_TRUE(d1 && d2);
}

TEST(Ref, DestroyingAnObjectWithLuaIdCallsRemovalOnce) {
    auto* engine = new RecordingEngine();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    bool destroyed = false;
    auto* withId = new Probe(&destroyed);
    withId->_luaID = static_cast<int>(withId->_ID);
    // The count goes 1, 2, 1, so the first release must not reach the engine.
    withId->retain();
    withId->release();
    EXPECT_TRUE(engine->dropped.empty()) << "not destroyed yet";
    withId->release();
    ASSERT_EQ(engine->dropped.size(), 1u);
    EXPECT_EQ(engine->dropped[0], withId);

    bool destroyed2 = false;
    (new Probe(&destroyed2))->release(); // no Lua id: no call
    EXPECT_EQ(engine->dropped.size(), 1u);
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

TEST(AutoreleasePool, ObjectSurvivesUntilTheEndOfItsFrame) {
    cc::Director* director = cc::Director::getInstance();
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    probe->autorelease();
    EXPECT_TRUE(cc::AutoreleasePool::getInstance()->contains(probe));
    EXPECT_FALSE(destroyed);
    director->mainLoop();
    EXPECT_TRUE(destroyed);

    // Becomes true on destruction, so false below means the object is still alive.
    bool kept = false;
    auto* retained = new Probe(&kept);
    retained->autorelease();
    // The count is now 2; the frame's end takes the pool's reference and leaves the test's own.
    retained->retain();
    director->mainLoop();
    EXPECT_FALSE(kept);
    EXPECT_EQ(retained->getReferenceCount(), 1u);
    retained->release();
    EXPECT_TRUE(kept);
}

TEST(Vector, RetainsWhatItHolds) {
    auto* node = cc::Node::create();
    {
        cc::Vector<cc::Node*> v;
        v.pushBack(node);
        EXPECT_EQ(node->getReferenceCount(), 2u);
        cc::Vector<cc::Node*> copy(v);
        EXPECT_EQ(node->getReferenceCount(), 3u);
        copy.eraseObject(node);
        EXPECT_EQ(node->getReferenceCount(), 2u);
    }
    // Both vectors are gone, so the one reference left is the pool's.
    EXPECT_EQ(node->getReferenceCount(), 1u);
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace

namespace {

TEST(LegacyContainers, HoldOneReferencePerStoredElement) {
    auto* s = cc::__String::create("x");
    auto* i = cc::__Integer::create(3);
    {
        auto* arr = cc::__Array::create();
        arr->retain();
        arr->addObject(s);
        arr->addObject(s);
        EXPECT_EQ(s->getReferenceCount(), 3u);
        arr->removeObjectAtIndex(5); // out of range: nothing happens
        // Only one of the two stored occurrences goes, so the count drops from 3 to 2.
        arr->removeObject(s);
        EXPECT_EQ(s->getReferenceCount(), 2u);
        auto* dict = cc::__Dictionary::create();
        dict->retain();
        dict->setObject(i, "k");
        dict->setObject(s, "k"); // replacing releases the old element
        EXPECT_EQ(i->getReferenceCount(), 1u);
        EXPECT_EQ(dict->objectForKey("k"), s);
        EXPECT_EQ(dict->count(), 1u);
        dict->release();
        arr->release();
    }
    // Pool, array and dictionary each hold one reference, so this makes 4; clearing the pool takes
    // away those three.
    s->retain();
    cc::AutoreleasePool::getInstance()->clear(); // the containers go; they release what they held
    EXPECT_EQ(s->getReferenceCount(), 1u);
    s->release();
}

} // namespace
