#include "record/measures_times.h"

#include <cstdio>
#include <optional>

#include "core/decimal_number.h"

namespace gris {
namespace {

// A recording's rows are a few hundred bytes; a longer line is no row of one.
constexpr size_t kLongestLine = size_t{1} << 16;

// Field `column` of a comma-separated line whose fields are never quoted, as a
// recording writes them; none when the line has fewer fields.
std::optional<std::string> FieldOf(const std::string& line, size_t column) {
  size_t begin = 0;
  for (size_t i = 0; i < column; ++i) {
    begin = line.find(',', begin);
    if (begin == std::string::npos) return std::nullopt;
    ++begin;
  }
  const size_t end = line.find(',', begin);
  return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

bool MeasuresTimes::Open(const std::string& path) {
  file_.Reset(std::fopen(path.c_str(), "rb"));
  std::string header;
  if (!file_.Valid() || !ReadLine(&header)) {
    file_.Reset();
    return false;
  }
  bool has_index = false, has_time = false;
  for (size_t column = 0;; ++column) {
    const std::optional<std::string> name = FieldOf(header, column);
    if (!name) break;
    if (*name == "index" && !has_index) {
      index_column_ = column;
      has_index = true;
    } else if (*name == "time" && !has_time) {
      time_column_ = column;
      has_time = true;
    }
  }
  rows_start_ = std::ftell(file_.Get());
  if (!has_index || !has_time || rows_start_ < 0) {
    file_.Reset();
    return false;
  }
  return true;
}

std::string MeasuresTimes::TimeOf(uint64_t index) {
  if (!file_.Valid() || std::fseek(file_.Get(), 0, SEEK_END) != 0) return "";
  // The row sought, if there, starts in [low, high).
  int64_t low = rows_start_;
  int64_t high = std::ftell(file_.Get());
  std::string row;
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    int64_t start = 0;
    if (!RowAtOrAfter(middle, &start, &row) || start >= high) {
      high = middle;  // no row starts in [middle, high)
      continue;
    }
    const std::optional<std::string> index_text = FieldOf(row, index_column_);
    const std::optional<uint64_t> found = index_text ? ParseDigits(*index_text) : std::nullopt;
    if (!found) return "";
    if (*found == index) return FieldOf(row, time_column_).value_or("");
    if (*found < index) {
      low = std::ftell(file_.Get());  // the row after this one
    } else {
      high = middle;  // no row starts in [middle, start)
    }
  }
  return "";
}

bool MeasuresTimes::RowAtOrAfter(int64_t offset, int64_t* start, std::string* row) {
  // A row starts at the first rows' offset or just after a line end.
  if (offset > rows_start_) {
    if (std::fseek(file_.Get(), static_cast<long>(offset - 1), SEEK_SET) != 0) return false;
    std::string skipped;
    if (!ReadLine(&skipped)) return false;
  } else if (std::fseek(file_.Get(), static_cast<long>(rows_start_), SEEK_SET) != 0) {
    return false;
  }
  *start = std::ftell(file_.Get());
  return ReadLine(row);
}

bool MeasuresTimes::ReadLine(std::string* line) {
  line->clear();
  int c = std::fgetc(file_.Get());
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(file_.Get())) {
    if (line->size() < kLongestLine) line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool RecordedPictureIndex(const std::string& name, uint64_t* index) {
  constexpr size_t kExtension = 4;  // ".pgm"
  if (name.size() <= kExtension) return false;
  const std::string extension = name.substr(name.size() - kExtension);
  if (extension != ".pgm" && extension != ".PGM") return false;
  const std::optional<uint64_t> number = ParseDigits(name.substr(0, name.size() - kExtension));
  if (number) *index = *number;
  return number.has_value();
}

}  // namespace gris
