/*
 * Paints the city plan once into a grid of coloured pixels, then resamples that grid for every
 * drawing of a map, turned and scaled by a frame, and puts the markers on top. The view makes the
 * grid at its first redraw and keeps it, so later changes to streets or parks don't show, while
 * pickups, bike and suspect are read afresh each time. Redraws come from a timer in Update, or at
 * once when the panel opens.
 */
#include "content/CityMap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "content/CityGeometry.h"
#include "engine/core/Mathf.h"
#include "engine/scene/Runtime.h"
#include "settings/GameSettings.h"

namespace content {

namespace {
// The low byte is red: 0xff3c7a3a is R 3a, G 7a, B 3c, opaque.
constexpr std::uint32_t kLand = 0xff3a4a3c, kStreet = 0xff8c8c8c, kMainStreet = 0xffb0b0b0, kPark = 0xff3c7a3a,
                        kPlaza = 0xff907870, kEdge = 0xff101010, kOutside = 0xff262a2e;
constexpr float kWaterMargin = 80.0f;  // [m] of sea drawn around the land
}  // namespace

// Later shapes overwrite earlier ones, so the order below runs from the ground up to the
// roundabouts' middles. Row 0 lies at maxZ_, the north edge.
CityMapPicture::CityMapPicture(const CityPlan& plan) {
  minX_ = plan.landMinX - kWaterMargin;
  maxZ_ = plan.quayZ + kWaterMargin;
  const float maxX = plan.landMaxX + kWaterMargin, minZ = plan.landMinZ - kWaterMargin;
  w_ = std::max(1, static_cast<int>(std::ceil((maxX - minX_) / kMetresPerPixel)));
  h_ = std::max(1, static_cast<int>(std::ceil((maxZ_ - minZ) / kMetresPerPixel)));
  px_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), kOutside);
  // The northern z1 gives the top row, because rows grow southward. Both end pixels are painted: x
  // from pixel 80 to 180 fills 101 columns, so adjoining blocks share one and leave no gap.
  auto fill = [&](float x0, float z0, float x1, float z1, std::uint32_t c) {
    const int c0 = std::max(0, static_cast<int>(PixelX(x0))), c1 = std::min(w_ - 1, static_cast<int>(PixelX(x1)));
    const int r0 = std::max(0, static_cast<int>(PixelY(z1))), r1 = std::min(h_ - 1, static_cast<int>(PixelY(z0)));
    for (int r = r0; r <= r1; ++r)
      for (int col = c0; col <= c1; ++col) px_[static_cast<std::size_t>(r) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(col)] = c;
  };
  fill(minX_, plan.quayZ, maxX, maxZ_, kWater);  // the sea beyond the quay
  fill(plan.landMinX, plan.landMinZ, plan.landMaxX, plan.quayZ, kLand);
  auto block = [&](std::pair<int, int> cell, std::uint32_t c) {
    const float x = plan.x0 + plan.spacing * static_cast<float>(cell.first), z = plan.z0 + plan.spacing * static_cast<float>(cell.second);
    fill(x, z, x + plan.spacing, z + plan.spacing, c);
  };
  for (const auto& p : plan.parks) block(p, kPark);
  // A negative first index means the plan has no plaza.
  if (plan.plaza.first >= 0) block(plan.plaza, kPlaza);
  // Carriageway samples stop at the junction's radius, so these discs fill the middle; the extra
  // metre overlaps the street ends.
  for (const city::CityNode& n : plan.layout.nodes) Disc(n.position.x, n.position.z, n.radius + 1.0f, kStreet);
  for (const city::CityStreet& st : plan.layout.streets) {
    // Half the full width plus a half-metre rim: two lanes of 3.5 m give 4 m. Discs that wide,
    // about 1.5 m apart, merge into a continuous strip.
    const float half = st.laneWidth * static_cast<float>(st.lanesForward + st.lanesBackward) * 0.5f + 0.5f;
    for (const StreetSample& s : SampleCarriageway(plan.layout, st, 1.5f))
      Disc(s.position.x, s.position.z, half, st.main ? kMainStreet : kStreet);
  }
  for (const auto& [centre, radius] : plan.roundabouts) Disc(centre.x, centre.z, radius * 0.55f, kPark);
}

void CityMapPicture::Disc(float x, float z, float r, std::uint32_t colour) {
  const float cx = PixelX(x), cy = PixelY(z), rp = r / kMetresPerPixel;
  const int c0 = std::max(0, static_cast<int>(cx - rp)), c1 = std::min(w_ - 1, static_cast<int>(cx + rp));
  const int r0 = std::max(0, static_cast<int>(cy - rp)), r1 = std::min(h_ - 1, static_cast<int>(cy + rp));
  for (int row = r0; row <= r1; ++row)
    for (int col = c0; col <= c1; ++col) {
      // Distance is measured from the pixel's middle, hence the half.
      const float dx = static_cast<float>(col) + 0.5f - cx, dy = static_cast<float>(row) + 0.5f - cy;
      if (dx * dx + dy * dy <= rp * rp) px_[static_cast<std::size_t>(row) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(col)] = colour;
    }
}

// Inverse of the turn in DrawMap; the two must change together, or markers drift off the streets.
// With turn 90, a point 10 m east gives x 0 and up 10: at 2 m per pixel in a 160 by 160 image,
// that is column 80, row 75.
void MapFrame::ToPixel(lk::Vector3 p, float& col, float& row) const {
  const float t = turn * lk::kDeg2Rad, dx = p.x - centre.x, dz = p.z - centre.z;
  const float x = dx * std::cos(t) - dz * std::sin(t), up = dx * std::sin(t) + dz * std::cos(t);
  col = static_cast<float>(width) * 0.5f + x / metresPerPixel;
  row = static_cast<float>(height) * 0.5f - up / metresPerPixel;
}

// Goes from each image pixel back to the world and looks up its colour, so a turned map has no
// holes.
void DrawMap(const CityMapPicture& picture, const MapFrame& f, const std::vector<lk::Vector3>& pickups, lk::Vector3 bike,
             float bikeHeading, const lk::Vector3* suspect, std::vector<unsigned char>& rgba) {
  const std::size_t w = static_cast<std::size_t>(f.width), h = static_cast<std::size_t>(f.height);
  rgba.assign(w * h * 4, 0);
  const float t = f.turn * lk::kDeg2Rad, ct = std::cos(t), st = std::sin(t);
  const float rx = static_cast<float>(f.width) * 0.5f, ry = static_cast<float>(f.height) * 0.5f;
  auto put = [&](std::size_t col, std::size_t row, std::uint32_t c) {
    unsigned char* p = &rgba[(row * w + col) * 4];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &c, 4);
    } else {
      p[0] = static_cast<unsigned char>(c & 0xff);
      p[1] = static_cast<unsigned char>((c >> 8) & 0xff);
      p[2] = static_cast<unsigned char>((c >> 16) & 0xff);
      p[3] = static_cast<unsigned char>((c >> 24) & 0xff);
    }
  };
  // The same sums per pixel as ever (so the same pixels); what a row or column shares is taken once.
  std::vector<float> across(w);
  for (std::size_t col = 0; col < w; ++col) across[col] = static_cast<float>(col) + 0.5f - rx;
  // Squared radii in pixels, to spare a square root. At width 160 the disc reaches 80 and the dark
  // rim starts at 78.
  const float edge = (rx - 2.0f) * (rx - 2.0f), disc = rx * rx;
  for (std::size_t row = 0; row < h; ++row) {
    const float v = ry - static_cast<float>(row) - 0.5f;
    const float up = v * f.metresPerPixel, upSt = up * st, upCt = up * ct, vv = v * v;
    for (std::size_t col = 0; col < w; ++col) {
      const float u = across[col];
      const float d2 = u * u + vv;
      if (f.round && d2 > disc) continue;  // transparent outside the disc
      const float x = u * f.metresPerPixel;
      // Points beyond the picture take its nearest edge's colour, so the map may reach past the
      // city.
      std::uint32_t c = picture.At(f.centre.x + x * ct + upSt, f.centre.z - x * st + upCt);
      if (f.round && d2 > edge) c = kEdge;
      put(col, row, c);
    }
  }
  auto dot = [&](lk::Vector3 at, float radius, std::uint32_t c) {
    float cx, cy;
    f.ToPixel(at, cx, cy);
    for (int row = static_cast<int>(cy - radius); row <= static_cast<int>(cy + radius); ++row)
      for (int col = static_cast<int>(cx - radius); col <= static_cast<int>(cx + radius); ++col) {
        if (row < 0 || col < 0 || row >= f.height || col >= f.width) continue;
        const float dx = static_cast<float>(col) + 0.5f - cx, dy = static_cast<float>(row) + 0.5f - cy;
        const float u = static_cast<float>(col) + 0.5f - rx, v = ry - static_cast<float>(row) - 0.5f;
        // Markers are cut off at the rim, not pinned to it: one out of range simply isn't drawn.
        if (dx * dx + dy * dy > radius * radius || (f.round && u * u + v * v > (rx - 2.0f) * (rx - 2.0f))) continue;
        put(static_cast<std::size_t>(col), static_cast<std::size_t>(row), c);
      }
  };
  for (const lk::Vector3& p : pickups) dot(p, 2.5f, kMapPickup);
  if (suspect) {
    // The larger dark dot beneath leaves a one-pixel outline.
    dot(*suspect, 5.5f, kEdge);
    dot(*suspect, 4.5f, kMapSuspect);
  }
  // The bike: a dot with a nose toward its heading.
  const float hd = bikeHeading * lk::kDeg2Rad;
  // Scaled by metres per pixel, so the nose sits 5 pixels out at any zoom.
  const lk::Vector3 nose = bike + lk::Vector3{std::sin(hd), 0.0f, std::cos(hd)} * (5.0f * f.metresPerPixel);
  dot(bike, 5.0f, kEdge);
  dot(nose, 2.5f, kMapBike);
  dot(bike, 4.0f, kMapBike);
}

const lk::OperationTable& CityMapPanel::Table() {
  using B = lk::OperationTable::Builder<CityMapPanel>;
  static const lk::OperationTable table = B().Add("Open", &CityMapPanel::Open).Add("Close", &CityMapPanel::Close).Build();
  return table;
}
const lk::OperationTable* CityMapPanel::Operations() const { return &Table(); }

void CityMapPanel::Open() {
  if (lk::SceneObject* p = Panel.Get()) p->SetActive(true);
  // Draws at once instead of showing an old image until the timer runs out.
  if (CityMapView* v = View.Get()) v->Redraw();
}

void CityMapPanel::Close() {
  if (lk::SceneObject* p = Panel.Get()) p->SetActive(false);
}

void CityMapView::Update() {
  // Unscaled time keeps the map refreshing while game time is stopped. The countdown starts at
  // zero, so the first update draws.
  if ((nextDraw_ -= GetRuntime().GetTime().UnscaledDeltaTime()) > 0.0f) return;
  nextDraw_ = 0.2f;
  Redraw();
}

void CityMapView::Redraw() {
  lk::RawImage* image = Image.Get();
  if (!image || !Plan) return;
  if (!picture_) picture_ = std::make_shared<CityMapPicture>(*Plan);
  const lk::SceneObject* bike = Bike ? Bike() : nullptr;
  const lk::Vector3 at = bike ? bike->transform.Position() : Plan->start;
  const lk::Vector3 f = bike ? bike->transform.Forward() : lk::Vector3::Forward();
  // Clockwise from north, hence x before z: facing +x gives 90.
  const float heading = std::atan2(f.x, f.z) * lk::kRad2Deg;
  frame_.width = image->width > 0 ? image->width : frame_.width;
  frame_.height = image->height > 0 ? image->height : frame_.height;
  if (WholeCity) {
    frame_.round = false;
    frame_.turn = 0.0f;
    // The larger ratio makes the whole city fit: 1200 by 800 pixels in a 400 by 400 image gives 3
    // m per pixel.
    frame_.metresPerPixel = std::max(static_cast<float>(picture_->Width()) / static_cast<float>(frame_.width),
                                     static_cast<float>(picture_->Height()) / static_cast<float>(frame_.height)) *
                            CityMapPicture::kMetresPerPixel;
    frame_.centre = picture_->Centre();
  } else {
    frame_.round = true;
    // Reach spans half the width: 170 m over 80 pixels is 2.125 m per pixel.
    frame_.metresPerPixel = Reach / (static_cast<float>(frame_.width) * 0.5f);
    frame_.centre = at;
    frame_.turn = lk::GameSettings::Load(GetRuntime().Prefs()).mapHeadingUp ? heading : 0.0f;
  }
  lk::Vector3 suspect{};
  const bool hasSuspect = SuspectAt && SuspectAt(suspect);
  DrawMap(*picture_, frame_, Plan->pickups, at, heading, hasSuspect ? &suspect : nullptr, image->rgba);
  // An image that had no size takes the frame's, so its dimensions match the bytes just written.
  image->width = frame_.width;
  image->height = frame_.height;
  ++image->version;
}

}  // namespace content
