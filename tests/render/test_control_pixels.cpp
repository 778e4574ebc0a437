// The extension's controls drawn on the offscreen context: the colour picker's computed
// hue strip and square, a switch's thumb sliding between its parts, and a potentiometer's
// progress and thumb at a value.
#include "offscreen_frame.h"
#include "engine/extension/Control.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Sprites.h"
#include "engine/text/Label.h"
#include "engine/nodes/ProgressTimer.h"
#include <vector>

using cc::Color3B;
using cc::Color4B;
using cc::Vec2;

namespace {

class ControlPixels : public OffscreenFrame {
protected:
    cc::Sprite* solid(int w, int h, Color4B c) { return cc::Sprite::createWithTexture(solidTexture(w, h, c)); }
};

TEST_F(ControlPixels, ColourPickerStripAndSquare) {
    // 180 x 150 (square 150, gap 10, strip 20) centred at (120, 80): its lower-left corner
    // is at (30, 5), the square spans x 30..179 and the strip x 190..209.
    auto* picker = cc::ControlColourPicker::create();
    picker->setPosition(Vec2(120, 80));
    scene->addChild(picker);
    Frame frame = capture();

    // Strip row k shows the hue (k + 0.5) / 150 * 360.
    // k = 25: hue 61.2, h / 60 = 1.02, second sixth: r = 1 - |1.02 - 1| = 0.98 -> 250, g = 255.
    EXPECT_PIXEL(frame, 200, 5 + 25, 250, 255, 0);
    // k = 100: hue 241.2, h / 60 = 4.02, fifth sixth: r = 1 - |0.02 - 1| = 0.02 -> 5, b = 255.
    EXPECT_PIXEL(frame, 200, 5 + 100, 5, 0, 255);
    // The gap between the square and the strip shows the panel's grey.
    EXPECT_PIXEL(frame, 185, 80, 48, 48, 48);

    // The square at hue 0: pixel (74, 99) has s = 74.5 / 150 = 0.4967, v = 99.5 / 150 = 0.6633;
    // r = v -> 169, g = b = v (1 - s) -> 85.
    EXPECT_PIXEL(frame, 30 + 74, 5 + 99, 169, 85, 85);

    // Pure blue: hue 240 at full saturation and brightness; the square is computed again
    // for that hue, so the same pixel is b = v -> 169, r = g = v (1 - s) -> 85.
    picker->setColor(Color3B(0, 0, 255));
    frame = capture();
    EXPECT_PIXEL(frame, 30 + 74, 5 + 99, 85, 85, 169);
    EXPECT_PIXEL(frame, 200, 5 + 25, 250, 255, 0); // the strip stays as it is
}

TEST_F(ControlPixels, SwitchThumbSlidesOverFrames) {
    // A 60 x 20 switch centred at (120, 80): x 90..149. Thumb 20 wide, so its centre runs
    // from 10 (off) to 50 (on); the on part ends at the centre, the off part starts there.
    // An RGBA mask image is read to show the parts through it; another one (RGB here) only
    // gives the rectangle the parts are cut to. Both look the same for an opaque mask.
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "through the mask's image" : "cut to the mask's rectangle");
        SetUp();
        cc::Sprite* mask = solid(60, 20, Color4B(255, 255, 255, 255));
        if (!readable) {
            const std::vector<unsigned char> white(60 * 20 * 3, 255);
            auto* rgb = cc::Texture2D::create();
            rgb->initWithData(white.data(), static_cast<ssize_t>(white.size()), cc::Texture2D::PixelFormat::RGB888, 60,
                              20, cc::Size(60, 20));
            mask = cc::Sprite::createWithTexture(rgb);
        }
        auto* toggle = cc::ControlSwitch::create(mask, solid(60, 20, Color4B(0, 255, 0, 255)),
                                                 solid(60, 20, Color4B(255, 0, 0, 255)),
                                                 solid(20, 20, Color4B(0, 0, 255, 255)));
        ASSERT_NE(toggle, nullptr);
        toggle->setPosition(Vec2(120, 80));
        scene->addChild(toggle);

        // On: green from 90 to 129, the thumb from 130 to 149; nothing of the off part
        // shows and the mask is not drawn over them.
        Frame frame = capture();
        EXPECT_PIXEL(frame, 100, 80, 0, 255, 0);
        EXPECT_PIXEL(frame, 140, 80, 0, 0, 255);
        EXPECT_PIXEL(frame, 155, 80, 0, 0, 0);

        // Halfway through the 0.2 s slide: thumb position 30 of 60, centre 10 + 0.5 * 40 =
        // 30, so the thumb covers 110..129, green shows 90..109 and red 130..149; the off
        // part is cut at the switch's right edge.
        toggle->setOn(false, true);
        EXPECT_FALSE(toggle->isOn());
        director->mainLoop(0.1f);
        EXPECT_NEAR(toggle->getThumbPosition(), 30, 0.01);
        EXPECT_TRUE(toggle->isSliding());
        frame = capture();
        EXPECT_PIXEL(frame, 100, 80, 0, 255, 0);
        EXPECT_PIXEL(frame, 120, 80, 0, 0, 255);
        EXPECT_PIXEL(frame, 140, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 85, 80, 0, 0, 0);
        EXPECT_PIXEL(frame, 155, 80, 0, 0, 0);

        // The slide ends at off: thumb 90..109, red the rest, no green left.
        director->mainLoop(0.1f);
        EXPECT_FALSE(toggle->isSliding());
        frame = capture();
        EXPECT_PIXEL(frame, 100, 80, 0, 0, 255);
        EXPECT_PIXEL(frame, 120, 80, 255, 0, 0);
        int box[4] = {0, 0, 0, 0};
        EXPECT_FALSE(frame.inkedBox([](const Pixel& p) { return p.g > 128 && p.r < 128; }, box));
    }
}

TEST_F(ControlPixels, ButtonTitleTakesTheStatesFontAndColour) {
    // A system-font title, white; highlighted, the state's TrueType font and red. The title
    // stays centred on the button (centred at x 120), whatever its font.
    auto* button = cc::ControlButton::create("HH", "", 30);
    ASSERT_NE(button, nullptr);
    button->setTitleColorForState(Color3B(255, 0, 0), cc::Control::HIGH_LIGHTED);
    button->setTitleTTFForState("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", cc::Control::HIGH_LIGHTED);
    button->setTitleTTFSizeForState(30, cc::Control::HIGH_LIGHTED);
    button->setPosition(Vec2(120, 80));
    scene->addChild(button);
    auto* title = dynamic_cast<cc::Label*>(button->getTitleLabel());
    ASSERT_NE(title, nullptr);
    auto white = [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; };
    auto red = [](const Pixel& p) { return p.r > 200 && p.g < 60 && p.b < 60; };
    int box[4] = {0, 0, 0, 0};

    EXPECT_EQ(title->getKind(), cc::Label::Kind::SYSTEM);
    Frame frame = capture();
    ASSERT_TRUE(frame.inkedBox(white, box));
    EXPECT_NEAR((box[0] + box[2] + 1) / 2.0, 120, 3);
    EXPECT_FALSE(frame.inkedBox(red, box));

    button->setHighlighted(true);
    EXPECT_EQ(title->getKind(), cc::Label::Kind::TTF);
    frame = capture();
    ASSERT_TRUE(frame.inkedBox(red, box));
    EXPECT_NEAR((box[0] + box[2] + 1) / 2.0, 120, 3);
    EXPECT_FALSE(frame.inkedBox(white, box));

    button->setHighlighted(false);
    EXPECT_EQ(title->getKind(), cc::Label::Kind::SYSTEM);
}

TEST_F(ControlPixels, SliderProgressFollowsTheValueBothWays) {
    // A 100 x 10 track centred at (120, 80): x 70..169. The progress image starts at the
    // left edge and is as long as the value's share of it; the 4 x 20 thumb is centred at
    // 100 * value from the left edge.
    auto* slider = cc::ControlSlider::create(solid(100, 10, Color4B(40, 40, 40, 255)),
                                             solid(100, 10, Color4B(0, 255, 0, 255)),
                                             solid(4, 20, Color4B(0, 0, 255, 255)));
    ASSERT_NE(slider, nullptr);
    slider->setPosition(Vec2(120, 80));
    scene->addChild(slider);
    struct Case {
        float value;
        int progressEnd; // the last column of the progress image
    };
    // 0.3: progress 70..99 under the thumb at 98..101, so green shows 70..97 and the track
    // from 102; then back up to 0.8: progress 70..149, thumb 148..151.
    for (const Case& c : {Case{0.3f, 99}, Case{0.8f, 149}}) {
        SCOPED_TRACE(c.value);
        slider->setValue(c.value);
        const Frame frame = capture();
        int box[4] = {0, 0, 0, 0};
        ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 128 && p.b < 128; }, box));
        EXPECT_EQ(box[0], 70);
        EXPECT_EQ(box[2], c.progressEnd - 2);
        EXPECT_PIXEL(frame, c.progressEnd, 80, 0, 0, 255);
        EXPECT_PIXEL(frame, c.progressEnd + 3, 80, 40, 40, 40);
    }
}

TEST_F(ControlPixels, SwitchPartsSeenThroughTheMaskAlpha) {
    // The mask's alpha is 0 over its first 5 columns and 128 over its last 5. Mid-slide
    // (as above) green covers switch x 0..19 and red 40..59: the first five columns show
    // the black behind, the last five red at half: 255 * 128 / 255 = 128.
    std::vector<unsigned char> pixels(60 * 20 * 4, 255);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) pixels[(y * 60 + x) * 4 + 3] = x < 5 ? 0 : x >= 55 ? 128 : 255;
    auto* maskImage = cc::Texture2D::create();
    maskImage->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888,
                            60, 20, cc::Size(60, 20));
    auto* toggle = cc::ControlSwitch::create(cc::Sprite::createWithTexture(maskImage),
                                             solid(60, 20, Color4B(0, 255, 0, 255)),
                                             solid(60, 20, Color4B(255, 0, 0, 255)),
                                             solid(20, 20, Color4B(0, 0, 255, 255)));
    ASSERT_NE(toggle, nullptr);
    toggle->setPosition(Vec2(120, 80));
    scene->addChild(toggle);
    toggle->setOn(false, true);
    director->mainLoop(0.1f);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 92, 80, 0, 0, 0);
    EXPECT_PIXEL(frame, 96, 80, 0, 255, 0);
    EXPECT_PIXEL(frame, 120, 80, 0, 0, 255);
    EXPECT_PIXEL(frame, 140, 80, 255, 0, 0);
    EXPECT_PIXEL(frame, 147, 80, 128, 0, 0);
}

TEST_F(ControlPixels, PotentiometerProgressAndThumbAtValue) {
    // A 60 x 60 knob centred at (120, 80). At a quarter of the range the radial progress
    // shows the quarter clockwise from twelve o'clock (the top-right one), and the 4 x 40
    // thumb bar has turned a quarter turn clockwise: it lies across x 100..139, y 78..81.
    auto* knob = new cc::ControlPotentiometer();
    knob->autorelease();
    ASSERT_TRUE(knob->initWithTrackSprite_ProgressTimer_ThumbSprite(
        solid(60, 60, Color4B(40, 40, 40, 255)), cc::ProgressTimer::create(solid(60, 60, Color4B(0, 255, 0, 255))),
        solid(4, 40, Color4B(0, 0, 255, 255))));
    knob->setPosition(Vec2(120, 80));
    scene->addChild(knob);
    knob->setValue(0.25f);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 135, 95, 0, 255, 0);  // top-right: progress
    EXPECT_PIXEL(frame, 105, 95, 40, 40, 40); // top-left: track
    EXPECT_PIXEL(frame, 135, 65, 40, 40, 40); // bottom-right: track
    EXPECT_PIXEL(frame, 108, 80, 0, 0, 255);  // the turned thumb, left of the centre
    EXPECT_PIXEL(frame, 120, 70, 40, 40, 40); // where the upright thumb would have been
}

} // namespace
