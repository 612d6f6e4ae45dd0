/*
 * Keeps one process-wide record of the window's renderer and turns the player's numeric settings
 * into a quality tier and a sample count, with a software rasteriser getting the cheaper automatic
 * choice.
 */
#include "engine/render/Graphics.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace lk {

namespace {

GraphicsInfo& Current() {
  static GraphicsInfo info;
  return info;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  // tolower is undefined for negative values other than EOF, so each char goes through unsigned
  // char first.
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

const GraphicsInfo& CurrentGraphics() { return Current(); }
void SetCurrentGraphics(GraphicsInfo info) { Current() = std::move(info); }

bool IsSoftwareRenderer(std::string_view glRenderer) {
  for (std::string_view name : {"llvmpipe", "softpipe", "swiftshader"})
    if (ContainsNoCase(glRenderer, name)) return true;
  return false;
}

RenderQuality ResolveQuality(int setting, bool software) {
  if (setting == static_cast<int>(RenderQuality::Fast)) return RenderQuality::Fast;
  if (setting == static_cast<int>(RenderQuality::Full)) return RenderQuality::Full;
  return software ? RenderQuality::Fast : RenderQuality::Full;
}

int ResolveSamples(int setting, bool software) {
  // Other values, 0 as well as 3 or 16, fall through to the automatic choice.
  if (setting == 1 || setting == 2 || setting == 4 || setting == 8) return setting;
  return software ? 1 : 4;
}

}  // namespace lk
