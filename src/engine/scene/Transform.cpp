/*
 * Keeps a pose relative to the parent and works out the world pose only when it is read. Local
 * setters store their value and mark the subtree dirty, which also notifies the watches. World
 * getters go through UpdateWorld, which refreshes the dirty part of the parent chain first and
 * caches the result. World setters convert to local values through the parent, so the local pose
 * stays the single source.
 */
#include "engine/scene/Transform.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"

namespace lk {

// Children are cut loose here; otherwise their own destructors would reach into a freed parent.
Transform::~Transform() {
  DetachFromParent();
  for (Transform* c : children_) c->parent_ = nullptr;
  while (TransformWatch* w = watches_) {
    // Unwatching first moves watches_ on to the next entry, which is what ends this loop.
    w->Unwatch();
    w->Moved();
  }
}

void TransformWatch::Watch(Transform& t) {
  if (watched_ == &t) return;
  Unwatch();
  watched_ = &t;
  // New watches go in at the head of a doubly linked list, so prev_ stays null and Unwatch can
  // tell the head by that.
  next_ = t.watches_;
  if (next_) next_->prev_ = this;
  t.watches_ = this;
}

void TransformWatch::Unwatch() {
  if (!watched_) return;
  if (prev_) prev_->next_ = next_;
  else watched_->watches_ = next_;
  if (next_) next_->prev_ = prev_;
  watched_ = nullptr;
  next_ = prev_ = nullptr;
}

void Transform::MarkDirty() {
  // Invariant: a dirty transform has only dirty descendants, so the walk can stop early.
  if (dirty_) return;
  dirty_ = true;
  // Counts changes from clean to dirty, not calls: three setters in a row with no read between
  // them add one, and notify the watches once.
  ++worldVersion_;
  // next_ is read after Moved returns, so Moved must leave this watch linked or the rest of the
  // list is missed.
  for (TransformWatch* w = watches_; w; w = w->next_) w->Moved();
  for (Transform* c : children_) c->MarkDirty();
}

void Transform::UpdateWorld() const {
  if (!dirty_) return;
  if (parent_) {
    parent_->UpdateWorld();
    worldRotation_ = (parent_->worldRotation_ * localRotation_).Normalized();
    worldScale_ = Vector3::Scale(parent_->worldScale_, localScale_);
    // A parent at (10,0,0) with scale 2 and no rotation puts a child at local (1,0,0) at world
    // (12,0,0).
    worldPosition_ = parent_->worldPosition_ + parent_->worldRotation_ * Vector3::Scale(parent_->worldScale_, localPosition_);
  } else {
    worldRotation_ = localRotation_;
    worldScale_ = localScale_;
    worldPosition_ = localPosition_;
  }
  dirty_ = false;
}

void Transform::SetLocalPosition(Vector3 p) {
  localPosition_ = p;
  ++localVersion_;
  MarkDirty();
}
void Transform::SetLocalRotation(Quaternion q) {
  localRotation_ = q.Normalized();
  ++localVersion_;
  MarkDirty();
}
void Transform::SetLocalScale(Vector3 s) {
  localScale_ = s;
  ++localVersion_;
  MarkDirty();
}

Vector3 Transform::Position() const {
  UpdateWorld();
  return worldPosition_;
}
Quaternion Transform::Rotation() const {
  UpdateWorld();
  return worldRotation_;
}
Vector3 Transform::LossyScale() const {
  UpdateWorld();
  return worldScale_;
}

void Transform::SetPosition(Vector3 p) {
  SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quaternion q) {
  // World rotation is parent * local, so the inverse of the parent goes on the left.
  SetLocalRotation(parent_ ? Quaternion::Inverse(parent_->Rotation()) * q : q);
}

void Transform::SetPositionAndRotation(Vector3 p, Quaternion q) {
  SetPosition(p);
  SetRotation(q);
}

void Transform::SetForward(Vector3 forward, Vector3 up) { SetRotation(Quaternion::LookRotation(forward, up)); }

Vector3 Transform::TransformPoint(Vector3 p) const {
  UpdateWorld();
  return worldPosition_ + worldRotation_ * Vector3::Scale(worldScale_, p);
}

Vector3 Transform::InverseTransformPoint(Vector3 p) const {
  UpdateWorld();
  Vector3 local = Quaternion::Inverse(worldRotation_) * (p - worldPosition_);
  // An axis scaled to zero has no inverse; it yields 0 rather than infinity or NaN.
  auto safeDiv = [](float a, float s) { return s == 0.0f ? 0.0f : a / s; };
  return {safeDiv(local.x, worldScale_.x), safeDiv(local.y, worldScale_.y), safeDiv(local.z, worldScale_.z)};
}

// Multiplying on the right turns about the object's own axes, on the left about the world's.
void Transform::Rotate(Vector3 euler, Space space) {
  Quaternion q = Quaternion::Euler(euler);
  if (space == Space::Self)
    SetLocalRotation(localRotation_ * q);
  else
    SetRotation(q * Rotation());
}

void Transform::Rotate(Vector3 axis, float angle, Space space) {
  Quaternion q = Quaternion::AngleAxis(angle, axis);
  if (space == Space::Self)
    SetLocalRotation(localRotation_ * q);
  else
    SetRotation(q * Rotation());
}

void Transform::Translate(Vector3 delta, Space space) {
  SetPosition(Position() + (space == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::LookAt(Vector3 target, Vector3 up) {
  Vector3 d = target - Position();
  // A target within about 1e-6 units gives no usable direction, so the rotation is kept.
  if (d.SqrMagnitude() > 1e-12f) SetRotation(Quaternion::LookRotation(d, up));
}

void Transform::DetachFromParent() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  parent_ = nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && parent->IsChildOf(*this)) return;  // would make a cycle
  // The world pose is read before detaching, while parent_ still leads to the old parent.
  Vector3 p = Position();
  Quaternion r = Rotation();
  Vector3 s = LossyScale();
  DetachFromParent();
  BumpHierarchyEpoch();
  parent_ = parent;
  if (parent) parent->children_.push_back(this);
  if (worldPositionStays) {
    localPosition_ = parent ? parent->InverseTransformPoint(p) : p;
    localRotation_ = parent ? (Quaternion::Inverse(parent->Rotation()) * r).Normalized() : r;
    Vector3 ps = parent ? parent->LossyScale() : Vector3::One();
    auto safeDiv = [](float a, float b) { return b == 0.0f ? 0.0f : a / b; };
    localScale_ = {safeDiv(s.x, ps.x), safeDiv(s.y, ps.y), safeDiv(s.z, ps.z)};
  }
  dirty_ = false;  // force the walk below
  MarkDirty();
  // Only now does parent_ name the new parent, whose active state this call takes over.
  owner_->OnParentChanged();
}

// Each path part matches direct children only. With several children of the same name, "a/b" tries
// each "a" in order until one contains "b". A trailing slash is ignored, as the rest is then
// empty.
Transform* Transform::Find(std::string_view path) const {
  std::string_view head = path, rest;
  if (auto slash = path.find('/'); slash != std::string_view::npos) {
    head = path.substr(0, slash);
    rest = path.substr(slash + 1);
  }
  for (Transform* c : children_) {
    if (c->owner_->Name() == head) {
      if (rest.empty()) return c;
      if (Transform* t = c->Find(rest)) return t;
    }
  }
  return nullptr;
}

// A transform counts as a child of itself, which also makes SetParent refuse to parent it to
// itself.
bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

Transform& Transform::Root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

int Transform::SiblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

}  // namespace lk
