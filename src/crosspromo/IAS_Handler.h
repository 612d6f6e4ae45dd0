// One banner position on screen: shows the image the manager picked for it, switches to the new
// image after each rebuild of its family, and opens the banner's link when clicked. Sits on an
// object with a RawImage (and a Button bound to FncBtnPress); invisible until it has an image.
#pragma once

#include "engine/scene/Component.h"

namespace lk {
class RawImage;
}

class IAS_Handler final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "IAS_Handler"; }
  const lk::OperationTable* Operations() const override;

  /// 1-based position in its family: the screen number of a main banner, 1 to
  /// Backscreen_AdLimit for a backscreen one.
  int bannerID = 1;
  /// Which family: false main, true backscreen.
  bool backscreen_ad = false;

  bool textureSet = false;
  float LastUpdated = 0.0f;
  lk::Ref<lk::RawImage> TextureIas;

  void LoadTexture();
  /// Bound to the banner's button.
  void FncBtnPress();

 protected:
  void OnCreate() override;
  void Start() override;
  void Update() override;

 private:
  int seenGeneration_ = -1;
};
