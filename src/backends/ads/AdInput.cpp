/*
 * Sorts key and controller button presses: while an advert is on screen they are claimed for it,
 * and a back press also asks it to close.
 */
#include "backends/ads/AdInput.h"

#include <SDL.h>

#include "backends/ads/LocalAdNetwork.h"

namespace lk {

bool AdvertTakesPress(LocalAdNetwork& network, bool back) {
  if (!network.OnScreen()) return false;
  // The result is dropped: a back press that comes before the advert may close is still claimed.
  if (back) network.CloseAdvert();
  return true;
}

bool AdvertTakesEvent(LocalAdNetwork& network, const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      return AdvertTakesPress(network, event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_AC_BACK);
    case SDL_CONTROLLERBUTTONDOWN:
      return AdvertTakesPress(network, event.cbutton.button == SDL_CONTROLLER_BUTTON_B ||
                                           event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK);
    default:
      return false;
  }
}

}  // namespace lk
