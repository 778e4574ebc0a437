// Parallax nodes: children that follow the node's position by a ratio plus an offset.
#pragma once
#include "engine/scene/Node.h"
#include <vector>

namespace cc {

// Children that follow the node's position by a ratio plus an offset, applied when the node is visited.
class ParallaxNode : public Node {
public:
    static ParallaxNode* create();
    void addChild(Node* child, int localZOrder, const Vec2& ratio, const Vec2& offset);
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void visit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform) override;
    void placeLayers();

private:
    struct Layer {
        Node* child; // one of the node's children, which hold it
        Vec2 ratio, offset;
    };
    std::vector<Layer> _layers;
};
} // namespace cc
