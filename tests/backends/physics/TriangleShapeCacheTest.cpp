// Static triangle shapes read back from the cache: the same tree and edge angles as a build, and
// anything but a sound file of the same mesh refused with one line and rebuilt.
#include "backends/physics/TriangleShapeCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/services/Files.h"

namespace {

// A bumpy 12 × 12 grid of quads, `lift` added to every height.
std::unique_ptr<btTriangleMesh> Grid(float lift) {
  auto m = std::make_unique<btTriangleMesh>();
  auto at = [lift](int i, int j) {
    return btVector3(static_cast<float>(i), std::sin(static_cast<float>(i * 7 + j * 3)) * 0.2f + lift, static_cast<float>(j));
  };
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) {
      m->addTriangle(at(i, j), at(i, j + 1), at(i + 1, j), false);
      m->addTriangle(at(i + 1, j), at(i, j + 1), at(i + 1, j + 1), false);
    }
  return m;
}

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("larkspan-trishape-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void ExpectSameShape(const lk::bullet::TriangleShape& a, const lk::bullet::TriangleShape& b) {
  QuantizedNodeArray& na = a.shape->getOptimizedBvh()->getQuantizedNodeArray();
  QuantizedNodeArray& nb = b.shape->getOptimizedBvh()->getQuantizedNodeArray();
  // A built tree's array keeps a spare slot past its last node; a read one holds the nodes alone.
  ASSERT_GT(nb.size(), 0);
  ASSERT_GE(na.size(), nb.size());
  EXPECT_LE(na.size(), nb.size() + 1);
  EXPECT_EQ(std::memcmp(&na[0], &nb[0], sizeof(btQuantizedBvhNode) * static_cast<std::size_t>(nb.size())), 0);
  ASSERT_EQ(a.edges->size(), b.edges->size());
  for (int i = 0; i < a.edges->size(); ++i) {
    const btTriangleInfo* other = b.edges->find(a.edges->getKeyAtIndex(i));
    ASSERT_NE(other, nullptr);
    const btTriangleInfo& mine = *a.edges->getAtIndex(i);
    EXPECT_EQ(mine.m_flags, other->m_flags);
    EXPECT_EQ(mine.m_edgeV0V1Angle, other->m_edgeV0V1Angle);
    EXPECT_EQ(mine.m_edgeV1V2Angle, other->m_edgeV1V2Angle);
    EXPECT_EQ(mine.m_edgeV2V0Angle, other->m_edgeV2V0Angle);
  }
  EXPECT_EQ(b.shape->getTriangleInfoMap(), b.edges.get());
}

TEST(TriangleShapeCache, ASecondBuildReadsTheSameTreeAndEdgesBack) {
  TempFolder cache;
  lk::Log log;
  auto mesh = Grid(0);
  const lk::bullet::TriangleShape built = lk::bullet::MakeTriangleShape(*mesh, cache.path, log);
  ASSERT_TRUE(built.shape);
  EXPECT_FALSE(built.fromCache);
  EXPECT_TRUE(std::filesystem::is_regular_file(lk::bullet::TriangleShapeFile(cache.path, lk::bullet::TriangleMeshHash(*mesh))));
  auto again = Grid(0);
  const lk::bullet::TriangleShape read = lk::bullet::MakeTriangleShape(*again, cache.path, log);
  ASSERT_TRUE(read.shape);
  EXPECT_TRUE(read.fromCache);
  ExpectSameShape(built, read);
  EXPECT_TRUE(log.Lines().empty());
  // Another mesh has a file of its own.
  auto other = Grid(0.5f);
  EXPECT_NE(lk::bullet::TriangleMeshHash(*other), lk::bullet::TriangleMeshHash(*mesh));
}

TEST(TriangleShapeCache, ADamagedForeignOrOddFileIsRefusedWithOneLineAndRebuilt) {
  TempFolder cache;
  lk::Log log;
  auto mesh = Grid(0);
  const lk::bullet::TriangleShape reference = lk::bullet::MakeTriangleShape(*mesh, {}, log);
  const std::filesystem::path file = lk::bullet::TriangleShapeFile(cache.path, lk::bullet::TriangleMeshHash(*mesh));
  auto otherMesh = Grid(0.5f);
  (void)lk::bullet::MakeTriangleShape(*otherMesh, cache.path, log);
  const std::filesystem::path otherFile = lk::bullet::TriangleShapeFile(cache.path, lk::bullet::TriangleMeshHash(*otherMesh));
  for (const char* damage : {"flip", "truncate", "empty", "foreign", "fifo"}) {
    SCOPED_TRACE(damage);
    {
      auto fresh = Grid(0);
      (void)lk::bullet::MakeTriangleShape(*fresh, cache.path, log);  // a sound file to damage
    }
    const std::string d = damage;
    const auto size = std::filesystem::file_size(file);
    if (d == "flip") {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(size / 2));
      f.put('\x5a');
    } else if (d == "truncate") {
      std::filesystem::resize_file(file, size / 3);
    } else if (d == "empty") {
      std::filesystem::resize_file(file, 0);
    } else if (d == "foreign") {
      std::filesystem::copy_file(otherFile, file, std::filesystem::copy_options::overwrite_existing);
    } else {
      std::filesystem::remove(file);
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    log.Clear();
    auto m = Grid(0);
    const lk::bullet::TriangleShape rebuilt = lk::bullet::MakeTriangleShape(*m, cache.path, log);
    ASSERT_TRUE(rebuilt.shape);
    EXPECT_FALSE(rebuilt.fromCache);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].text.find("rebuilding"), std::string::npos) << log.Lines()[0].text;
    ExpectSameShape(reference, rebuilt);
    // The rebuilt shape is cached again, as a plain file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    auto next = Grid(0);
    EXPECT_TRUE(lk::bullet::MakeTriangleShape(*next, cache.path, log).fromCache);
  }
}

// What an interrupted write left (a crash between writing and renaming) goes at the next start
// once its writer is gone, as do files unused for weeks; a live writer's file, other programs'
// temporaries and other names stay.
TEST(TriangleShapeCache, StaleTemporariesOfInterruptedWritesAreRemovedAtTheNextStart) {
  TempFolder cache;
  lk::Log log;
  auto mesh = Grid(0);
  const std::string mine = lk::bullet::TriangleShapeFile(cache.path, lk::bullet::TriangleMeshHash(*mesh)).filename().string();
  const std::string other = "trimesh-0123456789abcdef.bin";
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
      {mine + ".tmp." + std::to_string(dead) + "-0", now, false},          // its writer is gone
      {other + ".tmp." + std::to_string(dead), now, false},                // the same, without a counter
      {other + ".tmp." + std::to_string(::getpid()) + "-2", hoursAgo(24), false},  // older than the process of that id
      {mine + ".tmp." + std::to_string(::getppid()) + "-1", now, true},    // a live writer's
      {other, hoursAgo(24 * 30), false},                                    // unused for a month
      {"trimesh-fedcba9876543210.bin", hoursAgo(24), true},                 // used yesterday
      {".tmp-" + std::to_string(dead) + "-7", hoursAgo(24), true},          // not a shape's
      {other + ".tmp.x1", hoursAgo(24), true},
      {"notes.txt.tmp.1", hoursAgo(24 * 30), true},
  };
  for (const Entry& e : entries) {
    std::ofstream(cache.path / e.name) << "x";
    std::string error;
    ASSERT_TRUE(lk::SetLastWriteTime(cache.path, e.name, e.written, error)) << error;
  }
  const lk::bullet::TriangleShape built = lk::bullet::MakeTriangleShape(*mesh, cache.path, log);
  ASSERT_TRUE(built.shape);
  for (const Entry& e : entries) EXPECT_EQ(std::filesystem::exists(cache.path / e.name), e.kept) << e.name;
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].text.find("removed 4 stale file(s)"), std::string::npos) << log.Lines()[0].text;
  // The write itself leaves nothing but the file, which the next build reads.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(cache.path)) ++files;
  EXPECT_EQ(files, 1 + std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.kept; }));
  auto again = Grid(0);
  EXPECT_TRUE(lk::bullet::MakeTriangleShape(*again, cache.path, log).fromCache);
}

}  // namespace
