// Hand-written label row: cc.Label:createWithTTF from a configuration table or from loose values.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaValueConverters.h"
#include "engine/text/Label.h"

namespace {

// (config, text[, horizontal alignment = 1[, maximum line width = 0]])
// @lua static cc.Label:createWithTTF(config: TTFConfig, text: string[, alignment: int[, maxLineWidth: number]]) -> cc.Label
// @does A label of a TrueType font described by a table {fontFilePath, fontSize, glyphs,
//    customGlyphs, distanceFieldEnabled, outlineSize}; alignment is a text horizontal
//    alignment (1, centre, by default), maxLineWidth wraps lines (0: no wrapping).
int createWithConfig(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 2 || argc > 4) return bind_count_error(L, BIND_COUNT_STATIC, "cc.Label:createWithTTF", argc, 2);
    cc::TTFConfig config;
    config.fontFilePath.clear();
    config.fontSize = 12;
    std::string text;
    if (!lua_read_TTFConfig(L, 2, &config) || !lua_read_string(L, 3, &text)) return 0;
    const int alignment = static_cast<int>(tolua_tonumber(L, 4, 1));
    const int maxLineWidth = static_cast<int>(tolua_tonumber(L, 5, 0));
    cc::Label* label =
        cc::Label::createWithTTF(config, text, static_cast<cc::TextHAlignment>(alignment), maxLineWidth);
    lua_push_object<cc::Label>(L, "cc.Label", label);
    return 1;
}

// (text, font file, font size[, dimensions[, horizontal[, vertical]]]); other calls go on to
// the configuration form.
// @lua static cc.Label:createWithTTF(text: string, fontFile: string, fontSize: number[, dimensions: Size[, hAlignment: int[, vAlignment: int]]]) -> cc.Label
// @does A label showing text in a TrueType font file at a size in points; dimensions bound
//    and wrap the text (0 x 0: as long as it is), the alignments place it inside them
//    (numbers.md, Text horizontal and vertical alignment). nil when the font cannot be read.
int createWithTTF(lua_State* L) {
    tolua_Error err;
    const int top = lua_gettop(L);
    const bool loose = top >= 4 && top <= 7 && tolua_isusertable(L, 1, "cc.Label", 0, &err) &&
                       tolua_isstring(L, 2, 0, &err) && tolua_isstring(L, 3, 0, &err) &&
                       tolua_isnumber(L, 4, 0, &err) && tolua_istable(L, 5, 1, &err) &&
                       tolua_isnumber(L, 6, 1, &err) && tolua_isnumber(L, 7, 1, &err);
    if (!loose) return createWithConfig(L);
    std::string text = tolua_tostring(L, 2, "");
    std::string fontFile = tolua_tostring(L, 3, "");
    const float fontSize = static_cast<float>(tolua_tonumber(L, 4, 0));
    cc::Size dimensions;
    if (lua_istable(L, 5)) lua_read_Size(L, 5, &dimensions);
    const int hAlignment = static_cast<int>(tolua_tonumber(L, 6, 0));
    const int vAlignment = static_cast<int>(tolua_tonumber(L, 7, 0));
    cc::Label* label = cc::Label::createWithTTF(text, fontFile, fontSize, dimensions,
                                                static_cast<cc::TextHAlignment>(hAlignment),
                                                static_cast<cc::TextVAlignment>(vAlignment));
    lua_push_object<cc::Label>(L, "cc.Label", label);
    return 1;
}

// The row is set twice: the loose-values function replaces the configuration one and
// falls back to it.
const ManualRow kLabelRows[] = {
    {"createWithTTF", createWithConfig},
    {"createWithTTF", createWithTTF},
};

} // namespace

void extend_cc_Label(lua_State* L) { extend_class(L, "cc.Label", kLabelRows); }
