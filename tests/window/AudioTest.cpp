// Listens to a real windowed ride: SDL's disk audio driver writes the device stream (44.1 kHz
// stereo float, what the game asks for) to a file in real time, and the test measures it per
// stretch of the script's timeline: the siren, the idling engine, the engine at full throttle and
// the pause, which mutes the listener.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/VirtualDisplay.h"
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100, kChannels = 2;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Stretch {
  double rms = 0;
  double crossingsPerSecond = 0;  // a pitch measure: rises with the engine's note
};

class Recording {
 public:
  explicit Recording(const fs::path& raw) {
    const std::string bytes = ReadText(raw);
    std::vector<float> interleaved(bytes.size() / sizeof(float), 0.0f);
    std::memcpy(interleaved.data(), bytes.data(), interleaved.size() * sizeof(float));
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += kChannels) left_.push_back(interleaved[i]);
    for (float v : interleaved) peak_ = std::max(peak_, std::fabs(v));
  }
  double Seconds() const { return static_cast<double>(left_.size()) / kRate; }
  float Peak() const { return peak_; }
  /// The stretch from `from` to `to` seconds of the recording.
  Stretch Measure(double from, double to) const {
    const auto a = static_cast<std::size_t>(from * kRate), b = std::min(left_.size(), static_cast<std::size_t>(to * kRate));
    Stretch s;
    if (b <= a + 1) return s;
    double sum = 0;
    int crossings = 0;
    for (std::size_t i = a; i < b; ++i) {
      sum += static_cast<double>(left_[i]) * static_cast<double>(left_[i]);
      if (i > a && (left_[i - 1] < 0) != (left_[i] < 0)) ++crossings;
    }
    s.rms = std::sqrt(sum / static_cast<double>(b - a));
    s.crossingsPerSecond = crossings / (static_cast<double>(b - a) / kRate);
    return s;
  }

 private:
  std::vector<float> left_;
  float peak_ = 0;
};

TEST(AudioRide, SirenEnginePitchPauseSilenceAndNoClipping) {
  if (!lk::test::HaveVirtualDisplay()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs xvfb and xauth)";
  char pattern[] = "/tmp/lk-audio-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path home = pattern, raw = home / "out.raw", log = home / "run.log", script = home / "ride.txt",
                 report = home / "report.json";
  // A ride in the scene "Simple", where the siren sounds from the start; then siren off, idle,
  // full throttle, pause.
  std::ofstream(script) << "0.3 CallGarage\n0.6 Play\n4 SireOnOff\n6.5 hold Up\n10.2 key P\n";
  std::ostringstream cmd;
  cmd << "env HOME=" << home << " XDG_DATA_HOME=" << home << " XDG_CACHE_HOME=" << home << " XDG_CONFIG_HOME=" << home
      << " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" << raw << lk::test::OnVirtualDisplay(171) << LARKSPAN_BINARY << " --scene Simple --width 640 --height 360 --msaa 1 --offline"
      << " --data-dir " << (home / "data") << " --seconds 12.5 --seed 1 --script " << script << " --report " << report
      << " --verbose >" << log << " 2>&1";
  const int status = std::system(cmd.str().c_str());
  const std::string output = ReadText(log);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd.str() << "\n" << output;
  const Recording rec(raw);
  ASSERT_GT(rec.Seconds(), 11.5) << output;

  // The device starts within a fraction of a second of the script's clock; each stretch keeps
  // half a second or more clear of the changes around it.
  const Stretch siren = rec.Measure(2.4, 3.6), idle = rec.Measure(4.6, 6.4), throttle = rec.Measure(8.5, 9.8),
                paused = rec.Measure(10.9, 11.7);
  std::ostringstream figures;
  figures << "rms/crossings: siren " << siren.rms << "/" << siren.crossingsPerSecond << ", idle " << idle.rms << "/"
          << idle.crossingsPerSecond << ", throttle " << throttle.rms << "/" << throttle.crossingsPerSecond << ", paused "
          << paused.rms << ", peak " << rec.Peak();
  EXPECT_GT(idle.rms, 0.005) << "the engine idles audibly. " << figures.str();
  EXPECT_GT(siren.rms, 3 * idle.rms) << "the siren sounds while on. " << figures.str();
  EXPECT_GT(throttle.crossingsPerSecond, 2 * idle.crossingsPerSecond) << "the engine's note rises with its rpm. "
                                                                        << figures.str();
  EXPECT_LT(paused.rms, 1e-4) << "listener volume 0 is silence. " << figures.str();
  EXPECT_LE(rec.Peak(), 1.0f) << "no clipping. " << figures.str();

  const nlohmann::json r = nlohmann::json::parse(ReadText(report), nullptr, false);
  ASSERT_TRUE(!r.is_discarded() && r.contains("bike")) << output;
  EXPECT_GT(r["bike"]["motorRPM"].get<double>(), 1500.0) << "the throttle raised the engine speed";
  EXPECT_EQ(r["listenerVolume"].get<double>(), 0.0);
  fs::remove_all(home);
}

}  // namespace
