/*
 * Checks the ownership rules of UniqueResource with plain integers as resources. The traits append
 * each closed number to g_closed, so a test can compare which closes happened, in what order and
 * how often; the fixture empties that list before each test.
 */
#include "core/unique_resource.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace gris {
namespace {

// Resources numbered from 1, 0 for none; every close is written down.
std::vector<int> g_closed;

struct CountedTraits {
  using Value = int;
  static constexpr int kNone = 0;
  static bool Valid(int value) { return value > 0; }
  static void Close(int value) { g_closed.push_back(value); }
};
using Owner = UniqueResource<CountedTraits>;

class UniqueResourceTest : public ::testing::Test {
 protected:
  void SetUp() override { g_closed.clear(); }
};

// Only 7 is closed: the default owner holds kNone, and -3 fails Valid.
TEST_F(UniqueResourceTest, ClosesWhatItHoldsOnceWhenDestroyed) {
  { Owner owner(7); }
  { Owner none; }
  { Owner invalid(-3); }
  EXPECT_EQ(g_closed, std::vector<int>{7});
}

TEST_F(UniqueResourceTest, AMoveHandsTheResourceOverAndClosesWhatTheTargetHeld) {
  {
    Owner first(1);
    Owner second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), 1);
    Owner third(2);
    third = std::move(second);
    EXPECT_EQ(g_closed, std::vector<int>{2}) << "the target's own, at once";
    EXPECT_EQ(third.Get(), 1);
    Owner& same = third;
    third = std::move(same);
    EXPECT_EQ(third.Get(), 1) << "moved onto itself, kept";
  }
  // 1 passed through three owners but is closed once, by the last one.
  EXPECT_EQ(g_closed, (std::vector<int>{2, 1}));
}

TEST_F(UniqueResourceTest, ReleaseGivesUpWithoutClosingAndResetClosesTheOld) {
  Owner owner(4);
  EXPECT_EQ(owner.Release(), 4);
  EXPECT_FALSE(owner.Valid());
  // After Release the owner is empty, so this Reset closes nothing; the next one closes 5.
  owner.Reset(5);
  owner.Reset(6);
  EXPECT_EQ(g_closed, std::vector<int>{5});
  owner.Reset();
  EXPECT_EQ(g_closed, (std::vector<int>{5, 6}));
  EXPECT_EQ(owner.Get(), CountedTraits::kNone);
}

}  // namespace
}  // namespace gris
