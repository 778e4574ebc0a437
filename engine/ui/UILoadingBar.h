// The loading bar: a bar showing a percentage set from code.
#pragma once
#include "engine/ui/UIRenderers.h"

namespace cc::ui {

class LoadingBar : public Widget {
public:
    enum class Direction { LEFT = 0, RIGHT = 1 };

    static LoadingBar* create();
    static LoadingBar* create(const std::string& textureName, float percentage = 0);
    static LoadingBar* create(const std::string& textureName, TextureResType texType, float percentage = 0);
    static Ref* createInstance();
    LoadingBar();
    bool init() override;

    void loadTexture(const std::string& texture, TextureResType texType = TextureResType::LOCAL);
    ResourceData getRenderFile() const { return _bar.resource(); }
    // The percentage is kept within 0 to 100; the bar's renderer shows that share of the bar,
    // growing from the left (LEFT) or from the right (RIGHT).
    void setPercent(float percent);
    float getPercent() const { return _percent; }
    void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _sizing.scale9; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _bar.capInsets; }

    Size getVirtualRendererSize() const override { return _bar.textureSize(); }
    Node* getVirtualRenderer() override { return _bar.renderer; }
    void ignoreContentAdaptWithSize(bool ignore) override;

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    void updateBar();

    renderers::Image _bar;
    float _percent = 100;
    Direction _direction = Direction::LEFT;
    renderers::SizeFollowing _sizing;
};

} // namespace cc::ui
