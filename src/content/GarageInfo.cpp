/*
 * Shows the selected garage bike's name, speed and pull figures on a card, with bars scaled to the
 * largest figure in the table. Start works out the figures and their maxima once; Update polls the
 * manager and calls Show only when the index changes.
 */
#include "content/GarageInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "session/GameManager.h"

namespace content {

BikeFigures FiguresOf(const BikeTuning& t) {
  BikeFigures f;
  f.name = t.name;
  f.topSpeed = static_cast<int>(std::lround(t.LimitForwardSpeed));
  // A mass of zero or less counts as 1, which keeps the divisions below defined.
  const float mass = t.mass > 0 ? t.mass : 1.0f;
  f.acceleration = t.bikePower / mass;
  f.nitro = t.shiftPower / mass;
  return f;
}

void GarageInfo::Start() {
  const BikeTuningTable& table = LoadedBikeTuning();
  for (int i = 0; i < kBikeCount; ++i) {
    figures_[static_cast<std::size_t>(i)] = FiguresOf(table.bikes[static_cast<std::size_t>(i)]);
    const BikeFigures& f = figures_[static_cast<std::size_t>(i)];
    maxSpeed_ = std::max(maxSpeed_, static_cast<float>(f.topSpeed));
    maxAccel_ = std::max(maxAccel_, f.acceleration);
    maxNitro_ = std::max(maxNitro_, f.nitro);
  }
}

void GarageInfo::Update() {
  if (!manager) return;
  const int i = manager->currentBikeNoInGarage;
  if (i != shown_) Show(i);
}

void GarageInfo::Show(int index) {
  shown_ = index;
  // The index is stored first, so one outside the table leaves the old card up and is not tried
  // again each frame.
  if (index < 0 || index >= kBikeCount) return;
  const BikeFigures& f = figures_[static_cast<std::size_t>(index)];
  char buf[64];
  if (NameText) NameText->text = std::to_string(index + 1) + "/" + std::to_string(kBikeCount) + "  " + f.name;
  if (SpeedText) SpeedText->text = std::to_string(f.topSpeed);
  // The pull figures read best as a share of the strongest bike's.
  std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(std::lround(100.0f * f.acceleration / maxAccel_)));
  if (AccelText) AccelText->text = buf;
  std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(std::lround(100.0f * f.nitro / maxNitro_)));
  if (NitroText) NitroText->text = buf;
  // The maxima start at 0.001, so these divisions are defined even if a figure is zero for the
  // whole table.
  if (SpeedBar) SpeedBar->SetFillAmount(static_cast<float>(f.topSpeed) / maxSpeed_);
  if (AccelBar) AccelBar->SetFillAmount(f.acceleration / maxAccel_);
  if (NitroBar) NitroBar->SetFillAmount(f.nitro / maxNitro_);
}

}  // namespace content
