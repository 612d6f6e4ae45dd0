#include "backends/nav/RecastNavMesh.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/Log.h"
#include "engine/services/Files.h"

namespace {

using lk::Vector3;

// Flat quads, subdivided so the source looks like a road mesh rather than two triangles.
void AddQuad(lk::NavMeshSource& s, float x0, float z0, float x1, float z1, float y = 0.0f) {
  constexpr int kSteps = 4;
  const int base = static_cast<int>(s.vertices.size());
  for (int j = 0; j <= kSteps; ++j) {
    for (int i = 0; i <= kSteps; ++i) {
      s.vertices.push_back({x0 + (x1 - x0) * static_cast<float>(i) / kSteps, y, z0 + (z1 - z0) * static_cast<float>(j) / kSteps});
    }
  }
  for (int j = 0; j < kSteps; ++j) {
    for (int i = 0; i < kSteps; ++i) {
      const int a = base + j * (kSteps + 1) + i, b = a + 1, c = a + kSteps + 1, d = c + 1;
      // Counter-clockwise seen from above, so Recast takes the faces as ground.
      s.indices.insert(s.indices.end(), {a, c, b, b, c, d});
    }
  }
}

// A ring road 10 m wide around a 40 m block, and a separate square island 100 m away.
lk::NavMeshSource RingAndIsland() {
  lk::NavMeshSource s;
  AddQuad(s, 0, 0, 60, 10);
  AddQuad(s, 0, 50, 60, 60);
  AddQuad(s, 0, 10, 10, 50);
  AddQuad(s, 50, 10, 60, 50);
  AddQuad(s, 160, 0, 190, 30);
  return s;
}

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("larkspan-nav-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

class NavMeshQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lk::Log log;
    lk::RecastNavMeshBaker baker({});
    result_ = new lk::NavMeshBakeResult(baker.Bake(RingAndIsland(), {}, log));
  }
  static void TearDownTestSuite() {
    delete result_;
    result_ = nullptr;
  }
  const lk::NavMesh& mesh() const { return *result_->mesh; }
  static lk::NavMeshBakeResult* result_;
};
lk::NavMeshBakeResult* NavMeshQueries::result_ = nullptr;

TEST_F(NavMeshQueries, NearestPointWithinTheDistanceOnlyAndAtGroundHeight) {
  ASSERT_TRUE(result_->mesh) << result_->error;
  EXPECT_FALSE(result_->fromCache);
  lk::NavMeshHit hit;
  ASSERT_TRUE(mesh().SamplePosition({30, 3, 5}, hit, 5.0f));
  EXPECT_NEAR(hit.position.y, 0.0f, 0.3f);
  EXPECT_NEAR(hit.position.x, 30.0f, 0.5f);
  EXPECT_NEAR(hit.position.z, 5.0f, 0.5f);
  // The block's middle is 20 m from any road.
  EXPECT_FALSE(mesh().SamplePosition({30, 0, 30}, hit, 5.0f));
  EXPECT_FALSE(hit.hit);
  EXPECT_TRUE(mesh().SamplePosition({30, 0, 30}, hit, 25.0f));
  EXPECT_FALSE(mesh().SamplePosition({30, 0, 5}, hit, 0.0f)) << "no distance finds nothing";
}

// A wide search finds what a narrow one finds for points near the mesh (it tries a small box
// first), and still finds the mesh from far above or beside it.
TEST_F(NavMeshQueries, AWideSampleFindsTheNearestPointNearAndFar) {
  int near = 0;
  for (float x = -8.0f; x <= 68.0f; x += 1.7f)
    for (float z = -8.0f; z <= 68.0f; z += 2.3f)
      for (float y : {0.1f, 0.6f, 2.5f}) {
        const Vector3 p{x, y, z};
        lk::NavMeshHit wide, narrow;
        const bool found = mesh().SamplePosition(p, wide, 150.0f);
        ASSERT_TRUE(found) << p.x << " " << p.z;
        if (!mesh().SamplePosition(p, narrow, 4.0f) || narrow.distance >= 3.5f) continue;
        ++near;
        EXPECT_EQ(wide.position, narrow.position) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(wide.distance, narrow.distance);
      }
  EXPECT_GT(near, 500);
  lk::NavMeshHit above, beside;
  ASSERT_TRUE(mesh().SamplePosition({30, 40, 5}, above, 150.0f));
  EXPECT_NEAR(above.position.y, 0.0f, 0.3f);
  EXPECT_NEAR(above.distance, 40.0f, 1.0f);
  ASSERT_TRUE(mesh().SamplePosition({30, 0, 30}, beside, 150.0f));
  EXPECT_GT(beside.distance, 5.0f);
  EXPECT_LT(beside.distance, 25.0f);
}

TEST_F(NavMeshQueries, ClosestEdgeIsTheNearerKerbKeptOffByTheCarsRadius) {
  lk::NavMeshHit hit;
  // 3 m from the outer kerb (z = 0) and 7 m from the inner one; the mesh ends 1 m inside each.
  ASSERT_TRUE(mesh().FindClosestEdge({30, 0, 3}, hit));
  EXPECT_NEAR(hit.position.z, 1.0f, 0.6f);
  EXPECT_NEAR(hit.distance, 2.0f, 0.6f);
  EXPECT_GT(hit.normal.z, 0.5f) << "the normal points into the mesh";
}

TEST_F(NavMeshQueries, PathGoesAroundTheBlockAndNotToTheIsland) {
  lk::NavMeshPath path;
  ASSERT_TRUE(mesh().CalculatePath({30, 0, 5}, {30, 0, 55}, path));
  EXPECT_EQ(path.status, lk::NavMeshPathStatus::PathComplete);
  ASSERT_GE(path.corners.size(), 4u) << "two corners at each bend of the ring";
  EXPECT_NEAR(path.corners.front().z, 5.0f, 0.5f);
  EXPECT_NEAR(path.corners.back().z, 55.0f, 0.5f);
  for (const Vector3& c : path.corners) {
    EXPECT_FALSE(c.x > 11 && c.x < 49 && c.z > 11 && c.z < 49) << "corner inside the block at " << c.x << "," << c.z;
  }

  lk::NavMeshPath toIsland;
  const bool found = mesh().CalculatePath({30, 0, 5}, {175, 0, 15}, toIsland);
  EXPECT_TRUE(!found || toIsland.status != lk::NavMeshPathStatus::PathComplete);
  lk::NavMeshPath offMesh;
  EXPECT_FALSE(mesh().CalculatePath({30, 0, 30}, {30, 0, 55}, offMesh)) << "a start in the block's middle";
  EXPECT_EQ(offMesh.status, lk::NavMeshPathStatus::PathInvalid);
}

TEST(NavMeshBake, SecondBakeLoadsTheCacheAndADamagedCacheIsRebuiltWithOneLine) {
  TempFolder cache;
  lk::Log log;
  lk::RecastNavMeshBaker baker(cache.path);
  const lk::NavMeshSource source = RingAndIsland();
  // Nothing cached yet: the cache alone gives no mesh, quietly, and bakes nothing.
  EXPECT_FALSE(baker.LoadCached(source, {}, log).mesh);
  EXPECT_TRUE(log.Lines().empty());
  const std::filesystem::path file = baker.CacheFile(lk::NavMeshSourceHash(source, {}));
  EXPECT_FALSE(std::filesystem::exists(file));
  const lk::NavMeshBakeResult first = baker.Bake(source, {}, log);
  ASSERT_TRUE(first.mesh) << first.error;
  EXPECT_FALSE(first.fromCache);
  ASSERT_TRUE(std::filesystem::exists(file));
  const lk::NavMeshBakeResult loaded = baker.LoadCached(source, {}, log);
  ASSERT_TRUE(loaded.mesh);
  EXPECT_TRUE(loaded.fromCache);

  const lk::NavMeshBakeResult second = baker.Bake(source, {}, log);
  ASSERT_TRUE(second.mesh);
  EXPECT_TRUE(second.fromCache);
  EXPECT_EQ(second.mesh->PolygonCount(), first.mesh->PolygonCount());
  EXPECT_TRUE(log.Lines().empty());

  // Other settings name another file.
  lk::NavMeshBuildSettings wider;
  wider.agentRadius = 1.5f;
  EXPECT_NE(baker.CacheFile(lk::NavMeshSourceHash(source, wider)), file);

  const auto size = std::filesystem::file_size(file);
  for (const char* damage : {"flip", "truncate", "empty"}) {
    SCOPED_TRACE(damage);
    {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      if (std::string(damage) == "flip") {
        f.seekp(static_cast<std::streamoff>(size / 2));
        f.put('\x5a');
      }
    }
    if (std::string(damage) == "truncate") std::filesystem::resize_file(file, size / 3);
    if (std::string(damage) == "empty") std::filesystem::resize_file(file, 0);
    log.Clear();
    const lk::NavMeshBakeResult again = baker.Bake(source, {}, log);
    ASSERT_TRUE(again.mesh);
    EXPECT_FALSE(again.fromCache);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].text.find("rebuilding"), std::string::npos) << log.Lines()[0].text;
    EXPECT_EQ(std::filesystem::file_size(file), size) << "the rebuilt mesh is cached again";
  }
}

// Anything but a regular file of a cache's size under the cache's name is refused before a byte is
// read (a FIFO would block the read for ever, a sparse file of gigabytes would be read whole),
// with one line, and the baked mesh then takes its place.
TEST(NavMeshBake, OnlyARegularFileOfACachesSizeIsRead) {
  const lk::NavMeshSource source = RingAndIsland();
  struct Case {
    const char* name;
    const char* says;
    void (*make)(const std::filesystem::path&);
  };
  const Case cases[] = {
      {"sparse 64 MiB", "more than a cache's",
       [](const std::filesystem::path& f) {
         std::ofstream(f, std::ios::binary).put('L');
         std::filesystem::resize_file(f, 64u << 20);
       }},
      {"FIFO", "not a regular file", [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder cache;
    lk::Log log;
    lk::RecastNavMeshBaker baker(cache.path);
    const std::filesystem::path file = baker.CacheFile(lk::NavMeshSourceHash(source, {}));
    c.make(file);
    const lk::NavMeshBakeResult r = baker.Bake(source, {}, log);
    ASSERT_TRUE(r.mesh) << r.error;
    EXPECT_FALSE(r.fromCache);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].text.find(c.says), std::string::npos) << log.Lines()[0].text;
    EXPECT_EQ(log.Lines()[0].text.find("truncated"), std::string::npos) << log.Lines()[0].text;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_LT(std::filesystem::file_size(file), 1u << 20);
  }
}

// What interrupted writes and other cities left in the cache folder goes at the next bake;
// a live writer's file, recent caches and files of other names stay.
TEST(NavMeshBake, StaleTemporariesAndLongUnusedCachesAreRemoved) {
  TempFolder cache;
  lk::Log log;
  lk::RecastNavMeshBaker baker(cache.path);
  const lk::NavMeshSource source = RingAndIsland();
  const std::string mine = baker.CacheFile(lk::NavMeshSourceHash(source, {})).filename().string();
  const std::string other = "navmesh-0123456789abcdef.bin";
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const auto now = std::chrono::system_clock::now();
  const auto hoursAgo = [&](int h) { return now - std::chrono::hours(h); };
  struct Entry {
    std::string name;
    std::chrono::system_clock::time_point written;
    bool kept;
  };
  const std::vector<Entry> entries = {
      {mine + ".tmp." + std::to_string(dead), now, false},                  // its writer is gone
      {other + ".tmp." + std::to_string(::getpid()), hoursAgo(24), false},  // older than the process of that id
      {mine + ".tmp." + std::to_string(::getppid()), now, true},            // a live writer's
      {other, hoursAgo(24 * 30), false},                                     // unused for a month
      {"navmesh-fedcba9876543210.bin", hoursAgo(24), true},                  // used yesterday
      {"notes.txt.tmp.1", hoursAgo(24 * 30), true},
      {"navmesh-old.bin", hoursAgo(24 * 30), true},
  };
  for (const Entry& e : entries) {
    std::ofstream(cache.path / e.name) << "x";
    std::string error;
    ASSERT_TRUE(lk::SetLastWriteTime(cache.path, e.name, e.written, error)) << error;
  }
  ASSERT_TRUE(baker.Bake(source, {}, log).mesh);
  for (const Entry& e : entries) EXPECT_EQ(std::filesystem::exists(cache.path / e.name), e.kept) << e.name;
  EXPECT_TRUE(std::filesystem::exists(cache.path / mine));
  // Loading the cache marks it used.
  std::string error;
  ASSERT_TRUE(lk::SetLastWriteTime(cache.path, mine, hoursAgo(24 * 30), error));
  ASSERT_TRUE(baker.Bake(source, {}, log).fromCache);
  EXPECT_GT(std::filesystem::last_write_time(cache.path / mine),
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(NavMeshBake, UnusableSourcesAreRefusedWithALine) {
  lk::Log log;
  lk::RecastNavMeshBaker baker({});
  lk::NavMeshSource empty;
  EXPECT_FALSE(baker.Bake(empty, {}, log).mesh);
  lk::NavMeshSource badIndex = RingAndIsland();
  badIndex.indices.push_back(100000);
  badIndex.indices.push_back(0);
  badIndex.indices.push_back(1);
  const lk::NavMeshBakeResult r = baker.Bake(badIndex, {}, log);
  EXPECT_FALSE(r.mesh);
  EXPECT_NE(r.error.find("100000"), std::string::npos);
  EXPECT_EQ(log.Lines().size(), 2u);
}

}  // namespace
