#include "link/arrival_pace.h"

#include <chrono>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace gris {
namespace {

using std::chrono::microseconds;
using Clock = ArrivalPace::Clock;

// `reads` reads of `bytes` each, `apart` from one another, from a fixed start.
ArrivalPace PaceOf(int reads, std::size_t bytes, microseconds apart) {
  ArrivalPace pace;
  Clock::time_point now{std::chrono::seconds(50)};
  for (int i = 0; i < reads; ++i, now += apart) pace.Read(now, bytes);
  return pace;
}

struct GatherCase {
  const char* what;
  int reads;
  std::size_t bytes;
  microseconds apart;
  std::int32_t wanted;
  microseconds expected;  // worked out by hand
};

class ArrivalPaceTest : public ::testing::TestWithParam<GatherCase> {};

TEST_P(ArrivalPaceTest, GathersWhatTheLinesPaceBringsInTime) {
  const GatherCase& c = GetParam();
  const auto gather = PaceOf(c.reads, c.bytes, c.apart).GatherTime(c.wanted);
  const double micros = std::chrono::duration<double, std::micro>(gather).count();
  EXPECT_NEAR(micros, static_cast<double>(c.expected.count()), 1.0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrivalPaceTest,
    ::testing::Values(
        // 4 Mbaud: 800 bytes every 2 ms is 400 bytes a millisecond; 3072 take 7.68 ms.
        GatherCase{"4 Mbaud", 4, 800, microseconds(2000), 60000, microseconds(7680)},
        // Near a frame's end only half of what is left: 1000 wanted, 500 in 1.25 ms.
        GatherCase{"4 Mbaud, 1000 left", 4, 800, microseconds(2000), 1000, microseconds(1250)},
        // 600 left: 300 bytes come in 0.75 ms, too short a pause to pay.
        GatherCase{"4 Mbaud, 600 left", 4, 800, microseconds(2000), 600, microseconds(0)},
        // 115200 baud: 23 bytes every 2 ms; 3072 would take 267 ms, cut to 10 ms.
        GatherCase{"115200 baud", 6, 23, microseconds(2000), 60000, microseconds(10000)},
        // A flood: 4095 bytes every 20 us brings 3072 in 15 us, no pause.
        GatherCase{"flood", 200, 4095, microseconds(20), 60000, microseconds(0)},
        // One read tells no pace; two reads 1 ms apart are too short a span.
        GatherCase{"one read", 1, 800, microseconds(2000), 60000, microseconds(0)},
        GatherCase{"short span", 2, 800, microseconds(1000), 60000, microseconds(0)},
        GatherCase{"nothing wanted", 4, 800, microseconds(2000), 1, microseconds(0)}));

TEST(ArrivalPaceResetTest, AResetForgetsThePace) {
  ArrivalPace pace = PaceOf(4, 800, microseconds(2000));
  ASSERT_GT(pace.GatherTime(60000), Clock::duration::zero());
  pace.Reset();
  EXPECT_EQ(pace.GatherTime(60000), Clock::duration::zero());
}

}  // namespace
}  // namespace gris
