// The advert side of the scenes: the ad manager and the analytics start-up check with their
// settings, the consent screen, the main menu's "Advert privacy" entry and, with --ads-debug,
// the advert debug panel.
#pragma once

#include <filesystem>

#include "engine/scene/Scene.h"

class GameManager;

namespace content {

class UiBuilder;

/// The ad network's settings file (data/ads.json).
std::filesystem::path AdsConfigFile(const lk::Runtime& rt);
/// Adds the ad manager (with its unit ids and banner settings) and the analytics check to `s`,
/// and connects the manager's payouts to the scene's session controller.
void AddAdServices(lk::Scene& s);
/// The consent screen over `canvas`, the privacy entry of the main menu and, when asked for, the
/// debug panel.
void BuildAdsUi(UiBuilder& ui, lk::SceneObject& canvas, GameManager& gm, bool debugPanel);

}  // namespace content
