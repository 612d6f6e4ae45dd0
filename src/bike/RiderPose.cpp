#include "bike/RiderPose.h"

#include <algorithm>

#include "engine/scene/Animator.h"
#include "engine/scene/Runtime.h"

using lk::Quaternion;
using lk::Vector3;

namespace {

// Order of the rest rotations; matches Parts.
enum Slot { kHips, kTorso, kHead, kUpperArmL, kUpperArmR, kForearmL, kForearmR, kThighL, kThighR, kShinL, kShinR };

}  // namespace

void RiderPose::OnCreate() {
  animator_ = GetComponent<lk::Animator>();
  const lk::Ref<lk::SceneObject>* all[] = {&parts.hips,     &parts.torso,    &parts.head,   &parts.upperArmL,
                                           &parts.upperArmR, &parts.forearmL, &parts.forearmR, &parts.thighL,
                                           &parts.thighR,   &parts.shinL,    &parts.shinR};
  for (std::size_t i = 0; i < rest_.size(); ++i) {
    all_[i] = *all[i];
    if (!all_[i]) continue;
    rest_[i] = all_[i]->transform.LocalRotation();
    restPosition_[i] = all_[i]->transform.LocalPosition();
  }
}

void RiderPose::Aim(const lk::Ref<lk::SceneObject>& segment, Quaternion rest, const IKGoal& goal) {
  if (!segment) return;
  lk::Transform& t = segment->transform;
  t.SetLocalRotation(rest);
  if (goal.positionWeight <= 0.0f || !goal.fresh) return;
  // Limb segments hang along their local -y; turn that axis toward the goal.
  const Vector3 along = t.TransformDirection(Vector3::Down());
  const Vector3 want = goal.position - t.Position();
  if (want.SqrMagnitude() < 1e-8f) return;
  const Quaternion turn = Quaternion::Slerp(Quaternion::Identity(), Quaternion::FromToRotation(along, want), goal.positionWeight);
  t.SetRotation(turn * t.Rotation());
}

void RiderPose::Apply() {
  if (!animator_ || !animator_->IsActiveAndEnabled()) return;
  const float speed = animator_->GetFloat("speed");
  const float right = lk::Clamp(animator_->GetFloat("right"), -1.0f, 1.0f);
  const bool grounded = animator_->GetBool("grounded");
  const float tuck = lk::Clamp01(std::max(speed, 0.0f) / std::max(tuckSpeed, 1.0f));
  // A ragdoll fall may have pulled the joints apart a little; the seated figure starts from rest.
  for (std::size_t i = 0; i < all_.size(); ++i)
    if (all_[i]) all_[i]->transform.SetLocalPosition(restPosition_[i]);

  if (parts.hips) parts.hips->transform.SetLocalRotation(rest_[kHips]);
  if (parts.torso)
    parts.torso->transform.SetLocalRotation(rest_[kTorso] * Quaternion::Euler(maxTuck * tuck, 0.0f, -maxLean * right));
  // The head keeps looking ahead while the back bends.
  if (parts.head)
    parts.head->transform.SetLocalRotation(rest_[kHead] * Quaternion::Euler(-0.8f * maxTuck * tuck, 12.0f * right, 0.0f));

  // Upper segments keep their rest pose; the lower ones reach for the goals (elbows and knees
  // bend where the rest pose put them).
  if (parts.upperArmL) parts.upperArmL->transform.SetLocalRotation(rest_[kUpperArmL]);
  if (parts.upperArmR) parts.upperArmR->transform.SetLocalRotation(rest_[kUpperArmR]);
  Aim(parts.forearmL, rest_[kForearmL], goals_[Index(Goal::LeftHand)]);
  Aim(parts.forearmR, rest_[kForearmR], goals_[Index(Goal::RightHand)]);

  // In the air the legs swing back off the pegs a little.
  const Quaternion hang = grounded ? Quaternion::Identity() : Quaternion::Euler(25.0f, 0.0f, 0.0f);
  if (parts.thighL) parts.thighL->transform.SetLocalRotation(rest_[kThighL] * hang);
  if (parts.thighR) parts.thighR->transform.SetLocalRotation(rest_[kThighR] * hang);
  Aim(parts.shinL, rest_[kShinL], goals_[Index(Goal::LeftFoot)]);
  Aim(parts.shinR, rest_[kShinR], goals_[Index(Goal::RightFoot)]);
  for (IKGoal& g : goals_) g.fresh = false;
}
