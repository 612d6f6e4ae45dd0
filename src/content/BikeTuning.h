// Tuning of the ten ride bikes, read from data/bikes.json, their one source: one object per bike
// in "bikes", in garage order, each giving every field. A missing or broken file, a field left out,
// of the wrong kind or outside its range makes the table unusable (each problem one line): the game
// then refuses to start rather than ride bikes made up of other numbers.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace content {

// Every figure comes from the file: the code keeps no copy of them, so a field is never silently
// taken from somewhere else.
struct BikeTuning {
  std::string name;
  float mass = 0;                ///< the bike's body, rider included [kg]
  float centreOfMassHeight = 0;  ///< above the ground line, while riding [m]
  float bikePower = 0;           ///< [N m]
  float shiftPower = 0;          ///< [N m]
  float brakePower = 0;          ///< [N m]
  float springs = 0;             ///< [N/m]
  float dampers = 0;             ///< [N s/m]
  float stiffness = 0;
  float slipBrake = 0;
  float maxSteerAngle = 0;  ///< [deg]
  float maxTurn = 0;
  float maxWheelie = 0;    ///< [deg]
  float speedWheelie = 0;  ///< [deg/s at speed 50]
  float shiftUpRPM = 0;
  float shiftDownRPM = 0;
  float idleRPM = 0;
  std::vector<float> gears;      ///< reverse ratio first, then the forward ratios
  float LimitForwardSpeed = 0;   ///< [speed units]
  float LimitBackwardSpeed = 0;  ///< [speed units]
  float wheelWeight = 0;         ///< [kg]
  float suspension = 0;          ///< travel [m]
  float restTime = 0;            ///< seconds the rider stays off after a crash [s]
};

inline constexpr int kBikeCount = 10;

struct BikeTuningTable {
  std::array<BikeTuning, kBikeCount> bikes;
  /// Problems met while reading, one line each (empty when the file was clean).
  std::vector<std::string> errors;
  /// Every bike has every field, each of the right kind and in range; `bikes` are usable only then.
  bool ok = false;
};

/// Reads a tuning table from JSON text; `source` names it in the error lines.
BikeTuningTable ParseBikeTuning(std::string_view text, const std::string& source);
/// The table of data/bikes.json in the program's game data folder, read once per program and shared by
/// its runtimes (the shipped files do not change under a run).
const BikeTuningTable& LoadedBikeTuning();

}  // namespace content
