// What the studio keeps on a node beside the engine's own state: the scene editor's layout
// record, which edges of its parent the node is aligned to by it, and the extra data.
// A node carries them as its feature data (Node::setFeatureData), made at the first write of
// a value other than the default, and deletes them when it goes.
#pragma once
#include "engine/base/Types.h"
#include "engine/scene/Node.h"
#include <string>

namespace cc {

// Layout record of a node made by the scene editor; the node owns it. Offsets are in
// points unless their "absolute" flag is off (then a fraction of the parent's size).
struct CreatorLayoutParam {
    bool alignOnce = false;
    float left = 0, right = 0, top = 0, bottom = 0;
    float verticalCenter = 0, horizontalCenter = 0;
    bool isAbsLeft = true, isAbsRight = true, isAbsTop = true, isAbsBottom = true;
    bool isAbsHorizontalCenter = true, isAbsVerticalCenter = true;
    Size originalSize;
};

class StudioNodeData : public NodeFeatureData {
public:
    // The values of the record a node is aligned by (docs/formats/studio-nodes.md, "Layout").
    enum AlignEdge : unsigned {
        kLeft = 1,
        kRight = 2,
        kTop = 4,
        kBottom = 8,
        kHorizontalCenter = 16,
        kVerticalCenter = 32,
    };

    // The layout record is made when first asked for and lives as long as the node.
    static CreatorLayoutParam* getCreatorLayoutParam(Node* node);
    static const std::string& getCreatorExtraData(const Node* node) { return read(node).extraData; }
    static void setCreatorExtraData(Node* node, const std::string& data);
    // Gives the node `record` and aligns it by the values of `edges` (AlignEdge bits): at once
    // when it has a parent, else when it is given one, and again whenever the parent's content
    // size changes unless the record aligns once. The edges of an axis are left and right
    // (both: the node is stretched between them) or the centre; so top and bottom.
    static void setLayout(Node* node, const CreatorLayoutParam& record, unsigned edges);
    static unsigned getAlignedEdges(const Node* node) { return read(node)._edges; }

    ~StudioNodeData() override;
    void parentSizeChanged(Node* node) override;

private:
    // The node's record, made when missing; read() gives the defaults for a node without one.
    static StudioNodeData& of(Node* node);
    static const StudioNodeData& read(const Node* node);
    // Places (and stretches) the node in its parent's content box by the record.
    void align(Node* node) const;

    CreatorLayoutParam* _layoutParam = nullptr; // owned; made when first asked for
    std::string extraData;
    unsigned _edges = 0; // AlignEdge bits
};

} // namespace cc
