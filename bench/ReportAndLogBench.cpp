// Cost of the headless report over a large preference store, and of a line written to a full log.
#include <benchmark/benchmark.h>

#include <string>

#include "app/Report.h"
#include "engine/core/Log.h"
#include "engine/scene/Runtime.h"

namespace {

void BM_ReportWithManyPreferences(benchmark::State& state) {
  lk::Runtime rt;
  for (int i = 0; i < state.range(0); ++i) rt.Prefs().SetInt("key-" + std::to_string(i), i);
  for (auto _ : state) benchmark::DoNotOptimize(lk::app::BuildReport(rt));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReportWithManyPreferences)->Arg(2000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_LineIntoAFullLog(benchmark::State& state) {
  lk::Log log;
  const std::string line = "Preference store: a line of a typical length for the log, with a number 12345";
  for (int i = 0; i < 100000; ++i) log.Info(line);
  for (auto _ : state) log.Info(line);
}
BENCHMARK(BM_LineIntoAFullLog);

}  // namespace
