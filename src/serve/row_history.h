#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "serve/shared_text.h"

namespace gris {

// The JSON rows of the last receptions, oldest first, at most `capacity` of them:
// the oldest goes when a new one comes past that. Rows are shared, not copied, so
// handing the last ones out costs a pointer each. Not locked: its owner locks.
class RowHistory {
 public:
  using Row = SharedText;
  static constexpr size_t kCapacity = 10000;

  explicit RowHistory(size_t capacity = kCapacity) : capacity_(capacity) {}

  void Add(Row row);
  // The last `count` rows (all of them when fewer are kept), oldest first.
  std::vector<Row> Last(size_t count) const;
  size_t Size() const { return rows_.size(); }

 private:
  size_t capacity_;
  std::deque<Row> rows_;
};

}  // namespace gris
