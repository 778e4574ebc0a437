// Font descriptions of system-font and TrueType labels.
#pragma once
#include "engine/base/Types.h"
#include <string>

namespace cc {

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

struct FontShadow {
    bool _shadowEnabled = false;
    Size _shadowOffset;
    float _shadowBlur = 0;
    float _shadowOpacity = 0;
};

struct FontStroke {
    bool _strokeEnabled = false;
    Color3B _strokeColor{0, 0, 0};
    float _strokeSize = 0;
};

// Description of a system-font label's text.
struct FontDefinition {
    std::string _fontName;
    int _fontSize = 0;
    TextHAlignment _alignment = TextHAlignment::CENTER;
    TextVAlignment _vertAlignment = TextVAlignment::TOP;
    Size _dimensions;
    Color3B _fontFillColor = Color3B::WHITE;
    FontShadow _shadow;
    FontStroke _stroke;
    bool _enableWrap = true;
    int _overflow = 0; // a label's overflow: none, clamp, shrink, resize height
};

enum class GlyphCollection { DYNAMIC, NEHE, ASCII, CUSTOM };

// Font configuration of a TrueType label. The custom glyph text is owned by
// the record so that it outlives whatever it was read from.
struct TTFConfig {
    std::string fontFilePath;
    float fontSize = 12;
    GlyphCollection glyphs = GlyphCollection::DYNAMIC;
    std::string customGlyphs;
    bool distanceFieldEnabled = false;
    int outlineSize = 0;
};

} // namespace cc
