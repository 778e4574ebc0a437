// Colour, gradient and radial-gradient layers on the offscreen context, and opacity that
// a parent cascades to its children.
#include "offscreen_frame.h"
#include "engine/nodes/Layer.h"
#include "engine/nodes/Sprite.h"

using cc::Color4B;
using cc::Vec2;

namespace {

class LayerPixels : public OffscreenFrame {};

TEST_F(LayerPixels, ColourLayerFillsItsRectangle) {
    auto* layer = cc::LayerColor::create(Color4B(0, 0, 255, 255), 50, 30);
    layer->setPosition(Vec2(10, 20));
    scene->addChild(layer);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.b > 128; }, box));
    EXPECT_EQ(box[0], 10);
    EXPECT_EQ(box[1], 20);
    EXPECT_EQ(box[2], 59);
    EXPECT_EQ(box[3], 49);
}

TEST_F(LayerPixels, GradientMiddleIsTheMeanOfItsEnds) {
    // Red at the top, blue at the bottom (the default vector points down); at mid-height
    // each is half. The pixel row at y = 80 has its centre at 80.5 of 160: 80.5/160 red.
    scene->addChild(cc::LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)));
    const Frame frame = capture();
    const int red = static_cast<int>(255 * 80.5f / 160 + 0.5f), blue = 255 - red;
    EXPECT_PIXEL(frame, 120, 80, red, 0, blue);
    EXPECT_PIXEL(frame, 120, kHeight - 1, 253, 0, 2);
    EXPECT_PIXEL(frame, 120, 0, 1, 0, 254);
}

TEST_F(LayerPixels, RadialGradientByDistance) {
    // White at the centre fading to black at radius 50.
    auto* layer = cc::LayerRadialGradient::create(Color4B(255, 255, 255, 255), Color4B(0, 0, 0, 255), 50,
                                                  Vec2(120, 80), 0);
    layer->setContentSize(cc::Size(kWidth, kHeight));
    scene->addChild(layer);
    const Frame frame = capture();
    // Pixel centres: (145.5, 80.5) lies 25.5 from (120, 80): 1 - 25.5/50 white.
    const int grey = static_cast<int>(255 * (1 - 25.5f / 50) + 0.5f);
    EXPECT_PIXEL(frame, 145, 80, grey, grey, grey);
    EXPECT_PIXEL(frame, 120 + 60, 80, 0, 0, 0);
    EXPECT_PIXEL(frame, 120, 80, 254, 254, 254);
}

TEST_F(LayerPixels, CascadedOpacityReachesChildren) {
    // A parent at opacity 128 that cascades halves its child's white over black.
    auto* parent = cc::Node::create();
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    auto* child = cc::LayerColor::create(Color4B(255, 255, 255, 255), 20, 20);
    parent->addChild(child);
    scene->addChild(parent);
    auto* solo = cc::LayerColor::create(Color4B(255, 255, 255, 255), 20, 20);
    solo->setPosition(Vec2(100, 0));
    scene->addChild(solo);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 10, 10, 128, 128, 128);
    EXPECT_PIXEL(frame, 110, 10, 255, 255, 255);
}

} // namespace
