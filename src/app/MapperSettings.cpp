/*
 * Overwrites the control fields in a copy of the base settings and leaves its other fields alone.
 */
#include "app/MapperSettings.h"

#include <string>

#include "engine/core/Mathf.h"

namespace lk {

InputMapperSettings MapperSettingsFrom(const GameSettings& s, InputMapperSettings base) {
  // The setting is a percentage: 25 becomes 0.25, and 95 is held at 0.9.
  base.stickDeadZone = Clamp(static_cast<float>(s.stickDeadZone) / 100.0f, 0.0f, 0.9f);
  base.tiltSensitivity = Clamp(static_cast<float>(s.tiltSensitivity) / 100.0f, 0.5f, 2.0f);
  base.accelerateKey = std::string(s.Key(GameAction::Accelerate));
  base.brakeKey = std::string(s.Key(GameAction::Brake));
  base.leftKey = std::string(s.Key(GameAction::SteerLeft));
  base.rightKey = std::string(s.Key(GameAction::SteerRight));
  return base;
}

}  // namespace lk
