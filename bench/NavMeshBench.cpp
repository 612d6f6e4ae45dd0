// Navigation mesh of a city-sized street grid: a full bake, a load from the cache, and the
// queries a rejoining car makes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "backends/nav/RecastNavMesh.h"
#include "engine/core/Log.h"

namespace {

// n × n blocks of 200 m with 16 m wide streets between them: road quads only, 8 m squares.
lk::NavMeshSource StreetGrid(int blocks) {
  lk::NavMeshSource s;
  constexpr float kBlock = 200.0f, kHalfStreet = 8.0f, kCell = 8.0f;
  const float extent = kBlock * static_cast<float>(blocks);
  auto quad = [&s](float x0, float z0, float x1, float z1) {
    // Taken before the four pushes, so the indices below are relative to this quad's own first
    // vertex.
    const int b = static_cast<int>(s.vertices.size());
    s.vertices.push_back({x0, 0, z0});
    s.vertices.push_back({x1, 0, z0});
    s.vertices.push_back({x0, 0, z1});
    s.vertices.push_back({x1, 0, z1});
    // Both triangles wind so that their normals point up (+y) by the right-hand rule; reversing
    // the order would turn the road face down.
    s.indices.insert(s.indices.end(), {b, b + 2, b + 1, b + 1, b + 2, b + 3});
  };
  // One more street line than blocks, as the outer edges are streets too: 8 blocks give lines at
  // 0, 200, up to 1600.
  for (int line = 0; line <= blocks; ++line) {
    const float c = kBlock * static_cast<float>(line);
    // Starts half a street early and ends half a street late so the corner crossings are filled.
    // For 8 blocks t runs from -8 to 1600, 202 quads per street; the two directions overlap at
    // crossings.
    for (float t = -kHalfStreet; t < extent + kHalfStreet; t += kCell) {
      quad(t, c - kHalfStreet, t + kCell, c + kHalfStreet);  // along x
      quad(c - kHalfStreet, t, c + kHalfStreet, t + kCell);  // along z
    }
  }
  return s;
}

std::filesystem::path BenchCache() {
  return std::filesystem::temp_directory_path() / "larkspan-navbench";
}

void BM_NavMeshBakeCity8x8(benchmark::State& state) {
  const lk::NavMeshSource city = StreetGrid(8);
  lk::RecastNavMeshBaker baker({});
  lk::Log log;
  for (auto _ : state) {
    lk::NavMeshBakeResult r = baker.Bake(city, {}, log);
    if (!r.mesh) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.mesh);
  }
}
BENCHMARK(BM_NavMeshBakeCity8x8)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_NavMeshLoadCachedCity8x8(benchmark::State& state) {
  const lk::NavMeshSource city = StreetGrid(8);
  lk::RecastNavMeshBaker baker(BenchCache());
  lk::Log log;
  // Fills the cache before timing starts, so the loop measures loads.
  if (!baker.Bake(city, {}, log).mesh) state.SkipWithError("bake failed");
  for (auto _ : state) {
    lk::NavMeshBakeResult r = baker.Bake(city, {}, log);
    // Without this check a silent re-bake would be timed as a load.
    if (!r.fromCache) state.SkipWithError("not loaded from the cache");
    benchmark::DoNotOptimize(r.mesh);
  }
  std::error_code ec;
  std::filesystem::remove_all(BenchCache(), ec);
}
BENCHMARK(BM_NavMeshLoadCachedCity8x8)->Unit(benchmark::kMillisecond);

// Two nearest points and a path of a few blocks, as one step of a rejoin route makes.
void BM_NavMeshRejoinQueries(benchmark::State& state) {
  const lk::NavMeshSource city = StreetGrid(8);
  lk::RecastNavMeshBaker baker({});
  lk::Log log;
  const std::shared_ptr<lk::NavMesh> mesh = baker.Bake(city, {}, log).mesh;
  // A fixed seed gives the same sequence of queries on every run.
  std::mt19937 rng(7);
  // Both ranges are tied to StreetGrid(8): line indices 0 to 8 inclusive, and 8 * 200 = 1600 m
  // along a street. Change them together.
  std::uniform_int_distribution<int> line(0, 8);
  std::uniform_real_distribution<float> along(0.0f, 1600.0f);
  lk::NavMeshPath path;
  lk::NavMeshHit a, b;
  std::size_t corners = 0;
  for (auto _ : state) {
    const lk::Vector3 from{200.0f * static_cast<float>(line(rng)), 0, along(rng)};
    const lk::Vector3 to{along(rng), 0, 200.0f * static_cast<float>(line(rng))};
    if (mesh->SamplePosition(from, a, 150.0f) && mesh->SamplePosition(to, b, 150.0f) &&
        mesh->CalculatePath(a.position, b.position, path)) {
      corners += path.corners.size();
    }
  }
  // Averaged over all iterations, so queries that find no path pull the figure down.
  state.counters["corners"] = benchmark::Counter(static_cast<double>(corners), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NavMeshRejoinQueries)->Unit(benchmark::kMicrosecond);

}  // namespace
