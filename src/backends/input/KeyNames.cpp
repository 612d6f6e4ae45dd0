#include "backends/input/KeyNames.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "backends/input/SdlInputSource.h"

namespace lk {

namespace {

// Every SDL key code is a character code or a scan code with SDLK_SCANCODE_MASK, so walking both
// ranges through KeyNameOf gives its every name, and the list can never drift from it.
const std::set<std::string, std::less<>>& Names() {
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> out;
    auto add = [&](SDL_Keycode k) {
      std::string name = KeyNameOf(k);
      // SDL names some control characters by the character itself; no script could write those.
      const bool printable = std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isgraph(c); });
      if (!name.empty() && printable) out.insert(std::move(name));
    };
    for (SDL_Keycode c = 1; c < 128; ++c) add(c);
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) add(SDL_SCANCODE_TO_KEYCODE(static_cast<SDL_Scancode>(sc)));
    return out;
  }();
  return names;
}

}  // namespace

bool IsKeyName(std::string_view name) { return Names().contains(name); }

}  // namespace lk
