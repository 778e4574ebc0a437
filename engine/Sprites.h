// Sprites, sprite frames and batches, animations and polygon records.
#pragma once
#include "engine/Node.h"
#include "engine/Rendering.h"
#include "engine/Sprite.h"
#include <string>

namespace cc {

// Declares sprite-related types, several of them empty classes that add only a distinct type to
// their base. Those based on Node can stand in a scene tree, those based on Ref are reference
// counted, and the two polygon types are plain objects holding a file name.
class AnimationCache : public Ref {};
class AutoPolygon {
public:
    // Only the name is stored; no file is opened.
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
class ProgressTimer : public Node {
public:
    // Kept within 0 to 100: 130 is stored as 100 and -5 as 0.
    void setPercentage(float percentage) { _percentage = percentage < 0 ? 0 : (percentage > 100 ? 100 : percentage); }
    float getPercentage() const { return _percentage; }

private:
    float _percentage = 0;
};
class Animation : public Ref {};
class AnimationFrame : public Ref {};

} // namespace cc
