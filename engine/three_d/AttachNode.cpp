/*
 * Ties a scene node to one bone by passing the bone's world matrix on as the node's additional
 * transform whenever followBone is called.
 */
#include "engine/three_d/AttachNode.h"
#include "engine/three_d/Skeleton3D.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"

namespace cc {

using making::autoreleased;
using making::dropRef;

AttachNode* AttachNode::create(Bone3D* attachBone) {
    if (!attachBone) {
        log("AttachNode::create: no bone to attach to");
        return nullptr;
    }
    auto* node = autoreleased(new AttachNode());
    // The node keeps its own reference, so the bone stays alive until the destructor drops it.
    attachBone->retain();
    node->_bone = attachBone;
    return node;
}

AttachNode::~AttachNode() { dropRef(_bone); }

Mat4 AttachNode::getBoneTransform() const { return _bone ? _bone->getWorldMat() : Mat4(); }

void AttachNode::followBone() {
    const Mat4 pose = getBoneTransform();
    setAdditionalTransform(&pose);
}

} // namespace cc
