// Touch locations converted through the director.
#include "engine/scene/Touch.h"
#include "engine/scene/Director.h"

namespace cc {
// Converts the stored view-coordinate points to GL coordinates through the director on each call,
// so the touch itself keeps no converted location.
Vec2 Touch::getLocation() const { return Director::getInstance()->convertToGL(_points.current); }
Vec2 Touch::getPreviousLocation() const { return Director::getInstance()->convertToGL(_points.previous); }
Vec2 Touch::getStartLocation() const { return Director::getInstance()->convertToGL(_points.start); }
} // namespace cc
