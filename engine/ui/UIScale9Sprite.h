// The nine-slice sprite: a sprite whose corners keep their size while its edges and centre
// stretch to the preferred size; each part is drawn as a quad of its piece of the image.
#pragma once
#include "engine/nodes/Sprite.h"
#include <vector>

namespace cc::ui {

class Scale9Sprite : public Sprite {
public:
    enum class State { NORMAL = 0, GRAY = 1 };
    // SIMPLE stretches the whole image; SLICE keeps the corners (the default).
    enum class RenderingType { SIMPLE = 0, SLICE = 1 };

    // Cap insets are a rectangle inside the sprite's rect (origin top-left, in points): the
    // centre part. A zero rectangle means the middle third of each side. Insets that reach
    // past the sprite are clamped to it, so no part has a negative size.
    static Scale9Sprite* create();
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& name);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& name, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets);

    Scale9Sprite();
    ~Scale9Sprite() override;

    // A null sprite makes an empty nine-slice sprite (true); a zero rect takes the sprite's own.
    bool init() override;
    virtual bool init(Sprite* sprite, const Rect& rect, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                      const Rect& capInsets);
    // The plain sprite's initialisers make a nine-slice sprite here too (default insets).
    bool initWithFile(const std::string& file) { return initWithFile(file, Rect::ZERO, Rect::ZERO); }
    bool initWithFile(const std::string& file, const Rect& rect) { return initWithFile(file, rect, Rect::ZERO); }
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    bool initWithSpriteFrame(SpriteFrame* frame) { return initWithSpriteFrame(frame, Rect::ZERO); }
    virtual bool initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets);
    bool initWithSpriteFrameName(const std::string& name) { return initWithSpriteFrameName(name, Rect::ZERO); }
    virtual bool initWithSpriteFrameName(const std::string& name, const Rect& capInsets);
    // Shows another sprite, keeping a preferred size already set.
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize, const Rect& capInsets);
    using Sprite::setSpriteFrame;
    virtual void setSpriteFrame(SpriteFrame* frame, const Rect& capInsets);
    // A new nine-slice sprite of the same image with other insets (autoreleased).
    Scale9Sprite* resizableSpriteWithCapInsets(const Rect& capInsets) const;
    // Makes `other` show what this one shows, with its insets, sizes and states.
    void copyTo(Scale9Sprite* other) const;
    // Back to an empty nine-slice sprite (no image); the sizes stay.
    void resetRender();

    Sprite* getSprite() const { return _sprite; }
    const Size& getOriginalSize() const { return _originalSize; }
    void setPreferredSize(const Size& size);
    const Size& getPreferredSize() const { return _preferredSize; }
    // The content size is the preferred size.
    void setContentSize(const Size& size) override { setPreferredSize(size); }

    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }
    void setInsetLeft(float inset);
    void setInsetTop(float inset);
    void setInsetRight(float inset);
    void setInsetBottom(float inset);
    float getInsetLeft() const { return _capInsets.origin.x; }
    float getInsetTop() const { return _capInsets.origin.y; }
    float getInsetRight() const { return _spriteRect.size.width - _capInsets.getMaxX(); }
    float getInsetBottom() const { return _spriteRect.size.height - _capInsets.getMaxY(); }

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setRenderingType(RenderingType type);
    RenderingType getRenderingType() const { return _renderingType; }
    void setState(State state) { _state = state; }
    State getState() const { return _state; }

    // The parts, top-left first, row by row: nine while slicing, one (the whole image
    // stretched) when scale-9 is off or the rendering is simple, none without an image.
    // Source rectangles lie in the texture (origin top-left); placed ones in the node
    // (origin bottom-left) and fill the preferred size.
    const std::vector<Rect>& getSliceRects() const { return _sliceRects; }
    const std::vector<Rect>& getPartRects() const { return _partRects; }
    // While drawn as one part (scale-9 off or simple rendering), shows only `share` (0..1) of the
    // image's width, from its left end or from its right end: a bar cut at its percent.
    void setHorizontalShare(float share, bool fromRight);
    float getHorizontalShare() const { return _share; }

    void draw(Renderer* renderer, const Mat4& transform) override;
    // The quads of the last draw, one a part (in the node's space).
    const std::vector<V3F_C4B_T2F_Quad>& getPartQuads() const { return _partQuads; }

private:
    void layoutParts();
    void setInsets(float left, float top, float right, float bottom);

    Sprite* _sprite = nullptr;
    Rect _spriteRect;
    bool _spriteRotated = false;
    Vec2 _spriteOffset;
    Size _originalSize, _preferredSize;
    Rect _capInsets;
    bool _scale9Enabled = true;
    RenderingType _renderingType = RenderingType::SLICE;
    State _state = State::NORMAL;
    std::vector<Rect> _sliceRects, _partRects;
    float _share = 1;
    bool _shareFromRight = false;
    std::vector<V3F_C4B_T2F_Quad> _partQuads;
};

} // namespace cc::ui
