// Static triangle shapes read back from the cache: the same tree and edge angles as a build, and
// anything but a sound file of the same mesh refused with one line and rebuilt.
#include "backends/physics/TriangleShapeCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/core/Log.h"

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

}  // namespace
