// The controls of the extension module under the names its bindings use (engine/Control.h).
#pragma once
#include "engine/Control.h"
// The classes the control rows take and give.
#include "engine/Label.h"
#include "engine/ui/UIScale9Sprite.h"
#include "engine/Sprite.h"
#include "engine/Sprites.h"
#include "engine/Touch.h"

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
