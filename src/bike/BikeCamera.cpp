#include "bike/BikeCamera.h"

#include "platform/Runtime.h"

const lk::OperationTable* BikeCamera::Operations() const {
  static const lk::OperationTable table =
      lk::OperationTable::Builder<BikeCamera>().Add("CameraSwitch", &BikeCamera::CameraSwitch).Build();
  return &table;
}

void BikeCamera::SetTarget(lk::SceneObject& bike) { target = bike; }

void BikeCamera::CameraSwitch() { cameraSwitch = viewCount > 0 ? (cameraSwitch + 1) % viewCount : 0; }

void BikeCamera::LateUpdate() {
  if (!target) return;
  // Plain follow until the chase model lands: behind the bike, looking at it.
  lk::Transform& t = GetTransform();
  const lk::Transform& b = target->transform;
  lk::Vector3 back = b.Forward() * -distance;
  back.y = 0.0f;
  lk::Vector3 want = b.Position() + back + lk::Vector3(0.0f, height, 0.0f);
  t.SetPosition(lk::Vector3::Lerp(t.Position(), want, 5.0f * GetRuntime().GetTime().DeltaTime()));
  t.LookAt(b.Position() + lk::Vector3(0.0f, 1.0f, 0.0f));
}
