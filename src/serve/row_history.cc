/*
 * Keeps rows in a deque, dropping from the front and copying pointers from the back.
 */
#include "serve/row_history.h"

#include <algorithm>

namespace gris {

void RowHistory::Add(Row row) {
  // Without this, a zero capacity would pop from an empty deque.
  if (capacity_ == 0) return;
  if (rows_.size() == capacity_) rows_.pop_front();
  rows_.push_back(std::move(row));
}

std::vector<RowHistory::Row> RowHistory::Last(size_t count) const {
  // Clamped so the start iterator never precedes the first row.
  const size_t taken = std::min(count, rows_.size());
  return std::vector<Row>(rows_.end() - static_cast<std::ptrdiff_t>(taken), rows_.end());
}

}  // namespace gris
