// On the root object of every car template: the references the traffic manager needs when it
// creates a car. Wheels and the hazard-light pair are set by the template; the rest is looked up on
// the root object at creation.
#pragma once

#include <vector>

#include "engine/audio/Audio.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/SceneObject.h"

class AICarHandler;

class VehicleRefData final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "VehicleRefData"; }

  /// Set on the template: the visible wheel objects.
  std::vector<lk::Ref<lk::SceneObject>> Wheels;
  /// Set on the template: the light model shown while the hazard lights are dark, and while lit.
  lk::Ref<lk::SceneObject> HazardLightsOff;
  lk::Ref<lk::SceneObject> HazardLightsOn;
  /// Filled at creation from the root object.
  lk::Ref<lk::AudioSource> HornAudio;
  lk::Ref<AICarHandler> CarHandlerScript;
  lk::Ref<lk::RigidBody> Rigidbody;

  /// Looks the three references up on the root object (also run at creation).
  void FillReferences();

 protected:
  void OnCreate() override { FillReferences(); }
};
