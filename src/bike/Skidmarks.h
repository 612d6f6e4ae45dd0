// Tyre marks: one scene object owns one dynamic mesh holding every mark, as a ring buffer of
// cross-sections. Emitters on the wheels (WheelSkidmarks) add sections while their tyre slides;
// the mesh is rebuilt after each frame in which a section was added.
//
// Mesh layout: segment k (a quad from a section to its predecessor) owns vertices 4k..4k+3 and
// indices 6k..6k+5; vertex colours are black with the section's intensity as alpha.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/render/Mesh.h"
#include "engine/core/Vector3.h"

class Skidmarks final : public lk::Behaviour {
 public:
  /// One cross-section of a trail, world space.
  struct markSection {
    lk::Vector3 pos{};
    lk::Vector3 normal{};
    lk::Vector3 tangent{};  ///< across the trail; the fourth component is always 1
    float tangentW = 0.0f;
    lk::Vector3 posl{};
    lk::Vector3 posr{};
    float intensity = 0.0f;
    std::int32_t lastIndex = 0;
  };

  std::string_view ClassName() const override { return "Skidmarks"; }

  int maxMarks = 1024;        ///< ring capacity [sections] [Limit: >= 1, read at creation]
  float markWidth = 0.275f;   ///< [m]
  float groundOffset = 0.02f; ///< lift above the ground [m]
  bool skidmake = false;      ///< emitters were added to the scene's wheel colliders

  /// Adds a section at `pos` (contact point) on a surface of `normal`, continuing the trail whose
  /// previous section is `lastIndex` (-1 starts a trail). Returns the new mark number, or -1 when
  /// `intensity` is negative. [intensity: 0..1, larger is limited to 1]
  int AddSkidMark(lk::Vector3 pos, lk::Vector3 normal, float intensity, int lastIndex);

  /// Sections ever added (the next mark number).
  std::int32_t NumMarks() const { return numMarks_; }
  /// Section of mark number `m` (held at m mod maxMarks).
  const markSection& Section(std::int32_t m) const;
  /// The mesh the marks are drawn with (null before creation).
  const lk::MeshRef& MarkMesh() const { return mesh_; }
  /// Rebuilds the mesh now if a section was added since the last rebuild (late update does this).
  void Rebuild();

 protected:
  void OnCreate() override;
  void Start() override;
  void LateUpdate() override;

 private:
  std::vector<markSection> skidmarks_;
  std::int32_t numMarks_ = 0;
  bool updated_ = false;
  lk::MeshRef mesh_;
};
