// The garage's card for the bike on show: its name and its figures (top speed, acceleration and
// nitro) from data/bikes.json, each with a bar against the fastest of the ten.
#pragma once

#include <array>
#include <string>

#include "content/BikeTuning.h"
#include "engine/scene/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/UI.h"

class GameManager;

namespace content {

struct BikeFigures {
  std::string name;
  int topSpeed = 0;        ///< the forward speed limit [speed units, as the speedometer reads]
  float acceleration = 0;  ///< pull per mass [N m / kg]
  float nitro = 0;         ///< pull per mass with nitro [N m / kg]
};

/// The figures of a tuning table's bike.
BikeFigures FiguresOf(const BikeTuning& t);

class GarageInfo final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "GarageInfo"; }

  lk::Ref<lk::Text> NameText, SpeedText, AccelText, NitroText;
  lk::Ref<lk::Image> SpeedBar, AccelBar, NitroBar;
  lk::Ref<GameManager> manager;

 protected:
  void Start() override;
  void Update() override;

 private:
  void Show(int index);
  std::array<BikeFigures, kBikeCount> figures_;
  float maxSpeed_ = 1e-3f, maxAccel_ = 1e-3f, maxNitro_ = 1e-3f;  // raised to the table's largest
  int shown_ = -1;
};

}  // namespace content
