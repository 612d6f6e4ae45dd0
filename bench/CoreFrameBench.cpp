// Cost of the runtime's frame: many behaviours updating, and a burst of scheduled calls and timed
// sequences falling due in one frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/scene/Runtime.h"

namespace {

using lk::Behaviour;
using lk::OperationTable;
using lk::Runtime;
using lk::Scene;

constexpr double kFrame = 0.02;

/// A trivial per-frame behaviour that still writes its transform (marks it dirty).
class Drifter final : public Behaviour {
 protected:
  void Update() override {
    lk::Transform& t = GetTransform();
    t.SetLocalPosition(t.LocalPosition() + lk::Vector3{0.0f, 0.0f, 0.01f});
  }
};

class Ticker final : public Behaviour {
 public:
  const OperationTable* Operations() const override {
    static const OperationTable table = OperationTable::Builder<Ticker>().Add("Tick", &Ticker::Tick).Build();
    return &table;
  }
  void Tick() { ++ticks; }
  int ticks = 0;
};

lk::Task WaitOnce(int* resumed) {
  co_await lk::WaitSeconds(0.01);
  ++*resumed;
}

lk::Task EveryFrame(int* resumed) {
  for (;;) {
    co_await lk::WaitNextFrame();
    ++*resumed;
  }
}

/// A runtime whose scene holds `count` objects, each with one T.
template <class T>
std::unique_ptr<Runtime> WorldOf(int count, std::vector<T*>* out = nullptr) {
  auto rt = std::make_unique<Runtime>();
  rt->RegisterScene("Bench", [count, out](Scene& s) {
    for (int i = 0; i < count; ++i) {
      T& b = s.CreateObject("o").AddComponent<T>();
      if (out) out->push_back(&b);
    }
  });
  rt->LoadSceneNow("Bench");
  rt->Frame(kFrame);  // Starts out of the way
  return rt;
}

void BM_FrameWithDriftingBehaviours(benchmark::State& state) {
  auto rt = WorldOf<Drifter>(static_cast<int>(state.range(0)));
  for (auto _ : state) rt->Frame(kFrame);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithDriftingBehaviours)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Baseline for the two below: the same 1,000 behaviours with nothing due.
void BM_FrameIdle(benchmark::State& state) {
  auto rt = WorldOf<Ticker>(static_cast<int>(state.range(0)));
  for (auto _ : state) rt->Frame(kFrame);
}
BENCHMARK(BM_FrameIdle)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FrameRunningDueCalls(benchmark::State& state) {
  std::vector<Ticker*> tickers;
  auto rt = WorldOf<Ticker>(static_cast<int>(state.range(0)), &tickers);
  for (auto _ : state) {
    state.PauseTiming();
    for (Ticker* t : tickers) t->Invoke("Tick", 0.01);
    state.ResumeTiming();
    rt->Frame(kFrame);
  }
  if (tickers.front()->ticks != static_cast<int>(state.iterations())) state.SkipWithError("calls did not run");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameRunningDueCalls)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FrameResumingDueSequences(benchmark::State& state) {
  std::vector<Ticker*> tickers;
  auto rt = WorldOf<Ticker>(static_cast<int>(state.range(0)), &tickers);
  int resumed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (Ticker* t : tickers) t->StartSequence(WaitOnce(&resumed));
    state.ResumeTiming();
    rt->Frame(kFrame);  // each resumes once and finishes
  }
  if (resumed != static_cast<int>(state.iterations() * state.range(0))) state.SkipWithError("sequences did not run");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameResumingDueSequences)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Steady state, no pause/resume in the loop: a repeat due every frame, a sequence woken every frame.
void BM_FrameRepeatingCallsEveryFrame(benchmark::State& state) {
  std::vector<Ticker*> tickers;
  auto rt = WorldOf<Ticker>(static_cast<int>(state.range(0)), &tickers);
  for (Ticker* t : tickers) t->InvokeRepeating("Tick", 0.0, kFrame);
  for (auto _ : state) rt->Frame(kFrame);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameRepeatingCallsEveryFrame)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FrameSequencesEveryFrame(benchmark::State& state) {
  std::vector<Ticker*> tickers;
  auto rt = WorldOf<Ticker>(static_cast<int>(state.range(0)), &tickers);
  int resumed = 0;
  for (Ticker* t : tickers) t->StartSequence(EveryFrame(&resumed));
  for (auto _ : state) rt->Frame(kFrame);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameSequencesEveryFrame)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
