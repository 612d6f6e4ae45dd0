// The consent screen: whether adverts may be personalised. Shown at start until the player has
// answered once ("PolicyCheck"), and again whenever the player opens it from the main menu
// ("Advert privacy"). The choice is stored as "npa" for the ad manager.
#pragma once

#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

class AdsPersonlize final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "AdsPersonlize"; }
  const lk::OperationTable* Operations() const override;

  /// Selects which privacy page opens.
  bool IsThisMarrowind = false;
  lk::Ref<lk::SceneObject> AdPanel;
  lk::Ref<lk::SceneObject> Personlisedbar;
  lk::Ref<lk::SceneObject> Unpersonlisedbar;
  lk::Ref<lk::SceneObject> AcceptText;
  lk::Ref<lk::SceneObject> DeclineText;
  lk::Ref<lk::SceneObject> settingBar;
  /// The pending choice: 1 non-personalised, 0 personalised.
  int npaTempValue = 1;
  /// The maker's web site that serves the privacy pages (scheme and host, no trailing slash).
  std::string privacyHost = "https://www.kestrelplay.com";

  void Manage();
  void PersonalisedadsSet();
  void UnPersonalisedadsSet();
  void Continue();
  void OnClickPrivacyPolicy();
  /// Opens the screen again from the menu, with the stored choice marked.
  void Open();

  /// The address OnClickPrivacyPolicy opens.
  std::string PrivacyAddress() const;
  /// True while the screen was opened from the menu (its choice applies at once).
  bool OpenedFromMenu() const { return fromMenu_; }

 protected:
  void Start() override;

 private:
  bool fromMenu_ = false;
};
