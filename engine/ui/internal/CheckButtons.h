// Making the check-button widgets (check boxes, radio buttons, tab headers) from their five images.
#pragma once
#include "engine/base/internal/Making.h"
#include "engine/ui/UIWidget.h"
#include <string>

namespace cc::ui::checkbuttons {

// A new button of kind T, initialised with the images; null when that fails.
template <class T>
T* createdCheckButton(const std::string& back, const std::string& backSelected, const std::string& cross,
                      const std::string& backDisabled, const std::string& crossDisabled,
                      Widget::TextureResType type) {
    auto* button = new T();
    return making::autoreleasedIf(button, button->init(back, backSelected, cross, backDisabled, crossDisabled, type));
}

} // namespace cc::ui::checkbuttons
