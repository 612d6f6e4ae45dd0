// Components and behaviours: the pieces of logic and state attached to a scene object.
//
// Hook order for one behaviour, as the runtime calls them:
//   OnCreate   once, when the component exists and its object is first shown (after the template
//              or scene that made it has been built, so every field the recipe set is in place)
//   OnEnable   each time it becomes enabled while its object is shown
//   Start      once, before its first OnInput, FixedUpdate or Update
//   OnInput    every frame, right after the frame's input is latched and before its fixed steps:
//              where input becomes commands, so they act in the same frame's steps
//   FixedUpdate every fixed step (0.02 s of game time), then the physics step and its events
//   Update     every frame
//   (scheduled calls and timed sequences that fell due run here)
//   OnIK       the inverse-kinematics pass of animators
//   LateUpdate every frame after every Update
//   OnDisable  each time it stops being enabled or its object is hidden, and before OnDestroy
//   OnDestroy  once, at the end of the frame in which it or its object was destroyed
// "Shown" means active in the hierarchy: the object and all its parents are active.
// The per-frame hooks (OnInput, FixedUpdate, Update, OnIK, LateUpdate) are called only on
// behaviours whose class overrides them: the base versions tell the runtime they are empty the
// first time they run, and the runtime stops calling them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Object.h"
#include "engine/core/Operations.h"
#include "engine/core/Task.h"

namespace lk {

class SceneObject;
class Transform;
class Behaviour;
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
  friend class Behaviour;
  SceneObject* object_ = nullptr;
  Behaviour* behaviour_ = nullptr;  // this, when it is a behaviour (event dispatch needs no cast)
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

 /// What drawing needs to find without walking the scene: set by the drawable classes.
  enum class DrawRole : std::uint8_t { None, Mesh, Camera, Light, Flare, Particles, Group };
  DrawRole GetDrawRole() const { return drawRole_; }

  /// Per-frame hooks, as bits (the runtime keeps one list per hook).
  enum Hook : std::uint8_t {
    kHookInput = 1,
    kHookFixedUpdate = 2,
    kHookUpdate = 4,
    kHookIK = 8,
    kHookLateUpdate = 16,
  };

 protected:
  Behaviour() { behaviour_ = this; }
  explicit Behaviour(DrawRole role) : drawRole_(role) { behaviour_ = this; }

  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void OnInput() { emptyHooks_ |= kHookInput; }
  virtual void FixedUpdate() { emptyHooks_ |= kHookFixedUpdate; }
  virtual void Update() { emptyHooks_ |= kHookUpdate; }
  virtual void OnIK() { emptyHooks_ |= kHookIK; }
  virtual void LateUpdate() { emptyHooks_ |= kHookLateUpdate; }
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
  DrawRole drawRole_ = DrawRole::None;
  std::uint8_t emptyHooks_ = 0;  // hooks whose base (empty) version has run
  std::uint32_t drawSlot_ = 0;   // index in the runtime's drawables list of its role
};

}  // namespace lk
