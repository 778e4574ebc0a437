// The old interface's matrix-stack functions, on the director's model-view stack.
#pragma once
#include "engine/base/Types.h"
#include <cstddef>

namespace cc {

// The deepest the stack may grow through these functions: a script that pushes
// without popping is stopped here instead of growing the stack without end.
constexpr size_t kLegacyMatrixStackLimit = 1024;

// Copies the top matrix onto the stack; false (nothing done) when the stack is full.
bool kmGLPushMatrix();
// Drops the top matrix; false (nothing done) when nothing was pushed.
bool kmGLPopMatrix();
// Top = top × translation(x, y, z).
void kmGLTranslatef(float x, float y, float z);
// Replaces the top matrix.
void kmGLLoadMatrix(const Mat4& matrix);

} // namespace cc
