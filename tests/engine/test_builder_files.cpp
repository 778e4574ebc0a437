// Builder documents in their binary form: a document converted to the family's binary form
// and named as a builder binary file reads into the same tree as its JSON text.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/builder/Builder.h"
#include "engine/scene/Action.h"
#include "engine/files/DataDocument.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/Director.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>

using namespace cc;
using namespace cc::ccb;

namespace {

// Writes builder documents to a temporary folder on the search path, reads them with a new reader
// and checks the resulting tree, often while its animations play. One document is read both as
// JSON and in binary form; the others cover scaling, tweening, lifetimes and the limits on nested
// files. The reader supplies the animation manager, and the tests advance it by updating the
// scheduler with fixed time steps. Search paths and the resolution scale are process-wide, so they
// are put back after use.
const char* kMenu = R"({
  "format": "builder", "version": 1, "controller": "Menu",
  "sequences": [{"id": 2, "name": "show", "duration": 1,
                 "callbacks": [{"time": 0.5, "target": "document", "name": "onShown"}]}],
  "autoPlay": 2,
  "root": {"type": "Node", "name": "menu", "size": {"width": 50, "height": 25, "percent": true},
    "children": [{"type": "LayerColor", "name": "panel", "color": {"r": 1, "g": 2, "b": 3}, "opacity": 40,
                  "outlet": {"target": "owner", "name": "panel"},
                  "animations": [{"sequence": 2, "property": "position",
                                  "keys": [{"time": 0, "value": [0, 0]}, {"time": 1, "value": [100, 10]}]}]}]}
})";

// The tree and records the document gives, read from `file`.
void expectMenu(const std::string& file) {
    // The helper runs once per form, so a failure has to say which file it was reading.
    SCOPED_TRACE(file);
    auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
    Node* root = reader->readNodeGraphFromFile(file.c_str(), nullptr, Size(200, 100));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), "menu");
    // Percent sizes of the root are taken from the size passed to the read: 50% of 200 is 100 and
    // 25% of 100 is 25.
    EXPECT_EQ(root->getContentSize(), Size(100, 25));
    Node* panel = root->getChildByName("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getOpacity(), 40);
    // The outlet is recorded by name even though the read was given no owner.
    ASSERT_EQ(reader->getOwnerOutletNames().size(), 1u);
    EXPECT_EQ(reader->getOwnerOutletNames()[0].asString(), "panel");
    CCBAnimationManager* manager = reader->getAnimationManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getDocumentControllerName(), "Menu");
    // autoPlay names id 2, so the sequence is already running when the read returns, before any
    // frame.
    ASSERT_NE(manager->getRunningSequenceName(), nullptr);
    EXPECT_STREQ(manager->getRunningSequenceName(), "show");
    ASSERT_EQ(manager->getKeyframeCallbacks().size(), 1u);
    // The prefix tells the callback's target: 1 for the document here, 2 for the owner in the
    // tween test below.
    EXPECT_EQ(manager->getKeyframeCallbacks()[0].asString(), "1:onShown");
    int shown = 0;
    // Registered under the same prefixed key, and before the first frame, so that the callback
    // finds it when its time comes.
    manager->setCallFunc(CallFunc::create([&shown] { ++shown; }), "1:onShown");
    // Thirty frames of 1/60 s reach 0.5 s: x is half way from 0 to 100, and the callback at 0.5
    // has fired once. The tolerance allows for the rounding of 1/60.
    for (int i = 0; i < 30; ++i) Director::getInstance()->getScheduler()->update(1.0f / 60);
    EXPECT_NEAR(panel->getPositionX(), 50, 0.5);
    EXPECT_EQ(shown, 1);
    manager->init();
    reader->release();
}

} // namespace

TEST(BuilderFiles, TheBinaryFormReadsIntoTheSameTreeAsTheJsonText) {
    testsupport::TempDir tmp;
    const std::vector<std::string> searchPaths = FileUtils::getInstance()->getSearchPaths();
    FileUtils::getInstance()->addSearchPath(tmp.path() + "/", true);
    tmp.write("menu.json", kMenu);
    expectMenu("menu.json");

    doc::Document json;
    ASSERT_TRUE(json.load("menu.json", "builder", 1));
    // Made from the parsed JSON, so both files hold the same document and differ only in form.
    tmp.write("menu.ccbi", doc::toBinary(json.root()));
    // menu.ccbi was written after lookups had begun, so remembered results are dropped before it
    // is read.
    FileUtils::getInstance()->purgeCachedEntries();
    const std::string bytes = testsupport::TempDir::read(tmp / "menu.ccbi");
    // Without this, the second read could pass on a file that was still text.
    EXPECT_TRUE(doc::isBinary(bytes.data(), bytes.size()));
    expectMenu("menu.ccbi");
    FileUtils::getInstance()->setSearchPaths(searchPaths);
}

TEST(BuilderFiles, AManagerOutlivingItsTreeLetsTheRootGo) {
    testsupport::TempDir tmp;
    const std::vector<std::string> searchPaths = FileUtils::getInstance()->getSearchPaths();
    FileUtils::getInstance()->addSearchPath(tmp.path() + "/", true);
    tmp.write("spin.json", R"({"format": "builder", "version": 1,
      "sequences": [{"id": 0, "name": "spin", "duration": 1}], "autoPlay": 0,
      "root": {"type": "Node", "animations": [{"sequence": 0, "property": "rotation",
               "keys": [{"time": 0, "value": 0}, {"time": 1, "value": 90}]}]}})");
    auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
    Node* root = reader->readNodeGraphFromFile("spin.json", nullptr, Size(10, 10));
    ASSERT_NE(root, nullptr);
    CCBAnimationManager* manager = reader->getAnimationManager();
    // An autoPlay of 0 is a real sequence id, not a sign for none.
    ASSERT_NE(manager->getRunningSequenceName(), nullptr);
    // Something else keeps the manager; the reader, and with it the tree, goes.
    manager->retain();
    reader->release();
    // The pool may still hold the tree after the reader is gone; clearing it lets the root be
    // destroyed, and the checks below depend on that.
    AutoreleasePool::getInstance()->clear();
    // The manager must forget the root and not keep a pointer to a destroyed node.
    EXPECT_EQ(manager->getRootNode(), nullptr);
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
    // 1.25 s, longer than the sequence, so a leftover timer or action would have run into the
    // missing tree.
    for (int i = 0; i < 5; ++i) Director::getInstance()->getScheduler()->update(0.25f);
    // The sequences outlive the nodes: with nothing to animate, spin still runs its 1 s and is
    // reported as completed.
    manager->runAnimationsForSequenceNamed("spin");
    for (int i = 0; i < 5; ++i) Director::getInstance()->getScheduler()->update(0.25f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "spin");
    manager->release();
    FileUtils::getInstance()->setSearchPaths(searchPaths);
}

// Documents written to a folder on the search path for the test.
class BuilderDocuments : public ::testing::Test {
protected:
    void SetUp() override { FileUtils::getInstance()->addSearchPath(tmp.path() + "/", true); }
    // Runs even when a failed ASSERT ends the test early, so neither the scale nor the paths leak
    // into later tests.
    void TearDown() override {
        CCBReader::setResolutionScale(1);
        FileUtils::getInstance()->setSearchPaths(_searchPaths);
    }
    // The tree of a document written as `name`, read by a new reader (released by the test).
    Node* read(const std::string& name, const char* text, CCBReader** reader) {
        // The reader is handed back even when the read gives null, because the caller needs it for
        // the manager and has to release it.
        tmp.write(name, text);
        *reader = new CCBReader();
        return (*reader)->readNodeGraphFromFile(name.c_str(), nullptr, Size(100, 100));
    }
    testsupport::TempDir tmp;
    // Initialised when the fixture is constructed, before SetUp adds the folder, so it holds the
    // paths as they were.
    const std::vector<std::string> _searchPaths = FileUtils::getInstance()->getSearchPaths();
};

TEST_F(BuilderDocuments, TheResolutionScaleMultipliesThePositionsAndSizesDocumentsGive) {
    const char* text = R"({"format": "builder", "version": 1,
      "sequences": [{"id": 0, "name": "drift", "duration": 1}],
      "root": {"type": "Node", "size": {"width": 40, "height": 30}, "children": [
        {"type": "Node", "name": "mark", "position": {"x": 10, "y": 10}, "size": {"width": 5, "height": 6},
         "rotation": 30, "animations": [{"sequence": 0, "property": "position",
                                         "keys": [{"time": 0, "value": [10, 10]}, {"time": 1, "value": [30, 10]}]}]},
        {"type": "Node", "name": "half", "size": {"width": 50, "height": 50, "percent": true}}]}})";
    CCBReader::setResolutionScale(0);  // refused (logged): it stays 1
    EXPECT_FLOAT_EQ(CCBReader::getResolutionScale(), 1);
    CCBReader::setResolutionScale(2);
    CCBReader* reader = nullptr;
    Node* root = read("scaled.json", text, &reader);
    // Put back as soon as the read is done. The animation below still runs between scaled keys,
    // which shows that the scale is applied while reading and not while playing.
    CCBReader::setResolutionScale(1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getContentSize(), Size(80, 60));
    Node* mark = root->getChildByName("mark");
    EXPECT_EQ(mark->getPosition(), Vec2(20, 20));
    EXPECT_EQ(mark->getContentSize(), Size(10, 12));
    EXPECT_FLOAT_EQ(mark->getRotation(), 30);                                // angles are not scaled
    // Half of 80 x 60. Scaling the percent size as well would give 80 x 60 again.
    EXPECT_EQ(root->getChildByName("half")->getContentSize(), Size(40, 30));  // percent of the (scaled) parent
    // The document has no autoPlay, so the sequence is started by hand.
    reader->getAnimationManager()->runAnimationsForSequenceNamed("drift");
    for (int i = 0; i < 30; ++i) Director::getInstance()->getScheduler()->update(1.0f / 60);
    EXPECT_NEAR(mark->getPositionX(), 40, 0.1f);  // keys 20 -> 60 at half time
    reader->getAnimationManager()->init();
    reader->release();
}

TEST_F(BuilderDocuments, ATweenDurationMovesFromTheValuesThereAreToTheSequencesStart) {
    const char* text = R"({"format": "builder", "version": 1,
      "sequences": [{"id": 4, "name": "show", "duration": 1,
                     "callbacks": [{"time": 0, "target": "owner", "name": "onStart"}]}],
      "root": {"type": "Node", "children": [
        {"type": "Node", "name": "mark", "animations": [
          {"sequence": 4, "property": "position", "keys": [{"time": 0, "value": [0, 0]}, {"time": 1, "value": [100, 0]}]},
          {"sequence": 4, "property": "visible", "keys": [{"time": 0, "value": false}]}]}]}})";
    CCBReader* reader = nullptr;
    Node* root = read("tween.json", text, &reader);
    ASSERT_NE(root, nullptr);
    // Keeps the tree, and mark with it, alive until the matching release at the end.
    root->retain();
    CCBAnimationManager* manager = reader->getAnimationManager();
    int started = 0;
    manager->setCallFunc(CallFunc::create([&started] { ++started; }), "2:onStart");
    Node* mark = root->getChildByName("mark");
    mark->setPosition(50, 40);
    auto step = [](int eighths) {  // steps of 1/8 s add up exactly
        for (int i = 0; i < eighths; ++i) Director::getInstance()->getScheduler()->update(0.125f);
    };
    // Both ways of starting must behave alike, so the same checks run for each.
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "by name" : "by id");
        // The first pass leaves mark at the last key, hidden, with one callback counted; each pass
        // needs the same starting point.
        mark->setPosition(50, 40);
        mark->setVisible(true);
        started = 0;
        if (form == 0) manager->runAnimationsForSequenceNamedTweenDuration("show", 0.5f);
        else manager->runAnimationsForSequenceIdTweenDuration(4, 0.5f);
        EXPECT_EQ(mark->getPosition(), Vec2(50, 40));  // no jump
        // 0.25 s is half of the 0.5 s tween, so (50, 40) on its way to (0, 0) is at (25, 20).
        step(2);
        EXPECT_NEAR(mark->getPositionX(), 25, 0.1f);   // half way to the first key
        EXPECT_NEAR(mark->getPositionY(), 20, 0.1f);
        EXPECT_TRUE(mark->isVisible());                 // visibility holds until the tween ends
        EXPECT_EQ(started, 0);
        EXPECT_STREQ(manager->getRunningSequenceName(), "show");
        // The tween ends here, at 0.5 s. The keys and the callback at time 0 take effect now.
        step(2);
        EXPECT_NEAR(mark->getPositionX(), 0, 0.1f);
        EXPECT_FALSE(mark->isVisible());
        EXPECT_EQ(started, 1);                          // the sequence's clock starts after the tween
        // 0.5 s on the sequence's own clock, half way from 0 to 100. Had the clock run during the
        // tween, x would be at 100.
        step(4);
        EXPECT_NEAR(mark->getPositionX(), 50, 0.1f);
        // Takes the clock to 1.125 s, one step past the end, so the sequence has surely completed.
        step(5);
        EXPECT_EQ(manager->getLastCompletedSequenceName(), "show");
    }
    // Without a tween the sequence starts at once, as before.
    mark->setPosition(50, 40);
    // With a duration of 0 the first keys are applied inside the call, before any frame.
    manager->runAnimationsForSequenceNamedTweenDuration("show", 0);
    EXPECT_EQ(mark->getPosition(), Vec2(0, 0));
    manager->init();
    root->release();
    reader->release();
}

namespace {

// Registered for as long as the object lives, so each check below opens a block of its own to
// catch only the lines of its own read. Copying one would remove the same observer twice.
struct LogLines {
    std::vector<std::string> lines;
    int id;
    LogLines() : id(addLogObserver([this](const std::string& l) { lines.push_back(l); })) {}
    ~LogLines() { removeLogObserver(id); }
};

// A builder document whose root holds `children` (JSON objects, comma-separated).
std::string builderDocument(const std::string& children) {
    // Empty `children` gives an empty array, which the deepest level below relies on.
    return R"({"format": "builder", "version": 1, "root": {"type": "Node", "children": [)" + children + "]}}";
}

// Joins `count` references to the same file with commas; a count of 0 gives an empty string. The
// name goes into the JSON unescaped, so it must not contain quotes or backslashes.
std::string fileNodes(const std::string& file, int count) {
    std::string nodes;
    for (int i = 0; i < count; ++i) nodes += std::string(i ? "," : "") + R"({"type": "File", "file": ")" + file + "\"}";
    return nodes;
}

} // namespace

// Nested documents cost one read each per load, however often and however deep they are
// named; their references and the nodes they make are bounded for the whole load.
TEST_F(BuilderDocuments, NestedDocumentsAreReadOncePerLoadWithinItsLimits) {
    // Hides the fixture's read, since these files are already written. The returned root carries a
    // reference that the caller must release.
    auto read = [](const char* file, size_t* reads) {
        auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
        // The counter runs on across loads, so the reads of this one are the difference before and
        // after.
        const size_t before = doc::Document::filesRead();
        Node* root = reader->readNodeGraphFromFile(file, nullptr, Size(10, 10));
        *reads = doc::Document::filesRead() - before;
        // Taken before the reader is released, so that the tree outlives it.
        if (root) root->retain();
        reader->release();
        return root;
    };
    size_t reads = 0;
    // One leaf named 200 times: read once, built 200 times.
    tmp.write("leaf.json", builderDocument(R"({"type": "Node", "name": "leaf"})"));
    tmp.write("wide.json", builderDocument(fileNodes("leaf.json", 200)));
    Node* wide = read("wide.json", &reads);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->getChildrenCount(), 200u);
    // Each File node stands for the nested document's root, so the leaf is one level below it.
    EXPECT_EQ(wide->getChildren().front()->getChildren().front()->getName(), "leaf");
    // One for wide.json and one for leaf.json, despite the 200 references.
    EXPECT_EQ(reads, 2u);
    wide->release();

    // Eight levels, each naming the next three times: 3279 references, refused past 256 with each
    // level read once.
    for (int level = 0; level < 8; ++level)
        tmp.write("level" + std::to_string(level) + ".json",
                  builderDocument(level < 7 ? fileNodes("level" + std::to_string(level + 1) + ".json", 3) : ""));
    {
        LogLines log;
        EXPECT_EQ(read("level0.json", &reads), nullptr);
        // A bound and not an exact count, because the load may stop before it reaches the last
        // level.
        EXPECT_LE(reads, 8u);
        // The refusal arises deep inside nested files, yet it is logged once and not again at each
        // level on the way out.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("more than 256 nested files in one load"), std::string::npos) << log.lines[0];
    }

    // Documents within their own node limit that together pass the load's.
    std::string many;
    // An empty object counts as a node. Seven copies of 9000 make 63000, under the limit of 65536;
    // the eighth brings them to 72000.
    for (int i = 0; i < 9000; ++i) many += std::string(i ? "," : "") + "{}";
    tmp.write("many.json", builderDocument(many));
    tmp.write("lots.json", builderDocument(fileNodes("many.json", 8)));
    {
        LogLines log;
        EXPECT_EQ(read("lots.json", &reads), nullptr);
        // Both files are read in full and just once, so the refusal comes from the nodes built,
        // not from the reading.
        EXPECT_EQ(reads, 2u);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("more than 65536 nodes with the nested documents"), std::string::npos) << log.lines[0];
    }
    AutoreleasePool::getInstance()->clear();
}
