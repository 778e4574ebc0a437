// Counts the GL queries (glGet*, glIsEnabled, glGetError, texture read-backs) the engine makes: the render tests'
// executable defines those entry points itself, counts each call and hands it on to GL.
#pragma once

namespace gl_queries {
// Queries made since the last reset.
unsigned long count();
void reset();
} // namespace gl_queries
