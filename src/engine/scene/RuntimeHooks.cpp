// The behaviours' lifecycle in the runtime: registration, creation, enabling and Start, the lists
// of the per-frame hooks and of drawables, and the dispatch of collision, trigger and visibility
// events to an object's behaviours.
#include <typeinfo>

#include "engine/core/Assert.h"
#include "engine/scene/Runtime.h"

namespace lk {

namespace {
// Bit index of each per-frame hook: its list in Runtime::hooks_.
constexpr std::size_t ListOf(Behaviour::Hook hook) {
  std::size_t i = 0;
  for (unsigned bit = hook; bit > 1; bit >>= 1) ++i;
  return i;
}
}  // namespace

void Runtime::EndBuild() {
  LK_ASSERT(building_ > 0, "EndBuild without BeginBuild");
  if (--building_ > 0) return;
  std::vector<Behaviour*> pending;
  pending.swap(deferred_);
  for (Behaviour* b : pending)
    if (!b->IsDestroyRequested()) Refresh(*b);
}


void Runtime::Register(Behaviour& b) {
  b.registered_ = true;
  behaviours_.push_back(&b);
  // A behaviour joins every hook list its class is not known to leave empty; the first call of an
  // empty base hook takes it (and every other behaviour of its class) out.
  if (auto known = emptyHooksOf_.find(typeid(b)); known != emptyHooksOf_.end()) b.emptyHooks_ |= known->second;
  for (std::size_t i = 0; i < kHookLists; ++i)
    if ((b.emptyHooks_ & (1u << i)) == 0) hooks_[i].push_back(&b);
  if (b.drawRole_ != Behaviour::DrawRole::None) {
    auto& list = drawables_[static_cast<std::size_t>(b.drawRole_)];
    b.drawSlot_ = static_cast<std::uint32_t>(list.size());
    list.push_back(&b);
  }
  Refresh(b);
}

void Runtime::Unregister(Behaviour& b) {
  // Left as a hole, so a scene unload stays linear; CompactDrawables closes the holes.
  if (b.drawRole_ == Behaviour::DrawRole::None) return;
  auto& list = drawables_[static_cast<std::size_t>(b.drawRole_)];
  if (b.drawSlot_ < list.size() && list[b.drawSlot_] == &b) {
    list[b.drawSlot_] = nullptr;
    drawableHoles_ = true;
  }
}

void Runtime::CompactDrawables() {
  // Drawing asks every frame; most frames nothing was removed.
  if (!drawableHoles_) return;
  drawableHoles_ = false;
  for (auto& list : drawables_) {
    std::uint32_t n = 0;
    for (Behaviour* b : list)
      if (b) {
        b->drawSlot_ = n;
        list[n++] = b;
      }
    list.resize(n);
  }
}

std::size_t Runtime::HookListSize(Behaviour::Hook hook) const { return hooks_[ListOf(hook)].size(); }

void Runtime::Refresh(Behaviour& b) {
  if (building_ > 0) {
    deferred_.push_back(&b);
    return;
  }
  if (!b.registered_) return;
  bool shown = b.GetObject().ActiveInHierarchy();
  if (!b.created_) {
    if (!shown) return;
    b.created_ = true;
    b.OnCreate();
    if (!b.registered_) return;
    shown = b.GetObject().ActiveInHierarchy();
  }
  bool want = shown && b.enabled_;
  if (want && !b.live_) {
    b.live_ = true;
    if (!b.started_) pendingStart_.push_back(&b);
    b.OnEnable();
  } else if (!want && b.live_) {
    b.live_ = false;
    b.OnDisable();
  }
}


void Runtime::RunStarts() {
  while (!pendingStart_.empty()) {
    std::vector<Behaviour*> batch;
    batch.swap(pendingStart_);
    for (Behaviour* b : batch)
      if (b->registered_ && b->live_ && !b->started_) {
        b->started_ = true;
        b->Start();
      }
  }
}


void Runtime::RunHook(Behaviour::Hook hook, void (Behaviour::*call)()) {
  std::vector<Behaviour*>& list = hooks_[ListOf(hook)];
  // Behaviours added by a hook join the end of the list and wait for the next pass.
  bool empty = false;
  for (std::size_t i = 0, n = list.size(); i < n; ++i) {
    Behaviour* b = list[i];
    if (!b->live_ || !b->started_) continue;
    (b->*call)();
    if (b->emptyHooks_ & hook) empty = true;
  }
  if (!empty) return;
  // Rare (once per class and hook): learn which classes leave the hook empty, then drop every
  // behaviour of those classes, shown or not.
  for (Behaviour* b : list)
    if (b->emptyHooks_ & hook) emptyHooksOf_[typeid(*b)] |= hook;
  std::erase_if(list, [&](Behaviour* b) {
    if (b->emptyHooks_ & hook) return true;
    auto known = emptyHooksOf_.find(typeid(*b));
    if (known == emptyHooksOf_.end() || (known->second & hook) == 0) return false;
    b->emptyHooks_ |= known->second;
    return true;
  });
}

void Runtime::DispatchCollision(SceneObject& object, const Collision& collision) {
  for (std::size_t i = 0; i < object.components_.size(); ++i)
    if (Behaviour* b = object.components_[i]->behaviour_; b && b->live_) b->OnCollisionEnter(collision);
}

void Runtime::DispatchTrigger(SceneObject& object, Collider& other) {
  for (std::size_t i = 0; i < object.components_.size(); ++i)
    if (Behaviour* b = object.components_[i]->behaviour_; b && b->live_) b->OnTriggerEnter(other);
}

void Runtime::DispatchVisibility(SceneObject& object, bool visible) {
  for (std::size_t i = 0; i < object.components_.size(); ++i)
    if (Behaviour* b = object.components_[i]->behaviour_; b && b->created_) {
      if (visible)
        b->OnBecameVisible();
      else
        b->OnBecameInvisible();
    }
}


void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (registered_) GetRuntime().Refresh(*this);
}

bool Behaviour::IsActiveAndEnabled() const { return enabled_ && GetObject().ActiveInHierarchy(); }

bool Behaviour::Call(std::string_view name, const OpArg& arg) {
  const OperationTable* table = Operations();
  const OperationTable::Entry* op = table ? table->Find(name) : nullptr;
  if (!op) {
    GetLog().Error(std::string(ClassName()) + " has no operation \"" + std::string(name) + "\"");
    return false;
  }
  if (op->arg != KindOf(arg)) {
    GetLog().Error(std::string(ClassName()) + "." + std::string(name) + " takes a " + OpArgKindName(op->arg) +
                   " argument, not " + OpArgKindName(KindOf(arg)));
    return false;
  }
  op->call(*this, arg);
  return true;
}


}  // namespace lk
