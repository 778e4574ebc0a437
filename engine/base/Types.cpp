// Constants of the math and value types.
#include "engine/base/Types.h"

namespace cc {
const Vec2 Vec2::ZERO{0, 0};
const Size Size::ZERO{0, 0};
const Rect Rect::ZERO{0, 0, 0, 0};
const Mat4 Mat4::IDENTITY{};
const AffineTransform AffineTransform::IDENTITY{};
const Color3B Color3B::WHITE{255, 255, 255};
const Color3B Color3B::BLUE{0, 0, 255};
} // namespace cc
