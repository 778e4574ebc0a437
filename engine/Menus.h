// Layers, menus and menu items.
#pragma once
#include "engine/Node.h"
#include <string>

// Defined here until engine/Layer.h is part of the tree.
#if __has_include("engine/Layer.h")
#include "engine/Layer.h"
#else
namespace cc {
class Layer : public Node {};
} // namespace cc
#endif

// Defined here until engine/MenuItem.h is part of the tree.
#if __has_include("engine/MenuItem.h")
#include "engine/MenuItem.h"
#else
namespace cc {
class MenuItem : public Node {};
} // namespace cc
#endif

namespace cc {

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
