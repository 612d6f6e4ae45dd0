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

/// True for a press by the player: a key (not its repeat), a mouse button, the wheel, a touch or
/// a controller button. Motion alone is not one (a bumped mouse does not end a demo).
bool IsPlayerPress(const SDL_Event& event);

}  // namespace lk
