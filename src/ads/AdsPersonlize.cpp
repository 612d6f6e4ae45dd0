/*
 * Takes the player's advert choice from the screen to the preferences and the ad manager. The two
 * choice methods only mark the choice in npaTempValue and swap the matching objects; nothing is
 * stored until Continue. Open loads the stored choice into that same field and sets fromMenu_,
 * which Continue passes on so the manager can tell a later change from a first answer.
 */
#include "ads/AdsPersonlize.h"

#include "ads/AdmobManager.h"
#include "engine/scene/Runtime.h"
#include "progress/ProgressKeys.h"

namespace {
// An object that is not set in the scene is skipped.
void Show(const lk::Ref<lk::SceneObject>& o, bool shown) {
  if (o) o->SetActive(shown);
}
}  // namespace

const lk::OperationTable* AdsPersonlize::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<AdsPersonlize>()
                                              .Add("Manage", &AdsPersonlize::Manage)
                                              .Add("PersonalisedadsSet", &AdsPersonlize::PersonalisedadsSet)
                                              .Add("UnPersonalisedadsSet", &AdsPersonlize::UnPersonalisedadsSet)
                                              .Add("Continue", &AdsPersonlize::Continue)
                                              .Add("OnClickPrivacyPolicy", &AdsPersonlize::OnClickPrivacyPolicy)
                                              .Add("Open", &AdsPersonlize::Open)
                                              .Build();
  return &table;
}

void AdsPersonlize::Start() {
  // Zero means not answered yet; Continue stores 1, so the next Start hides the screen.
  const bool pending =
      GetRuntime().Prefs().GetInt(progress::kPolicyCheck.name, progress::kPolicyCheck.defaultValue) == 0;
  GetObject().SetActive(pending);
  Show(AdPanel, true);
  if (pending && AdmobManager::instance) AdmobManager::instance->consentShown = true;
}

void AdsPersonlize::Manage() {
  // Goes by the state in the hierarchy, not by a flag kept here.
  if (settingBar) settingBar->SetActive(!settingBar->ActiveInHierarchy());
}

void AdsPersonlize::PersonalisedadsSet() {
  Show(Unpersonlisedbar, false);
  Show(Personlisedbar, true);
  Show(AcceptText, true);
  Show(DeclineText, false);
  npaTempValue = 0;
}

void AdsPersonlize::UnPersonalisedadsSet() {
  Show(Unpersonlisedbar, true);
  Show(Personlisedbar, false);
  Show(AcceptText, false);
  Show(DeclineText, true);
  npaTempValue = 1;
}

void AdsPersonlize::Open() {
  fromMenu_ = true;
  const int stored = GetRuntime().Prefs().GetInt(progress::kNpa.name, progress::kNpa.defaultValue);
  // Only 0 marks personalised; any other stored value falls to non-personalised. Either call also
  // sets npaTempValue, so pressing Continue without a new choice writes back 0 for 0.
  if (stored == 0)
    PersonalisedadsSet();
  else
    UnPersonalisedadsSet();
  GetObject().SetActive(true);
  Show(AdPanel, true);
  if (AdmobManager::instance) AdmobManager::instance->consentShown = true;
}

void AdsPersonlize::Continue() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  // Start leaves npaTempValue alone, so a first answer with neither choice pressed stores the
  // field's initial value, 1 by default.
  prefs.SetInt(progress::kNpa.name, npaTempValue);
  GetObject().SetActive(false);
  prefs.SetInt(progress::kPolicyCheck.name, 1);
  prefs.SetInt(progress::kYesPrivacy.name, 1);
  // The preferences are written by now, so the answer is kept even without a manager.
  if (!AdmobManager::instance) return;
  // A choice changed later from the menu (a revocation above all) holds for every request from
  // now on; the first answer reaches the requests from the next start, as the manager read
  // "npa" before the player chose.
  AdmobManager::instance->ConsentAnswered(npaTempValue, fromMenu_);
  fromMenu_ = false;
}

std::string AdsPersonlize::PrivacyAddress() const {
  return privacyHost + (IsThisMarrowind ? "/privacy.html" : "/kestrelplay-privacy.html");
}

void AdsPersonlize::OnClickPrivacyPolicy() { GetRuntime().App().OpenURL(PrivacyAddress()); }
