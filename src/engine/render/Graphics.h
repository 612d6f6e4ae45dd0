// What the graphics of this run can afford, and the tiers the player's settings stand for there.
// The window's back-end fills it in once its context exists; the settings screen reads it to say
// what a choice costs. GL-free: a headless run leaves it empty (no renderer).
#pragma once

#include <string>
#include <string_view>

namespace lk {

/// The renderer behind the window.
struct GraphicsInfo {
  std::string renderer;   ///< GL_RENDERER of the context; empty before a window opened
  bool software = false;  ///< a software rasteriser: every pixel is shaded on the CPU
  int samples = 1;        ///< samples per pixel the window got
};

/// The renderer of this process's window (empty in a headless run).
const GraphicsInfo& CurrentGraphics();
void SetCurrentGraphics(GraphicsInfo info);

/// True for the GL_RENDERER strings of software rasterisers (Mesa's llvmpipe and softpipe,
/// SwiftShader), case-insensitively.
bool IsSoftwareRenderer(std::string_view glRenderer);

/// Quality tiers of the 3D picture.
enum class RenderQuality {
  Auto = 0,  ///< Fast on a software rasteriser, else Full
  Fast = 1,  ///< at most kFastPointLights point lights on a surface, the 3D picture at kFastSceneScale
  Full = 2,  ///< every point light the renderer can add
};
inline constexpr int kFastPointLights = 2;
/// Size of the fast tier's 3D picture against the window's, each way (the 2D overlay stays full size).
inline constexpr float kFastSceneScale = 0.5f;

/// The tier a setting (0 auto, 1 fast, 2 full) stands for on a renderer that is `software` or not.
RenderQuality ResolveQuality(int setting, bool software);
/// The samples per pixel a setting (0 auto, else 1, 2, 4 or 8) stands for: auto is 1 on a software
/// rasteriser (each sample is shaded and stored on the CPU), 4 elsewhere.
int ResolveSamples(int setting, bool software);

}  // namespace lk
