// A 3d sprite that carries a physics object: a model plus a rigid body kept in step with it.
#pragma once
#include "engine/physics3d/Physics3D.h"
#include "engine/three_d/Sprite3D.h"

namespace cc {

class PhysicsSprite3D : public Sprite3D {
public:
    // The model and a rigid body from the description, joined by a component (the body sits
    // at the sprite's place plus the offset). Null when the model does not load or the
    // description makes no body.
    static PhysicsSprite3D* create(const std::string& modelPath, Physics3DRigidBodyDes* rigidDes,
                                   const Vec3& translateInPhysics = Vec3(),
                                   const Quaternion& rotInPhysics = Quaternion(0, 0, 0, 0));
    PhysicsSprite3D();
    ~PhysicsSprite3D() override;

    // Null for a sprite made by `new`.
    Physics3DObject* getPhysicsObj() const;
    void setSyncFlag(Physics3DComponent::PhysicsSyncFlag syncFlag);
    void syncNodeToPhysics();
    void syncPhysicsToNode();

private:
    Physics3DComponent* _physicsComponent = nullptr;  // retained, and owned by the sprite as a component
};

} // namespace cc
