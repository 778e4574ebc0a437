// The ui widgets on the offscreen context: what a player sees of layouts, nine-slice images,
// buttons, bars, check boxes, text fields, scroll bars, page dots and rich text, checked
// against places and colours worked out by hand.
#include "offscreen_frame.h"
#include "engine/nodes/Layer.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UICheckBox.h"
#include "engine/ui/UIEditBox.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UIRichText.h"
#include "engine/ui/UIScale9Sprite.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIScrollView.h"
#include "engine/ui/UILoadingBar.h"
#include "engine/ui/UISlider.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextField.h"
#include <functional>

using cc::Color3B;
using cc::Color4B;
using cc::Size;
using cc::Vec2;
namespace ui = cc::ui;

namespace {

const Color4B kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kBlue(0, 0, 255, 255), kGrey(128, 128, 128, 255);

class UiPixels : public OffscreenFrame {
protected:
    // A PNG file made here, each pixel from `paint(x, y)` (y from the image's top).
    std::string pngFile(const std::string& name, int w, int h, const std::function<Color4B(int, int)>& paint) {
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color4B c = paint(x, y);
                unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                p[3] = c.a;
            }
        cc::Image image;
        EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), w, h, 8));
        const std::string path = folder() + "/" + name + ".png";
        EXPECT_TRUE(image.saveToFile(path, false));
        return path;
    }
    std::string solidFile(const std::string& name, int w, int h, Color4B c) {
        return pngFile(name, w, h, [c](int, int) { return c; });
    }
    // One touch at (x, y) in design points (origin bottom-left), then one frame.
    void touch(cc::GLView::TouchPhase phase, float x, float y) {
        cc::TouchPoint p;
        p.id = 1;
        p.x = x;
        p.y = director->getOpenGLView()->getFrameSize().height - y;
        director->getOpenGLView()->handleTouches(phase, {p});
        director->mainLoop(0);
    }
    template <class W>
    W* placed(W* widget, float x, float y) {
        widget->setAnchorPoint(Vec2(0, 0));
        widget->setPosition(Vec2(x, y));
        scene->addChild(widget);
        return widget;
    }
};

TEST_F(UiPixels, LayoutBackgroundColourGradientAndChildrenOnTop) {
    // Solid: a 100 x 60 blue panel at (20, 20) with a green child square in its corner.
    auto* solid = placed(ui::Layout::create(), 20, 20);
    solid->setContentSize(Size(100, 60));
    solid->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
    solid->setBackGroundColor(Color3B(0, 0, 255));
    auto* child = cc::LayerColor::create(kGreen, 10, 10);
    solid->addChild(child);
    // Gradient: 100 x 100 at (130, 40), red at the top fading to blue at the bottom (the
    // vector points down). A quarter of the way down: 3/4 red + 1/4 blue = (191, 0, 64).
    auto* gradient = placed(ui::Layout::create(), 130, 40);
    gradient->setContentSize(Size(100, 100));
    gradient->setBackGroundColorType(ui::Layout::BackGroundColorType::GRADIENT);
    gradient->setBackGroundColor(Color3B(255, 0, 0), Color3B(0, 0, 255));
    gradient->setBackGroundColorVector(Vec2(0, -1));
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 70, 50, 0, 0, 255);
    EXPECT_PIXEL(frame, 25, 25, 0, 255, 0);  // the child over the background
    EXPECT_PIXEL(frame, 19, 50, 0, 0, 0);
    EXPECT_PIXEL(frame, 121, 50, 0, 0, 0);
    EXPECT_TRUE(near(frame.at(180, 115), 191, 0, 64, 4)) << frame.at(180, 115);
    EXPECT_TRUE(near(frame.at(180, 65), 64, 0, 191, 4)) << frame.at(180, 65);

    // Half the opacity over black halves the colour; a later switch to NONE draws nothing.
    solid->setBackGroundColorOpacity(128);
    gradient->setBackGroundColorType(ui::Layout::BackGroundColorType::NONE);
    const Frame later = capture();
    EXPECT_PIXEL(later, 70, 50, 0, 0, 128);
    EXPECT_PIXEL(later, 180, 115, 0, 0, 0);
}

// A 30 x 30 image in three bands each way: red corners, green edges, a blue centre.
Color4B ninePatch(int x, int y) {
    const bool midX = x >= 10 && x < 20, midY = y >= 10 && y < 20;
    if (midX && midY) return kBlue;
    if (midX || midY) return kGreen;
    return kRed;
}

TEST_F(UiPixels, NineSliceKeepsCornersAndStretchesTheMiddle) {
    const std::string file = pngFile("ninepatch", 30, 30, ninePatch);
    struct Case {
        const char* name;
        bool simple;
        // Pixels: inside the bottom-left corner, on the bottom edge near the corner, the centre.
        Pixel corner, bottomEdge, centre;
    };
    // Placed 90 x 60 at (50, 40). Sliced: corners stay 10 x 10 (x 50..59, y 40..49), the
    // centre fills x 60..129, y 50..89. Simple: the whole image stretched 3 x 2, so its
    // bands are 30 x 20 and (75, 45) falls in the red corner.
    const Case cases[] = {
        {"sliced", false, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
        {"simple", true, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto* sprite = ui::Scale9Sprite::create(cc::Rect(10, 10, 10, 10), file);
        ASSERT_NE(sprite, nullptr);
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setPosition(Vec2(50, 40));
        sprite->setPreferredSize(Size(90, 60));
        if (c.simple) sprite->setRenderingType(ui::Scale9Sprite::RenderingType::SIMPLE);
        scene->addChild(sprite);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 52, 42, c.corner.r, c.corner.g, c.corner.b);
        EXPECT_PIXEL(frame, 75, 45, c.bottomEdge.r, c.bottomEdge.g, c.bottomEdge.b);
        EXPECT_PIXEL(frame, 90, 70, c.centre.r, c.centre.g, c.centre.b);
        EXPECT_PIXEL(frame, 137, 97, 255, 0, 0);  // top-right corner
        EXPECT_PIXEL(frame, 49, 70, 0, 0, 0);
        EXPECT_PIXEL(frame, 141, 70, 0, 0, 0);
        if (!c.simple) {
            int box[4] = {0, 0, 0, 0};
            ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.b > 128; }, box));
            EXPECT_NEAR(box[0], 60, 1);
            EXPECT_NEAR(box[1], 50, 1);
            EXPECT_NEAR(box[2], 129, 1);
            EXPECT_NEAR(box[3], 89, 1);
        }
    }
}

TEST_F(UiPixels, ButtonShowsItsPressedImageWhileTouched) {
    auto* button = ui::Button::create(solidFile("normal", 40, 20, kRed), solidFile("pressed", 40, 20, kBlue));
    ASSERT_NE(button, nullptr);
    button->setPosition(Vec2(120, 80));  // centred there (anchor 0.5, 0.5): x 100..139, y 70..89
    scene->addChild(button);
    EXPECT_PIXEL(capture(), 120, 80, 255, 0, 0);
    touch(cc::GLView::TouchPhase::Began, 120, 80);
    const Frame pressed = capture();
    EXPECT_PIXEL(pressed, 120, 80, 0, 0, 255);
    EXPECT_PIXEL(pressed, 101, 71, 0, 0, 255);
    touch(cc::GLView::TouchPhase::Ended, 120, 80);
    EXPECT_PIXEL(capture(), 120, 80, 255, 0, 0);

    // Disabled without a disabled image: the normal image in grey (luminance of red, 0.299 * 255).
    button->setEnabled(false);
    const Frame disabled = capture();
    EXPECT_TRUE(near(disabled.at(120, 80), 76, 76, 76, 4)) << disabled.at(120, 80);
}

TEST_F(UiPixels, LoadingBarInksItsPercentFromEitherEnd) {
    // A 50 x 10 bar, green on its left half, blue on its right half, at x 100..149. At 40
    // percent 20 pixels show, the image cut (not squeezed): from the left only green, from
    // the right only blue.
    const std::string file = pngFile("bar", 50, 10, [](int x, int) { return x < 25 ? kGreen : kBlue; });
    struct Case {
        const char* name;
        bool scale9;
        ui::LoadingBar::Direction direction;
        int x0, x1;
        Pixel nearInnerEnd;  // two pixels inside the end that moves with the percent
    };
    const Case cases[] = {
        {"from the left", false, ui::LoadingBar::Direction::LEFT, 100, 119, {0, 255, 0}},
        {"from the right", false, ui::LoadingBar::Direction::RIGHT, 130, 149, {0, 0, 255}},
        {"nine-slice from the left", true, ui::LoadingBar::Direction::LEFT, 100, 119, {0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto* bar = placed(ui::LoadingBar::create(file, 40), 100, 60);
        bar->setScale9Enabled(c.scale9);
        if (c.scale9) bar->setContentSize(Size(50, 10));
        bar->setDirection(c.direction);
        const Frame frame = capture();
        int box[4] = {0, 0, 0, 0};
        ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 128 || p.b > 128; }, box));
        EXPECT_EQ(box[0], c.x0);
        EXPECT_EQ(box[2], c.x1);
        EXPECT_EQ(box[1], 60);
        EXPECT_EQ(box[3], 69);
        const int x = c.direction == ui::LoadingBar::Direction::LEFT ? c.x1 - 2 : c.x0 + 2;
        EXPECT_PIXEL(frame, x, 65, c.nearInnerEnd.r, c.nearInnerEnd.g, c.nearInnerEnd.b);
    }
}

TEST_F(UiPixels, SliderShowsProgressAndItsBallPressed) {
    // A 100 x 10 grey bar at (50, 50) at 30 percent: green progress over x 50..79, the 10 x 10
    // ball centred on (80, 55): red, blue while a touch holds it.
    auto* slider = ui::Slider::create(solidFile("track", 100, 10, kGrey), solidFile("ball", 10, 10, kRed));
    ASSERT_NE(slider, nullptr);
    slider->loadProgressBarTexture(solidFile("progress", 100, 10, kGreen));
    slider->loadSlidBallTextures(solidFile("ball", 10, 10, kRed), solidFile("ballPressed", 10, 10, kBlue));
    placed(slider, 50, 50);
    slider->setPercent(30);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 60, 55, 0, 255, 0);
    EXPECT_PIXEL(frame, 73, 52, 0, 255, 0);
    EXPECT_PIXEL(frame, 80, 55, 255, 0, 0);
    EXPECT_PIXEL(frame, 90, 55, 128, 128, 128);
    EXPECT_PIXEL(frame, 140, 55, 128, 128, 128);
    touch(cc::GLView::TouchPhase::Began, 80, 55);
    EXPECT_PIXEL(capture(), 80, 55, 0, 0, 255);
    touch(cc::GLView::TouchPhase::Ended, 80, 55);
}

TEST_F(UiPixels, EditBoxShowsItsBackgroundAndPlaceholder) {
    // A 120 x 30 box at (60, 60) over a grey image stretched to it; its placeholder in green.
    auto* box = ui::EditBox::create(Size(120, 30), solidFile("field", 10, 10, kGrey));
    ASSERT_NE(box, nullptr);
    box->setPlaceHolder("Your name");
    box->setPlaceholderFontColor(Color4B(0, 255, 0, 255));
    placed(box, 60, 60);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 61, 61, 128, 128, 128);
    EXPECT_PIXEL(frame, 178, 88, 128, 128, 128);
    EXPECT_PIXEL(frame, 59, 75, 0, 0, 0);
    int ink[4];
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 160 && p.r < 100; }, ink));
    EXPECT_GE(ink[0], 60);
    EXPECT_LE(ink[2], 179);
    EXPECT_GE(ink[1], 60);
    EXPECT_LE(ink[3], 89);
}

TEST_F(UiPixels, CheckBoxShowsItsCrossWhenSelected) {
    auto* box = ui::CheckBox::create(solidFile("box", 20, 20, kGrey), solidFile("cross", 10, 10, kRed));
    ASSERT_NE(box, nullptr);
    box->setPosition(Vec2(60, 60));  // centred: the box x 50..69, the cross x 55..64
    scene->addChild(box);
    const Frame off = capture();
    EXPECT_PIXEL(off, 60, 60, 128, 128, 128);
    box->setSelected(true);
    const Frame on = capture();
    EXPECT_PIXEL(on, 60, 60, 255, 0, 0);
    EXPECT_PIXEL(on, 52, 52, 128, 128, 128);
}

TEST_F(UiPixels, TextFieldInksItsPlaceholderThenItsText) {
    auto* field = ui::TextField::create("Name here", "", 20);
    field->setPlaceHolderColor(Color4B(0, 255, 0, 255));
    field->setTextColor(Color4B(255, 0, 0, 255));
    field->setPosition(Vec2(120, 80));
    scene->addChild(field);
    const auto green = [](const Pixel& p) { return p.g > 128 && p.r < 64; };
    const auto red = [](const Pixel& p) { return p.r > 128 && p.g < 64; };
    int box[4] = {0, 0, 0, 0};
    const Frame empty = capture();
    ASSERT_TRUE(empty.inkedBox(green, box));
    EXPECT_LE(box[0], 120);  // around the field's centre
    EXPECT_GE(box[2], 120);
    EXPECT_FALSE(empty.inkedBox(red, box));
    field->setString("Ann");
    const Frame typed = capture();
    EXPECT_TRUE(typed.inkedBox(red, box));
    EXPECT_FALSE(typed.inkedBox(green, box));
}

TEST_F(UiPixels, TextFieldShowsItsCursorWhileItHasTheKeyboard) {
    auto* field = ui::TextField::create("Name here", "", 20);
    field->setPlaceHolderColor(Color4B(0, 255, 0, 255));
    field->setTextColor(Color4B(255, 0, 0, 255));
    field->setPosition(Vec2(120, 80));
    field->setString("Ann");
    scene->addChild(field);
    const auto green = [](const Pixel& p) { return p.g > 128 && p.r < 64; };
    const auto red = [](const Pixel& p) { return p.r > 128 && p.g < 64; };
    int text[4], shown[4];
    ASSERT_TRUE(capture().inkedBox(red, text));

    // With the keyboard: a bar in the text colour just past the last letter, as tall as the
    // letters at least; the text the scripts read is untouched.
    field->attachWithIME();
    const Frame attached = capture();
    ASSERT_TRUE(attached.inkedBox(red, shown));
    EXPECT_EQ(shown[0], text[0]);
    EXPECT_GT(shown[2], text[2]);
    EXPECT_LE(shown[2], text[2] + 6);
    EXPECT_LE(shown[1], text[1]);
    EXPECT_GE(shown[3], text[3]);
    int barLeft = -1;
    const int middle = (text[1] + text[3]) / 2;
    for (int x = text[2] + 1; x <= shown[2] && barLeft < 0; ++x)
        if (red(attached.at(x, middle))) barLeft = x;
    EXPECT_GE(barLeft, text[2] + 1);
    EXPECT_LE(barLeft, text[2] + 4);
    EXPECT_EQ(field->getString(), "Ann");
    EXPECT_EQ(field->getDisplayedText(), "Ann");

    // A movable cursor at the start: nothing past the text any more.
    field->setCursorEnabled(true);
    field->setCursorPosition(0);
    ASSERT_TRUE(capture().inkedBox(red, shown));
    EXPECT_EQ(shown[2], text[2]);
    EXPECT_LE(shown[0], text[0]);

    // Empty: the bar stands before the placeholder, in the text colour.
    field->setString("");
    const Frame empty = capture();
    int hint[4];
    ASSERT_TRUE(empty.inkedBox(green, hint));
    ASSERT_TRUE(empty.inkedBox(red, shown));
    EXPECT_LE(shown[2], hint[0] + 2);

    // Let go: the text alone again.
    field->setString("Ann");
    field->didNotSelectSelf();
    ASSERT_TRUE(capture().inkedBox(red, shown));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shown[i], text[i]) << i;
}

TEST_F(UiPixels, ScrollBarShowsTheViewedPartAndHides) {
    // A 100 x 100 view over 400 points of content, at the top. The bar is 4 wide, centred 2
    // from the right (x 96..99); its track runs from 2 to 98 (96 long); the bar is a quarter of
    // it (24) and at the top: y 74..97.
    auto* view = placed(ui::ScrollView::create(), 0, 0);
    view->setContentSize(Size(100, 100));
    view->setInnerContainerSize(Size(100, 400));
    view->jumpToTop();
    view->setScrollBarColor(Color3B(255, 255, 0));
    view->setScrollBarOpacity(255);
    view->setScrollBarAutoHideEnabled(false);
    const Frame top = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(top.inkedBox([](const Pixel& p) { return p.r > 128 && p.g > 128; }, box));
    EXPECT_EQ(box[0], 96);
    EXPECT_EQ(box[2], 99);
    EXPECT_NEAR(box[1], 74, 1);
    EXPECT_NEAR(box[3], 97, 1);
    // At the bottom the bar sits at the bottom of its track: y 2..25.
    view->jumpToBottom();
    const Frame bottom = capture();
    ASSERT_TRUE(bottom.inkedBox([](const Pixel& p) { return p.r > 128 && p.g > 128; }, box));
    EXPECT_NEAR(box[1], 2, 1);
    EXPECT_NEAR(box[3], 25, 1);
    // Auto-hidden once still for longer than its time.
    view->setScrollBarAutoHideEnabled(true);
    view->setScrollBarAutoHideTime(0.1f);
    director->mainLoop(0.2f);
    EXPECT_FALSE(capture().inkedBox([](const Pixel& p) { return p.r > 128 && p.g > 128; }, box));
}

TEST_F(UiPixels, PageIndicatorShowsTheCurrentPageInItsColour) {
    // 200 x 100 at (20, 20); the indicator at (0.5, 0.1) of it is (120, 30) on the frame; three
    // dots 23 apart: x 97, 120, 143. Round dots are 12 wide; an index-node image (white, 8 x 8)
    // is tinted by the same colours.
    for (const bool image : {false, true}) {
        SCOPED_TRACE(image ? "image dots" : "round dots");
        SetUp();
        auto* pages = placed(ui::PageView::create(), 20, 20);
        pages->setContentSize(Size(200, 100));
        for (int i = 0; i < 3; ++i) pages->addPage(ui::Layout::create());
        pages->setIndicatorEnabled(true);
        if (image) pages->setIndicatorIndexNodesTexture(solidFile("dot", 8, 8, Color4B(255, 255, 255, 255)));
        pages->setIndicatorSelectedIndexColor(Color3B(255, 0, 0));
        pages->setIndicatorIndexNodesColor(Color3B(0, 0, 255));
        pages->setCurrentPageIndex(1);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 97, 30, 0, 0, 255);
        EXPECT_PIXEL(frame, 120, 30, 255, 0, 0);
        EXPECT_PIXEL(frame, 143, 30, 0, 0, 255);
        EXPECT_PIXEL(frame, 108, 30, 0, 0, 0);  // between two dots
        EXPECT_PIXEL(frame, 120, image ? 35 : 37, 0, 0, 0);  // above the middle dot
    }
}

TEST_F(UiPixels, RichTextPlacesAnImageAfterText) {
    // A 10 x 10 red image after a line's text, then a new line with a green image alone: the
    // second image sits at the left edge below the first line.
    auto* text = ui::RichText::create();
    text->pushBackElement(ui::RichElementText::create(1, Color3B(255, 255, 255), 255, "ab", "", 16));
    text->pushBackElement(ui::RichElementImage::create(2, Color3B::WHITE, 255, solidFile("red", 10, 10, kRed)));
    text->pushBackElement(ui::RichElementNewLine::create(3, Color3B::WHITE, 255));
    text->pushBackElement(ui::RichElementImage::create(4, Color3B::WHITE, 255, solidFile("green", 10, 10, kGreen)));
    placed(text, 40, 40);
    const Frame frame = capture();
    int redBox[4], greenBox[4], whiteBox[4];
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 200 && p.g < 50; }, redBox));
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 200 && p.r < 50; }, greenBox));
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128 && p.g > 128 && p.b > 128; }, whiteBox));
    EXPECT_EQ(redBox[2] - redBox[0], 9);
    EXPECT_GT(redBox[0], whiteBox[2] - 1);  // after the text
    EXPECT_EQ(greenBox[0], 40);             // the second line starts at the left edge
    EXPECT_EQ(greenBox[1], 40);             // at the bottom
    EXPECT_GT(redBox[1], greenBox[3]);      // the first line above it
}

} // namespace
