// The label: text laid out from real font metrics and drawn as textured quads.
#pragma once
#include "engine/render/FontTypes.h"
#include "engine/render/Renderer.h"
#include "engine/text/Fonts.h"
#include "engine/scene/Node.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Sprites.h"
#include <map>
#include <string>
#include <vector>

namespace cc {

// The effects a label can show; a label has one of NORMAL, OUTLINE and GLOW at a time,
// besides a shadow and the text styles.
enum class LabelEffect { NORMAL, OUTLINE, SHADOW, GLOW, ITALICS, BOLD, UNDERLINE, STRIKETHROUGH, ALL };

// Text in one of four kinds of font. Content size, lines and letter places come from the
// font's metrics: TrueType fonts (and system fonts, found with fontconfig) through FreeType,
// bitmap fonts from their .fnt file, character maps from the cell size. What is drawn is a
// list of textured quads (getQuads): glyphs from the font's glyph pages or image, with the
// shadow, outline or glow beneath them and underline and strike-through lines on top.
class Label : public Node {
public:
    enum class Overflow { NONE, CLAMP, SHRINK, RESIZE_HEIGHT };
    enum class Kind { SYSTEM, TTF, BMFONT, CHARMAP };

    static Label* create();
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size::ZERO,
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& config, const std::string& text,
                                TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0);
    static Label* createWithBMFont(const std::string& fntFile, const std::string& text,
                                   TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Vec2& imageOffset = Vec2::ZERO);
    static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar);
    static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startChar);
    static Label* createWithCharMap(const std::string& plistFile);

    Label();
    ~Label() override;

    // Fonts; each answers false, leaving the label as it was, when the font does not load.
    bool setTTFConfig(const TTFConfig& config);
    const TTFConfig& getTTFConfig() const { return _ttfConfig; }
    bool initWithTTF(const TTFConfig& config, const std::string& text, TextHAlignment hAlignment = TextHAlignment::LEFT,
                     int maxLineWidth = 0);
    bool initWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                     const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                     TextVAlignment vAlignment = TextVAlignment::TOP);
    bool setBMFontFilePath(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO, float fontSize = 0);
    const std::string& getBMFontFilePath() const { return _bmFontPath; }
    // The bitmap font's letters are scaled from the font's own size to this one.
    void setBMFontSize(float fontSize);
    float getBMFontSize() const { return _bmFontSize; }
    bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar);
    bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startChar);
    // From a character-map property file (image, cell size, first character); a bad file
    // gives false with one log line and leaves the label as it was.
    bool setCharMap(const std::string& plistFile);
    // Turns the label into a system-font label with that font (or size).
    void setSystemFontName(const std::string& fontName);
    const std::string& getSystemFontName() const { return _systemFontName; }
    void setSystemFontSize(float fontSize);
    float getSystemFontSize() const { return _systemFontSize; }
    void requestSystemFontRefresh();
    Kind getKind() const { return _kind; }
    // The font the text is laid out with (none until a font loads).
    FontAtlas* getFontAtlas() const { return _fontAtlas; }
    // The font size the text is laid out at: the font's, or less where SHRINK made it fit.
    float getRenderingFontSize() const { return _renderingFontSize; }

    // Text. Invalid UTF-8 shows its valid part (up to the first bad sequence), logged once
    // per text set; getString gives back the text as it was set.
    virtual void setString(const std::string& text);
    virtual const std::string& getString() const { return _text; }
    int getStringLength() const { return static_cast<int>(_utf32.size()); }
    int getStringNumLines() const { return static_cast<int>(_lines.size()); }

    // Layout
    void setDimensions(float width, float height);
    const Size& getDimensions() const { return _dimensions; }
    float getWidth() const { return _dimensions.width; }
    float getHeight() const { return _dimensions.height; }
    void setMaxLineWidth(float maxLineWidth);
    float getMaxLineWidth() const { return _maxLineWidth; }
    void enableWrap(bool enable);
    bool isWrapEnabled() const { return _wrapEnabled; }
    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    TextHAlignment getTextAlignment() const { return _hAlignment; }
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }
    void setOverflow(Overflow overflow);
    Overflow getOverflow() const { return _overflow; }
    // The distance between baselines (not for system fonts, whose font sets it).
    void setLineHeight(float height);
    float getLineHeight() const;
    void setLineSpacing(float spacing);
    float getLineSpacing() const { return _lineSpacing; }
    void setAdditionalKerning(float space);
    float getAdditionalKerning() const { return _additionalKerning; }
    // On, a label whose height comes from its text (no height set) is as tall as its glyphs
    // reach, from the lowest glyph bottom to the highest top, instead of its lines' height.
    void setClipMarginEnabled(bool enabled);
    bool isClipMarginEnabled() const { return _clipMarginEnabled; }
    static void setScaleFactor(float factor) { scaleFactor() = factor; }
    static void setScaleFactorEnabled(bool enabled) { scaleFactorEnabled() = enabled; }
    // Lays the text out again.
    void updateContent();

    // A sprite placed on the letter at `index` (0-based, in characters), made a child of
    // the label and moved with it when the text changes; null for an index out of range
    // and for characters without a glyph box (spaces, line breaks, unknown characters).
    Sprite* getLetter(int index);
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // Colour and effects
    void setTextColor(const Color4B& color) {
        _textColor = color;
        _quadsDirty = true;
    }
    const Color4B& getTextColor() const { return _textColor; }
    void enableShadow(const Color4B& color = Color4B(0, 0, 0, 255), const Size& offset = Size(2, -2), int blurRadius = 0);
    bool isShadowEnabled() const { return _shadowEnabled; }
    Size getShadowOffset() const { return _shadowOffset; }
    float getShadowBlurRadius() const { return _shadowBlurRadius; }
    Color4F getShadowColor() const { return _shadowColor; }
    void enableOutline(const Color4B& color, int outlineSize = -1);
    float getOutlineSize() const { return _outlineSize; }
    void enableGlow(const Color4B& color);
    Color4F getEffectColor() const { return _effectColor; }
    void enableItalics() { setStyle(_italics, true); }
    void enableBold() { setStyle(_bold, true); }
    void enableUnderline() { setStyle(_underline, true); }
    void enableStrikethrough() { setStyle(_strikethrough, true); }
    bool isItalics() const { return _italics; }
    bool isBold() const { return _bold; }
    bool isUnderline() const { return _underline; }
    bool isStrikethrough() const { return _strikethrough; }
    void disableEffect();
    void disableEffect(LabelEffect effect);
    LabelEffect getLabelEffectType() const { return _currentEffect; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }

    void draw(Renderer* renderer, const Mat4& transform) override;
    unsigned int getDrawRequests() const { return _drawRequests; }

    // Where a letter was laid out, in the label's space: its glyph box and whether it shows
    // (a letter outside the dimensions of a CLAMP label does not).
    struct LetterPlace {
        bool laidOut = false; // has a glyph box
        bool visible = false;
        int line = 0;
        Vec2 pen;             // the pen on the baseline where the letter starts
        float advance = 0;    // how far the pen moves past it
        Rect box;
        Rect textureRect; // the letter's pixels in the font's texture
        int page = 0;     // bitmap fonts: the page image
    };
    const std::vector<LetterPlace>& getLetterPlaces() const { return _places; }
    // The character indices of each line.
    const std::vector<std::vector<int>>& getLines() const { return _lines; }
    // Where the boundary before character `index` sits (index = the length: after the last
    // character), in the label's space: the pen's x there, and the bottom and top of its
    // line. False when no line was laid out.
    bool getBoundaryPlace(std::size_t index, float* x, float* bottom, float* top) const;

    // One textured rectangle of the label's picture, in drawing order.
    struct TextQuad {
        Texture2D* texture = nullptr; // the font's (a glyph page, the font image) or a white one
        Rect box;                     // in the label's space
        Rect textureRect;             // pixels in the texture, rows from the top
        Color4B color;                // the text colour or the effect's, before the node's own
    };
    const std::vector<TextQuad>& getQuads();
    // The smallest rectangle holding the content box and every quad.
    Rect getPaintedBox();

private:
    static float& scaleFactor();
    static bool& scaleFactorEnabled();
    bool useFont(FontAtlas* atlas, Kind kind); // takes the atlas (null: refused)
    FontAtlas* systemFontAtlas(float fontSize) const;
    FontAtlas* atlasAtSize(float fontSize); // the label's font at another size (SHRINK)
    // Lines and letter places with the font's metrics times `scale`; `shrink` scales a line
    // height the script set.
    void layout(FontAtlas* atlas, float scale, float shrink);
    bool fits() const;
    void placeLetterSprite(int index, Sprite* sprite);
    // A TrueType letter's glyph: its page texture, its pixels there and its box in the label.
    bool trueTypeLetter(int index, Texture2D** texture, Rect* textureRect, Rect* box);
    void placeLetterSprites();
    // Places the drawn quads by `transform`, a run of quads sharing a texture at a time
    // (queued commands where the renderer cannot place them at once).
    void queueQuads(Renderer* renderer, const Mat4& transform);
    void setStyle(bool& style, bool on) {
        style = on;
        _quadsDirty = true;
    }
    // Turns a change of the picture (`_quadsDirty`, or a fade that changes the outline) into
    // both lists being made again when next asked for.
    void notePictureChanges(const Color4B& node);
    // Hands every quad of the picture, in drawing order, to `emit(texture, box, textureRect,
    // colour)`: the one description both lists are made from.
    template <class Emit>
    void emitQuads(const Color4B& node, Emit&& emit);
    void buildQuads();
    // The quads as drawn: corners in the label's space, the node's colour multiplied in.
    void buildDrawQuads(const Color4B& node);

    Kind _kind = Kind::SYSTEM;
    FontAtlas* _fontAtlas = nullptr;
    FontAtlas* _layoutAtlas = nullptr; // the font the text was laid out with last (SHRINK: a smaller size)
    FontAtlas* _renderAtlas = nullptr; // held: the atlas the quads come from
    TTFConfig _ttfConfig;
    std::string _bmFontPath;
    float _bmFontSize = 0;
    std::string _systemFontName = "Arial";
    float _systemFontSize = 12;
    float _renderingFontSize = 0;

    std::string _text;
    std::u32string _utf32;
    bool _textValid = true; // _text is valid UTF-8 throughout

    Size _dimensions;
    float _maxLineWidth = 0;
    bool _wrapEnabled = true;
    bool _breakWithoutSpace = false;
    TextHAlignment _hAlignment = TextHAlignment::LEFT;
    TextVAlignment _vAlignment = TextVAlignment::TOP;
    Overflow _overflow = Overflow::NONE;
    float _lineHeight = 0; // set by setLineHeight; 0: the font's
    float _lineSpacing = 0;
    float _additionalKerning = 0;
    bool _clipMarginEnabled = false;

    std::vector<std::vector<int>> _lines; // character indices of each line
    // Kept between layouts: each character's letter, advance and kerning after the one before.
    std::vector<const FontLetter*> _letterOf;
    std::vector<float> _advances, _kernings;
    std::vector<float> _lineWidths;
    float _textWidth = 0, _textHeight = 0, _layoutLineHeight = 0, _layoutAscender = 0;
    std::vector<LetterPlace> _places;     // one per character
    std::vector<Vec2> _lineOrigins;       // where each line's pen starts, on its baseline
    std::vector<TextQuad> _quads;           // made when asked for (getQuads)
    bool _quadsDirty = true;                // the picture changed: both lists are stale
    bool _textQuadsStale = true, _drawQuadsStale = true;
    // The quads as drawn, kept while the picture and the node's colour stay: their corners in
    // the label's space, so that a moved label only places them again.
    std::vector<V3F_C4B_T2F_Quad> _drawQuads; // the first _drawQuadCount are the picture's
    size_t _drawQuadCount = 0;
    struct QuadRun {
        Texture2D* texture;
        size_t first, count;
    };
    std::vector<QuadRun> _runs;             // of _drawQuads sharing a texture, in order
    Color4B _drawnColor;                    // the node's colour _drawQuads carry
    // The gradient _drawQuads carry (the default while the label draws none), over this box.
    NodeGradient _drawnGradient;
    Size _drawnGradientBox;
    std::vector<QuadCommand> _commands;     // where the renderer cannot place quads at once
    std::map<int, Sprite*> _letters;      // sprites handed out by getLetter (children)
    bool _quadsFaded = false;             // the quads were made for a translucent label

    Color4B _textColor{255, 255, 255, 255};
    bool _shadowEnabled = false;
    Color4F _shadowColor{0, 0, 0, 1};
    Size _shadowOffset{2, -2};
    float _shadowBlurRadius = 0;
    LabelEffect _currentEffect = LabelEffect::NORMAL;
    Color4F _effectColor{1, 1, 1, 1};
    float _outlineSize = 0;
    bool _italics = false, _bold = false, _underline = false, _strikethrough = false;
    BlendFunc _blendFunc;
    unsigned int _drawRequests = 0;
};

// Paints quads over transparent pixels: `area` of the quads' space becomes `width` x
// `height` pixels (rows from the top, premultiplied RGBA), each texture sampled at its
// nearest pixel and blended over what is beneath.
void paintTextQuads(const std::vector<Label::TextQuad>& quads, const Rect& area, int width, int height,
                    std::vector<unsigned char>& rgba);

} // namespace cc
