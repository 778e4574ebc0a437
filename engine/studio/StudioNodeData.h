// What the studio keeps on a node beside the engine's own state: the scene editor's layout
// record and extra data, and the background colour kind and gradient of an editor panel.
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
    // The layout record is made when first asked for and lives as long as the node.
    static CreatorLayoutParam* getCreatorLayoutParam(Node* node);
    static const std::string& getCreatorExtraData(const Node* node) { return read(node).extraData; }
    static void setCreatorExtraData(Node* node, const std::string& data);
    static void setColorType(Node* node, int type);
    static int getColorType(const Node* node) { return read(node).colorType; }
    static void setGradientVector(Node* node, int vector);
    static int getGradientVector(const Node* node) { return read(node).gradientVector; }
    static void setGradientColor(Node* node, const Color4B& start, const Color4B& end);
    static const Color4B& getGradientStartColor(const Node* node) { return read(node).gradientStart; }
    static const Color4B& getGradientEndColor(const Node* node) { return read(node).gradientEnd; }

    ~StudioNodeData() override;

private:
    // The node's record, made when missing; read() gives the defaults for a node without one.
    static StudioNodeData& of(Node* node);
    static const StudioNodeData& read(const Node* node);

    CreatorLayoutParam* _layoutParam = nullptr; // owned; made when first asked for
    std::string extraData;
    int colorType = 0, gradientVector = 0;
    Color4B gradientStart, gradientEnd;
};

} // namespace cc
