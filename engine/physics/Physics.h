// 2d physics over chipmunk: the world a scene owns, bodies that move their nodes, shapes
// with mass and collision filters, joints, and the records of contacts and ray casts. Each
// concept has its header; this one brings them all.
#pragma once
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsJoint.h"
#include "engine/physics/PhysicsShape.h"
#include "engine/physics/PhysicsWorld.h"
