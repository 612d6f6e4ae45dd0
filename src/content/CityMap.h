// The city's map, drawn from its plan (streets, junctions, parks, land and water), never from a
// picture made by hand: a small round map in a HUD corner around the bike (north up or heading
// up, a setting) with the bike, the suspect and the pickups, and the whole city on a panel the
// pause panel opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "content/CityPlan.h"
#include "engine/core/Operations.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UI.h"

namespace content {

/// The plan drawn once at kMetresPerPixel, world-aligned (north, +z, up).
class CityMapPicture {
 public:
  static constexpr float kMetresPerPixel = 1.0f;
  static constexpr std::uint32_t kWater = 0xff8a5a2a;   // ABGR bytes in memory order R,G,B,A
  explicit CityMapPicture(const CityPlan& plan);
  int Width() const { return w_; }
  int Height() const { return h_; }
  /// The colour at a world point (beyond the picture: its nearest edge's).
  std::uint32_t At(float x, float z) const {
    return px_[static_cast<std::size_t>(Row(z)) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(Column(x))];
  }
  /// The picture's pixel of a world point (may lie outside it).
  float PixelX(float x) const { return (x - minX_) / kMetresPerPixel; }
  float PixelY(float z) const { return (maxZ_ - z) / kMetresPerPixel; }
  /// The world point at the picture's centre.
  lk::Vector3 Centre() const {
    return {minX_ + static_cast<float>(w_) * kMetresPerPixel * 0.5f, 0.0f, maxZ_ - static_cast<float>(h_) * kMetresPerPixel * 0.5f};
  }

 private:
  // floor() without the library call (a map redraw asks for every pixel), clamped to the picture.
  static int FloorWithin(float v, int size) {
    const float c = v < -1.0f ? -1.0f : (v > static_cast<float>(size) ? static_cast<float>(size) : v);
    int i = static_cast<int>(c);
    if (static_cast<float>(i) > c) --i;
    return i < 0 ? 0 : (i > size - 1 ? size - 1 : i);
  }
  int Column(float x) const { return FloorWithin(PixelX(x), w_); }
  int Row(float z) const { return FloorWithin(PixelY(z), h_); }
  void Disc(float x, float z, float r, std::uint32_t colour);
  int w_ = 0, h_ = 0;
  float minX_ = 0, maxZ_ = 0;
  std::vector<std::uint32_t> px_;
};

/// What a map image shows: where its centre is, how many metres a pixel covers, and the turn of
/// the picture (the bike's heading for a heading-up map). [deg, clockwise from north]
struct MapFrame {
  lk::Vector3 centre{};
  float metresPerPixel = 2.0f;
  float turn = 0.0f;
  int width = 160, height = 160;
  bool round = true;
  /// The image pixel (column, row from the top) of a world point.
  void ToPixel(lk::Vector3 p, float& col, float& row) const;
};

/// Marker colours (RGBA bytes as one little-endian word).
inline constexpr std::uint32_t kMapBike = 0xffffffff, kMapSuspect = 0xff2020f0, kMapPickup = 0xff20b0ff;

/// Draws `picture` into `rgba` (width * height * 4 bytes) as `frame` sees it, with the markers.
void DrawMap(const CityMapPicture& picture, const MapFrame& frame, const std::vector<lk::Vector3>& pickups,
             lk::Vector3 bike, float bikeHeading, const lk::Vector3* suspect, std::vector<unsigned char>& rgba);

/// Keeps a map image up to date: the HUD's round map around the ride's bike, or the whole city.
class CityMapView final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "CityMapView"; }

  lk::Ref<lk::RawImage> Image;
  bool WholeCity = false;
  /// The object whose position and heading are the bike's (set when a ride starts).
  std::function<const lk::SceneObject*()> Bike;
  /// Where the suspect of a pursuit is; false without one.
  std::function<bool(lk::Vector3&)> SuspectAt;
  const CityPlan* Plan = nullptr;
  /// The HUD map covers this far from the bike to its edge. [m]
  float Reach = 170.0f;
  /// The frame of the latest drawing (tests read it).
  const MapFrame& Frame() const { return frame_; }

  /// Draws now.
  void Redraw();

 protected:
  void Update() override;

 private:
  std::shared_ptr<CityMapPicture> picture_;
  MapFrame frame_;
  float nextDraw_ = 0.0f;
};

/// The full map's panel: shown over the pause panel by its MAP button, hidden by CLOSE.
class CityMapPanel final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "CityMapPanel"; }
  const lk::OperationTable* Operations() const override;
  lk::Ref<CityMapView> View;
  lk::Ref<lk::SceneObject> Panel;
  void Open();
  void Close();

 private:
  static const lk::OperationTable& Table();
};

}  // namespace content
