// The forward renderer of windowed runs, hooked into the frame as a RuntimeSystem (Render).
//
// A frame, in this order:
//   1. visibility: FrustumVisibility picks the camera and culls (and sends visibility events)
//   2. opaque meshes (Lit, Unlit) by material queue, ground pieces of a queue after the rest, then
//      near to far, back faces culled
//   3. sky: a gradient from the camera's background colour, with a glow around the sun, on the
//      far plane, so only the pixels that no mesh covered are shaded
//   4. transparent meshes, back to front, blended, no depth writes
//   5. sprites: flare lights (additive) and particles (blended), facing the camera
//   6. scene passes of other drawers (AddScenePass), in the order they were added; then the
//      world overlays (the debug overlay's lines), without depth test
//   7. 2D overlays (the UI draw list, then advert overlays), in the order they were added
// At a scene scale below 1 (the fast tier), steps 2 to 6 draw into a smaller target, which is then
// stretched over the window with the UI's full-screen dimmer (if any) blended in the same pass;
// the world overlays and the 2D overlays are drawn at the window's size.
// Lighting is linear: colours are decoded from sRGB, lit by a hemispheric ambient, one sun and
// up to kMaxPointLights point lights (the nearest that reach the mesh), fogged by distance, and
// encoded back to sRGB on output.
//
// All calls need the window's GL context current on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backends/render/FrustumVisibility.h"
#include "backends/render/GlMeshCache.h"
#include "backends/render/GlProgram.h"
#include "backends/render/GlUiPass.h"
#include "backends/render/PngFile.h"
#include "engine/core/Color.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderEnvironment.h"

namespace lk {

struct UiDrawList;

/// What the last frame cost.
struct RenderStats {
  int drawCalls = 0;
  int meshes = 0;       ///< meshes drawn
  int triangles = 0;
  int sprites = 0;      ///< flares and particles
  int uploads = 0;      ///< mesh uploads this frame
  int tested = 0;       ///< renderers tested by the frustum
};

/// A sprite of the sprite pass: a flare (additive) or a particle (blended). [size: m]
struct Sprite {
  Vector3 position{};
  float size = 1.0f;
  Color color = Color::White();
  bool additive = false;
};

class GlRenderer final : public RuntimeSystem {
 public:
  /// Point lights that reach one mesh.
  static constexpr int kMaxPointLights = 4;
  /// Builds a 2D overlay for a framebuffer of `width` x `height` pixels, or returns nullptr.
  using OverlaySource = std::function<const UiDrawList*(int width, int height)>;

  /// `rt` must outlive the renderer.
  explicit GlRenderer(Runtime& rt);
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  /// Builds programs and buffers in the current context. False with `error` set.
  [[nodiscard]] bool Init(std::string& error);
  /// Size of the framebuffer to draw into. [px]
  void SetViewport(int width, int height);
  /// Adds a 2D pass drawn after the 3D picture, after the ones added before.
  void AddOverlay(OverlaySource source) { overlays_.push_back(std::move(source)); }
  /// Draws over the 3D picture with the frame's camera, before the 2D passes (debug drawing).
  using WorldOverlay = std::function<void(const Matrix4& viewProjection, int width, int height)>;
  void AddWorldOverlay(WorldOverlay overlay) { worldOverlays_.push_back(std::move(overlay)); }
  /// Draws into the 3D picture with the camera's view, after sprites and before the 2D overlays,
  /// while a camera draws. The pass gets depth testing on (GL_LEQUAL, no depth writes), the
  /// viewport set, and uses its own program and vertex array; it leaves blending and culling
  /// as it found them. Its shaders start with GlslPrologue() (GlProgram::Build adds it).
  using ScenePass = std::function<void(const CameraView& view)>;
  void AddScenePass(ScenePass pass) { scenePasses_.push_back(std::move(pass)); }

  /// The tier to draw at from the next frame on (Auto counts as Full: the caller resolves it).
  /// The fast tier also draws the 3D picture at kFastSceneScale of the window's size.
  void SetQuality(RenderQuality quality) {
    maxLights_ = quality == RenderQuality::Fast ? kFastPointLights : kMaxPointLights;
    sceneScale_ = quality == RenderQuality::Fast ? kFastSceneScale : 1.0f;
  }
  /// Size of the 3D picture against the window's, each way, from the next frame on; below 1 the
  /// picture is drawn into a texture of that size and stretched over the window (bilinear), and
  /// the world overlays and 2D overlays are drawn after it at full size, so texts stay sharp.
  /// On a window with more than one sample per pixel the picture stays full size. [Limit: 0.25..1]
  void SetSceneScale(float scale) { sceneScale_ = scale; }
  /// The size the 3D picture is drawn at in the next frame. [px]
  int SceneWidth() const;
  int SceneHeight() const;

  void Render() override;
  /// Waits until the GPU has finished every command so far (benchmarks time whole frames).
  void Finish() const;
  /// Reads the picture drawn last (call before the buffers are swapped). False with `error` set.
  [[nodiscard]] bool Capture(ImageRgba& image, std::string& error) const;

  /// A flat colour over a rectangle of a 2D list's pixels.
  struct Tint {
    float x0, y0, x1, y1;
    Color color;
  };
  static constexpr std::size_t kMaxTints = 8;
  /// The leading quads of `list` that are flat (solid), upright, side by side rectangles covering
  /// the whole list (a full-screen dimmer, panels folded into it), as tints; returns how many
  /// (0, with `tints` empty, when they do not cover it). A scaled 3D picture is stretched over
  /// the window with these laid over it, so those pixels are not blended again by the UI.
  static std::size_t BackdropTints(const UiDrawList& list, std::vector<Tint>& tints);

  /// Used while the camera has no RenderEnvironment of its own.
  RenderSettings settings;
  const RenderStats& Stats() const { return stats_; }
  FrustumVisibility& Visibility() { return visibility_; }

 private:
  /// Mesh programs: lit with 0 to kMaxPointLights point lights, then unlit, then transparent.
  static constexpr int kUnlitProgram = kMaxPointLights + 1;
  static constexpr int kTransparentProgram = kMaxPointLights + 2;
  static constexpr int kMeshPrograms = kMaxPointLights + 3;
  struct MeshUniforms {
    int model = -1, normalMatrix = -1, viewProjection = -1, color = -1, emission = -1;
    int sunDirection = -1, sunColor = -1, skyAmbient = -1, groundAmbient = -1, cameraPosition = -1;
    int fogColor = -1, fog = -1, lightPosition = -1, lightColor = -1;
  };
  struct SpriteVertex {
    float x, y, z, u, v;
    float r, g, b, a;
  };

  /// Makes the scaled scene target `w` x `h` (again when the size changed); false when the
  /// driver would not (then the picture is drawn at full size).
  bool EnsureSceneTarget(int w, int h);
  void DropSceneTarget();
  void DrawScene(const CameraView& view);
  /// Stretches the scaled 3D picture over the window (the framebuffer bound), laying the
  /// backdrop tints of `ui` over it; returns the quads of `ui` it drew.
  std::size_t StretchScene(const UiDrawList* ui);
  void DrawSky(const CameraView& view, const RenderSettings& env);
  void SetFrameUniforms(const CameraView& view, const RenderSettings& env);
  void DrawMesh(const VisibleMesh& item);
  void DrawSprites(const CameraView& view);
  void GatherLights(const CameraView& view);
  void PickLights(const VisibleMesh& item);

  Runtime* rt_;
  FrustumVisibility visibility_;
  GlMeshCache meshes_;
  GlUiPass ui_;
  GlProgram meshPrograms_[kMeshPrograms];
  GlProgram skyProgram_, spriteProgram_, upscaleProgram_;
  MeshUniforms mu_[kMeshPrograms];
  const GlProgram* currentMesh_ = nullptr;  ///< mesh program in use, to skip redundant switches
  int skyRayX_ = -1, skyRayY_ = -1, skyRayZ_ = -1, skyHorizon_ = -1, skyZenith_ = -1, skyGround_ = -1, skySun_ = -1,
      skySunColor_ = -1;
  int spriteViewProjection_ = -1;
  int upscaleScene_ = -1, upscaleTint_ = -1;
  std::vector<Tint> tints_;
  std::vector<const UiDrawList*> overlayLists_;
  float sceneScale_ = 1.0f;
  int windowSamples_ = 0;
  std::uint32_t sceneFbo_ = 0, sceneColor_ = 0, sceneDepth_ = 0;
  int sceneTargetW_ = 0, sceneTargetH_ = 0;
  bool sceneTargetFailed_ = false;  ///< the driver refused the target once: full size from then on
  std::uint32_t emptyVao_ = 0, spriteVao_ = 0, spriteVbo_ = 0;
  std::size_t spriteCapacity_ = 0;
  int width_ = 1280, height_ = 720;
  std::uint64_t frames_ = 0;
  RenderStats stats_;
  std::vector<OverlaySource> overlays_;
  std::vector<WorldOverlay> worldOverlays_;
  std::vector<ScenePass> scenePasses_;
  struct Opaque {
    int rank;         ///< material queue, then ground pieces after the rest
    float nearDepth;  ///< view depth of the sphere's near side [m]
    const VisibleMesh* item;
  };
  /// Flat and wide in its own space (roads, pavements, floors): drawn after what stands on it.
  static bool IsGroundPiece(const MeshRenderer& r);

  std::vector<Opaque> opaque_;
  std::vector<const VisibleMesh*> transparent_;
  std::vector<Sprite> sprites_;
  std::vector<SpriteVertex> spriteVertices_;
  std::vector<const Light*> frameLights_;  ///< lights whose reach is in view this frame
  Vector3 eye_{};
  std::vector<std::pair<float, const Light*>> lightPick_;
  float lightData_[kMaxPointLights * 4] = {};
  float lightColors_[kMaxPointLights * 3] = {};
  int lightCount_ = 0;
  int maxLights_ = kMaxPointLights;  ///< point lights a surface may get at this tier
  bool ready_ = false;
};

}  // namespace lk
