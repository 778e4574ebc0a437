// The image widget: one image on a nine-slice renderer, optionally a rectangle of it, stretched
// by its nine parts when scale-9 is on.
#pragma once
#include "engine/ui/UIRenderers.h"

namespace cc::ui {

class ImageView : public Widget {
public:
    static ImageView* create();
    static ImageView* create(const std::string& imageFileName, TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();
    ImageView();
    bool init() override;
    // False when the image does not load (the view stays without one).
    virtual bool init(const std::string& imageFileName, TextureResType texType = TextureResType::LOCAL);

    void loadTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    ResourceData getRenderFile() const { return _image.resource(); }
    // Shows that rectangle of the loaded image (in the texture, origin top-left).
    void setTextureRect(const Rect& rect);
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _sizing.scale9; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _image.capInsets; }
    virtual void setBlendFunc(const BlendFunc& blendFunc);
    virtual const BlendFunc& getBlendFunc() const;

    Size getVirtualRendererSize() const override { return _image.textureSize(); }
    Node* getVirtualRenderer() override { return _image.renderer; }
    void ignoreContentAdaptWithSize(bool ignore) override;

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    void adaptSize();

    renderers::Image _image;
    renderers::SizeFollowing _sizing;
};

} // namespace cc::ui
