#include "bike/BikeControl.h"

#include "platform/SceneObject.h"

const lk::OperationTable* BikeControl::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<BikeControl>()
                                              .Add("Reset_bike", &BikeControl::Reset_bike)
                                              .Build();
  return &table;
}

void BikeControl::Reset_bike() {
  lk::Transform& t = GetTransform();
  t.SetPositionAndRotation(t.Position() + lk::Vector3(0.0f, 1.5f, 0.0f), lk::Quaternion::Identity());
}
