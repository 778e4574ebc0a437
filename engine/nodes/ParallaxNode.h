// Parallax nodes: children that follow the node's position by a ratio plus an offset.
#pragma once
#include "engine/scene/Node.h"
#include <vector>

namespace cc {

// Children that follow the node's position by a ratio plus an offset, applied when the node is visited.
class ParallaxNode : public Node {
public:
    static ParallaxNode* create();
    ParallaxNode() { useVisitHooks(kPrepareHook); }
    void addChild(Node* child, int localZOrder, const Vec2& ratio, const Vec2& offset);
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void placeLayers();

protected:
    // Every visit (shown or not) places the layers first.
    void prepareVisit() override { placeLayers(); }

private:
    struct Layer {
        Node* child; // one of the node's children, which hold it
        Vec2 ratio, offset;
    };
    std::vector<Layer> _layers;
};
} // namespace cc
