// Positions in the coordinates of a node tree's root (the scene), whatever the root's own
// placement: the space of the 3d physics world and of the navigation mesh.
#pragma once
#include "engine/base/Geometry3D.h"
#include "engine/base/MatrixMath.h"
#include "engine/scene/Node.h"

namespace cc {
namespace scene_space {

// The transform from `node`'s space to its root's (the identity for the root itself).
inline Mat4 toRoot(const Node* node) {
    Mat4 t;
    for (; node->getParent(); node = node->getParent()) t = node->getNodeToParentTransform() * t;
    return t;
}

// The node's position (its anchor point, with z) in root coordinates. A node without a
// parent is its own root: its position is already in root coordinates.
inline Vec3 positionOf(Node* node) {
    if (!node->getParent()) return node->getPosition3D();
    return vec3::transformPoint(toRoot(node->getParent()), node->getPosition3D());
}

// Moves the node so that positionOf gives `inRoot`. A parent that flattens space (a zero
// scale) leaves no such place: the node then stays where it is.
inline void place(Node* node, const Vec3& inRoot) {
    Vec3 local = inRoot;
    if (node->getParent()) {
        Mat4 fromRoot;
        if (!matrix::inverse(toRoot(node->getParent()), &fromRoot)) return;
        local = vec3::transformPoint(fromRoot, inRoot);
    }
    node->setPosition3D(local);
}

} // namespace scene_space
} // namespace cc
