// What a camera clears its background with: nothing, depth, colour and depth, or a sky box.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include <functional>
#include <string>

namespace cc {

class Camera;
class TextureCube;

// What a camera clears its background with before it draws.
class CameraBackgroundBrush : public Ref {
public:
    enum class BrushType { NONE = 0, DEPTH = 1, COLOR = 2, SKYBOX = 3 };

    static CameraBackgroundBrush* createNoneBrush();
    static class CameraBackgroundDepthBrush* createDepthBrush(float depth = 1.0f);
    static class CameraBackgroundColorBrush* createColorBrush(const Color4F& color, float depth);
    static class CameraBackgroundSkyBoxBrush* createSkyboxBrush(const std::string& positiveX, const std::string& negativeX,
                                                                const std::string& positiveY, const std::string& negativeY,
                                                                const std::string& positiveZ, const std::string& negativeZ);

    virtual BrushType getBrushType() const { return BrushType::NONE; }
    // Clears the part of the bound target inside the current GL viewport as the brush
    // says (the none brush leaves it); every request is counted, with or without GL.
    virtual void drawBackground(Camera* camera) { ++_draws; }
    virtual bool init() { return true; }
    virtual bool isValid() { return true; }
    unsigned int getDrawCount() const { return _draws; }

protected:
    unsigned int _draws = 0;
};

// Fills the depth buffer with its depth (0 the near plane, 1 the far one).
class CameraBackgroundDepthBrush : public CameraBackgroundBrush {
public:
    static CameraBackgroundDepthBrush* create(float depth);
    BrushType getBrushType() const override { return BrushType::DEPTH; }
    void drawBackground(Camera* camera) override;
    void setDepth(float depth) { _depth = depth; }
    float getDepth() const { return _depth; }

protected:
    float _depth = 0;
};

// Fills the colour with its colour and the depth buffer with its depth.
class CameraBackgroundColorBrush : public CameraBackgroundDepthBrush {
public:
    static CameraBackgroundColorBrush* create(const Color4F& color, float depth);
    BrushType getBrushType() const override { return BrushType::COLOR; }
    void drawBackground(Camera* camera) override;
    void setColor(const Color4F& color) { _color = color; }
    const Color4F& getColor() const { return _color; }

protected:
    Color4F _color;
};

// Fills the depth buffer with the far plane, then draws the sky through the drawing hook
// (the 3D objects set it) while the brush is valid.
class CameraBackgroundSkyBoxBrush : public CameraBackgroundBrush {
public:
    // Draws the brush's cube around `camera` into the bound target, inside the current GL
    // viewport; it runs at GL time, before anything the camera sees.
    using DrawHook = std::function<void(CameraBackgroundSkyBoxBrush* brush, Camera* camera)>;
    static void setDrawHook(DrawHook hook);
    static CameraBackgroundSkyBoxBrush* create();
    // Null when a face image does not load.
    static CameraBackgroundSkyBoxBrush* create(const std::string& positiveX, const std::string& negativeX,
                                               const std::string& positiveY, const std::string& negativeY,
                                               const std::string& positiveZ, const std::string& negativeZ);
    ~CameraBackgroundSkyBoxBrush() override;
    BrushType getBrushType() const override { return BrushType::SKYBOX; }
    void drawBackground(Camera* camera) override;
    void setTexture(TextureCube* texture);
    TextureCube* getTexture() const { return _texture; }
    void setActived(bool actived) { _actived = actived; }
    bool isActived() const { return _actived; }
    virtual void setTextureValid(bool valid) { _textureValid = valid; }
    bool isTextureValid() const { return _textureValid; }
    // Usable when switched on and holding a texture that is still valid.
    bool isValid() override { return _actived && _textureValid && _texture; }

protected:
    TextureCube* _texture = nullptr;
    bool _actived = true, _textureValid = true;
};

} // namespace cc
