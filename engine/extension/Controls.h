// The controls of the extension module under the names its bindings use (engine/extension/Control.h).
#pragma once
#include "engine/extension/Control.h"
// The classes the control rows take and give.
#include "engine/text/Label.h"
#include "engine/ui/UIScale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/Sprites.h"
#include "engine/scene/Touch.h"

namespace cc::extension {

using cc::Control;
using cc::ControlButton;
using cc::ControlColourPicker;
using cc::ControlHuePicker;
using cc::ControlPotentiometer;
using cc::ControlSaturationBrightnessPicker;
using cc::ControlSlider;
using cc::ControlStepper;
using cc::ControlSwitch;

} // namespace cc::extension
