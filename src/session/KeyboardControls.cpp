#include "session/KeyboardControls.h"

#include "platform/Runtime.h"
#include "session/GameManager.h"

void KeyboardControls::OnInput() {
  GameManager* gm = GameManager::Instance.Get();
  if (!gm || !gm->Player) return;
  const lk::Input& in = GetRuntime().GetInput();
  const float throttle = in.GetAxis(lk::axes::kVertical);
  const float steering = in.GetAxis(lk::axes::kHorizontal);
  const bool handBrake = in.GetButton(lk::buttons::kJump);
  const bool nitro = in.GetKey(lk::keys::kLeftShift) || in.GetKey(lk::keys::kRightShift);
  if (throttle != throttle_) {
    // Forward is the accelerator, backward the brake (which reverses once stopped).
    gm->Accelration(throttle > 0.0f ? throttle : 0.0f);
    gm->Brake(throttle < 0.0f ? throttle : 0.0f);
    throttle_ = throttle;
  }
  if (steering != steering_) {
    gm->Steering(steering);
    steering_ = steering;
  }
  if (handBrake != handBrake_) {
    gm->HandBrake(handBrake);
    handBrake_ = handBrake;
  }
  if (nitro != nitro_) {
    gm->Nitro(nitro);
    nitro_ = nitro;
  }
}
