#include "backends/nav/RecastNavMesh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/Log.h"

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
  const lk::NavMeshBakeResult first = baker.Bake(source, {}, log);
  ASSERT_TRUE(first.mesh) << first.error;
  EXPECT_FALSE(first.fromCache);
  const std::filesystem::path file = baker.CacheFile(lk::NavMeshSourceHash(source, {}));
  ASSERT_TRUE(std::filesystem::exists(file));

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
