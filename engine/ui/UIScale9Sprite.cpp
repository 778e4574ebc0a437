// The nine-slice sprite's image, insets, the layout of its nine parts and their drawing.
#include "engine/ui/UIScale9Sprite.h"

#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

#include "engine/nodes/Sprites.h"
#include "engine/base/internal/Making.h"
#include "engine/ui/UIWidget.h"
#include <algorithm>
#include <cmath>

namespace cc::ui {

using making::autoreleasedIf;

namespace {

// The program that draws the grey state: the texel times the vertex colour, turned to its
// luminance. Made once per program cache (only where a GL context can build it); null when it
// cannot be built.
GLProgramState* greyState() {
    // The program is looked up by this key on each call, not held in a static pointer, so a cache
    // that no longer has it gets it built again.
    static const char* const kKey = "ui_grey_position_texture_color";
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* program = cache->getGLProgram(kKey);
    if (!program) {
        static const char* const kVertex =
            "#version 120\nattribute vec4 a_position;\nattribute vec4 a_color;\nattribute vec2 a_texCoord;\n"
            "uniform mat4 u_MVPMatrix;\nvarying vec4 v_color;\nvarying vec2 v_texCoord;\n"
            "void main() {\n    gl_Position = u_MVPMatrix * a_position;\n    v_color = a_color;\n"
            "    v_texCoord = a_texCoord;\n}\n";
        // The three weights add up to 1, so white stays white and pure red (1, 0, 0) turns into
        // the grey 0.299. Alpha passes through unchanged, so fading still works.
        static const char* const kFragment =
            "#version 120\nuniform sampler2D u_texture0;\nvarying vec4 v_color;\nvarying vec2 v_texCoord;\n"
            "void main() {\n    vec4 c = v_color * texture2D(u_texture0, v_texCoord);\n"
            "    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));\n    gl_FragColor = vec4(grey, grey, grey, c.a);\n}\n";
        auto* made = new GLProgram();
        // A failed compile or link puts nothing in the cache: the half-made program is released
        // and the next call tries again.
        if (!made->initWithByteArrays(kVertex, kFragment) || !made->link()) {
            made->release();
            return nullptr;
        }
        // Uniform locations exist only once the program is linked, so this has to follow link().
        made->updateUniforms();
        cache->addGLProgram(made, kKey);
        made->release();
        program = cache->getGLProgram(kKey);
    }
    return program ? GLProgramState::getOrCreateWithGLProgram(program) : nullptr;
}

} // namespace

Scale9Sprite* Scale9Sprite::create() {
    auto* sprite = new Scale9Sprite();
    return autoreleasedIf(sprite, sprite->init());
}

Scale9Sprite* Scale9Sprite::create(const std::string& file) { return create(file, Rect::ZERO, Rect::ZERO); }

Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file) {
    return create(file, Rect::ZERO, capInsets);
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect) { return create(file, rect, Rect::ZERO); }

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets) {
    auto* sprite = new Scale9Sprite();
    return autoreleasedIf(sprite, sprite->initWithFile(file, rect, capInsets));
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name) {
    return createWithSpriteFrameName(name, Rect::ZERO);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name, const Rect& capInsets) {
    auto* sprite = new Scale9Sprite();
    return autoreleasedIf(sprite, sprite->initWithSpriteFrameName(name, capInsets));
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame) { return createWithSpriteFrame(frame, Rect::ZERO); }

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    auto* sprite = new Scale9Sprite();
    return autoreleasedIf(sprite, sprite->initWithSpriteFrame(frame, capInsets));
}

Scale9Sprite::Scale9Sprite() = default;

Scale9Sprite::~Scale9Sprite() {
    // Balances the reference that updateWithSprite() takes through replaceRetained(). It is null
    // while the sprite is empty.
    if (_sprite) _sprite->release();
}

// Ends in the null branch of updateWithSprite(), which succeeds with no image and no parts.
bool Scale9Sprite::init() { return init(nullptr, Rect::ZERO, Rect::ZERO); }

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, const Rect& capInsets) {
    return init(sprite, rect, false, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets) {
    return init(sprite, rect, rotated, Vec2(), rect.size, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                        const Rect& capInsets) {
    // Dropping the old size first makes updateWithSprite() adopt the new image's original size;
    // without this, a second init would keep the earlier preferred size.
    _preferredSize = Size::ZERO;
    return updateWithSprite(sprite, rect, rotated, offset, originalSize, capInsets);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file) {
    return initWithFile(file, Rect::ZERO, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets) {
    Sprite* sprite = Sprite::create(file);
    if (!sprite) return false;
    if (!init(sprite, rect, capInsets)) return false;
    // Written after init(), because updateWithSprite() fills both resource fields from the inner
    // sprite and would overwrite them.
    _resourceType = RESOURCE_FILE;
    _resourceName = file;
    return true;
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    // Refused before any member changes, so a failed call leaves the current image as it was.
    if (!frame || !frame->getTexture()) return false;
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    if (!sprite) return false;
    _preferredSize = Size::ZERO;
    if (!updateWithSprite(sprite, frame->getRect(), frame->isRotated(), frame->getOffset(), frame->getOriginalSize(),
                          capInsets))
        return false;
    _resourceType = RESOURCE_SPRITE_FRAME;
    return true;
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& name, const Rect& capInsets) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (!frame || !initWithSpriteFrame(frame, capInsets)) return false;
    // The name has to come last: initWithSpriteFrame() sets the resource type but takes the name
    // from the inner sprite.
    _resourceName = name;
    return true;
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets) {
    return updateWithSprite(sprite, rect, rotated, Vec2(), rect.size, capInsets);
}

// The initialisers, setSpriteFrame(), copyTo() and resetRender() all end here. It replaces the
// image and what derives from it, keeps a preferred size already set, and lays the parts out once
// at the end through setCapInsets(). Both branches return true.
bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                    const Size& originalSize, const Rect& capInsets) {
    replaceRetained(_sprite, sprite);
    // Emptying clears the image, its insets and its resource fields, but leaves the preferred
    // size, the grey state, the scale-9 switch and the rendering type for the next image.
    if (!sprite) {
        replaceRetained(_texture, static_cast<Texture2D*>(nullptr));
        _spriteRect = Rect::ZERO;
        Sprite::setVertexRect(_spriteRect);
        _originalSize = Size::ZERO;
        _capInsets = Rect::ZERO;
        _resourceType = RESOURCE_NONE;
        _resourceName.clear();
        layoutParts();
        return true;
    }
    // A zero rect shows the whole sprite; a zero original size is the rect's.
    _spriteRect = rect.size.width > 0 || rect.size.height > 0 ? rect : sprite->getTextureRect();
    // The rotation must come from the same source as the rect: the caller's flag with the caller's
    // rect, the sprite's own flag when the rect was zero.
    _spriteRotated = rect.size.width > 0 || rect.size.height > 0 ? rotated : sprite->isTextureRectRotated();
    _spriteOffset = offset;
    _originalSize = originalSize.width > 0 || originalSize.height > 0 ? originalSize : _spriteRect.size;
    replaceRetained(_texture, sprite->getTexture());
    // The blend function goes with the texture's alpha, as a sprite's does: a premultiplied
    // texture with the straight-alpha blend would darken every faded part twice.
    updateBlendFunc();
    Sprite::setVertexRect(_spriteRect);
    _rectRotated = _spriteRotated;
    _resourceType = sprite->getResourceType();
    _resourceName = sprite->getResourceName();
    // Only a size with both sides at zero counts as unset; 100 by 0 is kept. For a 60 by 30 image
    // with nothing set, the preferred size becomes 60 by 30.
    if (_preferredSize.width <= 0 && _preferredSize.height <= 0) _preferredSize = _originalSize;
    // The base version is called directly because this class's setContentSize() would lay out at
    // once, with the previous image's insets still in place. Layout waits for setCapInsets()
    // below.
    Node::setContentSize(_preferredSize);
    setCapInsets(capInsets);
    return true;
}

// Unlike initWithSpriteFrame(), this keeps the preferred size, so the new frame stretches to the
// size already set. A null frame or one without a texture leaves the current image showing.
void Scale9Sprite::setSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    if (!frame || !frame->getTexture()) return;
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    if (!sprite) return;
    updateWithSprite(sprite, frame->getRect(), frame->isRotated(), frame->getOffset(), frame->getOriginalSize(),
                     capInsets);
    _resourceType = RESOURCE_SPRITE_FRAME;
}

// The copy refers to the same inner sprite with its own reference. It starts at the image's
// original size with default state and rendering type; only the image and the given insets carry
// over. An empty sprite gives an empty copy.
Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets) const {
    auto* copy = new Scale9Sprite();
    if (!copy->init(_sprite, _spriteRect, _spriteRotated, _spriteOffset, _originalSize, capInsets)) {
        delete copy;
        return nullptr;
    }
    copy->autorelease();
    return copy;
}

void Scale9Sprite::copyTo(Scale9Sprite* other) const {
    // Copying onto itself must stop here, since the next line would zero the preferred size before
    // it is read at the end.
    if (!other || other == this) return;
    other->_preferredSize = Size::ZERO;
    // The modes and the share go in before updateWithSprite(), so that its layout already uses
    // them. The resource fields go in after it, because it overwrites them.
    other->_scale9Enabled = _scale9Enabled;
    other->_renderingType = _renderingType;
    other->_share = _share;
    other->_shareFromRight = _shareFromRight;
    other->updateWithSprite(_sprite, _spriteRect, _spriteRotated, _spriteOffset, _originalSize, _capInsets);
    other->_resourceType = _resourceType;
    other->_resourceName = _resourceName;
    other->_state = _state;
    other->setPreferredSize(_preferredSize);
}

void Scale9Sprite::resetRender() {
    const Size preferred = _preferredSize;
    updateWithSprite(nullptr, Rect::ZERO, false, Rect::ZERO);
    setPreferredSize(preferred);
}

void Scale9Sprite::setPreferredSize(const Size& size) {
    // Negative sides become 0. With 0 as the first argument, std::max also turns a NaN side into
    // 0.
    _preferredSize = Size(std::max(0.f, size.width), std::max(0.f, size.height));
    // Must name Node explicitly: this class's setContentSize() calls setPreferredSize(), so an
    // unqualified call would recurse without end.
    Node::setContentSize(_preferredSize);
    layoutParts();
}

void Scale9Sprite::setCapInsets(const Rect& capInsets) {
    const Size& size = _spriteRect.size;
    // All four values must be zero to get the default; a zero-sized centre with a non-zero origin
    // is taken as given. For a 60 by 30 rect the default is (20, 10, 20, 10), stored as fixed
    // values, so a new image needs this call again.
    if (capInsets.size.width == 0 && capInsets.size.height == 0 && capInsets.origin.x == 0 && capInsets.origin.y == 0)
        _capInsets = Rect(size.width / 3, size.height / 3, size.width / 3, size.height / 3);
    else
        _capInsets = Helper::restrictCapInsetRect(capInsets, size);
    layoutParts();
}

void Scale9Sprite::setInsets(float left, float top, float right, float bottom) {
    // Each inset stays within what the opposite one leaves of the sprite.
    const Size& size = _spriteRect.size;
    // Left and top are clamped first and so win over right and bottom. On a sprite 30 wide, left
    // 20 and right 15 give right 10 and a centre 0 wide. Clamping left first also keeps the upper
    // bound for right from going negative.
    left = std::clamp(left, 0.f, size.width);
    right = std::clamp(right, 0.f, size.width - left);
    top = std::clamp(top, 0.f, size.height);
    bottom = std::clamp(bottom, 0.f, size.height - top);
    _capInsets = Rect(left, top, size.width - left - right, size.height - top - bottom);
    layoutParts();
}

void Scale9Sprite::setInsetLeft(float inset) {
    // Since setInsets() favours the left inset, the new value is cut here so that the right one
    // stays. With width 30 and right 10, asking for 25 gives 20.
    setInsets(std::min(inset, _spriteRect.size.width - getInsetRight()), getInsetTop(), getInsetRight(), getInsetBottom());
}

void Scale9Sprite::setInsetTop(float inset) {
    setInsets(getInsetLeft(), std::min(inset, _spriteRect.size.height - getInsetBottom()), getInsetRight(),
              getInsetBottom());
}

// No cut is needed beforehand: setInsets() already limits the right inset to what the left one
// leaves. The same holds for the bottom inset against the top.
void Scale9Sprite::setInsetRight(float inset) { setInsets(getInsetLeft(), getInsetTop(), inset, getInsetBottom()); }

void Scale9Sprite::setInsetBottom(float inset) { setInsets(getInsetLeft(), getInsetTop(), getInsetRight(), inset); }

void Scale9Sprite::setScale9Enabled(bool enabled) {
    // Switching changes the number of parts between nine and one, so the lists must be rebuilt
    // before the next draw.
    _scale9Enabled = enabled;
    layoutParts();
}

void Scale9Sprite::setRenderingType(RenderingType type) {
    _renderingType = type;
    layoutParts();
}

// Rebuilds two parallel lists: entry i of _sliceRects is the image piece drawn into entry i of
// _partRects. draw() indexes both together, so they must be filled in step. Every setter that
// changes the image, size, insets, mode or share has to end here.
void Scale9Sprite::layoutParts() {
    _sliceRects.clear();
    _partRects.clear();
    if (!_sprite) return;
    if (!_scale9Enabled || _renderingType == RenderingType::SIMPLE) {
        Rect source = _spriteRect;
        // Only the source is cut. For a rect 100 wide and a share of 0.25, the source is 25 wide,
        // starting at the left edge or 75 further right. The placed part still spans the whole
        // preferred size, so the caller matches the size to the share to avoid stretching. Slicing
        // ignores the share.
        if (_share < 1) {
            source.size.width = _spriteRect.size.width * _share;
            if (_shareFromRight) source.origin.x = _spriteRect.getMaxX() - source.size.width;
        }
        _sliceRects.push_back(source);
        _partRects.push_back(Rect(0, 0, _preferredSize.width, _preferredSize.height));
        return;
    }
    // The three bands add up to the rect's side. With insets of 20 on a 60-wide rect they are 20,
    // 20, 20; placed over a preferred width of 100 they become 20, 60, 20.
    const float sourceX[3] = {getInsetLeft(), _capInsets.size.width, getInsetRight()};
    const float sourceY[3] = {getInsetTop(), _capInsets.size.height, getInsetBottom()};
    float placedX[3], placedY[3];
    nineSliceBands(sourceX[0], sourceX[2], _preferredSize.width, placedX);
    nineSliceBands(sourceY[0], sourceY[2], _preferredSize.height, placedY);
    float top = _spriteRect.origin.y;
    // Texture rows run down while node y runs up, so placing starts at the top edge. Each row
    // subtracts its height first, which leaves placedTop at the row's bottom edge: for height 90
    // and a top band of 10, the first row sits at y 80.
    float placedTop = _preferredSize.height;
    for (int row = 0; row < 3; ++row) {
        float left = _spriteRect.origin.x;
        float placedLeft = 0;
        placedTop -= placedY[row];
        for (int column = 0; column < 3; ++column) {
            // Bands of zero size are still added, so slicing yields nine entries in the same order
            // whatever the insets.
            _sliceRects.push_back(Rect(left, top, sourceX[column], sourceY[row]));
            _partRects.push_back(Rect(placedLeft, placedTop, placedX[column], placedY[row]));
            left += sourceX[column];
            placedLeft += placedX[column];
        }
        top += sourceY[row];
    }
}

void Scale9Sprite::setHorizontalShare(float share, bool fromRight) {
    // A NaN would pass straight through std::clamp, so anything not finite shows the whole width.
    _share = std::isfinite(share) ? std::clamp(share, 0.f, 1.f) : 1.f;
    _shareFromRight = fromRight;
    layoutParts();
}

void Scale9Sprite::draw(Renderer* renderer, const Mat4& transform) {
    // With no parts nothing is drawn, and _partQuads keeps the quads of the previous draw.
    if (!_texture || !renderer || _partRects.empty()) return;
    const float texWide = static_cast<float>(_texture->getPixelsWide());
    const float texHigh = static_cast<float>(_texture->getPixelsHigh());
    if (texWide <= 0 || texHigh <= 0) return;
    const Color4B color = vertexColorOf(this);
    const float scale = Texture2D::getContentScale();
    // A point of the frame (x from its left, y from its top, in points) on the texture. A
    // sheet keeps a turned frame a quarter clockwise: its width runs down the sheet.
    const Rect& frame = _spriteRect;
    // For a turned frame at (100, 50) that is 60 by 40 upright, its top-left corner (0, 0) maps to
    // (140, 50) and its top-right (60, 0) to (140, 110). The scale turns points into pixels before
    // the division by the texture's pixel size.
    auto texel = [&](float fx, float fy) {
        const float sx = _spriteRotated ? frame.origin.x + (frame.size.height - fy) : frame.origin.x + fx;
        const float sy = _spriteRotated ? frame.origin.y + fx : frame.origin.y + fy;
        return Tex2F{sx * scale / texWide, sy * scale / texHigh};
    };
    const float width = _preferredSize.width, height = _preferredSize.height;
    _partQuads.resize(_partRects.size());
    for (size_t i = 0; i < _partRects.size(); ++i) {
        const Rect& source = _sliceRects[i];
        const Rect& placed = _partRects[i];
        // The slice is brought back to offsets within the upright frame, because texel() adds the
        // frame's origin itself and may swap the axes.
        const float left = source.origin.x - frame.origin.x, top = source.origin.y - frame.origin.y;
        const float right = left + source.size.width, bottom = top + source.size.height;
        float x1 = placed.origin.x, x2 = placed.getMaxX(), y1 = placed.origin.y, y2 = placed.getMaxY();
        // Mirrors positions across the whole node while texture coordinates stay with their
        // corners. In a node 100 wide, a part from 0 to 20 gets x1 = 100 and x2 = 80, so both the
        // order of the parts and their content flip.
        if (_flippedX) {
            x1 = width - x1;
            x2 = width - x2;
        }
        if (_flippedY) {
            y1 = height - y1;
            y2 = height - y2;
        }
        V3F_C4B_T2F_Quad& quad = _partQuads[i];
        // The lower node edge y1 pairs with the source's bottom, because source y grows downwards.
        quad.bl = {Vec3(x1, y1, 0), color, texel(left, bottom)};
        quad.br = {Vec3(x2, y1, 0), color, texel(right, bottom)};
        quad.tl = {Vec3(x1, y2, 0), color, texel(left, top)};
        quad.tr = {Vec3(x2, y2, 0), color, texel(right, top)};
    }
    GLProgramState* state = drawStateOf(this, GLProgramCache::POSITION_TEXTURE_COLOR);
    // Grey only where a context draws (a null state means none) and the node has no program of its own.
    if (_state == State::GRAY && state && !getGLProgramState())
        if (GLProgramState* grey = greyState()) state = grey;
    // When the renderer places the quads itself, no command is queued. Otherwise the command below
    // gets the same arguments, so a change to one call belongs in the other too.
    if (renderer->placeQuads(getGlobalZOrder(), _texture, state, getBlendFunc(), _partQuads.data(), _partQuads.size(),
                             transform))
        return;
    QuadCommand& command = spriteShape().quadCommands.next(renderer);
    command.setOwner(this);
    command.init(getGlobalZOrder(), _texture, state, getBlendFunc(), _partQuads.data(), _partQuads.size(), transform);
    renderer->addCommand(&command);
}

} // namespace cc::ui
