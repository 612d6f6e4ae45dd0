// What the bike reports of its ride to whoever runs it (the session controller sets itself as the
// listener when it creates the ride's bike). The bike folder owns this interface so that it never
// needs to know its user.
#pragma once

namespace lk {
class SceneObject;
}

class RideEventListener {
 public:
  /// The bike entered a trigger zone tagged "Water".
  virtual void OnBikeInWater() = 0;
  /// The bike entered a pickup's trigger zone (tagged "Finish"); `pickup` is the zone's object.
  virtual void OnPickup(lk::SceneObject& pickup) = 0;

 protected:
  ~RideEventListener() = default;
};
