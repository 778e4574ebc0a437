// A fixture that draws scenes on the offscreen context and reads the frames back through
// captureScreen and the engine's PNG reader. Pixel coordinates count from the frame's
// bottom-left corner, as design points do (the frame is the design size, 1:1).
#pragma once
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/scene/Scene.h"
#include "engine/scene/ScreenUtils.h"
#include "engine/files/Image.h"
#include "engine/render/Texture2D.h"
#include "engine/render/FrameDepthTarget.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

// A captured frame, rows top-down as the PNG holds them.
class Frame {
public:
    bool load(const std::string& path) {
        cc::Image image;
        if (!image.initWithImageFile(path)) return false;
        _w = image.getWidth();
        _h = image.getHeight();
        const int channels = image.hasAlpha() ? 4 : 3;
        if (image.getDataLen() != static_cast<ssize_t>(_w) * _h * channels) return false;
        _rgba.assign(static_cast<size_t>(_w) * _h * 4, 255);
        for (size_t i = 0; i < static_cast<size_t>(_w) * _h; ++i)
            std::copy_n(image.getData() + i * channels, channels, &_rgba[i * 4]);
        return true;
    }
    int width() const { return _w; }
    int height() const { return _h; }
    // (x, y) from the bottom-left.
    Pixel at(int x, int y) const {
        Pixel p;
        if (x < 0 || y < 0 || x >= _w || y >= _h) return p;
        const unsigned char* c = &_rgba[(static_cast<size_t>(_h - 1 - y) * _w + x) * 4];
        p.r = c[0];
        p.g = c[1];
        p.b = c[2];
        p.a = c[3];
        return p;
    }
    // The bounding box (x0, y0, x1, y1 inclusive) of the pixels matching `ink`.
    template <class Ink>
    bool inkedBox(Ink ink, int box[4]) const {
        bool any = false;
        for (int y = 0; y < _h; ++y)
            for (int x = 0; x < _w; ++x)
                if (ink(at(x, y))) {
                    if (!any) {
                        box[0] = box[2] = x;
                        box[1] = box[3] = y;
                        any = true;
                    }
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x);
                    box[3] = std::max(box[3], y);
                }
        return any;
    }

private:
    int _w = 0, _h = 0;
    std::vector<unsigned char> _rgba;
};

inline bool near(const Pixel& p, int r, int g, int b, int tolerance = 3) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

#define EXPECT_PIXEL(frame, x, y, r, g, b)                                                                      \
    EXPECT_TRUE(near((frame).at(x, y), r, g, b)) << "at (" << (x) << ", " << (y) << "): " << (frame).at(x, y) \
                                                 << ", expected (" << (r) << ", " << (g) << ", " << (b) << ")"

class OffscreenFrame : public ::testing::Test {
protected:
    static constexpr int kWidth = 240, kHeight = 160;

    static void SetUpTestSuite() {
        char dir[] = "/tmp/render-tests-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder() = dir;
    }
    static void TearDownTestSuite() {
        cc::GLProgramCache::destroyInstance();  // the shared program states go with it
        std::string command = "rm -rf '" + folder() + "'";  // our own mkdtemp folder
        (void)std::system(command.c_str());
    }
    static std::string& folder() {
        static std::string f;
        return f;
    }

    void SetUp() override {
        director = cc::Director::getInstance();
        // The test main ends the director after each case, and the view's context with it.
        if (!director->getOpenGLView()) {
            cc::GLViewImpl* view = cc::GLViewImpl::createWithRect("render tests", cc::Rect(0, 0, kWidth, kHeight));
            ASSERT_TRUE(view->openOffscreenContext()) << "no offscreen context on this machine";
            director->setOpenGLView(view);
        }
        director->setProjection(cc::Director::Projection::_3D);
        director->setDisplayStats(false);
        scene = cc::Scene::create();
        if (director->getRunningScene())
            director->replaceScene(scene);
        else
            director->runWithScene(scene);
        director->mainLoop(0);  // the scene takes over
    }

    // Draws one frame and reads it back through captureScreen.
    Frame capture() {
        Frame frame;
        const std::string path = folder() + "/frame" + std::to_string(++_captures) + ".png";
        bool saved = false, called = false;
        cc::utils::captureScreen(
            [&](bool ok, const std::string&) {
                called = true;
                saved = ok;
            },
            path);
        director->mainLoop(0);
        EXPECT_TRUE(called);
        EXPECT_TRUE(saved);
        EXPECT_TRUE(frame.load(path)) << path;
        return frame;
    }

    // Binds the framebuffer the engine draws frames that use depth or stencil into (the
    // window has neither), as a frame of such drawing finds it.
    static void bindDepthFrame() {
        const cc::GLContextAttrs attrs = cc::GLView::getGLContextAttrs();
        ASSERT_TRUE(cc::FrameDepthTarget::bind(kWidth, kHeight, attrs.depthBits, attrs.stencilBits));
    }

    // A texture of one straight-alpha colour.
    static cc::Texture2D* solidTexture(int w, int h, cc::Color4B c) {
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = c.r;
            pixels[i + 1] = c.g;
            pixels[i + 2] = c.b;
            pixels[i + 3] = c.a;
        }
        auto* texture = cc::Texture2D::create();
        texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888,
                              w, h, cc::Size(static_cast<float>(w), static_cast<float>(h)));
        return texture;
    }

    cc::Director* director = nullptr;
    cc::Scene* scene = nullptr;
    int _captures = 0;
};
