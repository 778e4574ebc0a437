// Counts the GL queries (glGet*, glIsEnabled, glGetError, texture read-backs) the engine makes: the render tests'
// executable defines those entry points itself, counts each call and hands it on to GL. Likewise it
// records the indexed draws while asked to (their entry points, looked up through GLX, are ours).
#pragma once
#include <vector>

namespace gl_queries {
// Queries made since the last reset.
unsigned long count();
void reset();
} // namespace gl_queries

namespace gl_draws {
// A glDrawRangeElements[BaseVertex] as GL was asked for it (without a base vertex: 0).
struct Draw {
    unsigned int start, end;
    int count;
    unsigned int type;
    unsigned long offset;  // into the element buffer, in bytes
    int baseVertex;
    bool withBaseVertex;
};
// The draws made since recording began (recording stops when it is asked for again).
void record(bool on);
const std::vector<Draw>& recorded();
} // namespace gl_draws
