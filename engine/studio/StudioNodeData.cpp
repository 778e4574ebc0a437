#include "engine/studio/StudioNodeData.h"
#include "engine/base/ScriptEngine.h"
#include <typeinfo>

namespace cc {

namespace {
// The key the studio's data is kept under on every node.
const char kStudioDataKey = 0;
} // namespace

StudioNodeData& StudioNodeData::of(Node* node) {
    if (auto* data = static_cast<StudioNodeData*>(node->getFeatureData(&kStudioDataKey))) return *data;
    auto* data = new StudioNodeData();
    node->setFeatureData(&kStudioDataKey, data);
    return *data;
}

const StudioNodeData& StudioNodeData::read(const Node* node) {
    static const StudioNodeData defaults;
    auto* data = static_cast<const StudioNodeData*>(node->getFeatureData(&kStudioDataKey));
    return data ? *data : defaults;
}

StudioNodeData::~StudioNodeData() {
    if (_layoutParam) {
        // A script may still hold the layout record's value: it reads as destroyed from now on.
        ScriptEngineManager::sendPlainObjectGone(_layoutParam, typeid(CreatorLayoutParam).name());
        delete _layoutParam;
    }
}

CreatorLayoutParam* StudioNodeData::getCreatorLayoutParam(Node* node) {
    StudioNodeData& data = of(node);
    if (!data._layoutParam) data._layoutParam = new CreatorLayoutParam();
    return data._layoutParam;
}

// A plain node keeps no record until a value other than the default is written.
void StudioNodeData::setCreatorExtraData(Node* node, const std::string& data) {
    if (!data.empty() || node->getFeatureData(&kStudioDataKey)) of(node).extraData = data;
}

void StudioNodeData::setColorType(Node* node, int type) {
    if (type != 0 || node->getFeatureData(&kStudioDataKey)) of(node).colorType = type;
}

void StudioNodeData::setGradientVector(Node* node, int vector) {
    if (vector != 0 || node->getFeatureData(&kStudioDataKey)) of(node).gradientVector = vector;
}

void StudioNodeData::setGradientColor(Node* node, const Color4B& start, const Color4B& end) {
    if (start == Color4B() && end == Color4B() && !node->getFeatureData(&kStudioDataKey)) return;
    StudioNodeData& data = of(node);
    data.gradientStart = start;
    data.gradientEnd = end;
}

} // namespace cc
