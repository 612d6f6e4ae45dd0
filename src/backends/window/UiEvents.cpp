/*
 * Sorts SDL events for the UI: pointer and window events are handled and return at once, while the
 * other types go on to the menu command lookup. A separate test tells deliberate presses from
 * other input. Neither function keeps state between calls.
 */
#include "backends/window/UiEvents.h"

#include <SDL2/SDL.h>

#include "backends/input/SdlInputSource.h"
#include "backends/ui/UiSystem.h"

namespace lk {

void RouteUiEvent(const SDL_Event& e, UiSystem& ui, float scaleX, float scaleY) {
  // SDL also reports touches as mouse events; the finger events below carry them already.
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      // Positions are scaled from window units: x = 100 at a scale of 2 is pixel 200.
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        ui.PointerDown(kMousePointer, static_cast<float>(e.button.x) * scaleX, static_cast<float>(e.button.y) * scaleY);
      return;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        ui.PointerUp(kMousePointer, static_cast<float>(e.button.x) * scaleX, static_cast<float>(e.button.y) * scaleY);
      return;
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID)
        ui.PointerMove(kMousePointer, static_cast<float>(e.motion.x) * scaleX, static_cast<float>(e.motion.y) * scaleY);
      return;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      // Finger positions are fractions of the window.
      const float x = e.tfinger.x * static_cast<float>(ui.Width());
      // No scale is applied: 0.25 of a height of 1080 is already 270.
      const float y = e.tfinger.y * static_cast<float>(ui.Height());
      const auto id = static_cast<PointerId>(e.tfinger.fingerId);
      if (e.type == SDL_FINGERDOWN)
        ui.PointerDown(id, x, y);
      else if (e.type == SDL_FINGERUP)
        ui.PointerUp(id, x, y);
      else
        ui.PointerMove(id, x, y);
      return;
    }
    case SDL_WINDOWEVENT:
      // The release of a held button may go to another window, so waiting for it could leave the
      // button held.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ui.CancelPointers();
      return;
    default: break;
  }
  if (const auto command = MenuCommandOf(e)) {
    // Submit wins: a command with it set ignores dx and dy.
    if (command->submit)
      ui.Submit();
    else
      ui.Navigate(command->dx, command->dy);
  }
}

bool IsPlayerPress(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN: return !e.key.repeat;
    // SDL can report one touch as both a mouse button and a finger, so use the answer as a yes or
    // no, not to count presses.
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_JOYBUTTONDOWN: return true;
    default: return false;
  }
}

}  // namespace lk
