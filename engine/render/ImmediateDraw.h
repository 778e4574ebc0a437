// Drawing at once, outside the renderer's queue: for the calls a script makes inside a GL
// node's draw handler or a custom command (a texture drawn at a point, a draw node's
// triangles), which draw into the bound target while the renderer is at that place in its
// order. The matrices come from whoever keeps the matrix stacks (the director installs its
// own); this folder only draws.
#pragma once
#include "engine/base/Types.h"
#include "engine/render/Renderer.h"
#include <cstddef>
#include <functional>

namespace cc {

class GLProgramState;
class Texture2D;

namespace ImmediateDraw {

// Fills `projection` and `modelView` with the matrices in force; installed by the layer that
// keeps the matrix stacks.
using MatrixSource = void (*)(Mat4& projection, Mat4& modelView);
void setMatrixSource(MatrixSource source);
// The model-view of the installed source; false (and `modelView` untouched) without one.
bool currentModelView(Mat4& modelView);

// Draws the triangle list with u_MVPMatrix = the projection in force when it draws times
// `modelView` (vertices as given, not transformed on the CPU), the program state (null: the
// built-in textured or plain one, whose auto-bound values get that projection and model-view),
// the texture (null: untextured) and the blend function (GL_ONE, GL_ZERO: blending off). The
// program, buffers, texture and blending in force before are put back. Draws nothing,
// answering false, without a context or a matrix source, with a program that did not link,
// with more vertices or indices than the renderer takes in one command, or with an index past
// the vertices. While a capture takes it, the draw is queued instead (a copy of the vertices
// and indices, the texture and state held) and made when the renderer reaches it.
bool draw(const V3F_C4B_T2F* verts, size_t vertCount, const unsigned int* indices, size_t indexCount,
          Texture2D* texture, GLProgramState* state, const BlendFunc& blend, const Mat4& modelView);

// Takes the drawing at once that a script does while a render texture frames its drawing
// (between begin and end, before the renderer runs what they queued): it queues the draw it is
// given where the framed drawing goes and answers true, or answers false to have it drawn now.
using Capture = std::function<bool(std::function<void()> draw)>;
// Installs `capture` (empty: none) and returns the one it replaces.
Capture setCapture(Capture capture);

} // namespace ImmediateDraw
} // namespace cc
