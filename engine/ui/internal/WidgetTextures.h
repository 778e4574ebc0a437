// What the ui widgets share to load their renderers: textures by file or sprite frame, fonts by
// file or system name.
#pragma once
#include "engine/ui/UIWidget.h"
#include <string>

namespace cc {
class Label;
class Sprite;
namespace ui {

// Shows the file (LOCAL) or sprite frame (PLIST) in the sprite and answers its record. One that
// does not load is logged and leaves the sprite empty and the record's names empty.
ResourceData loadWidgetTexture(Sprite* sprite, const std::string& name, Widget::TextureResType type);

// A font file that exists makes the label a TrueType one; any other name is a system font.
void setLabelFont(Label* label, const std::string& fontName, float fontSize);
void setLabelFontSize(Label* label, float fontSize);
// The font file of a TrueType label, the system font's name otherwise.
std::string labelFontName(const Label* label);

// Lays the label out without bounds to learn the text's own size.
Size unboundedSize(Label* label);
// Centres a text widget's label in it; bounded, the label wraps in the widget's size.
void centreRenderer(Widget* widget, Label* label, bool bounded);

} // namespace ui
} // namespace cc
