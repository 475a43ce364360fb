#pragma once

#include <cstdint>
#include <string>

#include "core/unique_file.h"

namespace gris {

// The times of a recording's receptions, from its measures.csv, found by their
// index when asked. Only the header is read on opening; each question is a binary
// search over the rows, which a recording writes in index order, so that a file of
// any length opens at once and nothing of it is kept in memory. Rows written after
// the opening are found too.
class MeasuresTimes {
 public:
  // Opens the file and reads its header; false when it cannot be read or has no
  // `index` or no `time` column.
  bool Open(const std::string& path);
  // The `time` field of the row whose `index` is `index` ("2026-12-15T08:41:02.123Z");
  // "" when the file is not open, no row has that index, or the rows are not in order
  // where the search went.
  std::string TimeOf(uint64_t index);

 private:
  // The row that starts at or after `offset` (a row start, or any byte within the
  // rows): its start and its text without the line end. False past the last row.
  bool RowAtOrAfter(int64_t offset, int64_t* start, std::string* row);
  // The line from the current position, without its line end; false at the end of
  // the file.
  bool ReadLine(std::string* line);

  UniqueFile file_;
  int64_t rows_start_ = 0;  // the offset of the first row, after the header
  size_t index_column_ = 0;
  size_t time_column_ = 0;
};

// The number that a recording's picture file name gives its reception: 42 for
// "000042.pgm" (digits, then ".pgm" in either case); false for any other name.
bool RecordedPictureIndex(const std::string& name, uint64_t* index);

}  // namespace gris
