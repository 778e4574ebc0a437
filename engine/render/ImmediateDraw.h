// Drawing at once, outside the renderer's queue: for the calls a script makes inside a GL
// node's draw handler or a custom command (a texture drawn at a point, a draw node's
// triangles), which draw into the bound target while the renderer is at that place in its
// order. The matrices come from whoever keeps the matrix stacks (the director installs its
// own); this folder only draws.
#pragma once
#include "engine/base/Types.h"
#include "engine/render/Renderer.h"
#include <cstddef>

namespace cc {

class GLProgramState;
class Texture2D;

namespace ImmediateDraw {

// Fills `projection` and `modelView` with the matrices in force; installed by the layer that
// keeps the matrix stacks.
using MatrixSource = void (*)(Mat4& projection, Mat4& modelView);
void setMatrixSource(MatrixSource source);
// Projection times model-view of the installed source; false (and `mvp` untouched) without one.
bool currentMatrix(Mat4& mvp);
// The projection of the installed source alone; false without one.
bool currentProjection(Mat4& projection);

// Draws the triangle list now with u_MVPMatrix = `mvp` (vertices as given, not transformed
// on the CPU), the program state (null: the built-in textured or plain one), the texture
// (null: untextured) and the blend function (GL_ONE, GL_ZERO: blending off). The program,
// buffers, texture and blending in force before are put back. Draws nothing, answering
// false, without a context, with a program that did not link, with more vertices or indices
// than the renderer takes in one command, or with an index past the vertices.
bool drawTriangles(const V3F_C4B_T2F* verts, size_t vertCount, const unsigned int* indices, size_t indexCount,
                   Texture2D* texture, GLProgramState* state, const BlendFunc& blend, const Mat4& mvp);

} // namespace ImmediateDraw
} // namespace cc
