/*
 * Builds a sprite and its rigid body in one step, then hands later calls on to the component that
 * joins them. The body comes first, so a description that yields none costs no model load. The
 * forwarding methods do nothing while there is no component.
 */
#include "engine/three_d/PhysicsSprite3D.h"

#include "engine/base/internal/Making.h"

namespace cc {

PhysicsSprite3D* PhysicsSprite3D::create(const std::string& modelPath, Physics3DRigidBodyDes* rigidDes,
                                         const Vec3& translateInPhysics, const Quaternion& rotInPhysics) {
    Physics3DRigidBody* body = Physics3DRigidBody::create(rigidDes);
    if (!body) return nullptr;
    auto* sprite = new PhysicsSprite3D();
    if (!sprite->initWithFile(modelPath)) return making::autoreleasedIf(sprite, false);
    sprite->_physicsComponent = Physics3DComponent::create(body, translateInPhysics, rotInPhysics);
    // This reference is the sprite's own, matched by the release in the destructor; it keeps the
    // pointer good even if the component is removed from the sprite.
    sprite->_physicsComponent->retain();
    sprite->addComponent(sprite->_physicsComponent);
    return making::autoreleasedIf(sprite, true);
}

PhysicsSprite3D::PhysicsSprite3D() = default;

PhysicsSprite3D::~PhysicsSprite3D() {
    if (_physicsComponent) _physicsComponent->release();
}

Physics3DObject* PhysicsSprite3D::getPhysicsObj() const {
    return _physicsComponent ? _physicsComponent->getPhysics3DObject() : nullptr;
}

void PhysicsSprite3D::setSyncFlag(Physics3DComponent::PhysicsSyncFlag syncFlag) {
    if (_physicsComponent) _physicsComponent->setSyncFlag(syncFlag);
}

void PhysicsSprite3D::syncNodeToPhysics() {
    if (_physicsComponent) _physicsComponent->syncNodeToPhysics();
}

void PhysicsSprite3D::syncPhysicsToNode() {
    if (_physicsComponent) _physicsComponent->syncPhysicsToNode();
}

} // namespace cc
