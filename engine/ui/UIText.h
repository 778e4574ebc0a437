// Text widgets over the labels: a text label (system or TrueType font), a character-map text and
// a bitmap-font text.
#pragma once
#include "engine/text/Label.h"
#include "engine/ui/UIWidget.h"
#include <memory>

namespace cc {
namespace ui {

// The widget adapts to its label's size unless told otherwise; then the label wraps in the widget.
class Text : public Widget {
public:
    enum class Type { SYSTEM = 0, TTF };
    static Text* create();
    static Text* create(const std::string& textContent, const std::string& fontName, float fontSize);
    static Ref* createInstance();
    Text();
    virtual bool init(const std::string& textContent, const std::string& fontName, float fontSize);
    bool init() override { return Widget::init(); }

    void setString(const std::string& text);
    const std::string& getString() const { return _labelRenderer->getString(); }
    ssize_t getStringLength() const { return _labelRenderer->getStringLength(); }
    void setFontSize(float size);
    float getFontSize() const { return _fontSize; }
    // A font file that exists makes the text TTF; any other name a system font.
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }
    Type getType() const { return _type; }
    void setTouchScaleChangeEnabled(bool enabled) { _touchScaleChangeEnabled = enabled; }
    bool isTouchScaleChangeEnabled() const { return _touchScaleChangeEnabled; }
    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const { return _labelRenderer->getDimensions(); }
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const { return _labelRenderer->getHorizontalAlignment(); }
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const { return _labelRenderer->getVerticalAlignment(); }
    void setTextColor(const Color4B& color) { _labelRenderer->setTextColor(color); }
    const Color4B& getTextColor() const { return _labelRenderer->getTextColor(); }
    // The text's own size, without the widget's size as its bounds.
    virtual Size getAutoRenderSize();

    void enableShadow(const Color4B& shadowColor = Color4B(0, 0, 0, 255), const Size& offset = Size(2, -2),
                      int blurRadius = 0);
    void enableOutline(const Color4B& outlineColor, int outlineSize = 1);
    void enableGlow(const Color4B& glowColor) { _labelRenderer->enableGlow(glowColor); }
    void disableEffect() { _labelRenderer->disableEffect(); }
    void disableEffect(LabelEffect effect) { _labelRenderer->disableEffect(effect); }
    bool isShadowEnabled() const { return _labelRenderer->isShadowEnabled(); }
    Size getShadowOffset() const { return _labelRenderer->getShadowOffset(); }
    float getShadowBlurRadius() const { return _labelRenderer->getShadowBlurRadius(); }
    Color4B getShadowColor() const;
    int getOutlineSize() const { return static_cast<int>(_labelRenderer->getOutlineSize()); }
    LabelEffect getLabelEffectType() const { return _labelRenderer->getLabelEffectType(); }
    Color4B getEffectColor() const;
    virtual Sprite* getLetter(int index) { return _labelRenderer->getLetter(index); }

    Size getVirtualRendererSize() const override { return _labelRenderer->getContentSize(); }
    Node* getVirtualRenderer() override { return _labelRenderer; }
    void ignoreContentAdaptWithSize(bool ignore) override;

protected:
    void onSizeChanged() override;
    void labelChanged(); // the widget's size follows a new text or font
    Widget* createCloneInstance() override { return create(); }
    void copySpecialProperties(Widget* model) override;

    Label* _labelRenderer = nullptr;
    std::string _fontName = "Arial";
    float _fontSize = 10;
    Type _type = Type::SYSTEM;
    bool _touchScaleChangeEnabled = false;
};

// Text drawn from a character map: cells of one size, the first cell standing for a start character.
class TextAtlas : public Widget {
public:
    static TextAtlas* create();
    static TextAtlas* create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap);
    static Ref* createInstance();
    TextAtlas();
    // The start character is the first byte of `startCharMap` (0 when empty). A map that does
    // not load is logged and leaves the record empty.
    void setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth, int itemHeight,
                     const std::string& startCharMap);
    void setString(const std::string& value);
    std::string getString() const { return _labelAtlasRenderer->getString(); }
    ssize_t getStringLength() const { return _labelAtlasRenderer->getStringLength(); }
    ResourceData getRenderFile() const { return _renderFile; }
    virtual void adaptRenderers();
    Size getVirtualRendererSize() const override { return _labelAtlasRenderer->getContentSize(); }
    Node* getVirtualRenderer() override { return _labelAtlasRenderer; }

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override { return create(); }

private:
    Label* _labelAtlasRenderer = nullptr;
    ResourceData _renderFile;
};

// Text in a bitmap font (.fnt).
class TextBMFont : public Widget {
public:
    static TextBMFont* create();
    static TextBMFont* create(const std::string& text, const std::string& filename);
    static Ref* createInstance();
    TextBMFont();
    // A font that does not load is logged and leaves the record empty.
    void setFntFile(const std::string& fileName);
    void setString(const std::string& value);
    const std::string& getString() const { return _labelBMFontRenderer->getString(); }
    ssize_t getStringLength() const { return _labelBMFontRenderer->getStringLength(); }
    ResourceData getRenderFile() const { return _renderFile; }
    // Lays the text out again in its font.
    void resetRender();
    Size getVirtualRendererSize() const override { return _labelBMFontRenderer->getContentSize(); }
    Node* getVirtualRenderer() override { return _labelBMFontRenderer; }

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override { return create(); }

private:
    Label* _labelBMFontRenderer = nullptr;
    ResourceData _renderFile;
};

} // namespace ui
} // namespace cc
