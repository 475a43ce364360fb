// How long ComputeMoments takes on a 255 x 255 picture, and, when the benchmarks
// are built with OpenCV (GRIS_BENCH_OPENCV), how long OpenCV takes to give the
// same sums from the same picture: its threshold at 127 into a reused 0/1 mask,
// then its moments of that mask, OpenCV's quickest way (a 0/1 mask needs no
// binaryImage flag, which would cost OpenCV a pass of its own). The threshold is
// part of OpenCV's time, since ComputeMoments thresholds as it goes. OpenCV runs on
// one thread, as ComputeMoments does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "picture/moments.h"
#include "picture/picture.h"
#include "picture/shape_measure.h"

#ifdef GRIS_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace gris {
namespace {

constexpr int kSide = 255;

enum class Kind { kDots, kDense };

// kDots: the test picture's look, scaled up: a black picture with as many dots
// at 150 for its area as the 128 x 128 test picture has (2000), about one pixel
// in nine. kDense: a device picture, a large bright ellipse (about half of the
// picture) over a noisy grey background that stays mostly below the threshold.
void FillPicture(Picture& picture, Kind kind) {
  picture.Resize(kSide, kSide);
  picture.Fill(0);
  std::mt19937 generator(1);
  if (kind == Kind::kDots) {
    const int draws = 2000 * kSide * kSide / (128 * 128);
    for (int i = 0; i < draws; ++i) {
      picture.Pixels[generator() % picture.PixelCount] = 150;
    }
    return;
  }
  std::uniform_int_distribution<int> noise(0, 140);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double dx = (x - 127.0) / 120.0, dy = (y - 127.0) / 80.0;
      const double u = dx * 0.8 + dy * 0.6, v = -dx * 0.6 + dy * 0.8;
      const bool inside = u * u + v * v * 1.4 < 1.0;
      picture.Pixels[y * kSide + x] = static_cast<uint8_t>(inside ? 200 + noise(generator) / 4
                                                                  : noise(generator));
    }
  }
}

void BM_ComputeMoments(benchmark::State& state) {
  Picture picture;
  FillPicture(picture, static_cast<Kind>(state.range(0)));
  for (auto _ : state) {
    ComputeMoments(picture, kAnalysisThreshold);
    benchmark::DoNotOptimize(picture.I1);
  }
  state.counters["surf"] = picture.Surf;
}
BENCHMARK(BM_ComputeMoments)->ArgName("dense")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The shape measure of the dense picture under a rule: 0 the default (127, whole
// picture), 1 Otsu's level of the whole picture, 2 Otsu's level inside 40,40,180,180.
void BM_ShapeMeasure(benchmark::State& state) {
  Picture picture;
  FillPicture(picture, Kind::kDense);
  MeasureRule rule;
  rule.otsu = state.range(0) > 0;
  if (state.range(0) == 2) rule.roi = PictureRegion{40, 40, 180, 180};
  for (auto _ : state) {
    benchmark::DoNotOptimize(MeasureShape(picture, rule));
    benchmark::DoNotOptimize(picture.I1);
  }
  state.counters["surf"] = picture.Surf;
}
BENCHMARK(BM_ShapeMeasure)->ArgName("rule")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

#ifdef GRIS_BENCH_OPENCV
void BM_OpenCvMoments(benchmark::State& state) {
  cv::setNumThreads(1);
  Picture picture;
  FillPicture(picture, static_cast<Kind>(state.range(0)));
  const cv::Mat source(kSide, kSide, CV_8UC1, picture.Pixels.get());
  cv::Mat mask(kSide, kSide, CV_8UC1);
  cv::Moments moments;
  for (auto _ : state) {
    cv::threshold(source, mask, kAnalysisThreshold, 1, cv::THRESH_BINARY);
    moments = cv::moments(mask, false);
    benchmark::DoNotOptimize(moments.mu20);
  }
  // Both must measure the same shape, or the comparison means nothing.
  ComputeMoments(picture, kAnalysisThreshold);
  if (static_cast<int32_t>(moments.m00) != picture.Surf) {
    state.SkipWithError("OpenCV's area differs from ComputeMoments'");
  }
  state.counters["surf"] = moments.m00;
}
BENCHMARK(BM_OpenCvMoments)->ArgName("dense")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace gris
