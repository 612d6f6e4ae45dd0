// Keys while a full-screen advert is up: the back key (Escape, the controller's B or Back)
// closes it when its close button shows, and no key or button press reaches the game or the
// menu focus underneath. Pointer events are not the filter's: the advert's widgets take them.
#pragma once

union SDL_Event;

namespace lk {

class LocalAdNetwork;

/// True when `event` belongs to the advert on screen and must not reach the game's input.
/// Releases always pass, so keys held when the advert came up are let go.
bool AdvertTakesEvent(LocalAdNetwork& network, const SDL_Event& event);
/// The same for one key or button press; `back` is the back key or button.
bool AdvertTakesPress(LocalAdNetwork& network, bool back);

}  // namespace lk
