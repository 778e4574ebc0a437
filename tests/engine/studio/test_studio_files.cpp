// The studio's own files read end to end from files the tests write: node trees with a property
// of each kind, their binary form, timelines reached frame by frame, ui and scene files, the
// timeline cache, and hostile files as a table.
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/files/DataDocument.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/nodes/Sprite.h"
#include "engine/scene/Component.h"
#include "engine/scene/Director.h"
#include "engine/studio/Studio.h"
#include "engine/studio/StudioFiles.h"
#include "engine/studio/StudioNodeData.h"
#include "engine/text/Label.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIImageView.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UIListView.h"
#include "engine/ui/UIScrollView.h"
#include "engine/ui/UIText.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>
#include <vector>

using namespace cc;
using namespace cc::studio;

namespace {

// Writes studio files into a temporary resource root and reads them back through the loaders a
// game would call: node trees, timelines, widget files and scenes. A large shared document feeds
// several tests, and one checker compares the resulting tree whether it came from JSON, from
// binary or from a string. Timelines are run on the loaded nodes by stepping one frame at a time.
// Faulty files are tables of rows, each expecting null and a log line that gives the place of the
// fault. The loaders' caches go by file name and the names recur, so the fixture discards them
// after each test.
constexpr float kFrame = 1.0f / 60;

// Collects the lines logged during its lifetime. Where it is declared therefore matters: what was
// logged before is not counted. The vector is declared ahead of the id so that it exists before
// the observer is registered.
struct LogLines {
    std::vector<std::string> lines;
    int id;
    // The observer holds this object's address, so a LogLines must stay where it was made and not
    // be copied.
    LogLines() : id(addLogObserver([this](const std::string& l) { lines.push_back(l); })) {}
    // Without this the log would go on calling into a vector that has been destroyed.
    ~LogLines() { removeLogObserver(id); }
};

// A tree with a node of each kind and a property of each kind, and a timeline with a frame of each kind.
const char* kScreen = R"({
  "format": "studio-nodes", "version": 1,
  "root": {
    "type": "cc.Node", "name": "screen", "size": [480, 320],
    "children": [
      {"type": "cc.Sprite", "name": "hero", "texture": "img/hero.png", "tag": 7, "actionTag": 101,
       "position": [100, 50], "anchor": [0, 1], "scale": [2, 3], "rotation": 30, "skew": [5, 6],
       "color": [10, 20, 30], "opacity": 128, "visible": false, "zOrder": 4, "blend": [770, 1],
       "customProperty": "boss", "userData": {"hp": 12, "speed": 1.5, "kind": "knight", "flying": true},
       "components": [{"type": "ComAudio", "file": "snd/beep.wav", "loop": true}]},
      {"type": "cc.Label", "name": "title", "kind": "system", "text": "Orchard", "fontSize": 18, "hAlign": "center"},
      {"type": "ccui.Layout", "name": "panel", "size": [200, 100], "layoutType": "vertical",
       "background": {"kind": "solid", "color": [1, 2, 3], "opacity": 40},
       "children": [
         {"type": "ccui.Button", "name": "ok", "textures": {"normal": "img/hero.png"},
          "scale9": true, "capInsets": [1, 1, 2, 2], "size": [60, 20],
          "title": {"text": "OK", "fontSize": 11},
          "callbackName": "onOk", "callbackType": "Click", "touchEnabled": true,
          "layoutParameter": {"kind": "linear", "gravity": "centerHorizontal", "margin": [1, 2, 3, 4]}},
         {"type": "ccui.Text", "name": "label", "text": "hello", "fontSize": 12}
       ]},
      {"type": "ccui.ListView", "name": "list", "size": [100, 200],
       "scroll": {"direction": "vertical", "itemsMargin": 4, "bounce": true},
       "children": [{"type": "ccui.ImageView", "texture": "img/hero.png"}, {"type": "ccui.Widget", "size": [10, 10]}]},
      {"type": "cc.Node", "name": "half", "percentSize": [50, 25], "percentPosition": [50, 50]},
      {"type": "nested", "name": "badge", "file": "badge.json", "position": [9, 9]}
    ]
  },
  "timeline": {
    "duration": 20, "speed": 1,
    "animations": [{"name": "walk", "start": 0, "end": 10}, {"name": "rest", "start": 11, "end": 20}],
    "timelines": [
      {"actionTag": 101, "property": "position", "frames": [
        {"index": 10, "value": [200, 50]}, {"index": 0, "value": [100, 50]}]},
      {"actionTag": 101, "property": "scale", "frames": [{"index": 0, "value": [1, 1], "tween": false, "ease": 3, "easeParams": [0.5]}]},
      {"actionTag": 101, "property": "rotation", "frames": [{"index": 0, "value": 45}]},
      {"actionTag": 101, "property": "skew", "frames": [{"index": 0, "value": [1, 2]}]},
      {"actionTag": 101, "property": "anchor", "frames": [{"index": 0, "value": [0.5, 0.5]}]},
      {"actionTag": 101, "property": "color", "frames": [{"index": 0, "value": [255, 0, 0]}]},
      {"actionTag": 101, "property": "alpha", "frames": [{"index": 0, "value": 200}]},
      {"actionTag": 101, "property": "visible", "frames": [{"index": 0, "value": true}]},
      {"actionTag": 101, "property": "texture", "frames": [{"index": 0, "value": "img/hero.png"}]},
      {"actionTag": 101, "property": "zOrder", "frames": [{"index": 0, "value": 9}]},
      {"actionTag": 101, "property": "blend", "frames": [{"index": 0, "value": [1, 771]}]},
      {"actionTag": 101, "property": "event", "frames": [{"index": 5, "value": "step"}]},
      {"actionTag": 101, "property": "playable", "frames": [{"index": 2, "value": "start"}, {"index": 8, "value": "stop"}]},
      {"actionTag": 101, "property": "rotationSkew", "frames": [{"index": 0, "value": [3, 4]}]},
      {"actionTag": 102, "property": "innerAction", "frames": [{"index": 0, "value": {"play": "once", "start": 0, "end": 4}}]}
    ]
  }
})";

// The file the badge node of the screen refers to. Its sprite name and its duration of 4 differ
// from the screen's own, so a check can tell which file a value came from.
const char* kBadge = R"({"format": "studio-nodes", "version": 1,
  "root": {"type": "cc.Sprite", "texture": "img/hero.png", "name": "badgeSprite"},
  "timeline": {"duration": 4, "timelines": []}})";

// Builds a WAV file in memory, one second of silence in 16-bit mono, so that sound components have
// a real file to open.
std::string silentWav() {
    std::string out = "RIFF";
    // WAV numbers are little-endian: the lowest byte goes first whatever machine runs the test.
    // With two bytes 22050 = 0x5622 becomes 22 56.
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const uint32_t samples = 22050;
    // The RIFF size leaves out its own first eight bytes: 36 for the rest of the header plus 44100
    // of data is 44136.
    put(36 + samples * 2, 4);
    out += "WAVEfmt ";
    // The format chunk: 16 bytes long, PCM, one channel, 22050 samples a second, 44100 bytes a
    // second, 2 bytes a sample, 16 bits. These have to agree with each other and with the data
    // length.
    put(16, 4), put(1, 2), put(1, 2), put(22050, 4), put(44100, 4), put(2, 2), put(16, 2);
    out += "data";
    put(samples * 2, 4);
    // The length is given explicitly because the samples are zero bytes, which would end a C
    // string.
    return out + std::string(samples * 2, '\0');
}

// Gives each test a fresh resource root holding the screen, its nested badge, one picture and one
// sound, and clears the shared loaders afterwards.
class StudioFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is the res folder and not the directory above it, which leaves a test room to
        // put a file outside the search paths.
        FileUtils::getInstance()->setDefaultResourceRootPath(tmp / "res");
        FileUtils::getInstance()->setSearchPaths({});
        // An 8 x 8 picture of four bytes a pixel, opaque white. Sprites without a size of their
        // own take 8 x 8 from it.
        std::vector<unsigned char> pixels(8 * 8 * 4, 255);
        auto* image = new Image();
        EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8));
        // Written first so that the img folder exists when the picture is saved into it.
        tmp.write("res/img/.keep", "");
        EXPECT_TRUE(image->saveToFile(tmp / "res/img/hero.png", false));
        // The image came from new, so this reference is the test's to release.
        image->release();
        tmp.write("res/snd/beep.wav", silentWav());
        tmp.write("res/screen.json", kScreen);
        tmp.write("res/badge.json", kBadge);
    }
    void TearDown() override {
        // A timeline kept under screen.json would be handed to the next test, which writes its own
        // file of that name into another directory.
        ActionTimelineCache::destroyInstance();
        SceneReader::destroyInstance();
        AutoreleasePool::getInstance()->clear();
        // Also drops the root path and search paths set in SetUp, which point into a directory
        // that goes with the test.
        FileUtils::destroyInstance();
    }

    // Checks the tree that kScreen describes.
    static void checkScreen(Node* root) {
        // A failed ASSERT leaves this function but not the test that called it, so the caller
        // carries on after a null tree.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getName(), "screen");
        ASSERT_EQ(root->getChildrenCount(), 6u);
        auto* hero = dynamic_cast<Sprite*>(root->getChildByName("hero"));
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->getTag(), 7);
        EXPECT_EQ(hero->getPosition(), Vec2(100, 50));
        EXPECT_EQ(hero->getAnchorPoint(), Vec2(0, 1));
        EXPECT_FLOAT_EQ(hero->getScaleX(), 2);
        EXPECT_FLOAT_EQ(hero->getScaleY(), 3);
        // One rotation value sets the two rotation skews alike, which is why the x skew can stand
        // for it.
        EXPECT_FLOAT_EQ(hero->getRotationSkewX(), 30);
        EXPECT_FLOAT_EQ(hero->getSkewX(), 5);
        EXPECT_FLOAT_EQ(hero->getSkewY(), 6);
        EXPECT_EQ(hero->getColor(), Color3B(10, 20, 30));
        EXPECT_EQ(hero->getOpacity(), 128);
        EXPECT_FALSE(hero->isVisible());
        EXPECT_EQ(hero->getLocalZOrder(), 4);
        EXPECT_EQ(hero->getBlendFunc().src, 770u);
        EXPECT_EQ(hero->getBlendFunc().dst, 1u);
        // The file gives the hero no size; this one is the texture's.
        EXPECT_EQ(hero->getContentSize(), Size(8, 8));
        // The custom property and the action tag travel in this component, while the timelines
        // look for the tag in the user object checked next.
        auto* extension = dynamic_cast<ComExtensionData*>(hero->getComponent(ComExtensionData::COMPONENT_NAME));
        ASSERT_NE(extension, nullptr);
        EXPECT_EQ(extension->getCustomProperty(), "boss");
        EXPECT_EQ(extension->getActionTag(), 101);
        auto* data = dynamic_cast<ActionTimelineData*>(hero->getUserObject());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->getActionTag(), 101);
        // The userData object of the file turns into an attribute component, each value keeping
        // its own type.
        auto* user = dynamic_cast<ComAttribute*>(hero->getComponent(ComAttribute::COMPONENT_NAME));
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->getInt("hp"), 12);
        EXPECT_FLOAT_EQ(user->getFloat("speed"), 1.5f);
        EXPECT_EQ(user->getString("kind"), "knight");
        EXPECT_TRUE(user->getBool("flying"));
        auto* audio = dynamic_cast<ComAudio*>(hero->getComponent(ComAudio::COMPONENT_NAME));
        ASSERT_NE(audio, nullptr);
        // Looks for the ending, since the component may hold the resolved path and not the name
        // written in the file.
        EXPECT_NE(std::string(audio->getFile()).find("snd/beep.wav"), std::string::npos);
        EXPECT_TRUE(audio->isLoop());

        auto* title = dynamic_cast<Label*>(root->getChildByName("title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->getString(), "Orchard");

        auto* panel = dynamic_cast<ui::Layout*>(root->getChildByName("panel"));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getLayoutType(), ui::Layout::Type::VERTICAL);
        EXPECT_EQ(panel->getContentSize(), Size(200, 100));
        EXPECT_EQ(panel->getBackGroundColorType(), ui::Layout::BackGroundColorType::SOLID);
        auto* ok = dynamic_cast<ui::Button*>(panel->getChildByName("ok"));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isScale9Enabled());
        EXPECT_EQ(ok->getTitleText(), "OK");
        EXPECT_EQ(ok->getCallbackName(), "onOk");
        EXPECT_EQ(ok->getCallbackType(), "Click");
        EXPECT_EQ(ok->getContentSize(), Size(60, 20));
        auto* param = dynamic_cast<ui::LinearLayoutParameter*>(ok->getLayoutParameter());
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->getGravity(), ui::LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL);
        // The margin is listed left, top, right, bottom, so the third number is the right one.
        EXPECT_FLOAT_EQ(param->getMargin().right, 3);
        auto* text = dynamic_cast<ui::Text*>(panel->getChildByName("label"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getString(), "hello");

        auto* list = dynamic_cast<ui::ListView*>(root->getChildByName("list"));
        ASSERT_NE(list, nullptr);
        // Children of a list view must become its items, be they an image view or a bare widget,
        // and not merely child nodes.
        EXPECT_EQ(list->getItems().size(), 2u);
        EXPECT_FLOAT_EQ(list->getItemsMargin(), 4);
        EXPECT_TRUE(list->isBounceEnabled());

        // percent size and position against the root's 480x320, laid out at load
        Node* half = root->getChildByName("half");
        ASSERT_NE(half, nullptr);
        // 50% of 480 is 240 and 25% of 320 is 80.
        EXPECT_EQ(half->getContentSize(), Size(240, 80));
        EXPECT_EQ(half->getPosition(), Vec2(240, 160));

        auto* badge = dynamic_cast<ActionTimelineNode*>(root->getChildByName("badge"));
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->getPosition(), Vec2(9, 9));
        // The nested file's tree hangs below a wrapper node. Name and position given in the outer
        // file belong to the wrapper, and the inner root keeps its own name.
        ASSERT_NE(badge->getRoot(), nullptr);
        EXPECT_EQ(badge->getRoot()->getName(), "badgeSprite");
        ASSERT_NE(badge->getActionTimeline(), nullptr);
        // Four frames is the badge's own timeline; the screen's has 20.
        EXPECT_EQ(badge->getActionTimeline()->getDuration(), 4);
    }

    // Removed after TearDown has run, so the files outlive the loaders that read them.
    testsupport::TempDir tmp;
};

TEST_F(StudioFilesTest, CSLoaderBuildsEveryKindOfNodeAndPropertyFromJsonAndFromItsBinaryForm) {
    // Twelve names are expected: the screen and its six children, the two widgets in the panel,
    // the two in the list, and the sprite inside the badge.
    std::vector<std::string> loaded;
    Node* root = CSLoader::createNode("screen.json", [&](Ref* object) {
        // The callback receives a plain Ref, so anything that is not a node would show up in the
        // list as a question mark.
        auto* node = dynamic_cast<Node*>(object);
        loaded.push_back(node ? node->getName() : "?");
    });
    checkScreen(root);
    // every node once, children before their parent, the root last (the nested file's nodes too)
    EXPECT_EQ(loaded.size(), 12u);
    EXPECT_EQ(loaded.back(), "screen");

    doc::Document json;
    ASSERT_TRUE(json.load("screen.json", "studio-nodes", 1));
    // The binary is made from the parsed document itself, so the checks that follow test the
    // reader of the binary form against the same content.
    tmp.write("res/screen.csb", doc::toBinary(json.root()));
    EXPECT_LT(FileUtils::getInstance()->getFileSize("screen.csb"), FileUtils::getInstance()->getFileSize("screen.json"));
    checkScreen(CSLoader::createNode("screen.csb"));
    // This entry point takes the same binary file as createNode does.
    checkScreen(CSLoader::getInstance()->createNodeWithFlatBuffersFile("screen.csb"));
    // Read from a string there is no file name, yet textures, sound and the nested badge are still
    // found through the search paths.
    checkScreen(CSLoader::getInstance()->loadNodeWithContent(kScreen));
}

TEST_F(StudioFilesTest, ATimelineFromTheFileReachesEachFrameAtItsIndex) {
    Node* root = CSLoader::createNode("screen.json");
    ASSERT_NE(root, nullptr);
    ActionTimeline* action = CSLoader::createTimeline("screen.json");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getDuration(), 20);
    // One timeline for each property in the file. The innerAction one names tag 102, which no node
    // here carries, so the run below also covers a timeline without a target.
    EXPECT_EQ(action->getTimelines().size(), 15u);
    ASSERT_TRUE(action->IsAnimationInfoExists("rest"));
    // The second animation starts right after the first ends, 10 and then 11; the range must
    // survive as written.
    EXPECT_EQ(action->getAnimationInfo("rest").startIndex, 11);
    std::vector<std::pair<int, std::string>> events;
    // Notes the frame counter at the moment of the call, so the test can tell that an event fires
    // while its own frame is current.
    action->setFrameEventCallFunc([&](Frame* frame) {
        if (auto* e = dynamic_cast<EventFrame*>(frame)) events.emplace_back(action->getCurrentFrame(), e->getEvent());
    });
    // Number 1 is the scale timeline because the file's order is kept. Its frame carries a numeric
    // ease, one parameter and tween off.
    auto* scale = action->getTimelines().at(1)->getFrames().at(0);
    EXPECT_FALSE(scale->isTween());
    EXPECT_EQ(scale->getTweenType(), 3);
    ASSERT_EQ(scale->getEasingParams().size(), 1u);

    // Keeps the tree alive for the run on a reference of the test's own, given back below.
    root->retain();
    root->runAction(action);
    // Going to frame 0 applies its values at once. The hero was loaded invisible with opacity 128,
    // so the checks before the first step show the timeline's values and not the node's.
    action->gotoFrameAndPlay(0, false);
    auto* hero = dynamic_cast<Sprite*>(root->getChildByName("hero"));
    auto* audio = simpleaudio::SimpleAudioEngine::getInstance();
    EXPECT_EQ(hero->getPosition(), Vec2(100, 50));
    EXPECT_FLOAT_EQ(hero->getRotationSkewX(), 3);  // the rotation-skew frame comes after the rotation frame
    EXPECT_EQ(hero->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(hero->getOpacity(), 200);
    EXPECT_TRUE(hero->isVisible());
    EXPECT_EQ(hero->getLocalZOrder(), 9);
    EXPECT_EQ(hero->getBlendFunc().dst, 771u);
    EXPECT_EQ(hero->getAnchorPoint(), Vec2(0.5f, 0.5f));
    for (int frame = 1; frame <= 10; ++frame) {
        // The position frames stand in the file with index 10 ahead of index 0. The even climb of
        // 10 a frame shows that they are put in order by index.
        action->step(kFrame);
        EXPECT_EQ(action->getCurrentFrame(), frame);
        // position tweens from (100, 50) at frame 0 to (200, 50) at frame 10
        EXPECT_NEAR(hero->getPositionX(), 100 + 10 * frame, 0.01f) << frame;
        // the playable frames start the sound at frame 2 and stop it at frame 8
        EXPECT_EQ(audio->isBackgroundMusicPlaying(), frame >= 2 && frame < 8) << frame;
    }
    // Ten steps pass frame 5 once, so the event must have fired exactly once.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(5, std::string("step")));
    // Takes the action off the node before the last reference to the tree is given up.
    root->stopAllActions();
    root->release();

    // the timeline cache keeps what it read; createAction hands out copies
    ActionTimeline* kept = ActionTimelineCache::getInstance()->loadAnimationActionWithFile("screen.json");
    // Asking twice gives the same object, so whoever runs the kept timeline directly shares it;
    // createAction below is the way to get one to run freely.
    EXPECT_EQ(kept, ActionTimelineCache::getInstance()->loadAnimationActionWithFile("screen.json"));
    ActionTimeline* copy = ActionTimelineCache::createAction("screen.json");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, kept);
    // A copy has to bring its timelines along, not just the duration and the name.
    EXPECT_EQ(copy->getTimelines().size(), 15u);
}

TEST_F(StudioFilesTest, TimelineFilesReadAloneThroughTheCache) {
    // A file with only a timeline has its own format name and no root node.
    tmp.write("res/walk.json", R"({"format": "studio-timeline", "version": 1, "timeline": {"duration": 3,
        "timelines": [{"actionTag": 5, "property": "alpha", "frames": [{"index": 0, "value": 0}, {"index": 3, "value": 255}]}]}})");
    ActionTimeline* action = ActionTimelineCache::getInstance()->createActionFromJson("walk.json");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getDuration(), 3);
    auto* node = Node::create();
    // Tag 5 joins this hand-made node to the timeline, as a loaded node's actionTag would.
    node->setUserObject(ActionTimelineData::create(5));
    node->retain();
    node->runAction(action);
    action->gotoFrameAndPlay(0, false);
    EXPECT_EQ(node->getOpacity(), 0);
    action->step(kFrame);
    // One frame of three on the way from 0 to 255 is exactly 85.
    EXPECT_EQ(node->getOpacity(), 85);
    node->stopAllActions();
    node->release();
}

TEST_F(StudioFilesTest, GuiReaderGivesWidgetTreesAndHandsCustomClassesTheirOptions) {
    tmp.write("res/panel.json", R"({"format": "studio-nodes", "version": 1, "root": {"type": "ccui.Layout", "name": "top",
        "children": [{"type": "GaugeWidget", "name": "gauge", "options": {"max": 5, "marks": [true, null], "label": "hp"}}]}})");
    std::vector<std::string> seen;
    // The factory entry lets the reader make the widget at all; the callback registered next only
    // hears of it afterwards. The two registrations are independent.
    ObjectFactory::getInstance()->registerType({"GaugeWidget", [] { return static_cast<Ref*>(ui::Widget::create()); }});
    auto* holder = Node::create();
    GUIReader::getInstance()->registerCustomObject(
        "GaugeWidget", holder, [&](const std::string& type, Ref* widget, const rapidjson::Value& options) {
            // Writing the options back as text lets one string comparison cover nested arrays,
            // null, booleans and the order of the keys.
            rapidjson::StringBuffer text;
            rapidjson::Writer<rapidjson::StringBuffer> writer(text);
            options.Accept(writer);
            seen.push_back(type + " " + (dynamic_cast<ui::Widget*>(widget) ? "widget " : "? ") + text.GetString());
        });
    ui::Widget* top = GUIReader::getInstance()->widgetFromJsonFile("panel.json");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->getName(), "top");
    ASSERT_NE(top->getChildByName("gauge"), nullptr);
    // Counted before the file is read again below, as that second reading reaches the callback
    // too.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], R"(GaugeWidget widget {"max":5,"marks":[true,null],"label":"hp"})");
    // The binary entry point accepts a JSON file, so the method's name does not decide how the
    // content is read.
    EXPECT_NE(GUIReader::getInstance()->widgetFromBinaryFile("panel.json"), nullptr);

    // Declared here so that lines from the readings above stay out of the count.
    LogLines log;
    EXPECT_EQ(GUIReader::getInstance()->widgetFromJsonFile("screen.json"), nullptr);  // a plain node at the root
    // The reader's own lines only: the first label a process makes may also say once which font
    // stands in for system fonts, depending on which test ran first.
    std::vector<std::string> readerLines;
    // Finding the prefix at position 0 with rfind is a starts-with test that does not search the
    // rest of the line.
    for (const auto& line : log.lines)
        if (line.rfind("GUIReader:", 0) == 0) readerLines.push_back(line);
    ASSERT_EQ(readerLines.size(), 1u);
    EXPECT_NE(readerLines[0].find("GUIReader: 'screen.json': root"), std::string::npos) << readerLines[0];
    // The callback refers to this test's local vector, and the fixture does not reset GUIReader,
    // so it is taken out before the vector goes.
    GUIReader::getInstance()->registerCustomObject("GaugeWidget", nullptr, nullptr);
}

TEST_F(StudioFilesTest, AWidgetsActionTagNamesItToTheActionLists) {
    // One widget with an action tag and one without, to show both the value carried over and the
    // default.
    tmp.write("res/shop.json", R"({"format": "studio-nodes", "version": 1, "root": {"type": "ccui.Layout", "name": "top",
        "children": [{"type": "ccui.Widget", "name": "buy", "actionTag": 101},
                     {"type": "ccui.Widget", "name": "plain"}]}})");
    // The list names its widget by tag alone, so the match cannot fall back on a name.
    tmp.write("res/shop-actions.json", R"({"format": "actions", "version": 1, "actions": [{"name": "nudge",
        "nodes": [{"actionTag": 101, "frames": [{"kind": "move", "index": 0, "x": 0}, {"kind": "move", "index": 10, "x": 40}]}]}]})");
    // Both loaders build widgets, and both have to hand over the tag.
    for (const char* reader : {"CSLoader", "GUIReader"}) {
        SCOPED_TRACE(reader);
        Node* top = std::string(reader) == "CSLoader" ? CSLoader::createNode("shop.json")
                                                      : GUIReader::getInstance()->widgetFromJsonFile("shop.json");
        ASSERT_NE(top, nullptr);
        auto* buy = dynamic_cast<ui::Widget*>(top->getChildByName("buy"));
        ASSERT_NE(buy, nullptr);
        EXPECT_EQ(buy->getActionTag(), 101);
        // Zero stands for a widget that was given no tag.
        EXPECT_EQ(dynamic_cast<ui::Widget*>(top->getChildByName("plain"))->getActionTag(), 0);
        ActionManagerEx* manager = ActionManagerEx::getInstance();
        ASSERT_TRUE(manager->initWithFile("shop-actions.json", top));
        // Half a second lands half way from 0 to 40, so index 10 lies at one second here: without
        // a unitTime in the file an index counts 0.1 seconds.
        manager->getActionByName("shop-actions.json", "nudge")->updateToFrameByTime(0.5f);
        EXPECT_FLOAT_EQ(buy->getPositionX(), 20);
        // The next pass loads the same list against another tree, so the bindings to this one are
        // dropped first.
        manager->releaseActions();
    }
}

TEST_F(StudioFilesTest, APlayableFrameFindsTheNodesSoundWhateverItsName) {
    // The radio's sound is neither its first component nor under the default name, so it has to be
    // found by what it is. The mute node has no sound at all but is sent a start.
    tmp.write("res/band.json", R"({"format": "studio-nodes", "version": 1, "root": {"type": "cc.Node", "children": [
        {"type": "cc.Node", "name": "radio", "actionTag": 3,
         "components": [{"type": "ComAttribute", "values": {"a": 1}},
                        {"type": "ComAudio", "name": "music", "file": "snd/beep.wav", "loop": true}]},
        {"type": "cc.Node", "name": "mute", "actionTag": 4}]},
      "timeline": {"duration": 6, "timelines": [
        {"actionTag": 3, "property": "playable", "frames": [{"index": 1, "value": "start"}, {"index": 4, "value": "stop"}]},
        {"actionTag": 4, "property": "playable", "frames": [{"index": 2, "value": "start"}]}]}})");
    Node* root = CSLoader::createNode("band.json");
    ActionTimeline* action = CSLoader::createTimeline("band.json");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(action, nullptr);
    root->retain();
    root->runAction(action);
    auto* audio = simpleaudio::SimpleAudioEngine::getInstance();
    // Begins after loading, which leaves the lines that playing itself causes.
    LogLines log;
    action->gotoFrameAndPlay(0, false);
    std::vector<bool> playing;
    // Starts at frame 1 and stops at frame 4, so the five samples read on, on, on, off, off.
    for (int frame = 1; frame <= 5; ++frame) {
        action->step(kFrame);
        playing.push_back(audio->isBackgroundMusicPlaying());
    }
    EXPECT_EQ(playing, (std::vector<bool>{true, true, true, false, false}));
    // the node without a sound component says so, once for its one frame
    ASSERT_EQ(log.lines.size(), 1u);
    // The line must name the node, since a tag or a frame number alone would be hard to trace in a
    // large scene.
    EXPECT_NE(log.lines[0].find("'mute' has no ComAudio"), std::string::npos) << log.lines[0];
    root->stopAllActions();
    root->release();
}

TEST_F(StudioFilesTest, SceneReaderBuildsComponentsAndFindsNodesByTag) {
    // A plain JSON object with no format or version: attribute files are ordinary data.
    tmp.write("res/settings.json", R"({"volume": 3})");
    tmp.write("res/level.json", R"({"format": "studio-scene", "version": 1, "root": {"type": "cc.Node", "name": "level", "tag": 1,
        "children": [
          {"type": "cc.Node", "name": "tree", "tag": 20, "position": [5, 6],
           "components": [{"type": "ComRender", "name": "look", "node": {"type": "cc.Sprite", "texture": "img/hero.png", "name": "treeSprite"}},
                          {"type": "ComAttribute", "file": "settings.json", "values": {"fruit": "apple"}},
                          {"type": "ComController"}]}]}})");
    auto* reader = SceneReader::getInstance();
    int targets = 0;
    // Called for each node as it is built. The lambda refers to the local counter, so it has to be
    // unset before this function ends.
    reader->setTarget([&](Ref*, void*) { ++targets; });
    Node* level = reader->createNodeWithSceneFile("level.json");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(targets, 3);  // the level, the tree and the tree's render node
    Node* tree = reader->getNodeByTag(20);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getName(), "tree");
    // The root can be found by its tag like any node below it, and an unused tag gives null.
    EXPECT_EQ(reader->getNodeByTag(1), level);
    EXPECT_EQ(reader->getNodeByTag(99), nullptr);
    auto* look = dynamic_cast<ComRender*>(tree->getComponent("look"));
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->getNode()->getName(), "treeSprite");
    // The render node is a child of the node that owns the component, so it moves and hides with
    // it.
    EXPECT_EQ(look->getNode()->getParent(), tree);
    auto* values = dynamic_cast<ComAttribute*>(tree->getComponent(ComAttribute::COMPONENT_NAME));
    ASSERT_NE(values, nullptr);
    // Values from the component's file and values written inline end up in one component: volume
    // comes from settings.json, fruit from the scene.
    EXPECT_EQ(values->getInt("volume"), 3);
    EXPECT_EQ(values->getString("fruit"), "apple");
    EXPECT_NE(tree->getComponent(ComController::COMPONENT_NAME), nullptr);

    // attached as render nodes, the render node stands in the plain node's place
    reader->setTarget(nullptr);
    Node* rendered = reader->createNodeWithSceneFile("level.json", SceneReader::ATTACH_RENDER_NODE);
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(reader->getAttachComponentType(), SceneReader::ATTACH_RENDER_NODE);
    // With this setting tag 20 belongs to the sprite itself, where the first load had a plain node
    // with the sprite below it.
    auto* sprite = dynamic_cast<Sprite*>(reader->getNodeByTag(20));
    ASSERT_NE(sprite, nullptr);
    // The sprite takes the name and position of the node it replaces, not its own name treeSprite.
    EXPECT_EQ(sprite->getName(), "tree");
    EXPECT_EQ(sprite->getPosition(), Vec2(5, 6));
    // The render component has nothing left to hold and is gone, while the node's other components
    // move over to the sprite.
    EXPECT_EQ(sprite->getComponent("look"), nullptr);
    EXPECT_NE(sprite->getComponent(ComAttribute::COMPONENT_NAME), nullptr);
}

TEST_F(StudioFilesTest, HostileFilesGiveNullAndOneLineNamingTheFileAndPlace) {
    // This file does exist, one level above the resource root, so the row that names it is refused
    // for its place and not for being absent.
    tmp.write("outside.png", "not inside");
    // The inner file of the faulty-nested row; its type differs from the one in the unknown-type
    // row, so the two messages cannot be confused.
    tmp.write("res/broken.json", R"({"format": "studio-nodes", "version": 1, "root": {"type": "cc.Kettle"}})");
    std::string many = R"({"format": "studio-nodes", "version": 1, "root": {"children": [)";
    // 16400 children and the root are just past the limit of 16384 nodes, and each is an empty
    // object to keep the text short.
    for (int i = 0; i < 16400; ++i) many += i ? ",{}" : "{}";
    many += "]}}";
    // A row gives the file's text and a piece of the message expected. In the cut-short row the
    // literal is in two parts because an f directly after \x66 would be read as one more hex
    // digit, and its length is passed by hand.
    struct Case {
        const char* what;
        std::string text;  // empty: the file is not written
        const char* place;
    } cases[] = {
        {"missing file", "", "file: missing"},
        {"another format", R"({"format": "studio-timeline", "version": 1})", "format: 'studio-timeline'"},
        {"a newer version", R"({"format": "studio-nodes", "version": 2, "root": {}})", "version: 2"},
        {"no root", R"({"format": "studio-nodes", "version": 1})", "root: no root node"},
        {"missing texture", R"({"format": "studio-nodes", "version": 1, "root": {"children": [{"type": "cc.Sprite", "texture": "img/none.png"}]}})",
         "root.children[0].texture: 'img/none.png' is missing"},
        {"texture outside the search paths", R"({"format": "studio-nodes", "version": 1, "root": {"type": "cc.Sprite", "texture": "../outside.png"}})",
         "root.texture: '../outside.png' lies outside"},
        {"a texture that is no image", R"({"format": "studio-nodes", "version": 1, "root": {"type": "cc.Sprite", "texture": "snd/beep.wav"}})",
         "root.texture: not an image"},
        {"unknown type", R"({"format": "studio-nodes", "version": 1, "root": {"type": "cc.Teapot"}})", "root.type: unknown type 'cc.Teapot'"},
        {"a file that includes itself", R"({"format": "studio-nodes", "version": 1, "root": {"type": "nested", "file": "bad.json"}})",
         "root.file: includes itself"},
        {"a missing nested file", R"({"format": "studio-nodes", "version": 1, "root": {"type": "nested", "file": "gone.json"}})",
         "root.file: 'gone.json' is missing"},
        {"a faulty nested file", R"({"format": "studio-nodes", "version": 1, "root": {"type": "nested", "file": "broken.json"}})",
         "broken.json': root.type: unknown type 'cc.Kettle'"},
        {"bad blend", R"({"format": "studio-nodes", "version": 1, "root": {"blend": [1]}})", "root.blend: not a pair"},
        {"unknown component", R"({"format": "studio-nodes", "version": 1, "root": {"components": [{"type": "ComTeapot"}]}})",
         "root.components[0].type: unknown component"},
        {"a layout that is no object", R"({"format": "studio-nodes", "version": 1, "root": {"layout": [10]}})",
         "root.layout: not an object"},
        {"a layout distance of text", R"({"format": "studio-nodes", "version": 1, "root": {"children": [{"layout": {"right": "ten"}}]}})",
         "root.children[0].layout.right: neither a number of points nor"},
        {"a relative distance of no number", R"({"format": "studio-nodes", "version": 1, "root": {"layout": {"top": {"relative": true}}}})",
         "root.layout.top: neither a number"},
        {"a layout distance out of range", R"({"format": "studio-nodes", "version": 1, "root": {"layout": {"left": 1e9}}})",
         "root.layout.left: out of range"},
        {"a relative distance out of range", R"({"format": "studio-nodes", "version": 1, "root": {"layout": {"bottom": {"relative": -40}}}})",
         "root.layout.bottom: out of range"},
        {"a centre with an edge", R"({"format": "studio-nodes", "version": 1, "root": {"layout": {"left": 1, "horizontalCenter": 0}}})",
         "root.layout.horizontalCenter: given with left or right"},
        {"a stored size of no numbers", R"({"format": "studio-nodes", "version": 1, "root": {"layout": {"originalSize": ["a", 2]}}})",
         "root.layout.originalSize: not a pair"},
        {"too many nodes", many, "more than 16384 nodes"},
        {"not JSON", "{\"format\": ", "file: not JSON"},
        {"binary cut short", std::string("\xd9\xd9\xf7\xa2\x66" "format", 11), "file: the document ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share the name bad.json, which the row that includes itself depends on. For the
        // missing-file row the file must be taken away, in case one is left.
        if (!c.text.empty()) tmp.write("res/bad.json", c.text);
        else std::remove((tmp / "res/bad.json").c_str());
        // A new collector for each row, so the count of one line is that row's alone.
        LogLines log;
        EXPECT_EQ(CSLoader::createNode("bad.json"), nullptr);
        // the image decoder says in lines of its own why a file is no image
        if (std::string(c.what) != "a texture that is no image") {
            ASSERT_EQ(log.lines.size(), 1u);
        }
        // Checked before back() is called, which has no meaning on an empty vector.
        ASSERT_FALSE(log.lines.empty());
        EXPECT_NE(log.lines.back().find("CSLoader: '"), std::string::npos) << log.lines.back();
        // For the faulty nested file the line names broken.json, where the fault is, and not the
        // file that was asked for.
        if (std::string(c.what) != "a faulty nested file") {
            EXPECT_NE(log.lines.back().find("CSLoader: 'bad.json': "), std::string::npos) << log.lines.back();
        }
        // Searches the last line, because the image decoder may have written ahead of it.
        EXPECT_NE(log.lines.back().find(c.place), std::string::npos) << log.lines.back();
    }
    // The same scheme for timelines. They are read by another class with a message prefix of its
    // own, hence a second table and loop.
    struct TimelineCase {
        const char* what;
        std::string text;
        const char* place;
    } timelineCases[] = {
        {"no timeline", R"({"format": "studio-nodes", "version": 1, "root": {}})", "timeline: missing"},
        {"a frame of no kind", R"({"format": "studio-timeline", "version": 1, "timeline": {"timelines": [{"property": "mood", "frames": [{"index": 0}]}]}})",
         "timeline.timelines[0].frames[0]: a frame of property 'mood'"},
        {"a negative index", R"({"format": "studio-timeline", "version": 1, "timeline": {"timelines": [{"property": "alpha", "frames": [{"index": -4}]}]}})",
         "timeline.timelines[0].frames[0].index: out of range"},
        {"a huge duration", R"({"format": "studio-timeline", "version": 1, "timeline": {"duration": 99999999}})", "timeline.duration: out of range"},
        {"an animation ending before it starts", R"({"format": "studio-timeline", "version": 1, "timeline": {"animations": [{"name": "a", "start": 5, "end": 1}]}})",
         "timeline.animations[0]"},
        {"a playable frame of another act", R"({"format": "studio-timeline", "version": 1, "timeline": {"timelines": [{"property": "playable", "frames": [{"index": 0, "value": "pause"}]}]}})",
         "timeline.timelines[0].frames[0].value: neither"},
    };
    for (const auto& c : timelineCases) {
        SCOPED_TRACE(c.what);
        tmp.write("res/bad.json", c.text);
        // The cache goes by file name and the name is the same in each row, so it is told to
        // forget bad.json before the new text is read.
        ActionTimelineCache::getInstance()->removeAction("bad.json");
        LogLines log;
        EXPECT_EQ(CSLoader::createTimeline("bad.json"), nullptr);
        ASSERT_EQ(log.lines.size(), 1u);
        // The call goes through CSLoader, but the line carries the cache's name, since that is
        // where timelines are read.
        EXPECT_NE(log.lines[0].find("ActionTimelineCache: 'bad.json': "), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.place), std::string::npos) << log.lines[0];
    }
}

// Nested files cost one read each per load, however often and however deep they are named;
// a tree of references that fans out is refused once its references pass the limit.
TEST_F(StudioFilesTest, NestedFilesAreReadOncePerLoad) {
    // 200 references to one file (padded to 1 MiB): it is read once, and every copy is built.
    tmp.write("res/leaf.json", R"({"format": "studio-nodes", "version": 1, "pad": ")" + std::string(1000000, 'p') +
                                   R"(", "root": {"type": "cc.Node", "name": "leaf"}})");
    std::string wide = R"({"format": "studio-nodes", "version": 1, "root": {"children": [)";
    for (int i = 0; i < 200; ++i) wide += std::string(i ? "," : "") + R"({"type": "nested", "file": "leaf.json"})";
    tmp.write("res/wide.json", wide + "]}}");
    // The counter runs for the whole process, so the test looks at the difference and not at the
    // value.
    size_t before = doc::Document::filesRead();
    Node* root = CSLoader::createNode("wide.json");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getChildrenCount(), 200u);
    // Two reads: wide.json itself and leaf.json once for its 200 references.
    EXPECT_EQ(doc::Document::filesRead() - before, 2u);

    // Eight levels, each naming the next four times: 4 + 16 + ... references, refused past 256
    // after reading each level once.
    for (int level = 0; level < 8; ++level) {
        std::string text = R"({"format": "studio-nodes", "version": 1, "root": {"children": [)";
        // The condition on level leaves the last file without children, so the chain ends at
        // level7.json and does not name a file that was not written.
        for (int k = 0; level < 7 && k < 4; ++k)
            text += std::string(k ? "," : "") + R"({"type": "nested", "file": "level)" + std::to_string(level + 1) + R"(.json"})";
        tmp.write("res/level" + std::to_string(level) + ".json", text + "]}}");
    }
    LogLines log;
    before = doc::Document::filesRead();
    EXPECT_EQ(CSLoader::createNode("level0.json"), nullptr);
    // There are eight files, so more than eight reads would mean that one was read twice. The full
    // tree would hold 4 + 16 + ... + 16384 = 21844 references, and the limit of 256 stops it long
    // before.
    EXPECT_LE(doc::Document::filesRead() - before, 8u);
    ASSERT_EQ(log.lines.size(), 1u) << log.lines[0] << log.lines[1];
    EXPECT_NE(log.lines[0].find("more than 256 nested files in one load"), std::string::npos) << log.lines[0];
}

// The documented examples read as they are: the scene (JSON and binary), its nested ui file, the timeline.
TEST(StudioExamples, EveryExampleReadsThroughItsLoaders) {
    // The path comes from the build as a macro. This test has no fixture, so it sets the root
    // itself and cleans up at its end.
    FileUtils::getInstance()->setDefaultResourceRootPath(STUDIO_EXAMPLES);
    FileUtils::getInstance()->setSearchPaths({});
    LogLines log;
    // The two forms must give the same scene, so they go through the same checks.
    for (const char* file : {"scene.json", "scene.csb"}) {
        SCOPED_TRACE(file);
        Node* scene = SceneReader::getInstance()->createNodeWithSceneFile(file);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->getName(), "orchard");
        auto* shop = dynamic_cast<ActionTimelineNode*>(SceneReader::getInstance()->getNodeByTag(20));
        ASSERT_NE(shop, nullptr);
        // The nested ui file's timeline should be running as soon as the scene is loaded; nothing
        // in the test starts it.
        EXPECT_TRUE(shop->getActionTimeline()->isPlaying());
        // Stops the test on a null node before the next line looks inside it.
        ASSERT_NE(SceneReader::getInstance()->getNodeByTag(10), nullptr);
        EXPECT_NE(SceneReader::getInstance()->getNodeByTag(10)->getComponent("look"), nullptr);
    }
    ui::Widget* shop = GUIReader::getInstance()->widgetFromJsonFile("ui.json");
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->getChildrenCount(), 7u);
    // The layout example: a bar along the top edge, a counter in the top-right corner.
    Node* hud = CSLoader::createNode("layout.json");
    ASSERT_NE(hud, nullptr);
    Node* bar = hud->getChildByName("topBar");
    ASSERT_NE(bar, nullptr);
    // 592 + 48 = 640, so the bar ends at the top of a 960 x 640 area and spans its width.
    EXPECT_EQ(bar->getPosition(), Vec2(0, 592));
    EXPECT_EQ(bar->getContentSize(), Size(960, 48));
    Node* coins = hud->getChildByName("coins");
    ASSERT_NE(coins, nullptr);
    // 16 in from the right edge at 960 and 12 down from the top at 640.
    EXPECT_EQ(coins->getPosition(), Vec2(944, 628));
    // The extra text set in the editor stays readable from the node after loading.
    EXPECT_EQ(StudioNodeData::getCreatorExtraData(coins), "counter=coins");
    ActionTimeline* growth = ActionTimelineCache::createAction("timeline.json");
    ASSERT_NE(growth, nullptr);
    EXPECT_EQ(growth->getTimelines().size(), 15u);
    // Messages put the file name in quotes, so this looks for complaints about the scene files
    // while letting unrelated lines pass, such as one about fonts.
    for (const auto& line : log.lines) EXPECT_EQ(line.find("'scene"), std::string::npos) << line;
    // Does by hand what the fixture does for the other tests, so the next test does not start with
    // the example root or cached scenes.
    SceneReader::destroyInstance();
    ActionTimelineCache::destroyInstance();
    AutoreleasePool::getInstance()->clear();
    FileUtils::destroyInstance();
}

} // namespace
