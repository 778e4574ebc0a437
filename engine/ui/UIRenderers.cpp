// The image widgets' shared renderer handling.
#include "engine/ui/UIRenderers.h"

#include "engine/base/Log.h"
#include "engine/nodes/Sprites.h"

namespace cc::ui::renderers {

// Gives back the reference that makeRenderer() retained.
Image::~Image() {
    if (renderer) renderer->release();
}

// The name and type are recorded even without a renderer or when loading fails; `loaded` alone
// tells whether the picture is there.
void Image::load(const std::string& name, Widget::TextureResType resType) {
    file = name;
    type = resType;
    loaded = false;
    if (!renderer) return;
    if (name.empty()) {
        renderer->resetRender();
        return;
    }
    if (resType == Widget::TextureResType::PLIST) {
        SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
        // A frame without a texture counts as not loaded and ends in the log line below.
        loaded = frame && frame->getTexture();
        if (loaded) {
            Sprite* sprite = Sprite::createWithSpriteFrame(frame);
            loaded = sprite && renderer->updateWithSprite(sprite, frame->getRect(), frame->isRotated(), frame->getOffset(),
                                                          frame->getOriginalSize(), capInsets);
        }
    } else if (Sprite* sprite = Sprite::create(name)) {
        loaded = renderer->updateWithSprite(sprite, Rect::ZERO, false, capInsets);
    }
    if (!loaded) {
        cc::log("ui: cannot load the image '%s'", name.c_str());
        // A failed load also empties the renderer, so the previous image does not stay under the
        // new name.
        renderer->resetRender();
        return;
    }
    // A new image shows at its own size until the widget fits it.
    renderer->setPreferredSize(renderer->getOriginalSize());
}

void Image::reset() {
    file.clear();
    type = Widget::TextureResType::LOCAL;
    loaded = false;
    if (renderer) renderer->resetRender();
}

// Insets set before an image is loaded are kept, and load() hands them to the renderer.
void Image::setCapInsets(const Rect& insets) {
    capInsets = insets;
    if (renderer && loaded) renderer->setCapInsets(insets);
}

Size Image::textureSize() const { return loaded && renderer ? renderer->getOriginalSize() : Size::ZERO; }

ResourceData Image::resource() const {
    ResourceData data;
    data.type = static_cast<int>(type);
    // `file` still holds the requested name after a failed load, so it is reported only when
    // loaded.
    data.file = loaded ? file : std::string();
    return data;
}

// Turning scale-9 on remembers whether the widget followed its image, and turning it off restores
// that. A widget that followed its image does so again afterwards, unless ignore() changed the
// remembered value meanwhile.
bool SizeFollowing::setScale9(Widget* widget, bool enabled) {
    if (enabled == scale9) return false;
    scale9 = enabled;
    if (enabled) {
        const bool ignoring = widget->isIgnoreContentAdaptWithSize();
        // While the widget still follows its image, its present size is written back as its given
        // size, so it keeps that size when the following stops.
        if (ignoring) widget->setContentSize(widget->getContentSize());
        // The qualified call goes straight to the base class and skips an override in the widget's
        // own class.
        widget->Widget::ignoreContentAdaptWithSize(false);
        prevIgnore = ignoring;
    } else {
        widget->Widget::ignoreContentAdaptWithSize(prevIgnore);
    }
    return true;
}

// With scale-9 on, a request to follow the image is only remembered, and takes effect when scale-9
// is turned off.
void SizeFollowing::ignore(Widget* widget, bool ignoreSize) {
    prevIgnore = ignoreSize;
    if (!(scale9 && ignoreSize)) widget->Widget::ignoreContentAdaptWithSize(ignoreSize);
}

Scale9Sprite* makeRenderer(Node* parent, int zOrder) {
    Scale9Sprite* renderer = Scale9Sprite::create();
    renderer->setScale9Enabled(false);
    if (auto* owner = dynamic_cast<ProtectedNode*>(parent)) owner->addProtectedChild(renderer, zOrder);
    else parent->addChild(renderer, zOrder);
    // This extra reference belongs to the caller and needs a matching release, as in Image's
    // destructor.
    renderer->retain();
    return renderer;
}

// For a 100x50 image fitted to 200x50 with zoom 1.1, the scales are 2.2 and 1.1 without scale-9.
// With scale-9 the preferred size becomes 200x50 and both scales are just 1.1.
void fit(Scale9Sprite* renderer, const Size& size, bool scale9, bool ownSize, float zoom, const Vec2& centre) {
    if (!renderer) return;
    renderer->setScale9Enabled(scale9);
    const Size original = renderer->getOriginalSize();
    float scaleX = 1, scaleY = 1;
    if (scale9) {
        renderer->setPreferredSize(size);
    } else {
        renderer->setPreferredSize(original);
        if (!ownSize) {
            // An empty renderer may have no width or height; a scale of 1 avoids dividing by zero.
            scaleX = original.width > 0 ? size.width / original.width : 1;
            scaleY = original.height > 0 ? size.height / original.height : 1;
        }
    }
    renderer->setScaleX(scaleX * zoom);
    renderer->setScaleY(scaleY * zoom);
    renderer->setPosition(centre);
}

// For a 100x20 image, a 200x40 bar and a share of 0.25, the plain case cuts the image to 25 wide
// and scales it by 2, which shows 50. Scale-9 stretches the whole image to a preferred width of 50
// at scale 1.
void showShare(Scale9Sprite* renderer, const Size& size, bool scale9, float share, bool fromRight) {
    if (!renderer) return;
    renderer->setScale9Enabled(scale9);
    const Size original = renderer->getOriginalSize();
    if (scale9) {
        // Resets a cut left from the plain case, since scale-9 shows the whole image at a smaller
        // width.
        renderer->setHorizontalShare(1, fromRight);
        renderer->setPreferredSize(Size(size.width * share, size.height));
        renderer->setScale(1);
    } else {
        // The image is cut at the share, not squeezed into it.
        renderer->setHorizontalShare(share, fromRight);
        renderer->setPreferredSize(Size(original.width * share, original.height));
        renderer->setScaleX(original.width > 0 ? size.width / original.width : 1);
        renderer->setScaleY(original.height > 0 ? size.height / original.height : 1);
    }
    // Anchored at the end it grows from, so that end stays in place while the share changes: x is
    // 0 from the left and the bar's full width from the right.
    renderer->setAnchorPoint(Vec2(fromRight ? 1.f : 0.f, 0.5f));
    renderer->setPosition(Vec2(fromRight ? size.width : 0.f, size.height / 2));
}

} // namespace cc::ui::renderers
