// Scheduled calls (by name, after a delay, optionally repeating) and timed sequences (coroutines
// that wait for game or real seconds, the next frame, a condition or the end of the frame).
// Due times are points on the runtime's clocks in whole nanoseconds, so "due" is exact.
#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/scene/Runtime.h"

namespace lk {

namespace {
bool CallLater(const auto& a, const auto& b) { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
}  // namespace

void Runtime::Schedule(Behaviour& b, std::string_view name, double delay, double period) {
  const OperationTable* table = b.Operations();
  const OperationTable::Entry* op = table ? table->Find(name) : nullptr;
  if (!op || op->arg != OpArgKind::None) {
    log_.Error("Invoke: " + std::string(b.ClassName()) + " has no operation \"" + std::string(name) + "\" without arguments");
    return;
  }
  calls_.push_back({&b, b.lifetime_, op, time_.gameTicks_ + SecondsToTicks(delay), period > 0.0 ? std::max<Ticks>(1, SecondsToTicks(period)) : 0, callSeq_++, false});
  std::push_heap(calls_.begin(), calls_.end(), [](const auto& a, const auto& c) { return CallLater(a, c); });
}

void Runtime::Cancel(const Behaviour& b, std::string_view name, bool all) {
  for (auto* list : {&calls_, &callsDeferred_})
    for (auto& c : *list)
      if (c.owner == &b && (all || c.op->name == name)) c.cancelled = true;
}

bool Runtime::IsInvoking(const Behaviour& b, std::string_view name) const {
  for (const auto* list : {&calls_, &callsDeferred_})
    for (const auto& c : *list)
      if (c.owner == &b && !c.cancelled && c.op->name == name) return true;
  return false;
}

std::size_t Runtime::PendingCalls() const {
  return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [](const auto& c) { return !c.cancelled; }));
}

void Runtime::RunScheduledCalls() {
  auto later = [](const auto& a, const auto& c) { return CallLater(a, c); };
  const Ticks now = time_.gameTicks_;
  // Calls scheduled during this pass (a repeat re-armed, or a call made by a call) wait for the
  // next frame even when already due, like everything else added mid-phase.
  const std::uint64_t seqLimit = callSeq_;
  while (!calls_.empty() && DueBy(calls_.front().due, now)) {
    std::pop_heap(calls_.begin(), calls_.end(), later);
    ScheduledCall c = calls_.back();
    calls_.pop_back();
    if (c.cancelled || c.life.expired()) continue;
    if (c.seq >= seqLimit) {
      callsDeferred_.push_back(c);
      continue;
    }
    if (c.period > 0) {
      // Re-armed before the call, in the heap, so that the call itself can cancel it.
      ScheduledCall next = c;
      next.due = std::max(c.due + c.period, now);  // no burst to catch up after a long frame
      next.seq = callSeq_++;
      calls_.push_back(next);
      std::push_heap(calls_.begin(), calls_.end(), later);
    }
    c.op->call(*c.owner, OpArg{});
  }
  for (auto& c : callsDeferred_) {
    calls_.push_back(c);
    std::push_heap(calls_.begin(), calls_.end(), later);
  }
  callsDeferred_.clear();
}

void Runtime::StartSequence(Behaviour& b, Task task) {
  Task::Handle h = task.Release();
  if (!h) return;
  sequences_.push_back({&b, b.lifetime_, h, 0, time_.frameCount_, false});
  Resume(sequences_.back());
}

void Runtime::Resume(Sequence& s) {
  // Index, not reference: the resumed body may start sequences and grow the vector.
  std::size_t index = static_cast<std::size_t>(&s - sequences_.data());
  Task::Handle h = sequences_[index].handle;
  h.resume();
  Sequence& after = sequences_[index];
  if (h.done()) {
    h.destroy();
    after.handle = {};
    after.stopped = true;
    return;
  }
  ArmWait(after);
}

void Runtime::ArmWait(Sequence& s) {
  const WaitRequest& w = s.handle.promise().wait;
  s.frame = time_.frameCount_;
  switch (w.kind) {
    case WaitKind::GameSeconds: s.wakeAt = time_.gameTicks_ + SecondsToTicks(w.amount); break;
    case WaitKind::RealSeconds: s.wakeAt = time_.realTicks_ + SecondsToTicks(w.amount); break;
    default: s.wakeAt = 0; break;
  }
}

void Runtime::StopSequences(const Behaviour& b) {
  for (auto& s : sequences_)
    if (s.owner == &b) s.stopped = true;
}

void Runtime::RunSequences(bool endOfFrame) {
  const std::size_t n = sequences_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Sequence& s = sequences_[i];
    if (!s.handle || s.stopped || s.life.expired()) continue;
    const WaitRequest& w = s.handle.promise().wait;
    bool ready = false;
    if (endOfFrame) {
      ready = w.kind == WaitKind::EndOfFrame;
    } else {
      switch (w.kind) {
        case WaitKind::GameSeconds: ready = DueBy(s.wakeAt, time_.gameTicks_); break;
        case WaitKind::RealSeconds: ready = DueBy(s.wakeAt, time_.realTicks_); break;
        case WaitKind::NextFrame: ready = time_.frameCount_ > s.frame; break;
        case WaitKind::Until: ready = !w.until || w.until(); break;
        case WaitKind::None: ready = true; break;
        case WaitKind::EndOfFrame: ready = false; break;
      }
    }
    if (ready) Resume(sequences_[i]);
  }
  // Drop finished and stopped sequences (never the one running: this is outside any body).
  for (auto& s : sequences_)
    if (s.handle && (s.stopped || s.life.expired())) {
      s.handle.destroy();
      s.handle = {};
    }
  std::erase_if(sequences_, [](const Sequence& s) { return !s.handle; });
}


void Behaviour::Invoke(std::string_view name, double delay) { GetRuntime().Schedule(*this, name, delay, 0.0); }
void Behaviour::InvokeRepeating(std::string_view name, double delay, double period) {
  LK_ASSERT(period > 0.0, "InvokeRepeating needs a positive period");
  GetRuntime().Schedule(*this, name, delay, period > 0.0 ? period : 0.0);
}
void Behaviour::CancelInvoke(std::string_view name) { GetRuntime().Cancel(*this, name, false); }
void Behaviour::CancelInvoke() { GetRuntime().Cancel(*this, {}, true); }
bool Behaviour::IsInvoking(std::string_view name) const { return GetRuntime().IsInvoking(*this, name); }
void Behaviour::StartSequence(Task task) { GetRuntime().StartSequence(*this, std::move(task)); }
void Behaviour::StopSequences() { GetRuntime().StopSequences(*this); }

}  // namespace lk
