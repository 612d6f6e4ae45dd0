// Components and behaviours: the pieces of logic and state attached to a scene object.
//
// Hook order for one behaviour, as the runtime calls them:
//   OnCreate   once, when the component exists and its object is first shown (after the template
//              or scene that made it has been built, so every field the recipe set is in place)
//   OnEnable   each time it becomes enabled while its object is shown
//   Start      once, before its first FixedUpdate or Update
//   FixedUpdate every fixed step (0.02 s of game time), then the physics step and its events
//   Update     every frame
//   (scheduled calls and timed sequences that fell due run here)
//   OnIK       the inverse-kinematics pass of animators
//   LateUpdate every frame after every Update
//   OnDisable  each time it stops being enabled or its object is hidden, and before OnDestroy
//   OnDestroy  once, at the end of the frame in which it or its object was destroyed
// "Shown" means active in the hierarchy: the object and all its parents are active.
#pragma once

#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/Operations.h"
#include "platform/Task.h"

namespace lk {

class SceneObject;
class Transform;
class Runtime;
class Log;
class Collider;
struct Collision;

class Component : public Object {
 public:
  ~Component() override = default;

  /// The object this component is attached to.
  SceneObject& GetObject() const { return *object_; }
  Transform& GetTransform() const;
  Runtime& GetRuntime() const;
  /// The runtime's debug log.
  Log& GetLog() const;
  /// Shortcut for GetObject().GetComponent<T>().
  template <class T>
  T* GetComponent() const;
  /// The class name used in logs, reports and scripts.
  virtual std::string_view ClassName() const { return "Component"; }

 protected:
  Component() = default;

 private:
  friend class SceneObject;
  friend class Runtime;
  SceneObject* object_ = nullptr;
};

class Behaviour : public Component {
 public:
  /// Enabled flag; hooks other than OnCreate/OnDestroy run only while enabled and shown.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  /// Enabled and its object shown.
  bool IsActiveAndEnabled() const;

  /// Named operations of this class (buttons, scheduled calls and scripts use them).
  virtual const OperationTable* Operations() const { return nullptr; }
  /// Calls the operation `name` with `arg`; false (and a log line) when there is none of that
  /// name or the argument kind does not match.
  bool Call(std::string_view name, const OpArg& arg = {});

  // -- scheduled calls (game time) --
  /// Runs operation `name` once after `delay` seconds of game time. [s]
  void Invoke(std::string_view name, double delay);
  /// Runs operation `name` after `delay`, then every `period` seconds of game time. [s] [Limit: period > 0]
  void InvokeRepeating(std::string_view name, double delay, double period);
  /// Cancels every pending scheduled call of this behaviour named `name`.
  void CancelInvoke(std::string_view name);
  /// Cancels every pending scheduled call of this behaviour.
  void CancelInvoke();
  /// True while a call named `name` is pending.
  bool IsInvoking(std::string_view name) const;

  // -- timed sequences --
  /// Starts a timed sequence owned by this behaviour; it runs at once up to its first wait.
  void StartSequence(Task task);
  /// Stops every timed sequence of this behaviour.
  void StopSequences();

 protected:
  Behaviour() = default;

  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void OnIK() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  /// A collision started between a collider of this object and another.
  virtual void OnCollisionEnter(const Collision&) {}
  /// Another collider entered a trigger of this object, or this object entered a trigger.
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnBecameVisible() {}
  virtual void OnBecameInvisible() {}

 private:
  friend class Runtime;
  bool enabled_ = true;
  bool created_ = false;     // OnCreate has run
  bool live_ = false;        // OnEnable has run without a matching OnDisable
  bool started_ = false;     // Start has run
  bool registered_ = false;  // in the runtime's update list
};

}  // namespace lk
