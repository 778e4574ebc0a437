// Check buttons: the base of the selection widgets with its five renderers, and the check box.
#pragma once
#include "engine/text/Label.h"
#include "engine/base/Vector.h"
#include "engine/ui/UILayout.h"

namespace cc {
namespace ui {

// A widget that is selected or not: a background (normal, pressed, disabled) and a cross shown
// while selected (normal, disabled). A tap that ends on the widget toggles it (toggleByTap).
class AbstractCheckButton : public Widget {
public:
    ~AbstractCheckButton() override;
    virtual bool init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                      TextureResType texType = TextureResType::LOCAL);
    bool init() override;

    // A name that is empty loads nothing; a file or frame that does not load leaves the renderer
    // without a texture and the record empty. The background's size is the widget's own.
    void loadTextures(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                      TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGround(const std::string& backGround, TextureResType type = TextureResType::LOCAL);
    void loadTextureBackGroundSelected(const std::string& backGroundSelected, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCross(const std::string& crossTextureName, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGroundDisabled(const std::string& backGroundDisabled, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCrossDisabled(const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);

    bool isSelected() const { return _isSelected; }
    void setSelected(bool selected);
    // Pressed, the renderers grow by this fraction.
    void setZoomScale(float scale) { _zoomScale = scale; }
    float getZoomScale() const { return _zoomScale; }

    Sprite* getRendererBackground() const { return _renderers[BACK]; }
    Sprite* getRendererBackgroundSelected() const { return _renderers[BACK_SELECTED]; }
    Sprite* getRendererFrontCross() const { return _renderers[CROSS]; }
    Sprite* getRendererBackgroundDisabled() const { return _renderers[BACK_DISABLED]; }
    Sprite* getRendererFrontCrossDisabled() const { return _renderers[CROSS_DISABLED]; }
    ResourceData getBackNormalFile() const { return _files[BACK]; }
    ResourceData getBackPressedFile() const { return _files[BACK_SELECTED]; }
    ResourceData getBackDisabledFile() const { return _files[BACK_DISABLED]; }
    ResourceData getCrossNormalFile() const { return _files[CROSS]; }
    ResourceData getCrossDisabledFile() const { return _files[CROSS_DISABLED]; }

    void setEnabled(bool enabled) override;
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override { return _renderers[BACK]; }
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    enum Part { BACK = 0, BACK_SELECTED, CROSS, BACK_DISABLED, CROSS_DISABLED, PART_COUNT };
    AbstractCheckButton();
    // A tap ended on the widget: the subclass decides what selecting means.
    virtual void toggleByTap() = 0;
    void onSizeChanged() override;
    void copySpecialProperties(Widget* model) override;
    void loadPart(Part part, const std::string& name, TextureResType type);
    void showState(); // which renderers show, and their press zoom

    Sprite* _renderers[PART_COUNT] = {};
    ResourceData _files[PART_COUNT];
    bool _isSelected = false;
    float _zoomScale = 0.1f;
};

class CheckBox : public AbstractCheckButton {
public:
    enum class EventType { SELECTED = 0, UNSELECTED };
    using ccCheckBoxCallback = std::function<void(Ref*, EventType)>;
    static CheckBox* create();
    static CheckBox* create(const std::string& backGround, const std::string& cross,
                            TextureResType texType = TextureResType::LOCAL);
    static CheckBox* create(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();
    CheckBox() = default;
    void addEventListener(const ccCheckBoxCallback& callback) { _checkBoxEventCallback = callback; }

protected:
    void toggleByTap() override;
    Widget* createCloneInstance() override { return create(); }
    void copySpecialProperties(Widget* model) override;

private:
    ccCheckBoxCallback _checkBoxEventCallback;
};

} // namespace ui
} // namespace cc
