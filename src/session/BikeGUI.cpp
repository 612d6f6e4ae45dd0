/*
 * Pulls the bike's state each frame and passes it through the shared hud rules, skipping widgets
 * left unset.
 */
#include "session/BikeGUI.h"

#include "bike/BikeControl.h"
#include "engine/scene/SceneObject.h"
#include "session/HudRule.h"

void BikeGUI::Update() {
  const BikeControl* bike = GetComponent<BikeControl>();
  if (!bike) return;
  gearst = bike->currentGear;
  if (speedText) speedText->text = hud::SpeedText(bike->speed);
  if (GearText) {
    hud::GearReadout g = hud::Gear(gearst, bike->speed);
    GearText->text = std::move(g.text);
    GearText->color = g.color;
  }
  thisAngle = hud::NeedleAngle(bike->motorRPM);
  // The angle counts clockwise but a z rotation turns counter-clockwise, hence the minus: -150
  // becomes a turn of +150 degrees.
  if (tachometerNeedle) tachometerNeedle->GetTransform().SetRotation(lk::Quaternion::Euler(0.0f, 0.0f, -thisAngle));
  if (barShiftGUI) barShiftGUI->GetTransform().SetLocalScale({hud::ShiftBar(bike->powerShift), 1.0f, 1.0f});
}
