// What the local ad network puts on the screen, as UI widgets of the persistent scene (so they
// draw over the game's UI and shield it from pointers): banners at their anchor and size, and the
// full-screen advert with its animated picture, countdown, close button and, for rewarded
// videos, the progress to the reward. The widgets' buttons call the `Advert` behaviour, which
// scripts reach too ("Advert.Close").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

namespace lk {

class Runtime;
class LocalAdNetwork;
struct AdCreative;

/// The advert's buttons and script operations: Close (when the close button shows), Click
/// (opens the advertised page), ClickBanner N.
class Advert final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "Advert"; }
  const OperationTable* Operations() const override;
  LocalAdNetwork* network = nullptr;
  void Close();
  void Click();
  void ClickBanner(int index);
};

class AdOverlay {
 public:
  explicit AdOverlay(Runtime& rt) : rt_(&rt) {}
  /// Whether the advert's picture is painted (nothing shows it in a headless run).
  void SetPaintPictures(bool paint) { paintPictures_ = paint; }
  /// Brings the widgets in line with the network's banners and advert on screen.
  void Sync(LocalAdNetwork& network);
  /// Removes every widget.
  void Clear();

 private:
  struct Full {
    Ref<SceneObject> root, countdown, closeButton, closeCaption, hint, progress, progressText;
    Ref<SceneObject> picture;
    const void* identity = nullptr;
    int paintedFrame = -1;
  };
  SceneObject& Root(LocalAdNetwork& network);
  void BuildFull(LocalAdNetwork& network);
  void UpdateFull(LocalAdNetwork& network);
  void BuildBanners(LocalAdNetwork& network);

  Runtime* rt_;
  Ref<SceneObject> root_;
  Ref<Advert> advert_;
  Full full_;
  Ref<SceneObject> banners_;
  std::string bannerSignature_;
  bool paintPictures_ = true;
};

/// Paints frame `time` [s] of a creative's animated picture into `rgba` (`width` x `height`,
/// top row first).
void PaintAdPicture(const AdCreative& creative, double time, int width, int height, std::vector<unsigned char>& rgba);

}  // namespace lk
