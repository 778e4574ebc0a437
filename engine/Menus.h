// Layers, menus and menu items.
#pragma once
#include "engine/Layer.h"
#include "engine/MenuItem.h"
#include "engine/Node.h"
#include <string>

namespace cc {

// Gives kinds of menu, menu item and layer their own place in the class tree; they add no members,
// so each behaves as its base does.
class MenuItemSprite : public MenuItem {};
class MenuItemImage : public MenuItemSprite {};
class LayerMultiplex : public Layer {};
class MenuItemLabel : public MenuItem {};
class LayerColor : public Layer {};
class LayerGradient : public LayerColor {};
class Menu : public Layer {};
class MenuItemAtlasFont : public MenuItemLabel {};
class MenuItemFont : public MenuItemLabel {};
class LayerRadialGradient : public Layer {};
class MenuItemToggle : public MenuItem {};

} // namespace cc
