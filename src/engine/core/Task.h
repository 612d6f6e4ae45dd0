// Timed sequences as C++20 coroutines.
//
// A behaviour member function returning `Task` may `co_await` one of the waits below. Started with
// `Behaviour::StartSequence`, it runs at once up to its first wait; the runtime resumes it when the
// wait is over, in the frame phase the wait names. It is stopped (its frame destroyed, locals
// included) when the object of its behaviour is destroyed, or with `StopSequences`.
//
//   lk::Task GameManager::RideStart() {
//     ...
//     co_await lk::WaitSeconds(1);   // game time: stands still while the time scale is 0
//     ...
//   }
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace lk {

enum class WaitKind { None, GameSeconds, RealSeconds, NextFrame, EndOfFrame, Until };

/// What a suspended sequence waits for; filled by the awaiters below, read by the runtime.
struct WaitRequest {
  WaitKind kind = WaitKind::None;
  double amount = 0.0;            // seconds, for the timed kinds
  std::function<bool()> until;    // for WaitKind::Until
};

class Task {
 public:
  struct promise_type {
    WaitRequest wait;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }  // game code does not throw
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  /// Hands the coroutine over to its runner.
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  Handle handle_{};
};

/// Awaiter that records its wait in the suspended sequence's promise.
struct WaitAwaiter {
  WaitRequest request;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h) noexcept { h.promise().wait = std::move(request); }
  void await_resume() const noexcept {}
};

/// Waits `seconds` of game time (scaled; halted while the time scale is 0). [s]
inline WaitAwaiter WaitSeconds(double seconds) { return {{WaitKind::GameSeconds, seconds, {}}}; }
/// Waits `seconds` of real time (runs on while the game is paused). [s]
inline WaitAwaiter WaitRealSeconds(double seconds) { return {{WaitKind::RealSeconds, seconds, {}}}; }
/// Waits until the next frame's sequence phase.
inline WaitAwaiter WaitNextFrame() { return {{WaitKind::NextFrame, 0.0, {}}}; }
/// Waits until the end of the current frame (after rendering).
inline WaitAwaiter WaitEndOfFrame() { return {{WaitKind::EndOfFrame, 0.0, {}}}; }
/// Waits until `ready()` is true, tested once per frame.
inline WaitAwaiter WaitUntil(std::function<bool()> ready) { return {{WaitKind::Until, 0.0, std::move(ready)}}; }

}  // namespace lk
