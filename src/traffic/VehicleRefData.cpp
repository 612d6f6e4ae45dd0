/*
 * Looks up three components by type, overwriting whatever the references held before.
 */
#include "traffic/VehicleRefData.h"

#include "traffic/AICarHandler.h"

void VehicleRefData::FillReferences() {
  HornAudio = GetComponent<lk::AudioSource>();
  CarHandlerScript = GetComponent<AICarHandler>();
  Rigidbody = GetComponent<lk::RigidBody>();
}
