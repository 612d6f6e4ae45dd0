// Everything game code needs for physics: rigid bodies, colliders, wheels, joints and ragdolls,
// layers, casts and events.
#pragma once

#include "engine/physics/Collider.h"
#include "engine/scene/Layers.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Ragdoll.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/WheelCollider.h"
