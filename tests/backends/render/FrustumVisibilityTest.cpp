#include "backends/render/FrustumVisibility.h"

#include <gtest/gtest.h>

#include "engine/render/Camera.h"
#include "engine/render/CullingGroup.h"
#include "engine/core/Random.h"
#include "engine/render/MeshBuilder.h"
#include "engine/scene/SceneObject.h"
#include "support/TestWorld.h"
#include "support/Require.h"

namespace lk {
namespace {

using test::Events;

class VisibilityRecorder final : public Behaviour {
 public:
  VisibilityRecorder(Events* events, std::string name) : events_(events), name_(std::move(name)) {}
  void OnBecameVisible() override { events_->push_back(name_ + " visible"); }
  void OnBecameInvisible() override { events_->push_back(name_ + " invisible"); }

 private:
  Events* events_;
  std::string name_;
};

// A camera at the origin looking along +z, and unit boxes placed by the tests.
class FrustumVisibilityTest : public ::testing::Test {
 protected:
  FrustumVisibilityTest() {
    world.runtime.AddSystem(visibility);
    SceneObject& camObj = world.ActiveScene().CreateObject("Camera");
    camera = &camObj.AddComponent<Camera>();
    camera->farClipPlane = 200.0f;
  }

  SceneObject& Box(const std::string& name, Vector3 at, int layer = 0) {
    SceneObject& o = world.ActiveScene().CreateObject(name);
    o.transform.SetPosition(at);
    o.SetLayer(layer);
    auto& r = o.AddComponent<MeshRenderer>();
    r.mesh = MeshBuilder().Box({}, {1, 1, 1}, Color::White()).Build(name);
    r.material = std::make_shared<Material>();
    o.AddComponent<VisibilityRecorder>(&events, name);
    return o;
  }
  static bool Visible(const SceneObject& o) { return lk::test::Require<MeshRenderer>(o).IsVisible(); }

  test::TestWorld world;
  FrustumVisibility visibility{world.runtime};
  Camera* camera = nullptr;
  Events events;
};

TEST_F(FrustumVisibilityTest, FrustumDecidesAndEventsFollowChanges) {
  struct Case {
    const char* name;
    Vector3 at;
    bool seen;
  };
  const Case cases[] = {
      {"ahead", {0, 0, 10}, true},
      {"behind", {0, 0, -10}, false},
      {"far left", {-100, 0, 10}, false},
      {"past far plane", {0, 0, 250}, false},
      {"straddling the edge", {10.6f, 0, 10}, true},  // centre outside a 60 deg, 16:9 view; corner in
      {"closer than near plane", {0, 0, 0.1f}, true},  // the box still reaches past the near plane
  };
  for (const Case& c : cases) Box(c.name, c.at);
  world.Step();
  for (const Case& c : cases) EXPECT_EQ(Visible(*world.ActiveScene().FindRoot(c.name)), c.seen) << c.name;
  // Only changes are announced: the unseen boxes start invisible and stay quiet.
  EXPECT_EQ(events, (Events{"ahead visible", "straddling the edge visible", "closer than near plane visible"}));

  events.clear();
  world.Step();
  EXPECT_TRUE(events.empty());
  camera->GetTransform().SetRotation(Quaternion::Euler(0, 180, 0));
  world.Step();
  // The box around the camera reaches past the near plane both ways, so it stays seen.
  EXPECT_EQ(events, (Events{"ahead invisible", "behind visible", "straddling the edge invisible"}));
}

TEST_F(FrustumVisibilityTest, LayerDistancesAndMaskCull) {
  SceneObject& near = Box("near", {0, 0, 20}, 9);
  SceneObject& far = Box("far", {0, 0, 60}, 9);
  SceneObject& otherLayer = Box("other layer", {0, 0, 60}, 3);
  camera->layerCullDistances[9] = 40.0f;
  world.Step();
  EXPECT_TRUE(Visible(near));
  EXPECT_FALSE(Visible(far));
  EXPECT_TRUE(Visible(otherLayer));  // 0: the far plane

  camera->cullingMask &= ~(1u << 3);
  world.Step();
  EXPECT_FALSE(Visible(otherLayer));
  EXPECT_EQ(visibility.Visible().size(), 1u);
}

TEST_F(FrustumVisibilityTest, HiddenOrDisabledRenderersAreNotVisible) {
  SceneObject& box = Box("box", {0, 0, 10});
  world.Step();
  ASSERT_TRUE(Visible(box));

  // A disabled renderer on a shown object: its behaviours hear of it.
  lk::test::Require<MeshRenderer>(box).SetEnabled(false);
  world.Step();
  EXPECT_FALSE(Visible(box));
  lk::test::Require<MeshRenderer>(box).SetEnabled(true);
  world.Step();

  // A hidden object: quiet while hidden, told again once shown and seen.
  events.clear();
  box.SetActive(false);
  world.Step();
  EXPECT_FALSE(Visible(box));
  EXPECT_TRUE(events.empty());
  box.SetActive(true);
  world.Step();
  EXPECT_EQ(events, (Events{"box visible"}));
}

TEST_F(FrustumVisibilityTest, HighestShownCameraLooks) {
  SceneObject& ahead = Box("ahead", {0, 0, 10});
  SceneObject& behind = Box("behind", {0, 0, -10});
  SceneObject& back = world.ActiveScene().CreateObject("Back Camera");
  back.transform.SetRotation(Quaternion::Euler(0, 180, 0));
  back.AddComponent<Camera>().depth = 1;
  world.Step();
  EXPECT_EQ(visibility.View().camera, back.GetComponent<Camera>());
  EXPECT_TRUE(Visible(behind));
  EXPECT_FALSE(Visible(ahead));

  back.SetActive(false);
  world.Step();
  EXPECT_EQ(visibility.View().camera, camera);
  EXPECT_TRUE(Visible(ahead));

  camera->GetObject().SetActive(false);
  world.Step();
  EXPECT_EQ(visibility.View().camera, nullptr);
  EXPECT_FALSE(Visible(ahead));
  EXPECT_FALSE(Visible(behind));
}

TEST_F(FrustumVisibilityTest, DynamicMeshBoundsFollowVersion) {
  SceneObject& strip = Box("strip", {0, 0, 10});
  auto mesh = lk::test::Require<MeshRenderer>(strip).mesh;
  for (Vector3& p : mesh->positions) p.x += 40.0f;  // out of view to the right
  ++mesh->version;
  world.Step();
  EXPECT_FALSE(Visible(strip));
}

// World poses are kept between frames; whatever moves a renderer (its own transform, a parent's,
// a new mesh) is seen in the next frame, and the drawn world matrix is the object's.
TEST_F(FrustumVisibilityTest, KeptWorldPosesFollowEveryKindOfMove) {
  SceneObject& parent = world.ActiveScene().CreateObject("parent");
  SceneObject& child = Box("child", {0, 0, 10});
  child.transform.SetParent(&parent.transform, true);
  world.Step();
  ASSERT_TRUE(Visible(child));

  parent.transform.SetPosition({0, 0, -30});  // the child is now behind the camera
  world.Step();
  EXPECT_FALSE(Visible(child)) << "a parent's move";
  parent.transform.SetPosition({0, 0, 0});
  world.Step();
  EXPECT_TRUE(Visible(child));

  auto& renderer = lk::test::Require<MeshRenderer>(child);
  renderer.mesh = MeshBuilder().Box({60, 0, 0}, {1, 1, 1}, Color::White()).Build("aside");
  world.Step();
  EXPECT_FALSE(Visible(child)) << "a new mesh";

  renderer.mesh = MeshBuilder().Box({}, {1, 1, 1}, Color::White()).Build("back");
  child.transform.SetLocalPosition({1, 2, 12});
  world.Step();
  ASSERT_EQ(visibility.Visible().size(), 1u);
  const VisibleMesh& drawn = visibility.Visible().front();
  EXPECT_EQ(FrustumVisibility::World(drawn).TransformPoint({}), Vector3(1, 2, 12));
  EXPECT_EQ(drawn.center, Vector3(1, 2, 12));
}

// A CullingGroup only saves work: over many poses of a tree (in view, partly out, behind, past the
// layer distance, with a part moved out of the fitted sphere), each of its renderers is seen
// exactly when its twin in an ungrouped copy is, and renderers are passed over while it is away.
TEST_F(FrustumVisibilityTest, CullingGroupSeesWhatTheRenderersWouldSee) {
  camera->layerCullDistances[3] = 60.0f;
  auto tree = [&](const std::string& name, bool grouped) {
    SceneObject& root = world.ActiveScene().CreateObject(name);
    if (grouped) root.AddComponent<CullingGroup>();
    std::vector<SceneObject*> parts;
    const Vector3 offsets[] = {{0, 0.5f, 0}, {1.2f, 0, 2}, {-1.2f, 0, -2}};
    for (int i = 0; i < 3; ++i) {
      SceneObject& p = Box(name + " part " + std::to_string(i), offsets[i], 3);
      p.transform.SetParent(&root.transform, false);
      parts.push_back(&p);
    }
    return std::make_pair(&root, parts);
  };
  auto [grouped, groupedParts] = tree("grouped", true);
  auto [plain, plainParts] = tree("plain", false);

  Random rng;
  rng.Seed(11);
  std::size_t skipped = 0;
  for (int i = 0; i < 400; ++i) {
    const Vector3 at{rng.Range(-80.0f, 80.0f), rng.Range(-5.0f, 5.0f), rng.Range(-40.0f, 120.0f)};
    const Quaternion turn = Quaternion::Euler(0, rng.Range(0.0f, 360.0f), 0);
    for (SceneObject* root : {grouped, plain}) root->transform.SetPositionAndRotation(at, turn);
    if (i == 200)  // a part swings out past the fitted sphere
      for (auto* parts : {&groupedParts, &plainParts}) (*parts)[1]->transform.SetLocalPosition({6, 0, 3});
    world.Step();
    skipped += visibility.SkippedByGroup();
    for (std::size_t k = 0; k < groupedParts.size(); ++k)
      ASSERT_EQ(Visible(*groupedParts[k]), Visible(*plainParts[k])) << "pose " << i << ", part " << k;
  }
  EXPECT_GT(skipped, 100u) << "the group never spared a renderer";

  // The group can go at any time; its renderers are then tested one by one.
  world.runtime.Destroy(lk::test::Require<CullingGroup>(*grouped));
  grouped->transform.SetPosition({0, 0, 10});
  world.Step();
  EXPECT_TRUE(Visible(*groupedParts[0]));
  EXPECT_EQ(visibility.SkippedByGroup(), 0u);
}

// Front faces must come out clockwise on screen (the renderer culls with glFrontFace(GL_CW)):
// this catches a view matrix that forgets to flip z, or a builder that winds a face inward.
TEST(RenderConventions, FrontFacesAreClockwiseOnScreen) {
  test::TestWorld world;
  SceneObject& camObj = world.ActiveScene().CreateObject("Camera");
  camObj.transform.SetPosition({1.5f, 2.0f, -4.0f});
  camObj.transform.LookAt({0, 0.3f, 0});
  auto& cam = camObj.AddComponent<Camera>();
  const CameraView view = FrustumVisibility::ViewOf(cam, 16.0f / 9.0f);

  MeshBuilder mb;
  mb.Box({0, 0.5f, 0}, {1, 1, 1}, Color::White(), Quaternion::Euler(10, 30, 5))
      .Wedge({2, 0.5f, 0}, {1, 1, 2}, Color::White())
      .Cylinder({-2, 0.5f, 0}, 0.5f, 0.4f, 12, Color::White())
      .ExtrudeX({0, 0, 2}, {{0, 0}, {1, 0.2f}, {0.8f, 1}, {0.1f, 0.9f}}, 0.5f, Color::White())
      .Quad({0, 0, 0}, 8, 8, Color::White())
      .Disc({0, 0.01f, -2}, 1.0f, 10, Color::White());
  MeshRef mesh = mb.Build("shapes");
  int front = 0;
  for (std::size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
    Vector3 p[3], ndc[3];
    bool ahead = true;
    for (std::size_t k = 0; k < 3; ++k) {
      p[k] = mesh->positions[mesh->indices[i + k]];
      const Vector3 clip = view.viewProjection.TransformPoint(p[k]);
      const Matrix4& m = view.viewProjection;
      const float w = m.At(3, 0) * p[k].x + m.At(3, 1) * p[k].y + m.At(3, 2) * p[k].z + m.At(3, 3);
      ahead = ahead && w > 0.1f;
      ndc[k] = clip / w;
    }
    if (!ahead) continue;  // a corner behind the eye mirrors the projection
    const Vector3 normal = Vector3::Cross(p[1] - p[0], p[2] - p[0]);
    ASSERT_GT(Vector3::Dot(normal, mesh->normals[mesh->indices[i]]), 0.0f) << "triangle " << i / 3;
    const float facing = Vector3::Dot(normal, view.position - p[0]);
    const float area = (ndc[1].x - ndc[0].x) * (ndc[2].y - ndc[0].y) - (ndc[2].x - ndc[0].x) * (ndc[1].y - ndc[0].y);
    if (std::fabs(facing) < 1e-4f || std::fabs(area) < 1e-7f) continue;  // edge-on
    EXPECT_EQ(facing > 0, area < 0) << "triangle " << i / 3;
    front += facing > 0;
  }
  EXPECT_GT(front, 10);
}

// Every face of the convex pieces points away from the piece's inside.
TEST(RenderConventions, BuilderNormalsPointOutward) {
  struct Case {
    const char* name;
    MeshBuilder mb;
    Vector3 inside;
  };
  Case cases[] = {
      {"box", MeshBuilder().Box({1, 2, 3}, {2, 1, 3}, Color::White(), Quaternion::Euler(0, 45, 0)), {1, 2, 3}},
      {"wedge", MeshBuilder().Wedge({0, 0, 0}, {1, 1, 2}, Color::White()), {0, -0.25f, 0.5f}},
      {"cylinder", MeshBuilder().Cylinder({0, 1, 0}, 0.4f, 0.2f, 8, Color::White()), {0, 1, 0}},
  };
  for (Case& c : cases) {
    MeshRef m = c.mb.Build(c.name);
    for (std::size_t i = 0; i < m->indices.size(); i += 3) {
      const Vector3 a = m->positions[m->indices[i]];
      EXPECT_GT(Vector3::Dot(m->normals[m->indices[i]], a - c.inside), 0.0f) << c.name << " triangle " << i / 3;
    }
  }
}

}  // namespace
}  // namespace lk
