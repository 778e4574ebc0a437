// Sprites, sprite frames and batches, animations and polygon records.
#pragma once
#include "engine/Node.h"
#include "engine/Rendering.h"
#include <string>

// Defined here until engine/Sprite.h is part of the tree.
#if __has_include("engine/Sprite.h")
#include "engine/Sprite.h"
#else
namespace cc {
class SpriteFrame : public Ref {};
class Sprite : public Node {};
} // namespace cc
#endif

namespace cc {

class AnimationCache : public Ref {};
class AutoPolygon {
public:
    explicit AutoPolygon(const std::string& filename) : _filename(filename) {}
    const std::string& getFilename() const { return _filename; }

private:
    std::string _filename;
};
class SpriteBatchNode : public Node {};
class SpriteFrameCache : public Ref {};
class PolygonInfo {
public:
    PolygonInfo() = default;
    const std::string& getFilename() const { return _filename; }
    void setFilename(const std::string& filename) { _filename = filename; }
    Rect rect;

private:
    std::string _filename;
};
class ProgressTimer : public Node {};
class Animation : public Ref {};
class AnimationFrame : public Ref {};

} // namespace cc
