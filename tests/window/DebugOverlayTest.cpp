// Each debug layer drawn once in a real window (Xvfb, Mesa's software GL) over a short ride: the
// run names the layer with the lines it drew, and the picture shows the layer's colour.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backends/render/PngFile.h"
#include "support/TempFolder.h"
#include "support/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};
struct Layer {
  const char* name;
  std::vector<Rgb> colours;  // colours the layer draws in (app/DebugLayers.cpp)
};

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a short ride in a window with `options` and the ride script plus `extra`; returns the log.
std::string RunRide(const fs::path& home, const std::string& options, const std::string& extra) {
  const fs::path log = home / "run.log", script = home / "ride.txt";
  std::ofstream(script) << "0 AdsPersonlize.Continue\n0.5 CallGarage\n1.5 Play\n3 hold Up\n" << extra;
  std::ostringstream cmd;
  cmd << "env HOME=" << home << " XDG_DATA_HOME=" << home << " XDG_CACHE_HOME=" << home << " XDG_CONFIG_HOME=" << home
      << " SDL_AUDIODRIVER=dummy" << lk::test::OnVirtualDisplay() << LARKSPAN_BINARY
      << " --data-dir " << (home / "data") << " --seconds 7 --script " << script << " --screenshot " << (home / "shot.png")
      << " " << options << " --msaa 1 --seed 7 --offline --verbose >" << log << " 2>&1";
  const int status = std::system(cmd.str().c_str());
  const std::string output = ReadText(log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd.str() << "\n" << output;
  return output;
}

// The number of lines the run says layer `name` drew in its last picture; 0 when it does not say.
unsigned long LinesDrawn(const std::string& output, const std::string& name) {
  const std::string said = "Debug layer " + name + " drew ";
  const std::size_t at = output.find(said);
  return at == std::string::npos ? 0 : std::strtoul(output.c_str() + at + said.size(), nullptr, 10);
}

class DebugOverlayRun : public ::testing::TestWithParam<Layer> {};

TEST_P(DebugOverlayRun, TheLayerIsDrawnOverTheRide) {
  if (!lk::test::HaveVirtualDisplay()) GTEST_SKIP() << "xvfb-run is not installed";
  const Layer& layer = GetParam();
  lk::test::TempFolder tmp("lk-debug-layer");
  const fs::path home = tmp.Path(), shot = home / "shot.png";
  if (std::string(layer.name) == "navmesh") {
    // The window bakes a mesh missing from the cache in the background, so a picture taken at a
    // set time could come before it; a headless run (which bakes before it starts) fills the cache.
    std::ostringstream warm;
    warm << "env HOME=" << home << " XDG_DATA_HOME=" << home << " XDG_CACHE_HOME=" << home << " XDG_CONFIG_HOME=" << home
         << " ASAN_OPTIONS=detect_leaks=0 " << LARKSPAN_BINARY << " --headless --seconds 0.1 --data-dir " << (home / "data")
         << " --offline >/dev/null 2>&1";
    ASSERT_EQ(std::system(warm.str().c_str()), 0) << warm.str();
  }
  const std::string output = RunRide(home, std::string("--debug-layer ") + layer.name, "");
  if (std::string(layer.name) == "navmesh") {
    EXPECT_NE(output.find("loaded from the cache"), std::string::npos) << output;
  }
  EXPECT_GT(LinesDrawn(output, layer.name), 0u) << output;

  lk::ImageRgba image;
  std::string error;
  ASSERT_TRUE(lk::ReadPng(shot, image, error)) << error;
  int matching = 0;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    for (const Rgb& c : layer.colours)
      if (std::abs(image.rgba[i] - c.r) <= 2 && std::abs(image.rgba[i + 1] - c.g) <= 2 && std::abs(image.rgba[i + 2] - c.b) <= 2) {
        ++matching;
        break;
      }
  EXPECT_GT(matching, 10) << "pixels of the " << layer.name << " colours";
}

INSTANTIATE_TEST_SUITE_P(Layers, DebugOverlayRun,
                         ::testing::Values(Layer{"physics", {{51, 255, 76}}}, Layer{"lanes", {{64, 128, 255}}},
                                           Layer{"navmesh", {{26, 217, 191}}},
                                           Layer{"bands", {{255, 38, 38}, {255, 140, 26}, {255, 242, 51}, {153, 153, 153}, {255, 255, 255}}},
                                           Layer{"camera", {{51, 255, 76}}}, Layer{"wheels", {{255, 242, 51}}}),
                         [](const ::testing::TestParamInfo<Layer>& p) { return std::string(p.param.name); });

// F3 cycles: off, then each layer in turn, then off again.
TEST(DebugOverlayKey, F3ShowsTheNextLayer) {
  if (!lk::test::HaveVirtualDisplay()) GTEST_SKIP() << "xvfb-run is not installed";
  lk::test::TempFolder tmp("lk-debug-key");
  const std::string output = RunRide(tmp.Path(), "", "4 key F3\n4.5 key F3\n");
  EXPECT_NE(output.find("Debug layer physics"), std::string::npos) << output;
  EXPECT_GT(LinesDrawn(output, "lanes"), 0u) << output;
}

}  // namespace
