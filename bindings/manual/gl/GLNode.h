// A node that a script draws with raw OpenGL: every visit queues a render command that
// calls the node's Lua draw handler with the node's transform (and 0, the second argument
// handlers take).
#pragma once
#include "engine/scene/Node.h"
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"
#include "engine/nodes/RenderTexture.h"

namespace cc {

class GLNode : public Node {
public:
    GLNode();
    ~GLNode() override;
    void draw(Renderer* renderer, const Mat4& transform) override;
    // Runs the draw handler, if the node has one.
    void onDraw(const Mat4& transform);

private:
    CustomCommand _command;
};

} // namespace cc
