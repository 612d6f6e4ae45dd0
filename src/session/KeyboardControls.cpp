#include "session/KeyboardControls.h"

#include "bike/BikeControl.h"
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
  // A held input whose field no longer carries it was released behind the keyboard's back (an
  // input reset: pause, resume, the quit dialog, a water drop); it is sent again.
  const BikeControl* bike = gm->bikeScript.Get();
  const float fwd = throttle > 0.0f ? throttle : 0.0f, back = throttle < 0.0f ? throttle : 0.0f;
  const bool lostThrottle = bike && throttle != 0.0f && (bike->accelFwd != fwd || bike->accelBack != back);
  const bool lostSteering = bike && steering != 0.0f && bike->steerAmount != steering;
  const bool lostHandBrake = bike && handBrake && !bike->brake;
  const bool lostNitro = bike && nitro && !bike->shift;
  if (throttle != throttle_ || lostThrottle) {
    // Forward is the accelerator, backward the brake (which reverses once stopped).
    gm->Accelration(fwd);
    gm->Brake(back);
    throttle_ = throttle;
  }
  if (steering != steering_ || lostSteering) {
    gm->Steering(steering);
    steering_ = steering;
  }
  if (handBrake != handBrake_ || lostHandBrake) {
    gm->HandBrake(handBrake);
    handBrake_ = handBrake;
  }
  if (nitro != nitro_ || lostNitro) {
    gm->Nitro(nitro);
    nitro_ = nitro;
  }
}
