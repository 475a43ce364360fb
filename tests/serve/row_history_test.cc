/*
 * Checks that RowHistory holds a limited number of rows, drops the oldest for each new one once
 * full, and gives them back oldest first.
 */
#include "serve/row_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gris {
namespace {

// Rows are pointers, so comparing them directly would compare addresses and not texts.
std::vector<std::string> Texts(const std::vector<RowHistory::Row>& rows) {
  std::vector<std::string> texts;
  for (const RowHistory::Row& row : rows) texts.push_back(*row);
  return texts;
}

TEST(RowHistory, KeepsTheLastRowsOldestFirst) {
  RowHistory history(3);
  EXPECT_TRUE(history.Last(5).empty());
  // Five rows into room for three: "1" and "2" are dropped.
  for (const char* text : {"1", "2", "3", "4", "5"}) {
    history.Add(std::make_shared<const std::string>(text));
  }
  EXPECT_EQ(history.Size(), 3u);
  EXPECT_EQ(Texts(history.Last(100)), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(Texts(history.Last(2)), (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(Texts(history.Last(0)), std::vector<std::string>{});
}

TEST(RowHistory, HoldsTenThousandByDefault) {
  RowHistory history;
  for (int i = 1; i <= 10001; ++i) {
    history.Add(std::make_shared<const std::string>(std::to_string(i)));
  }
  // Asking for more than is held gives everything; of 10001 rows only "1" is gone.
  const std::vector<RowHistory::Row> all = history.Last(SIZE_MAX);
  ASSERT_EQ(all.size(), 10000u);
  EXPECT_EQ(*all.front(), "2");
  EXPECT_EQ(*all.back(), "10001");
}

}  // namespace
}  // namespace gris
