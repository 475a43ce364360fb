#include "picture/otsu.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace gris {
namespace {

struct OtsuCase {
  const char* name;
  std::vector<std::pair<int, uint32_t>> counts;  // level, pixels at it
  int level;
};

// Each level worked by hand: for t from the lowest level present to the one before
// the highest, w1 w2 (m1 - m2)^2 of the pixels at or below t against those above.
TEST(OtsuLevel, HistogramsWorkedByHand) {
  const std::vector<OtsuCase> cases = {
      {"empty", {}, 0},
      {"one level", {{77, 9}}, 77},
      {"one level, the brightest", {{255, 4}}, 255},
      // Every t from 10 to 199 splits the same: the first, 10.
      {"two clusters with empty levels between", {{10, 3}, {200, 5}}, 10},
      {"black and white", {{0, 32512}, {255, 32513}}, 0},
      {"the two brightest", {{254, 1}, {255, 1}}, 254},
      // t=0: 2*2*(0 - 1.5)^2 = 9; t=1: 3*1*(1/3 - 2)^2 = 25/3.
      {"three levels, low heavy", {{0, 2}, {1, 1}, {2, 1}}, 0},
      // t=0: 1*3*(0 - 5/3)^2 = 25/3; t=1: 2*2*(0.5 - 2)^2 = 9.
      {"three levels, high heavy", {{0, 1}, {1, 1}, {2, 2}}, 1},
      // t=0: 1*2*(0 - 1.5)^2 = 4.5; t=1: 2*1*(0.5 - 2)^2 = 4.5: the first wins.
      {"a tie", {{0, 1}, {1, 1}, {2, 1}}, 0},
      // t=0: 12, t=1: 2*2*(0.5 - 2.5)^2 = 16, t=2: 12.
      {"four equal levels", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 1},
      // Two clusters of three: 20, 21, 22 and 100, 101, 102, the split between them.
      {"two clusters of three", {{20, 5}, {21, 9}, {22, 5}, {100, 4}, {101, 8}, {102, 4}}, 22},
  };
  for (const OtsuCase& c : cases) {
    SCOPED_TRACE(c.name);
    LevelHistogram histogram{};
    for (const auto& [level, count] : c.counts) histogram[level] = count;
    EXPECT_EQ(OtsuLevel(histogram), c.level);
  }
}

}  // namespace
}  // namespace gris
