// The player's motorbike controller. This holds the input and readout fields that the session
// controller and the HUD use; the drivetrain and wheel physics fill them in.
#pragma once

#include "platform/Component.h"

class BikeControl final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "BikeControl"; }
  const lk::OperationTable* Operations() const override;

  // Readouts.
  float speed = 0.0f;       ///< body speed x 2.7 (the game's speed unit)
  int currentGear = 0;
  float motorRPM = 0.0f;    ///< engine speed [rpm]
  float powerShift = 100.0f;  ///< shift (nitro) charge [0..100]

  // Inputs written by the session controller.
  bool activeControl = true;  ///< false: inputs are ignored and the bike slows to a stop
  float accelFwd = 0.0f;
  float accelBack = 0.0f;
  float steerAmount = 0.0f;
  bool brake = false;  ///< hand brake
  bool shift = false;  ///< nitro
  bool useTilt = false;

  /// Stands the bike upright with the identity rotation and lifts it 1.5 units.
  void Reset_bike();
};
