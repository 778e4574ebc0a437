// The old interface's two labels, each a node that holds a real Label and takes its size
// from it: LabelBMFont (bitmap fonts) and LabelTTF (system fonts).
#pragma once
#include "engine/render/FontTypes.h"
#include "engine/scene/Node.h"
#include <string>

namespace cc {

// Gives old callers two label nodes whose text work is done by an inner Label child. A caller uses
// a create function, or constructs the node and runs an init method, and then adjusts it through
// setters. Most getters ask the inner label, while the font path, shadow, stroke and fill colour
// live in the node's own fields. Changes made directly through getLabel bypass takeLabelSize, so
// the node keeps its earlier size until one of its measuring setters runs.
class Label;
class Sprite;

class LabelBMFont : public Node {
public:
    static LabelBMFont* create();
    // Null when the font file does not load.
    static LabelBMFont* create(const std::string& str, const std::string& fntFile, float width = 0,
                               TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);
    LabelBMFont();
    ~LabelBMFont() override;

    // False, leaving the label as it was, when the font file does not load.
    bool initWithString(const std::string& str, const std::string& fntFile, float width = 0,
                        TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);
    void setString(const std::string& newString);
    const std::string& getString() const;
    void setAlignment(TextHAlignment alignment);
    void setWidth(float width);
    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setFntFile(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getFntFile() const { return _fntFile; }
    const BlendFunc& getBlendFunc() const;
    void setBlendFunc(const BlendFunc& blendFunc);
    bool isOpacityModifyRGB() const { return _opacityModifyRGB; }
    void setOpacityModifyRGB(bool value) { _opacityModifyRGB = value; }
    // The sprite on the letter at `index`, null where there is none.
    Sprite* getLetter(int index);
    Label* getLabel() const { return _label; }

private:
    // Copies the inner label's content size to this node; a new setter that can alter the text's
    // extent has to end with it.
    void takeLabelSize();

    // Set once in the constructor and not released by this class: the child list keeps it alive,
    // so it must stay a child of this node.
    Label* _label;
    // Path of the last font that loaded, empty until one has.
    std::string _fntFile;
    bool _opacityModifyRGB = false;
};

class LabelTTF : public Node {
public:
    static LabelTTF* create();
    // Without an alignment argument the text is centred here, whereas a direct call to
    // initWithString aligns it left.
    static LabelTTF* create(const std::string& str, const std::string& fontName, float fontSize,
                            const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::CENTER,
                            TextVAlignment vAlignment = TextVAlignment::TOP);
    static LabelTTF* createWithFontDefinition(const std::string& str, const FontDefinition& textDefinition);
    LabelTTF();
    ~LabelTTF() override;

    bool initWithString(const std::string& str, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithStringAndTextDefinition(const std::string& str, const FontDefinition& textDefinition);
    void setTextDefinition(const FontDefinition& theDefinition);
    FontDefinition getTextDefinition() const;

    void enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool mustUpdateTexture = true);
    void disableShadow(bool mustUpdateTexture = true);
    void enableStroke(const Color3B& strokeColor, float strokeSize, bool mustUpdateTexture = true);
    void disableStroke(bool mustUpdateTexture = true);
    void setFontFillColor(const Color3B& tintColor, bool mustUpdateTexture = true);

    void setString(const std::string& label);
    const std::string& getString() const;
    TextHAlignment getHorizontalAlignment() const;
    void setHorizontalAlignment(TextHAlignment alignment);
    TextVAlignment getVerticalAlignment() const;
    void setVerticalAlignment(TextVAlignment verticalAlignment);
    const Size& getDimensions() const;
    void setDimensions(const Size& dim);
    float getFontSize() const;
    void setFontSize(float fontSize);
    const std::string& getFontName() const;
    void setFontName(const std::string& fontName);
    const BlendFunc& getBlendFunc() const;
    void setBlendFunc(const BlendFunc& blendFunc);
    // Mirrors the text inside the node.
    void setFlippedX(bool flippedX);
    void setFlippedY(bool flippedY);
    Label* getLabel() const { return _label; }

private:
    void takeLabelSize();

    Label* _label;
    // Shadow, stroke and fill colour as last requested; getTextDefinition returns them, so each
    // has to change together with the inner label's effect.
    FontShadow _shadow;
    FontStroke _stroke;
    Color3B _fillColor = Color3B::WHITE;
};

} // namespace cc
