// Texture and font loading shared by the ui widgets.
#include "engine/ui/internal/WidgetTextures.h"
#include "engine/render/TextureCache.h"

#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/text/Label.h"
#include "engine/base/Log.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Sprites.h"
#include "engine/render/Texture2D.h"

namespace cc {
namespace ui {

// Puts images into sprites and fonts into labels on behalf of widgets, and measures and places
// those labels. An image name is looked up as a sprite frame or as a texture file; on failure the
// sprite is emptied and the returned record keeps its type but has an empty file name. The font
// helpers branch on whether the label currently uses a font file or a system font.
ResourceData loadWidgetTexture(Sprite* sprite, const std::string& name, Widget::TextureResType type) {
    ResourceData record;
    record.type = static_cast<int>(type);
    if (type == Widget::TextureResType::PLIST) {
        if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name)) {
            sprite->setSpriteFrame(frame);
            record.file = name;
            return record;
        }
    } else if (Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(name)) {
        sprite->setTexture(texture);
        // Resets the visible area to the whole image, so a rectangle left from an earlier frame
        // does not crop it.
        sprite->setTextureRect(Rect(0, 0, texture->getContentSize().width, texture->getContentSize().height));
        record.file = name;
        return record;
    }
    cc::log("ui: cannot load the %s '%s'", type == Widget::TextureResType::PLIST ? "sprite frame" : "image",
            name.c_str());
    sprite->setTexture(static_cast<Texture2D*>(nullptr));
    sprite->setTextureRect(Rect());
    return record;
}

// Tries the name as a font file first; an empty name, a missing file or a rejected configuration
// falls through to the system font.
void setLabelFont(Label* label, const std::string& fontName, float fontSize) {
    if (!fontName.empty() && FileUtils::getInstance()->isFileExist(fontName)) {
        // Starting from the label's current configuration keeps its other font settings.
        TTFConfig config = label->getTTFConfig();
        config.fontFilePath = fontName;
        config.fontSize = fontSize;
        if (label->setTTFConfig(config)) return;
    }
    label->setSystemFontName(fontName);
    label->setSystemFontSize(fontSize);
}

void setLabelFontSize(Label* label, float fontSize) {
    if (label->getKind() == Label::Kind::TTF) {
        TTFConfig config = label->getTTFConfig();
        config.fontSize = fontSize;
        label->setTTFConfig(config);
    } else {
        label->setSystemFontSize(fontSize);
    }
}

std::string labelFontName(const Label* label) {
    return label->getKind() == Label::Kind::TTF ? label->getTTFConfig().fontFilePath : label->getSystemFontName();
}

// Measures the text without its bounds by lifting them briefly: a 200 by 0 label is set to 0 by 0,
// measured, then put back to 200 by 0.
Size unboundedSize(Label* label) {
    const Size bounds = label->getDimensions();
    if (bounds.width == 0 && bounds.height == 0) return label->getContentSize();
    label->setDimensions(0, 0);
    const Size size = label->getContentSize();
    label->setDimensions(bounds.width, bounds.height);
    return size;
}

// A 200 by 50 widget puts the label at (100, 25); unless bounded, the label's dimensions stay as
// they were.
void centreRenderer(Widget* widget, Label* label, bool bounded) {
    const Size& size = widget->getContentSize();
    if (bounded) label->setDimensions(size.width, size.height);
    label->setPosition(Vec2(size.width / 2, size.height / 2));
}

} // namespace ui
} // namespace cc
