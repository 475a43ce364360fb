// How long MeasureBeam takes on a 255 x 255 picture of a spot over a noisy
// background, and, when the benchmarks are built with OpenCV (GRIS_BENCH_OPENCV),
// how long the same algorithm takes written with OpenCV: the background from the
// corners' and the unlit pixels' mean and deviation, a float picture q = p - b,
// then for the first estimate and each pass a mask (the threshold, then the
// rectangle that follows the beam, over its bounding box) and OpenCV's moments of
// the masked floats. Buffers are made once, outside the timing, and OpenCV runs on
// one thread, as MeasureBeam does. The two run in turn inside one benchmark, each
// timed on its own, so that both see the same load; the medians are its counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "picture/beam_measures.h"
#include "picture/picture.h"

#ifdef GRIS_BENCH_OPENCV
#include <algorithm>
#include <chrono>
#include <numbers>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace gris {
namespace {

constexpr int kSide = 255;

// An elliptic Gaussian spot, 60 x 24 pixels at 1/e^2 and turned by 30 degrees, off
// centre, over a background of 20 with noise of deviation 2.
void FillSpot(Picture& picture) {
  picture.Resize(kSide, kSide);
  std::mt19937 generator(1);
  std::normal_distribution<double> noise(0, 2);
  const double c = std::cos(0.5236), s = std::sin(0.5236);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double dx = x - 110.3, dy = y - 140.6;
      const double u = (dx * c - dy * s) / 30, v = (dx * s + dy * c) / 12;
      const double value = 20 + 200 * std::exp(-2 * (u * u + v * v)) + noise(generator);
      picture.Pixels[y * kSide + x] = static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
    }
  }
}

void BM_MeasureBeam(benchmark::State& state) {
  Picture picture;
  FillSpot(picture);
  std::optional<BeamMeasures> beam;
  for (auto _ : state) {
    beam = MeasureBeam(picture, MeasureRule{});
    benchmark::DoNotOptimize(beam);
  }
  state.counters["passes"] = beam ? beam->iterations : -1;
}
BENCHMARK(BM_MeasureBeam)->Unit(benchmark::kMicrosecond);

#ifdef GRIS_BENCH_OPENCV
// The same algorithm with OpenCV's own operations.
class OpenCvBeam {
 public:
  explicit OpenCvBeam(const Picture& picture)
      : source_(kSide, kSide, CV_8UC1, picture.Pixels.get()),
        corners_(kSide, kSide, CV_8UC1),
        unlit_(kSide, kSide, CV_8UC1),
        q_(kSide, kSide, CV_32F),
        masked_(kSide, kSide, CV_32F),
        mask_(kSide, kSide, CV_8UC1),
        inside_(kSide, kSide, CV_8UC1),
        columns_(kSide, kSide, CV_32F),
        rows_(kSide, kSide, CV_32F),
        along_(kSide, kSide, CV_32F),
        across_(kSide, kSide, CV_32F) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        columns_.at<float>(y, x) = static_cast<float>(x);
        rows_.at<float>(y, x) = static_cast<float>(y);
      }
    }
  }

  // The centre, the diameters, the direction (picture coordinates) and the passes.
  struct Result {
    double x = 0, y = 0, major = 0, minor = 0, direction = 0;
    int passes = 0;
  };

  std::optional<Result> Measure() {
    const int corner = std::max(1, static_cast<int>(std::floor(0.035 * kSide)));
    corners_.setTo(0);
    for (const int left : {0, kSide - corner}) {
      for (const int top : {0, kSide - corner}) corners_(cv::Rect(left, top, corner, corner)).setTo(1);
    }
    cv::Scalar mean, deviation;
    cv::meanStdDev(source_, mean, deviation, corners_);
    cv::compare(source_, mean[0] + 3 * deviation[0], unlit_, cv::CMP_LE);
    cv::meanStdDev(source_, mean, deviation, unlit_);
    const double b = mean[0], s = deviation[0];
    source_.convertTo(q_, CV_32F, 1, -b);

    cv::compare(q_, 3 * s, mask_, cv::CMP_GE);
    masked_.setTo(0);
    q_.copyTo(masked_, mask_);
    std::optional<Result> last = Moments(masked_, 0, 0);
    if (!last) return std::nullopt;
    for (int pass = 1; pass <= 25; ++pass) {
      std::optional<Result> next = Pass(*last);
      if (!next) return std::nullopt;
      next->passes = pass;
      const bool settled = std::abs(next->x - last->x) < 0.1 && std::abs(next->y - last->y) < 0.1 &&
                           std::abs(next->major - last->major) < 0.1 &&
                           std::abs(next->minor - last->minor) < 0.1;
      last = next;
      if (settled) break;
    }
    return last;
  }

 private:
  static double Diameter(double variance) {
    return variance > 0 ? 2 * std::numbers::sqrt2 * std::sqrt(variance) : 1;
  }

  static std::optional<Result> Moments(const cv::Mat& weights, int left, int top) {
    const cv::Moments m = cv::moments(weights, false);
    if (!(m.m00 > 0)) return std::nullopt;
    const double sxx = m.mu20 / m.m00, syy = m.mu02 / m.m00, sxy = m.mu11 / m.m00;
    const double root = std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy);
    Result r;
    r.x = left + m.m10 / m.m00;
    r.y = top + m.m01 / m.m00;
    r.major = Diameter(sxx + syy + root);
    r.minor = Diameter(sxx + syy - root);
    r.direction = std::atan2(2 * sxy, sxx - syy) / 2;
    return r;
  }

  // The moments of q over the pixels whose centres lie in the rectangle 3 major
  // long and 3 minor wide about the last centre, within its bounding box.
  std::optional<Result> Pass(const Result& last) {
    const double c = std::cos(last.direction), s = std::sin(last.direction);
    const double half_length = 1.5 * last.major, half_width = 1.5 * last.minor;
    const double reach_x = std::abs(c) * half_length + std::abs(s) * half_width;
    const double reach_y = std::abs(s) * half_length + std::abs(c) * half_width;
    const int left = std::clamp(static_cast<int>(std::ceil(last.x - reach_x)), 0, kSide - 1);
    const int top = std::clamp(static_cast<int>(std::ceil(last.y - reach_y)), 0, kSide - 1);
    const int right = std::clamp(static_cast<int>(std::floor(last.x + reach_x)), left, kSide - 1);
    const int bottom = std::clamp(static_cast<int>(std::floor(last.y + reach_y)), top, kSide - 1);
    const cv::Rect box(left, top, right - left + 1, bottom - top + 1);
    cv::Mat along = along_(box), across = across_(box), inside = inside_(box), mask = mask_(box);
    cv::addWeighted(columns_(box), c, rows_(box), s, -(last.x * c + last.y * s), along);
    cv::addWeighted(columns_(box), -s, rows_(box), c, last.x * s - last.y * c, across);
    along = cv::abs(along);
    across = cv::abs(across);
    cv::compare(along, half_length, mask, cv::CMP_LE);
    cv::compare(across, half_width, inside, cv::CMP_LE);
    cv::bitwise_and(mask, inside, mask);
    cv::Mat masked = masked_(box);
    masked.setTo(0);
    q_(box).copyTo(masked, mask);
    return Moments(masked, left, top);
  }

  cv::Mat source_, corners_, unlit_, q_, masked_, mask_, inside_, columns_, rows_, along_, across_;
};

double Median(std::vector<double>& values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void BM_BeamAgainstOpenCv(benchmark::State& state) {
  cv::setNumThreads(1);
  Picture picture;
  FillSpot(picture);
  OpenCvBeam peer(picture);
  std::vector<double> ours_us, theirs_us;
  ours_us.reserve(1 << 20);
  theirs_us.reserve(1 << 20);
  std::optional<BeamMeasures> beam;
  std::optional<OpenCvBeam::Result> theirs;
  using Clock = std::chrono::steady_clock;
  auto timed = [](auto&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  bool ours_first = true;
  for (auto _ : state) {
    auto run_ours = [&] { ours_us.push_back(timed([&] { beam = MeasureBeam(picture, MeasureRule{}); })); };
    auto run_theirs = [&] { theirs_us.push_back(timed([&] { theirs = peer.Measure(); })); };
    if (ours_first) {
      run_ours();
      run_theirs();
    } else {
      run_theirs();
      run_ours();
    }
    ours_first = !ours_first;
    benchmark::DoNotOptimize(beam);
    benchmark::DoNotOptimize(theirs);
  }
  // Both must find the same beam, or the comparison means nothing.
  if (!beam || !theirs || beam->iterations != theirs->passes ||
      std::abs(beam->pixels.x - theirs->x) > 0.01 || std::abs(beam->pixels.major - theirs->major) > 0.01 ||
      std::abs(beam->pixels.minor - theirs->minor) > 0.01) {
    state.SkipWithError("OpenCV's beam differs from MeasureBeam's");
    return;
  }
  state.counters["gris_us"] = Median(ours_us);
  state.counters["opencv_us"] = Median(theirs_us);
  state.counters["passes"] = beam->iterations;
}
BENCHMARK(BM_BeamAgainstOpenCv)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace gris
