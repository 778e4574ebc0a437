// Sprites and sprite frames: image-backed nodes and the frames they show.
#pragma once
#include "engine/Node.h"
#include "engine/Texture2D.h"

namespace cc {

// A rectangle of a texture that a sprite can show.
class SpriteFrame : public Ref {
public:
    static SpriteFrame* create() {
        auto* frame = new SpriteFrame();
        frame->autorelease();
        return frame;
    }
};

class Sprite : public Node {
public:
    static Sprite* create() {
        auto* sprite = new Sprite();
        sprite->autorelease();
        return sprite;
    }
    void setFlippedX(bool flipped) { _flippedX = flipped; }
    bool isFlippedX() const { return _flippedX; }
    void setFlippedY(bool flipped) { _flippedY = flipped; }
    bool isFlippedY() const { return _flippedY; }

private:
    bool _flippedX = false, _flippedY = false;
};

} // namespace cc
