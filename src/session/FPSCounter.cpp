/*
 * Counts a timer down and, on the frame it runs out, turns the smoothed frame time into a whole
 * frame rate, which fills the display format on each update.
 */
#include "session/FPSCounter.h"

#include <cmath>

#include "engine/scene/Runtime.h"

void FPSCounter::Update() {
  const float dt = GetRuntime().GetTime().SmoothDeltaTime();
  if (timer > 0.0f)
    timer -= dt;
  else
    timer = refresh;
  // The frame that re-arms the timer takes no sample. A frame time of 0.016 s gives 62, and a zero
  // frame time keeps the previous rate.
  if (timer <= 0.0f && dt > 0.0f) avgFramerate = std::trunc(1.0f / dt);
  if (!m_Text) return;
  std::string text = display;
  const std::string rate = std::to_string(static_cast<long>(avgFramerate));
  // The search resumes after the inserted digits, so a format may hold the marker more than once.
  for (std::size_t at = text.find("{0}"); at != std::string::npos; at = text.find("{0}", at + rate.size()))
    text.replace(at, 3, rate);
  m_Text->text = std::move(text);
}
