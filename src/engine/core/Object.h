// Base of every engine object that game code can hold a reference to, and the weak handle `Ref`.
//
// Lifecycle: an object is created by its owner (a scene owns scene objects, a scene object owns
// its components), lives until the owner destroys it, and on destruction expires every `Ref` to
// it. `Destroy` requests are deferred to the end of the frame, so a destroyed object stays
// reachable for the rest of the frame in which it was destroyed; after that, `if (ref)` is false.
#pragma once

#include <memory>

#include "engine/core/Assert.h"

namespace lk {

class Object {
 public:
  Object() : lifetime_(std::make_shared<char>(0)) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  /// True once destruction was requested (the object still exists until the end of the frame).
  bool IsDestroyRequested() const { return destroyRequested_; }

 private:
  template <class T>
  friend class Ref;
  friend class SceneObject;
  friend class Runtime;
  std::shared_ptr<char> lifetime_;  // expires with the object; Refs watch it
  bool destroyRequested_ = false;
};

/// Weak handle to an engine object: knows when its target has been destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : ptr_(p) {
    if (p) life_ = static_cast<const Object*>(p)->lifetime_;
  }
  Ref(T& p) : Ref(&p) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : ptr_(o.ptr_), life_(o.life_) {}

  /// True while the target exists.
  explicit operator bool() const { return ptr_ != nullptr && !life_.expired(); }
  /// The target, or nullptr once it has been destroyed.
  T* Get() const { return *this ? ptr_ : nullptr; }
  T* operator->() const {
    LK_ASSERT(*this, "dereferencing an empty or expired Ref");
    return ptr_;
  }
  T& operator*() const {
    LK_ASSERT(*this, "dereferencing an empty or expired Ref");
    return *ptr_;
  }
  /// Same target (two expired handles compare equal to each other and to null).
  template <class U>
  bool operator==(const Ref<U>& o) const {
    return Get() == o.Get();
  }
  bool operator==(const T* p) const { return Get() == p; }
  bool operator==(std::nullptr_t) const { return Get() == nullptr; }
  void Reset() {
    ptr_ = nullptr;
    life_.reset();
  }

 private:
  template <class U>
  friend class Ref;
  T* ptr_ = nullptr;
  std::weak_ptr<char> life_;
};

/// Checked downcast of a handle; empty when the target is not a T.
template <class T, class U>
Ref<T> RefCast(const Ref<U>& r) {
  return Ref<T>(dynamic_cast<T*>(r.Get()));
}

}  // namespace lk
