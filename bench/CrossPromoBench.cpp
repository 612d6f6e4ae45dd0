// Main-thread costs of the cross-promotion: decoding a bundled banner, reading the bundled feed,
// and a web client pump with downloads in flight (what a frame pays while banners load).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "crosspromo/FeedParser.h"
#include "backends/image/BannerImageDecoder.h"
#include "engine/services/Json.h"
#include "backends/web/CurlWebClient.h"

namespace {

const std::filesystem::path kAd = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "ad";

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_DecodeBundledBanner(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = ReadAll(kAd / "banners" / "skyline-courier.png");
  const lk::BannerImageDecoder decoder;
  std::string error;
  for (auto _ : state) {
    auto image = decoder.Decode(bytes, error);
    if (!image) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_DecodeBundledBanner)->Unit(benchmark::kMicrosecond);

void BM_ParseBundledFeed(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = ReadAll(kAd / "1.json");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const lk::StandardJsonReader reader;
  std::string error;
  for (auto _ : state) {
    auto doc = reader.Parse(text, error);
    std::vector<crosspromo::FeedSlot> slots;
    if (!doc || !crosspromo::ParseFeedSlots(*doc, "file:///x/ad/1.json", slots, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(slots);
  }
}
BENCHMARK(BM_ParseBundledFeed)->Unit(benchmark::kMicrosecond);

// A pump with N file downloads in flight: the cost one frame pays for driving downloads.
void BM_PumpWithDownloadsInFlight(benchmark::State& state) {
  lk::Log log;
  lk::CurlWebClient web(log);
  std::vector<std::shared_ptr<lk::WebDownload>> held;
  for (auto _ : state) {
    state.PauseTiming();
    held.clear();
    for (int i = 0; i < state.range(0); ++i) held.push_back(web.Get("file://" + (kAd / "1.json").string()));
    state.ResumeTiming();
    web.Pump();
  }
}
BENCHMARK(BM_PumpWithDownloadsInFlight)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
