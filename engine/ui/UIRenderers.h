// What the image widgets (buttons, sliders, loading bars, image views) share about their
// nine-slice renderers: loading a texture by resource type and fitting it to a size.
#pragma once
#include "engine/ui/UIScale9Sprite.h"
#include "engine/ui/UIWidget.h"

namespace cc::ui::renderers {

// One image a widget shows: its renderer, the name and resource type it came from and its insets.
struct Image {
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();
    Scale9Sprite* renderer = nullptr;  // a protected child of the widget, also retained here
    std::string file;
    Widget::TextureResType type = Widget::TextureResType::LOCAL;
    Rect capInsets;
    bool loaded = false;

    // Loads a file (LOCAL) or a sprite frame of the frame cache (PLIST); an empty or unknown name
    // leaves the renderer empty and the image unloaded (one log line for an unknown one).
    void load(const std::string& name, Widget::TextureResType resType);
    void reset();
    void setCapInsets(const Rect& insets);
    // The size of the loaded texture rect (zero when nothing is loaded).
    Size textureSize() const;
    // The record of the loaded image: its type and file (an empty file while none is loaded).
    ResourceData resource() const;
};

// Scale-9 and the widget's size: turned on, the widget takes the size it is given (its current
// size to begin with); turned off, it follows its image again if it did before.
struct SizeFollowing {
    bool scale9 = false;
    bool prevIgnore = true;
    // False when `enabled` is already the state.
    bool setScale9(Widget* widget, bool enabled);
    // The widget's ignoreContentAdaptWithSize: a scale-9 widget keeps taking its given size.
    void ignore(Widget* widget, bool ignoreSize);
};

// Makes a renderer, adds it to `parent` (as a protected child of a protected node) at `zOrder`
// and retains it.
Scale9Sprite* makeRenderer(Node* parent, int zOrder);

// Fits the renderer to `size`: stretched by its nine parts when scale-9 is on, scaled as a whole
// otherwise (kept at its own size when `ownSize` is set); `zoom` scales the result further.
// The renderer is centred at `centre`.
void fit(Scale9Sprite* renderer, const Size& size, bool scale9, bool ownSize, float zoom, const Vec2& centre);

// Shows `share` (0..1) of a bar of `size` on the renderer, from its left or right end (the
// loading bar's and the slider's progress).
void showShare(Scale9Sprite* renderer, const Size& size, bool scale9, float share, bool fromRight);

} // namespace cc::ui::renderers
