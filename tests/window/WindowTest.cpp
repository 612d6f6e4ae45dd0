// Runs the real game in a window on a virtual display (Xvfb with Mesa's software GL) and checks
// its screenshots: a picture was drawn, and the widgets are where the UI layout puts them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/WindowRunner.h"
#include "content/Scenes.h"
#include "backends/render/PngFile.h"
#include "backends/ui/UiSystem.h"
#include "engine/scene/Runtime.h"
#include "support/TempFolder.h"
#include "support/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(const lk::ImageRgba& image, float x, float y) {
  const int px = std::clamp(static_cast<int>(x), 0, image.width - 1);
  const int py = std::clamp(static_cast<int>(y), 0, image.height - 1);
  const std::uint8_t* p = image.At(px, py);
  return {p[0], p[1], p[2]};
}

// Colour families of the UI's palette, told apart by how the channels compare (robust to the
// 3D picture showing through a translucent widget and to shading inside the widget).
bool IsBlue(Rgb c) { return c.b > c.r + 60 && c.b > c.g + 30; }
bool IsRed(Rgb c) { return c.r > c.g + 80 && c.r > c.b + 80; }
bool IsAmber(Rgb c) { return c.r > c.b + 100 && c.g > c.b + 40 && c.r > 150; }
bool IsDark(Rgb c) { return c.r + c.g + c.b < 3 * 45; }

// Points just inside the edges of `rect` (mid-height left and right, mid-width top): clear of a
// centred caption, however wide, and of rounded corners.
std::vector<std::pair<float, float>> SidePoints(const lk::PixelRect& rect) {
  constexpr float kInset = 6;
  const float y = rect.CenterY();
  return {{rect.x + kInset, y}, {rect.x + rect.width - kInset, y}, {rect.CenterX(), rect.y + kInset}};
}

// The layout of the real game scene after `drive` has run, without a window: where each named
// widget is on a 1280x720 screen.
class Layout {
 public:
  explicit Layout(const std::function<void(lk::Runtime&)>& drive) {
    content::RegisterScenes(rt_);
    rt_.LoadSceneNow(content::kFirstScene);
    rt_.RunFor(0.1);
    if (drive) drive(rt_);
  }
  lk::PixelRect Rect(const std::string& name) {
    const std::optional<lk::PixelRect> r = lk::WidgetRect(rt_, name, kWidth, kHeight);
    EXPECT_TRUE(r) << name << " is not shown";
    return r.value_or(lk::PixelRect{});
  }

 private:
  lk::Runtime rt_;
};

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lk::test::HaveVirtualDisplay()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs xvfb and xauth)";
  }

  // Runs the game for `seconds` of its own clock on the virtual display `display` and more with
  // `script`, and decodes its exit screenshot. The clock counts fixed 20 ms frames, not the wall's,
  // and the run ends only once every widget of `waitFor` is shown (with its picture, for a banner):
  // a busy machine makes the run slower, never different. Each test asks for its own display
  // number, so tests run side by side without racing for one.
  lk::ImageRgba Shoot(int display, double seconds, const std::string& script,
                      const std::vector<std::string>& waitFor = {}) {
    const fs::path shot = home_ / "shot.png", log = home_ / "run.log", scriptFile = home_ / "script.txt";
    // The consent screen is answered and the adverts are off, so the menus are what is drawn.
    std::ofstream(scriptFile) << "0 AdsPersonlize.Continue\n" << script;
    std::ostringstream cmd;
    cmd << "env HOME=" << home_ << " XDG_DATA_HOME=" << home_ << " XDG_CACHE_HOME=" << home_
        << " XDG_CONFIG_HOME=" << home_ << " XDG_STATE_HOME=" << home_
        << " SDL_AUDIODRIVER=dummy" << lk::test::OnVirtualDisplay(display) << LARKSPAN_BINARY
        << " --data-dir " << (home_ / "data") << " --seconds " << seconds << " --frame-time 0.02 --script " << scriptFile;
    for (const std::string& name : waitFor) cmd << " --wait-for '" << name << "'";
    cmd << " --screenshot " << shot << " --offline --verbose >" << log << " 2>&1";
    const int status = std::system(cmd.str().c_str());
    const std::string output = ReadText(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd.str() << "\n" << output;
    EXPECT_NE(output.find("Screenshot saved to"), std::string::npos) << output;
    lk::ImageRgba image;
    std::string error;
    EXPECT_TRUE(lk::ReadPng(shot, image, error)) << error << "\n" << output;
    return image;
  }

  static void ExpectPicture(const lk::ImageRgba& image) {
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    // Not a cleared screen: many distinct colours (3D shading, text edges).
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4 * 7)
      colours.insert(static_cast<std::uint32_t>(image.rgba[i]) << 16 | static_cast<std::uint32_t>(image.rgba[i + 1]) << 8 |
                     image.rgba[i + 2]);
    EXPECT_GT(colours.size(), 200u);
  }

  static void ExpectWidget(const lk::ImageRgba& image, const std::string& name, const lk::PixelRect& rect,
                           bool (*family)(Rgb), const char* familyName) {
    for (auto [x, y] : SidePoints(rect)) {
      const Rgb c = PixelAt(image, x, y);
      EXPECT_TRUE(family(c)) << name << " at (" << x << ", " << y << ") is " << c.r << "," << c.g << "," << c.b
                             << ", not " << familyName;
    }
  }

  lk::test::TempFolder tmp_{"lk-window"};
  fs::path home_ = tmp_.Path();
};

TEST_F(WindowRun, MainMenuShowsItsButtonsWhereTheLayoutPutsThem) {
  const lk::ImageRgba image = Shoot(131, 1.0, "", {"Play Button", "Quit Button"});
  ASSERT_NO_FATAL_FAILURE(ExpectPicture(image));
  Layout layout({});
  for (const char* name : {"Play Button", "Sound Button", "Rate Button", "More Games Button"})
    ExpectWidget(image, name, layout.Rect(name), IsBlue, "blue");
  const lk::PixelRect quit = layout.Rect("Quit Button");
  ExpectWidget(image, "Quit Button", quit, IsRed, "red");
  // Just below the quit button the menu's backdrop shows again.
  EXPECT_FALSE(IsRed(PixelAt(image, quit.CenterX(), quit.y + quit.height + 12)));
}

TEST_F(WindowRun, GarageShowsTheLockPanelOfALockedBike) {
  // The second bike is locked for a new player: the lock panel and the video button show.
  const lk::ImageRgba image = Shoot(161, 2.5, "0.5 CallGarage\n1 Next\n", {"Lock Panel", "Video Unlock Button"});
  ASSERT_NO_FATAL_FAILURE(ExpectPicture(image));
  Layout layout([](lk::Runtime& rt) {
    for (const char* op : {"CallGarage", "Next"}) {
      ASSERT_TRUE(rt.FindBehaviour("GameManager")->Call(op)) << op;
      rt.RunFor(0.1);
    }
  });
  const lk::PixelRect panel = layout.Rect("Lock Panel");
  for (auto [x, y] : {std::pair{panel.x + 16, panel.y + 16}, std::pair{panel.x + panel.width - 16, panel.y + 16}}) {
    const Rgb c = PixelAt(image, x, y);
    EXPECT_TRUE(IsDark(c)) << "lock panel at (" << x << ", " << y << ") is " << c.r << "," << c.g << "," << c.b;
  }
  ExpectWidget(image, "Video Unlock Button", layout.Rect("Video Unlock Button"), IsAmber, "amber");
  ExpectWidget(image, "Back Button", layout.Rect("Back Button"), IsBlue, "blue");
}

// Offline on a fresh machine the main menu shows the bundled feed's banner for screen 1: for a
// new player its second candidate, the yellow kart.
TEST_F(WindowRun, MainMenuShowsTheBundledBanner) {
  // The feed and its images come in their own time (the first start also bakes the city's
  // navigation mesh): the run waits for the banner's picture.
  const lk::ImageRgba image = Shoot(181, 1.0, "", {"Menu Banner"});
  ASSERT_NO_FATAL_FAILURE(ExpectPicture(image));
  Layout layout({});
  const lk::PixelRect banner = layout.Rect("Menu Banner");
  int yellow = 0;
  for (float y = banner.y; y < banner.y + banner.height; y += 4)
    for (float x = banner.x; x < banner.x + banner.width; x += 4) {
      const Rgb c = PixelAt(image, x, y);
      if (c.r > 200 && c.g > 150 && c.b < 90) ++yellow;
    }
  EXPECT_GT(yellow, 50) << "no kart in the banner at " << banner.x << "," << banner.y;
}

// A window size chosen in the settings applies at once, and the next start opens at it.
TEST_F(WindowRun, WindowSizeFromTheSettingsAppliesAtOnce) {
  const lk::ImageRgba image = Shoot(183, 2.5, "0.5 SettingsMenu.Open\n1 SettingsMenu.Less 0\n");
  EXPECT_EQ(image.width, 1024);
  EXPECT_EQ(image.height, 576);
  const lk::ImageRgba again = Shoot(184, 1.0, "");
  EXPECT_EQ(again.width, 1024);
}

// F12 never overwrites an earlier picture, even two in the same second.
TEST(ScreenshotPath, PicksAFreeName) {
  const lk::test::TempFolder tmp("lk-shots");
  const fs::path folder = tmp.Path();
  const fs::path first = lk::app::ScreenshotPath(folder);
  EXPECT_EQ(first.parent_path(), folder);
  EXPECT_TRUE(first.filename().string().starts_with("screenshot-")) << first;
  EXPECT_EQ(first.extension(), ".png");
  std::ofstream(first) << "x";
  const fs::path second = lk::app::ScreenshotPath(folder);
  EXPECT_NE(second, first);
  std::ofstream(second) << "x";
  EXPECT_NE(lk::app::ScreenshotPath(folder), second);
}

}  // namespace
