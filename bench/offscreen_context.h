// The offscreen GL context the drawing benchmarks run on: a window of width x height points
// that is never shown, with the 2D projection and without the statistics panel.
#pragma once
#include "engine/render/GLState.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"

namespace bench {

// True when the context is there (made at the first call).
inline bool ensureOffscreenContext(int width, int height) {
    cc::Director* director = cc::Director::getInstance();
    if (director->getOpenGLView()) return cc::GL::hasContext();
    cc::GLViewImpl* view = cc::GLViewImpl::createWithRect("bench", cc::Rect(0, 0, width, height));
    const bool ok = view->openOffscreenContext();
    director->setOpenGLView(view);
    director->setProjection(cc::Director::Projection::_2D);
    director->setDisplayStats(false);
    return ok;
}

} // namespace bench
