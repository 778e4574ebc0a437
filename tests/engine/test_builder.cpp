// The builder reader and animation manager: sequences over scheduler frames, kept
// values and objects, reader helpers, and files the reader cannot use.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Action.h"
#include "engine/builder/Builder.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>

using namespace cc;
using namespace cc::ccb;

namespace {

// Steps the scheduler by hand to check the animation manager's timing, and feeds the reader files
// it must refuse. Sequences built here go into a manager, frames() advances time, and running()
// tells what is in progress after each step. Managers and readers come from new and are released
// by hand, while sequences, nodes and actions from create() wait in the autorelease pool, so tests
// that make them clear it at the end. Search paths and the loader library are shared by the whole
// process, so tests that touch them put them back or destroy them.
CCBSequence* sequence(const char* name, int id, float duration, int chained = -1) {
    CCBSequence* s = CCBSequence::create();
    s->setName(name);
    s->setSequenceId(id);
    s->setDuration(duration);
    s->setChainedSequenceId(chained);
    return s;
}

// Steps the scheduler alone, as the frame loop does.
void frames(int count, float dt) {
    for (int i = 0; i < count; ++i) Director::getInstance()->getScheduler()->update(dt);
}

// The manager gives a null name when nothing runs, and a std::string cannot be built from null, so
// a marker stands in for it.
std::string running(const CCBAnimationManager& m) {
    const char* name = m.getRunningSequenceName();
    return name ? name : "(none)";
}

// The observer holds a pointer to this object, so an instance must not be copied or moved while it
// is registered. It collects the lines logged during its own scope.
class LogLines {
public:
    LogLines() : _id(addLogObserver([this](const std::string& line) { lines.push_back(line); })) {}
    ~LogLines() { removeLogObserver(_id); }
    // Declared before _id, so it exists by the time the observer is registered and can receive a
    // line.
    std::vector<std::string> lines;

private:
    int _id;
};

TEST(BuilderAnimationManager, SequencesRunForTheirDurationAndChain) {
    auto* m = new CCBAnimationManager();
    Vector<CCBSequence*> sequences;
    // The last argument names the sequence to follow: intro hands over to id 1, while loop keeps
    // the default -1 and ends the chain.
    sequences.pushBack(sequence("intro", 0, 0.5f, 1));
    sequences.pushBack(sequence("loop", 1, 1.0f));
    m->setSequences(sequences);
    EXPECT_EQ(m->getSequenceId("loop"), 1);
    // Unknown names give -1 and a duration of 0 instead of failing.
    EXPECT_EQ(m->getSequenceId("outro"), -1);
    EXPECT_FLOAT_EQ(m->getSequenceDuration("loop"), 1.0f);
    EXPECT_FLOAT_EQ(m->getSequenceDuration("outro"), 0);

    m->runAnimationsForSequenceNamed("intro");
    struct Step {
        // Counted from the previous row, so the rows check after frames 1, 2, 5, 6 and 10, which
        // is 0.25, 0.5, 1.25, 1.5 and 2.5 s.
        int frames;
        const char* running;
        const char* completed;
    };
    // 0.25 s a frame: intro ends on its second frame and hands over to loop, which
    // ends four frames later.
    const Step steps[] = {{1, "intro", ""}, {1, "loop", "intro"}, {3, "loop", "intro"},
                          {1, "(none)", "loop"}, {4, "(none)", "loop"}};
    for (const Step& s : steps) {
        frames(s.frames, 0.25f);
        EXPECT_EQ(running(*m), s.running);
        EXPECT_EQ(m->getLastCompletedSequenceName(), s.completed);
    }
    // An unknown sequence changes nothing; running another replaces the one that runs.
    m->runAnimationsForSequenceNamed("outro");
    EXPECT_EQ(running(*m), "(none)");
    // Starts loop by its id so that the next call has a running sequence to replace.
    m->runAnimationsForSequenceIdTweenDuration(1, 0);
    m->runAnimationsForSequenceNamed("intro");
    EXPECT_EQ(running(*m), "intro");
    // Destroying the manager mid-run stops its timer.
    m->release();
    // A timer left in the scheduler would call into the deleted manager during these frames.
    frames(4, 0.25f);
    AutoreleasePool::getInstance()->clear();
}

TEST(BuilderAnimationManager, ValuesObjectsAndCallFuncsAreKeptAndMoved) {
    auto* m = new CCBAnimationManager();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* frame = Node::create();
    frame->retain();
    // The baseline for the counts below, which then show just the references the manager takes and
    // gives back.
    const unsigned held = frame->getReferenceCount();
    // Both nodes use the same property name, so values must be kept per node as well as per name.
    m->setBaseValue(Value(3), a, "opacity");
    m->setBaseValue(Value(7), b, "opacity");
    m->setObject(frame, a, "displayFrame");
    EXPECT_EQ(frame->getReferenceCount(), held + 1);
    EXPECT_EQ(m->getBaseValue(a, "opacity")->asInt(), 3);

    // The moved 3 replaces the 7 that b had, and a is left with nothing.
    m->moveAnimationsFromNode(a, b);
    EXPECT_EQ(m->getBaseValue(a, "opacity"), nullptr);
    EXPECT_EQ(m->getBaseValue(b, "opacity")->asInt(), 3);
    EXPECT_EQ(m->getObject(b, "displayFrame"), frame);
    // Setting null removes the entry and drops the manager's reference.
    m->setObject(nullptr, b, "displayFrame");
    EXPECT_EQ(m->getObject(b, "displayFrame"), nullptr);
    EXPECT_EQ(frame->getReferenceCount(), held);

    CallFunc* action = CallFunc::create(nullptr);
    m->setCallFunc(action, "onHit");
    // Unlike setObject, a null here is ignored and the earlier action stays.
    m->setCallFunc(nullptr, "onHit");
    EXPECT_EQ(m->getCallFunc("onHit"), action);
    // Stored again so that the manager still holds a reference when it is destroyed.
    m->setObject(frame, a, "displayFrame");
    m->release();  // gives back what it held
    EXPECT_EQ(frame->getReferenceCount(), held);
    frame->release();
    AutoreleasePool::getInstance()->clear();
}

TEST(BuilderReader, HelpersAndManagerAreSharedByACopy) {
    auto* library = NodeLoaderLibrary::getInstance();
    auto* reader = new CCBReader(library);
    auto* manager = new CCBAnimationManager();
    reader->setAnimationManager(manager);
    reader->setCCBRootPath("ui/");
    // The event ends up in the list of the manager set above, which is where it is checked.
    reader->addDocumentCallbackControlEvents(Control::TOUCH_DOWN);
    auto* copy = new CCBReader(reader);
    EXPECT_EQ(copy->getNodeLoaderLibrary(), library);
    EXPECT_EQ(copy->getAnimationManager(), manager);
    EXPECT_EQ(copy->getCCBRootPath(), "ui/");
    ASSERT_EQ(manager->getDocumentCallbackControlEvents().size(), 1u);
    EXPECT_EQ(manager->getDocumentCallbackControlEvents()[0].asInt(), 1);
    // One reference each for the test, the reader and its copy.
    EXPECT_EQ(manager->getReferenceCount(), 3u);
    copy->release();
    reader->release();
    EXPECT_EQ(manager->getReferenceCount(), 1u);
    manager->release();
    // Both readers were given this library, so it goes after they are released.
    NodeLoaderLibrary::destroyInstance();
}

TEST(BuilderReader, FilesItCannotUseGiveNullAndOneLogLineNamingThem) {
    testsupport::TempDir dir;
    { std::ofstream(dir.path() + "/empty.ccbi"); }
    { std::ofstream(dir.path() + "/scene.ccbi") << "some bytes"; }
    FileUtils* files = FileUtils::getInstance();
    const std::vector<std::string> searchPaths = files->getSearchPaths();
    files->addSearchPath(dir.path(), true);
    auto* reader = new CCBReader();
    Node* owner = Node::create();
    const size_t ownerCount = owner->getReferenceCount();
    struct Case {
        const char* file;
        const char* logged;
    };
    const Case cases[] = {
        {"missing.ccbi", "CCBReader: 'missing.ccbi': file: missing"},
        {"", "CCBReader: '': file: missing"},
        {"empty.ccbi", "CCBReader: 'empty.ccbi': file: not JSON (byte 0: The document is empty.)"},
        {"scene.ccbi", "CCBReader: 'scene.ccbi': file: not JSON (byte 0: Invalid value.)"},
    };
    for (const Case& c : cases) {
        // A new log for each case, so that exactly one line per failed read is proven.
        LogLines log;
        EXPECT_EQ(reader->readNodeGraphFromFile(c.file, owner), nullptr) << c.file;
        EXPECT_EQ(log.lines, std::vector<std::string>{c.logged}) << c.file;
        // The owner is kept even though the read failed.
        EXPECT_EQ(reader->getOwner(), owner);
    }
    // Four reads with the same owner add one reference in total, not four.
    EXPECT_EQ(owner->getReferenceCount(), ownerCount + 1);
    {
        LogLines log;
        // The omitted owner defaults to null, which replaces the earlier one and releases it.
        EXPECT_EQ(reader->readNodeGraphFromFile(nullptr), nullptr);
        EXPECT_EQ(reader->getOwner(), nullptr);
        EXPECT_EQ(owner->getReferenceCount(), ownerCount);
        EXPECT_EQ(log.lines.size(), 1u);
    }
    // scene.ccbi exists in the folder itself but not under sub/, so "missing" shows that the root
    // path is put in front of the name.
    reader->setCCBRootPath("sub/");
    LogLines log;
    EXPECT_EQ(reader->readNodeGraphFromFile("scene.ccbi"), nullptr);
    EXPECT_EQ(reader->getLastReadPath(), "sub/scene.ccbi");
    EXPECT_EQ(log.lines, std::vector<std::string>{"CCBReader: 'sub/scene.ccbi': file: missing"});
    reader->release();
    files->setSearchPaths(searchPaths);
    AutoreleasePool::getInstance()->clear();
}

} // namespace
