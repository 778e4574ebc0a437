// Positions in the coordinates of a node tree's root (the scene), whatever the root's own
// placement: the space of the 3d physics world and of the navigation mesh.
#pragma once
#include "engine/base/Geometry3D.h"
#include "engine/scene/Node.h"

namespace cc {
namespace scene_space {

inline Node* rootOf(Node* node) {
    while (node->getParent()) node = node->getParent();
    return node;
}

// A node without a parent is its own root: its position is already in root coordinates.
inline Vec3 positionOf(Node* node) {
    if (!node->getParent()) return node->getPosition3D();
    return vec3::transformPoint(rootOf(node)->getWorldToNodeTransform(),
                                vec3::transformPoint(node->getNodeToWorldTransform(), Vec3()));
}

inline void place(Node* node, const Vec3& inRoot) {
    Vec3 local = inRoot;
    if (node->getParent())
        local = vec3::transformPoint(node->getParent()->getWorldToNodeTransform(),
                                     vec3::transformPoint(rootOf(node)->getNodeToWorldTransform(), inRoot));
    node->setPosition3D(local);
}

} // namespace scene_space
} // namespace cc
