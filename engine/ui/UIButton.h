// The push button: normal, pressed and disabled images on nine-slice renderers, a title label,
// and the image shown following the press state (zoomed while pressed).
#pragma once
#include "engine/render/FontTypes.h"
#include "engine/ui/UIRenderers.h"

namespace cc {
class Label;
}

namespace cc::ui {

class Button : public Widget {
public:
    static Button* create();
    static Button* create(const std::string& normalImage, const std::string& selectedImage = "",
                          const std::string& disableImage = "", TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();
    Button();
    ~Button() override;
    bool init() override;
    virtual bool init(const std::string& normalImage, const std::string& selectedImage = "",
                      const std::string& disableImage = "", TextureResType texType = TextureResType::LOCAL);

    // Images: a name that does not load leaves that state without an image (the normal one shows).
    void loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled = "",
                      TextureResType texType = TextureResType::LOCAL);
    void loadTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& selected, TextureResType texType = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& disabled, TextureResType texType = TextureResType::LOCAL);
    void resetNormalRender();
    void resetPressedRender();
    void resetDisabledRender();
    ResourceData getNormalFile() const { return _images[kNormal].resource(); }
    ResourceData getPressedFile() const { return _images[kPressed].resource(); }
    ResourceData getDisabledFile() const { return _images[kDisabled].resource(); }
    virtual Size getNormalTextureSize() const { return _images[kNormal].textureSize(); }
    Scale9Sprite* getRendererNormal() const { return _images[kNormal].renderer; }
    Scale9Sprite* getRendererClicked() const { return _images[kPressed].renderer; }
    Scale9Sprite* getRendererDisabled() const { return _images[kDisabled].renderer; }

    // Scale-9 stretches the images to the button's size (and stops it following the image's).
    virtual void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _sizing.scale9; }
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsNormalRenderer(const Rect& capInsets) { _images[kNormal].setCapInsets(capInsets); }
    void setCapInsetsPressedRenderer(const Rect& capInsets) { _images[kPressed].setCapInsets(capInsets); }
    void setCapInsetsDisabledRenderer(const Rect& capInsets) { _images[kDisabled].setCapInsets(capInsets); }
    const Rect& getCapInsetsNormalRenderer() const { return _images[kNormal].capInsets; }
    const Rect& getCapInsetsPressedRenderer() const { return _images[kPressed].capInsets; }
    const Rect& getCapInsetsDisabledRenderer() const { return _images[kDisabled].capInsets; }

    // While pressed the pressed image (or, without one, the normal image) and the title grow by
    // the zoom scale; with a pressed image only when the pressed action is enabled.
    void setPressedActionEnabled(bool enabled);
    bool isPressedActionEnabled() const { return _pressedActionEnabled; }
    void setZoomScale(float scale);
    float getZoomScale() const { return _zoomScale; }

    // The title: a label made on first use (system font "" at 14 points), centred on the button.
    // A font name naming a font file makes it a TrueType label.
    void setTitleText(const std::string& text);
    std::string getTitleText() const;
    void setTitleColor(const Color3B& color);
    Color3B getTitleColor() const;
    void setTitleFontSize(float size);
    float getTitleFontSize() const;
    void setTitleFontName(const std::string& fontName);
    std::string getTitleFontName() const;
    void setTitleAlignment(TextHAlignment hAlignment);
    void setTitleAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    // Replaces the title label (null removes it).
    void setTitleLabel(Label* label);
    Label* getTitleLabel() const { return _titleLabel; }
    Label* getTitleRenderer() const { return _titleLabel; }

    void setNodeFocusColor(const Color4B& color) { _nodeFocusColor = color; }
    const Color4B& getNodeFocusColor() const { return _nodeFocusColor; }

    // Without scale-9 (or while ignoring its size) the button is as large as its normal image, or
    // as its title when it has no image.
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    void ignoreContentAdaptWithSize(bool ignore) override;

protected:
    void onPressStateChanged() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    enum { kNormal = 0, kPressed = 1, kDisabled = 2 };
    Label* titleLabel();
    void loadImage(int which, const std::string& name, TextureResType texType);
    void adaptSize();
    void updateRenderers();

    renderers::Image _images[3];
    renderers::SizeFollowing _sizing;
    bool _pressedActionEnabled = false;
    float _zoomScale = 0.1f;
    Label* _titleLabel = nullptr;  // a protected child
    float _titleFontSize = 14;
    std::string _titleFontName;
    Color4B _nodeFocusColor{255, 255, 255, 255};
};

} // namespace cc::ui
