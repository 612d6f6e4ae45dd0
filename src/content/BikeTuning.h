// Tuning of the ten ride bikes, read from data/bikes.json: one object per bike in "bikes", in
// garage order. A key left out keeps the built-in value of that bike; a missing or broken file,
// or a value of the wrong kind or outside its range, is logged and the built-in value is used.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace content {

struct BikeTuning {
  std::string name;
  float mass = 500.0f;         ///< the bike's body, rider included [kg]
  float centreOfMassHeight = 0.3f;  ///< above the ground line, while riding [m]
  float bikePower = 120.0f;    ///< [N m]
  float shiftPower = 150.0f;   ///< [N m]
  float brakePower = 8000.0f;  ///< [N m]
  float springs = 35000.0f;    ///< [N/m]
  float dampers = 4000.0f;     ///< [N s/m]
  float stiffness = 1.0f;
  float slipBrake = 3.0f;
  float maxSteerAngle = 30.0f;  ///< [deg]
  float maxTurn = 1.5f;
  float maxWheelie = 40.0f;    ///< [deg]
  float speedWheelie = 30.0f;  ///< [deg/s at speed 50]
  float shiftUpRPM = 4000.0f;
  float shiftDownRPM = 1500.0f;
  float idleRPM = 700.0f;
  std::vector<float> gears{-10.0f, 9.0f, 6.0f, 4.5f, 3.0f, 2.5f};
  float LimitForwardSpeed = 220.0f;   ///< [speed units]
  float LimitBackwardSpeed = 60.0f;   ///< [speed units]
  float wheelWeight = 25.0f;   ///< [kg]
  float suspension = 0.2f;     ///< travel [m]
  float restTime = 5.0f;       ///< seconds the rider stays off after a crash [s]
};

inline constexpr int kBikeCount = 10;

/// The built-in tuning of bike `index` (0 the gentle starter .. 9 the fastest).
BikeTuning BuiltInBikeTuning(int index);

struct BikeTuningTable {
  std::array<BikeTuning, kBikeCount> bikes;
  /// Problems met while reading, one line each (empty when the file was clean).
  std::vector<std::string> errors;
};

/// Reads a tuning table from JSON text; `source` names it in the error lines.
BikeTuningTable ParseBikeTuning(std::string_view text, const std::string& source);
/// The table of data/bikes.json in the program's game data folder, read once per program and shared by
/// its runtimes (the shipped files do not change under a run).
const BikeTuningTable& LoadedBikeTuning();

}  // namespace content
