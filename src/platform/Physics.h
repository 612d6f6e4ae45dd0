// Everything game code needs for physics: rigid bodies, colliders, wheels, joints and ragdolls,
// layers, casts and events.
#pragma once

#include "platform/Collider.h"
#include "platform/Layers.h"
#include "platform/PhysicsWorld.h"
#include "platform/Ragdoll.h"
#include "platform/RigidBody.h"
#include "platform/WheelCollider.h"
