/*
 * While an advert is on screen, takes key and controller presses from the game: Escape, Back or B
 * also closes the advert, and other event types are left to the caller.
 */
#include "engine/ads/AdInput.h"

#include <SDL.h>

#include "engine/ads/LocalAdNetwork.h"

namespace lk {

bool AdvertTakesEvent(LocalAdNetwork& network, const SDL_Event& event) {
  if (!network.OnScreen()) return false;
  switch (event.type) {
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_AC_BACK) network.CloseAdvert();
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
      if (event.cbutton.button == SDL_CONTROLLER_BUTTON_B || event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK)
        network.CloseAdvert();
      return true;
    default:
      return false;
  }
}

}  // namespace lk
