/*
 * Rebuilds the local rotation from scratch in Update; without a target it stays unchanged.
 */
#include "session/RearLookAt.h"

void RearLookAt::Update() {
  if (!target) return;
  lk::Transform& t = GetTransform();
  const lk::Vector3 look = position + t.LocalPosition() - target->transform.LocalPosition();
  t.SetLocalRotation(lk::Quaternion::LookRotation(look, lk::Vector3::Up()));
}
