// The slider: a bar showing a percentage, set from code or by a touch along its bar, with its ball.
#pragma once
#include "engine/ui/UIRenderers.h"

namespace cc::ui {

class Slider : public Widget {
public:
    enum class EventType { ON_PERCENTAGE_CHANGED = 0, ON_SLIDEBALL_DOWN, ON_SLIDEBALL_UP, ON_SLIDEBALL_CANCEL };
    using ccSliderCallback = std::function<void(Ref*, EventType)>;

    static Slider* create();
    static Slider* create(const std::string& barTextureName, const std::string& normalBallTextureName,
                          TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();
    Slider();
    ~Slider() override;
    bool init() override;

    void loadBarTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void loadProgressBarTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextures(const std::string& normal, const std::string& pressed = "",
                              const std::string& disabled = "", TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTexturePressed(const std::string& pressed, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextureDisabled(const std::string& disabled, TextureResType texType = TextureResType::LOCAL);
    ResourceData getBackFile() const { return _bar.resource(); }
    ResourceData getProgressBarFile() const { return _progress.resource(); }
    ResourceData getBallNormalFile() const { return _ball[0].resource(); }
    ResourceData getBallPressedFile() const { return _ball[1].resource(); }
    ResourceData getBallDisabledFile() const { return _ball[2].resource(); }

    // The percentage runs from 0 to the max percent (100 unless set). A touch that begins on the
    // slider, and every move of it, sets the percentage from the touch's distance along the bar
    // over the bar's width (rounded to the nearest whole number); each change is reported.
    void setPercent(int percent);
    int getPercent() const { return _percent; }
    void setMaxPercent(int percent);
    int getMaxPercent() const { return _maxPercent; }
    void addEventListener(const ccSliderCallback& callback) { _eventCallback = callback; }

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _sizing.scale9; }
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsBarRenderer(const Rect& capInsets);
    const Rect& getCapInsetsBarRenderer() const { return _bar.capInsets; }
    void setCapInsetProgressBarRenderer(const Rect& capInsets);
    const Rect& getCapInsetsProgressBarRenderer() const { return _progress.capInsets; }
    // The ball grows by the zoom scale while pressed.
    void setZoomScale(float scale) { _zoomScale = scale; }
    float getZoomScale() const { return _zoomScale; }

    Node* getSlidBallRenderer() const { return _ballNode; }
    Sprite* getSlidBallNormalRenderer() const { return _ball[0].renderer; }
    Sprite* getSlidBallPressedRenderer() const { return _ball[1].renderer; }
    Sprite* getSlidBallDisabledRenderer() const { return _ball[2].renderer; }

    Size getVirtualRendererSize() const override { return _bar.textureSize(); }
    Node* getVirtualRenderer() override { return _bar.renderer; }
    void ignoreContentAdaptWithSize(bool ignore) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    void onSizeChanged() override;
    void onPressStateChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    void percentFromTouch(Touch* touch);
    void changePercent(int percent);
    void report(EventType type);
    void updateBars();

    renderers::Image _bar, _progress, _ball[3];
    Node* _ballNode = nullptr;  // holds the three ball renderers; a protected child, retained
    int _percent = 0, _maxPercent = 100;
    float _zoomScale = 0.1f;
    renderers::SizeFollowing _sizing;
    ccSliderCallback _eventCallback;
};

} // namespace cc::ui
