// Window events for the UI: mouse and touch become UiSystem pointers (in drawable pixels), the
// menu keys and d-pad become focus steps and presses, and losing the window's focus lets go of
// every held button.
#pragma once

union SDL_Event;

namespace lk {

class UiSystem;

/// Hands `event` to `ui`. Window coordinates are turned into drawable pixels with `scaleX` and
/// `scaleY` (drawable size over window size; 1 unless the screen is high-density).
void RouteUiEvent(const SDL_Event& event, UiSystem& ui, float scaleX, float scaleY);

}  // namespace lk
