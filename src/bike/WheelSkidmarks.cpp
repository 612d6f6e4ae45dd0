#include "bike/WheelSkidmarks.h"

#include <cmath>

#include "bike/Skidmarks.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/physics/WheelCollider.h"

void WheelSkidmarks::Start() {
  skidCaller = GetTransform().Root().Object();
  wheel_col_ = GetComponent<lk::WheelCollider>();
  skidmarks_ = GetRuntime().FindObjectOfType<Skidmarks>();
  if (!skidmarks_) GetLog().Info("No skidmarks object found. Skidmarks will not be drawn");
}

void WheelSkidmarks::FixedUpdate() {
  if (!skidmarks_ || !wheel_col_) return;
  lk::WheelHit hit;
  const bool touching = wheel_col_->GetGroundHit(hit);
  const float slip = touching ? std::fabs(hit.sidewaysSlip) : 0.0f;
  if (slip > startSlipValue) {
    lk::Vector3 v{};
    if (skidCaller)
      if (auto* rb = skidCaller->GetComponent<lk::RigidBody>()) v = rb->Velocity();
    const float dt = GetRuntime().GetTime().DeltaTime();
    // Half the slip is the intensity: 0.5 gives 0.25, and the full value is reached at 2.
    lastSkidmark_ = skidmarks_->AddSkidMark(hit.point + v * (2.0f * dt), hit.normal, slip * 0.5f, lastSkidmark_);
  } else {
    lastSkidmark_ = -1;
  }
}
