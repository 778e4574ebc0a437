// Rich text: a widget that lays out a sequence of text, image, node and line-break elements
// into lines (wrapping to its width with the fonts' real metrics), styles its anchors, and
// can be built from an XML description with a map of defaults.
#pragma once
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/ui/UIWidget.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cc {
class Label;
namespace ui {

class RichElement : public Ref {
public:
    enum class Type { TEXT = 0, IMAGE, CUSTOM, NEWLINE };
    RichElement() = default;
    bool init(int tag, const Color3B& color, uint8_t opacity);
    bool equalType(Type type) const { return _type == type; }
    void setColor(const Color3B& color) { _color = color; }
    Type getType() const { return _type; }
    int getTag() const { return _tag; }
    const Color3B& getColor() const { return _color; }
    uint8_t getOpacity() const { return _opacity; }

protected:
    Type _type = Type::TEXT;
    int _tag = 0;
    Color3B _color = Color3B::WHITE;
    uint8_t _opacity = 255;
};

class RichElementText : public RichElement {
public:
    // Bits of the flags argument.
    enum TextFlags : uint32_t {
        ITALICS_FLAG = 1 << 0, BOLD_FLAG = 1 << 1, UNDERLINE_FLAG = 1 << 2, STRIKETHROUGH_FLAG = 1 << 3,
        URL_FLAG = 1 << 4, OUTLINE_FLAG = 1 << 5, SHADOW_FLAG = 1 << 6, GLOW_FLAG = 1 << 7,
    };
    RichElementText() { _type = Type::TEXT; }
    static RichElementText* create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                   const std::string& fontName, float fontSize, uint32_t flags = 0,
                                   const std::string& url = "", const Color3B& outlineColor = Color3B::WHITE,
                                   int outlineSize = -1, const Color3B& shadowColor = Color3B(0, 0, 0),
                                   const Size& shadowOffset = Size(2, -2), int shadowBlurRadius = 0,
                                   const Color3B& glowColor = Color3B::WHITE);
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& text, const std::string& fontName,
              float fontSize, uint32_t flags, const std::string& url, const Color3B& outlineColor = Color3B::WHITE,
              int outlineSize = -1, const Color3B& shadowColor = Color3B(0, 0, 0), const Size& shadowOffset = Size(2, -2),
              int shadowBlurRadius = 0, const Color3B& glowColor = Color3B::WHITE);

    std::string _text, _fontName, _url;
    float _fontSize = 0;
    uint32_t _flags = 0;
    Color3B _outlineColor = Color3B::WHITE;
    int _outlineSize = -1;
    Color3B _shadowColor = Color3B(0, 0, 0);
    Size _shadowOffset = Size(2, -2);
    int _shadowBlurRadius = 0;
    Color3B _glowColor = Color3B::WHITE;
};

class RichElementImage : public RichElement {
public:
    RichElementImage() { _type = Type::IMAGE; }
    static RichElementImage* create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath,
                                    const std::string& url = "",
                                    Widget::TextureResType texType = Widget::TextureResType::LOCAL);
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath, const std::string& url = "",
              Widget::TextureResType texType = Widget::TextureResType::LOCAL);
    // A width or height of -1 (the default) takes the image's own.
    void setWidth(int width) { _width = width; }
    void setHeight(int height) { _height = height; }
    void setUrl(const std::string& url) { _url = url; }

    std::string _filePath, _url;
    Widget::TextureResType _textureType = Widget::TextureResType::LOCAL;
    int _width = -1, _height = -1;
};

class RichElementCustomNode : public RichElement {
public:
    RichElementCustomNode() { _type = Type::CUSTOM; }
    ~RichElementCustomNode() override;
    static RichElementCustomNode* create(int tag, const Color3B& color, uint8_t opacity, Node* customNode);
    bool init(int tag, const Color3B& color, uint8_t opacity, Node* customNode);
    Node* getCustomNode() const { return _customNode; }

private:
    Node* _customNode = nullptr; // retained
};

class RichElementNewLine : public RichElement {
public:
    RichElementNewLine() { _type = Type::NEWLINE; }
    static RichElementNewLine* create(int tag, const Color3B& color, uint8_t opacity);
};

class RichText : public Widget {
public:
    enum class WrapMode { WRAP_PER_WORD = 0, WRAP_PER_CHAR };
    enum class HorizontalAlignment { LEFT = 0, CENTER, RIGHT };
    using OpenUrlHandler = std::function<void(const std::string& url)>;

    // Keys of the defaults map (and what getDefaults answers).
    static const char* const KEY_VERTICAL_SPACE;         // number
    static const char* const KEY_WRAP_MODE;              // WrapMode number
    static const char* const KEY_HORIZONTAL_ALIGNMENT;   // HorizontalAlignment number
    static const char* const KEY_FONT_COLOR;             // "#rrggbb"
    static const char* const KEY_FONT_SIZE;              // number
    static const char* const KEY_FONT_FACE;              // font file or system font name
    static const char* const KEY_ANCHOR_FONT_COLOR;      // "#rrggbb"
    static const char* const KEY_ANCHOR_BOLD;            // the anchor switches: booleans
    static const char* const KEY_ANCHOR_ITALIC;
    static const char* const KEY_ANCHOR_UNDERLINE;
    static const char* const KEY_ANCHOR_DEL;
    static const char* const KEY_ANCHOR_OUTLINE;
    static const char* const KEY_ANCHOR_OUTLINE_COLOR;   // "#rrggbb"
    static const char* const KEY_ANCHOR_OUTLINE_SIZE;    // number
    static const char* const KEY_ANCHOR_SHADOW;
    static const char* const KEY_ANCHOR_SHADOW_COLOR;    // "#rrggbb"
    static const char* const KEY_ANCHOR_SHADOW_OFFSET_X; // number
    static const char* const KEY_ANCHOR_SHADOW_OFFSET_Y; // number
    static const char* const KEY_ANCHOR_SHADOW_BLUR;     // number
    static const char* const KEY_ANCHOR_GLOW;
    static const char* const KEY_ANCHOR_GLOW_COLOR;      // "#rrggbb"

    static RichText* create();
    // Null when the XML is not well formed (logged once).
    static RichText* createWithXML(const std::string& xml, const ValueMap& defaults = ValueMap(),
                                   const OpenUrlHandler& handleOpenUrl = nullptr);
    RichText();
    ~RichText() override;
    bool init() override;
    // Builds the elements that the XML describes over the defaults. Text that is not well-formed
    // XML builds nothing: false, one log line, the elements left as they were.
    bool initWithXML(const std::string& xml, const ValueMap& defaults = ValueMap(),
                     const OpenUrlHandler& handleOpenUrl = nullptr);

    void insertElement(RichElement* element, int index);
    void pushBackElement(RichElement* element);
    void removeElement(int index);
    void removeElement(RichElement* element);
    const Vector<RichElement*>& getElements() const { return _richElements; }

    void setVerticalSpace(float space);
    void setWrapMode(WrapMode mode);
    WrapMode getWrapMode() const;
    void setHorizontalAlignment(HorizontalAlignment alignment);
    HorizontalAlignment getHorizontalAlignment() const;
    void setFontColor(const std::string& color);
    std::string getFontColor() const;
    Color3B getFontColor3B() const;
    void setFontSize(float size);
    float getFontSize() const;
    void setFontFace(const std::string& face);
    std::string getFontFace() const;
    void setAnchorFontColor(const std::string& color);
    std::string getAnchorFontColor() const;
    Color3B getAnchorFontColor3B() const;
    void setAnchorTextBold(bool enable);
    bool isAnchorTextBoldEnabled() const;
    void setAnchorTextItalic(bool enable);
    bool isAnchorTextItalicEnabled() const;
    void setAnchorTextDel(bool enable);
    bool isAnchorTextDelEnabled() const;
    void setAnchorTextUnderline(bool enable);
    bool isAnchorTextUnderlineEnabled() const;
    void setAnchorTextOutline(bool enable, const Color3B& color = Color3B::WHITE, int size = -1);
    bool isAnchorTextOutlineEnabled() const;
    Color3B getAnchorTextOutlineColor3B() const;
    int getAnchorTextOutlineSize() const;
    void setAnchorTextShadow(bool enable, const Color3B& color = Color3B(0, 0, 0), const Size& offset = Size(2, -2),
                             int blurRadius = 0);
    bool isAnchorTextShadowEnabled() const;
    Color3B getAnchorTextShadowColor3B() const;
    Size getAnchorTextShadowOffset() const;
    int getAnchorTextShadowBlurRadius() const;
    void setAnchorTextGlow(bool enable, const Color3B& color = Color3B::WHITE);
    bool isAnchorTextGlowEnabled() const;
    Color3B getAnchorTextGlowColor3B() const;
    // Given keys replace the current ones; the others stay.
    void setDefaults(const ValueMap& defaults);
    ValueMap getDefaults() const { return _defaults; }

    // "#rrggbb" (or "#rrggbbaa", alpha ignored) to a colour; anything else is white.
    Color3B color3BWithString(const std::string& color) const;
    std::string stringWithColor3B(const Color3B& color) const;
    std::string stringWithColor4B(const Color4B& color) const;

    // Hands the anchor's address to the open-URL handler, or to the application without one.
    void openUrl(const std::string& url);
    void setOpenUrlHandler(const OpenUrlHandler& handler) { _handleOpenUrl = handler; }

    // Lays the elements out again when they or the style changed; done before each visit too.
    void formatText();
    // The lines of the last layout.
    int getLineCount() const { return static_cast<int>(_lineHeights.size()); }
    // An anchor under a point in node space: its address, or empty.
    std::string anchorAt(const Vec2& nodePoint) const;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    std::string getDescription() const override { return "RichText"; }

protected:
    void prepareVisit() override { formatText(); }
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    struct Anchor {
        Rect rect;
        std::string url;
    };
    struct Piece;
    void layOut(std::vector<std::vector<Piece>>& lines);
    float number(const char* key, float fallback) const;
    bool flag(const char* key) const;
    std::string text(const char* key, const std::string& fallback) const;

    Vector<RichElement*> _richElements;
    ValueMap _defaults;
    bool _formatTextDirty = true;
    std::vector<float> _lineHeights;
    std::vector<Anchor> _anchors;
    std::string _pressedAnchor;
    OpenUrlHandler _handleOpenUrl;
};

} // namespace ui
} // namespace cc
