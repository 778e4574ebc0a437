// The controls of the extension module: the family around the engine's Control (engine/Control.h).
#pragma once
#include "engine/Control.h"

namespace cc::extension {

using cc::Control;
using cc::ControlButton;

class ControlHuePicker : public Control {};
class ControlStepper : public Control {};
class ControlColourPicker : public Control {};
class ControlSlider : public Control {};
class ControlSaturationBrightnessPicker : public Control {};
class ControlPotentiometer : public Control {};
class ControlSwitch : public Control {};

} // namespace cc::extension
