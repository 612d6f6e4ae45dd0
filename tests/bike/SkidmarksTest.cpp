// Skid marks: the ring buffer of trail sections, the mesh built from it, the emitters on wheels;
// and the particle emitters the wheels and exhausts use.
#include <gtest/gtest.h>

#include <memory>

#include "bike/Skidmarks.h"
#include "bike/WheelSkidmarks.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"
#include "engine/physics/WheelCollider.h"
#include "support/TestWorld.h"
#include "support/Require.h"

namespace {

using lk::Vector3;

struct Marks {
  explicit Marks(int capacity = 1024) {
    world = std::make_unique<lk::test::TestWorld>([capacity](lk::Scene& s) {
      lk::SceneObject& o = s.CreateObject("Skidmarks");
      o.transform.SetPosition({5, 0, 5});
      o.AddComponent<lk::MeshRenderer>();
      o.AddComponent<Skidmarks>().maxMarks = capacity;
    });
    marks = world->runtime.FindObjectOfType<Skidmarks>();
  }
  const lk::Mesh& Mesh() { return *marks->MarkMesh(); }
  std::unique_ptr<lk::test::TestWorld> world;
  Skidmarks* marks = nullptr;
};

TEST(SkidmarksTest, TrailsBecomeQuadsWithTheDocumentedLayout) {
  Marks m;
  Skidmarks& s = *m.marks;
  const Vector3 up{0, 1, 0};
  EXPECT_EQ(s.AddSkidMark({0, 0, 0}, up, 0.3f, -1), 0);
  EXPECT_EQ(s.AddSkidMark({0, 0, 1}, up, 2.0f, 0), 1);  // intensity above 1 is limited to 1
  m.world->Step();
  // Two sections: one quad of no length, both ends at the second section's centre.
  const lk::Mesh& mesh = m.Mesh();
  ASSERT_EQ(mesh.positions.size(), 4u);
  ASSERT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 2, 1, 2, 3, 1}));
  const float half = s.markWidth * 0.5f;
  // Across the trail: (0, 0, 1) x up = (-1, 0, 0) is the left edge's side.
  EXPECT_EQ(mesh.positions[0], mesh.positions[2]);
  EXPECT_EQ(mesh.positions[1], mesh.positions[3]);
  EXPECT_NEAR(mesh.positions[2].x, -half, 1e-6f);
  EXPECT_NEAR(mesh.positions[3].x, half, 1e-6f);
  EXPECT_NEAR(mesh.positions[2].y, s.groundOffset, 1e-6f);
  EXPECT_EQ(mesh.colors[0], lk::Color(0, 0, 0, 0.3f));
  EXPECT_EQ(mesh.colors[2], lk::Color(0, 0, 0, 1.0f));
  EXPECT_EQ(mesh.uvs[1], (lk::Vector2{1, 0}));
  EXPECT_EQ(mesh.uvs[2], (lk::Vector2{0, 1}));

  // A third section: the second quad spans from the second centre to the third, markWidth wide.
  const std::uint64_t version = mesh.version;
  s.AddSkidMark({0, 0, 2}, up, 0.5f, 1);
  m.world->Step();
  ASSERT_EQ(mesh.positions.size(), 8u);
  EXPECT_EQ(mesh.version, version + 1);
  EXPECT_NEAR(mesh.positions[4].z, 1.0f, 1e-6f);
  EXPECT_NEAR(mesh.positions[6].z, 2.0f, 1e-6f);
  EXPECT_NEAR(Vector3::Distance(mesh.positions[6], mesh.positions[7]), s.markWidth, 1e-5f);
  EXPECT_EQ(mesh.indices.size(), 12u);
  EXPECT_EQ(mesh.indices[6], 4u);

  // A frame without new sections does not rebuild; a negative intensity adds nothing.
  EXPECT_EQ(s.AddSkidMark({0, 0, 3}, up, -0.1f, 2), -1);
  m.world->Step();
  EXPECT_EQ(mesh.version, version + 1);
  // The object was moved to the world origin: sections are world positions.
  EXPECT_EQ(m.marks->GetTransform().Position(), Vector3::Zero());
}

TEST(SkidmarksTest, TheRingOverwritesTheOldestAndDropsSegmentsToOverwrittenSections) {
  Marks m(4);
  Skidmarks& s = *m.marks;
  int last = -1;
  for (int i = 0; i < 4; ++i) last = s.AddSkidMark({0, 0, static_cast<float>(i)}, {0, 1, 0}, 1, last);
  m.world->Step();
  // 4 sections, 3 links, but with numMarks = 4 the link to mark 0 is already not drawn (a
  // predecessor must be newer than numMarks - maxMarks).
  EXPECT_EQ(m.Mesh().positions.size(), 8u);
  last = s.AddSkidMark({0, 0, 4}, {0, 1, 0}, 1, last);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(s.Section(4).pos.z, s.Section(0).pos.z);  // mark 4 took mark 0's slot
  m.world->Step();
  // The new 3->4 link is drawn, the 1->2 link (predecessor 1, not newer than 5 - 4) no longer.
  EXPECT_EQ(m.Mesh().positions.size(), 8u);
  for (const Vector3& p : m.Mesh().positions) EXPECT_GE(p.z, 2.0f - 1e-6f);
}

TEST(WheelSkidmarksTest, WithoutAMarkBuilderTheEmitterSaysSoOnce) {
  lk::test::TestWorld w([](lk::Scene& s) {
    lk::SceneObject& o = s.CreateObject("Wheel");
    o.AddComponent<lk::WheelCollider>();
    o.AddComponent<WheelSkidmarks>();
  });
  w.Step(3);
  EXPECT_EQ(w.GetLog().Count("No skidmarks object found. Skidmarks will not be drawn"), 1u);
}

TEST(WheelSkidmarksTest, TheMarkBuilderGivesEveryWheelOfTheSceneAnEmitterOnce) {
  lk::test::TestWorld w([](lk::Scene& s) {
    s.CreateObject("Wheel A").AddComponent<lk::WheelCollider>();
    s.CreateObject("Wheel B").AddComponent<lk::WheelCollider>();
    s.CreateObject("Marks").AddComponent<Skidmarks>();
  });
  w.Step(3);
  for (const char* name : {"Wheel A", "Wheel B"})
    EXPECT_EQ(w.ActiveScene().FindRoot(name)->GetComponents<WheelSkidmarks>().size(), 1u) << name;
  EXPECT_TRUE(w.runtime.FindObjectOfType<Skidmarks>()->skidmake);
}

TEST(ParticleSystemTest, EmitsAtItsRateWhilePlayingAndFadesItsParticles) {
  lk::test::TestWorld w([](lk::Scene& s) {
    lk::SceneObject& o = s.CreateObject("Dust");
    auto& p = o.AddComponent<lk::ParticleSystem>();
    p.emissionRate = 50;
    p.startLifetime = 10;
    p.startColor = {1, 0, 0, 0.8f};
    lk::SceneObject& child = s.CreateObject("Grit", &o);
    child.AddComponent<lk::ParticleSystem>().playOnAwake = false;
  });
  auto& dust = lk::test::Require<lk::ParticleSystem>(*w.ActiveScene().FindRoot("Dust"));
  auto& grit = lk::test::Require<lk::ParticleSystem>(w.ActiveScene().FindRoot("Dust")->Child(0));
  w.StepFor(1.0);
  EXPECT_NEAR(static_cast<double>(dust.SpawnedCount()), 50.0, 1.0);
  EXPECT_FALSE(grit.IsPlaying());
  EXPECT_EQ(dust.Particles().front().color.r, 1.0f);
  EXPECT_LT(dust.Particles().front().color.a, 0.8f);  // older particles fade
  dust.emissionEnabled = false;
  const auto spawned = dust.SpawnedCount();
  w.StepFor(0.5);
  EXPECT_EQ(dust.SpawnedCount(), spawned);
  EXPECT_TRUE(dust.IsPlaying());
  dust.emissionEnabled = true;
  dust.Play();  // with children
  EXPECT_TRUE(grit.IsPlaying());
  dust.Stop();
  EXPECT_FALSE(grit.IsPlaying());
  EXPECT_TRUE(dust.IsAlive());  // live particles finish their lives
  w.StepFor(0.5);
  EXPECT_EQ(dust.SpawnedCount(), spawned);
  dust.Clear();
  EXPECT_FALSE(dust.IsAlive());
}

}  // namespace
