// Which camera looks, and what it sees: the GL-free half of drawing, shared by the window's
// renderer and by headless runs (so visibility events happen without a display).
//
// It walks only the runtime's lists of drawables (cameras, renderers, lights, flares, emitters),
// never the scenes, and re-derives a renderer's world pose and sphere only when its transform or
// mesh changed.
//
// Once per frame (the Render hook) it picks the shown, enabled camera with the highest depth,
// builds its view and projection, and tests every shown, enabled MeshRenderer's bounding sphere
// against the frustum, the camera's culling mask and the per-layer cull distance of the
// renderer's layer (a per-layer far plane; 0 means the far plane). Renderers whose result
// changed get MeshRenderer::SetVisible and Runtime::DispatchVisibility, after the walk, so an
// OnBecameVisible that creates objects cannot upset it. A renderer that is hidden or disabled
// is not visible; its object hears of that only while it is still shown (disabled renderer).
//
// A renderer below an enabled CullingGroup is passed over, without deriving its pose, while the
// group's sphere is wholly out of view or beyond the renderer's layer distance.
//
// Results (visible meshes, lights, flares, particle emitters) stay valid until the end of the frame's Render phase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backends/render/Matrix4.h"
#include "engine/render/CullingGroup.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Runtime.h"

namespace lk {

class Camera;
class Light;
class FlareLight;
class ParticleSystem;

/// A world-space plane n.p + d = 0; points with n.p + d >= 0 are inside.
struct Plane {
  Vector3 n{};
  float d = 0;
};

/// The six planes of a view volume, in world space.
struct Frustum {
  Plane planes[6];
  /// The planes of `viewProjection` (world to GL clip space).
  static Frustum FromMatrix(const Matrix4& viewProjection);
  /// True unless the sphere lies wholly outside some plane. [radius: m]
  bool Intersects(Vector3 center, float radius) const;
};

/// The view of one camera for one frame.
struct CameraView {
  const Camera* camera = nullptr;
  Vector3 position{};
  Quaternion rotation{};
  Vector3 forward{0, 0, 1};
  Matrix4 view, projection, viewProjection;
  Frustum frustum;
};

/// A mesh to draw this frame. Its object-to-world matrix comes from FrustumVisibility::World,
/// built only when something draws (a headless run never asks).
struct VisibleMesh {
  MeshRenderer* renderer = nullptr;
  Vector3 center{};  ///< world bounding sphere
  float radius = 0;
  float depth = 0;  ///< view depth of the sphere's centre [m]
};

class FrustumVisibility final : public RuntimeSystem {
 public:
  /// `rt` must outlive this system.
  explicit FrustumVisibility(Runtime& rt) : rt_(&rt) {}

  /// Width over height of the picture (window size; 16:9 headless). [Limit: > 0]
  void SetAspect(float aspect);
  float Aspect() const { return aspect_; }

  void Render() override { Update(); }
  /// Picks the camera, culls every renderer, updates visible flags and sends visibility events.
  void Update();

  /// The camera of this frame; its `camera` is nullptr when no camera is shown.
  const CameraView& View() const { return view_; }
  /// Meshes that passed the tests, in the order their renderers were added.
  const std::vector<VisibleMesh>& Visible() const { return visible_; }
  /// Shown, enabled point lights and flare sprites (not culled: the renderer picks the nearest).
  const std::vector<Light*>& Lights() const { return lights_; }
  const std::vector<FlareLight*>& Flares() const { return flares_; }
  /// Shown, enabled particle emitters with live particles.
  const std::vector<ParticleSystem*>& Emitters() const { return emitters_; }
  /// Shown, enabled renderers with a mesh that were tested this frame.
  std::size_t Tested() const { return tested_; }
  /// Of those, the renderers passed over this frame because their CullingGroup was out of view.
  std::size_t SkippedByGroup() const { return skipped_; }

  /// The view of `camera` for a picture of `aspect` (width over height).
  static CameraView ViewOf(const Camera& camera, float aspect);
  /// Object to world of a mesh seen this frame; built once per move of its transform.
  static Matrix4 World(const VisibleMesh& item);

 private:
  struct Change {
    SceneObject* object;
    bool visible;
  };

  void Gather();
  bool Sees(const CameraView& v, MeshRenderer& r, VisibleMesh& out);
  /// The group's sphere and whether it is out of view, derived once per frame.
  CullingGroup::FrameCache& GroupView(const CameraView& v, const CullingGroup& group) const;
  /// The renderer's world pose and sphere, re-derived only when something it depends on changed.
  static MeshRenderer::WorldCache& WorldOf(const MeshRenderer& r);
  /// The same for a renderer of a group; while nothing between it and the group moved, the sphere
  /// is carried by the group's pose.
  static MeshRenderer::WorldCache& GroupMemberSphere(const MeshRenderer& r, const CullingGroup& group,
                                                     const CullingGroup::FrameCache& g);

  Runtime* rt_;
  float aspect_ = 16.0f / 9.0f;
  CameraView view_;
  std::vector<Camera*> cameras_;
  std::vector<VisibleMesh> visible_;
  std::vector<Light*> lights_;
  std::vector<FlareLight*> flares_;
  std::vector<ParticleSystem*> emitters_;
  std::vector<Change> changes_;
  std::size_t tested_ = 0;
  std::size_t skipped_ = 0;
  std::uint64_t frame_ = 0;
};

}  // namespace lk
