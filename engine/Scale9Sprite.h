// The ui module's nine-slice sprite: a sprite whose image stretches by its centre.
#pragma once
#include "engine/Sprite.h"

namespace cc::ui {

class Scale9Sprite : public Sprite {
public:
    static Scale9Sprite* create() {
        auto* sprite = new Scale9Sprite();
        sprite->autorelease();
        return sprite;
    }
};

} // namespace cc::ui
