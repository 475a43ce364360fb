/*
 * Turns one reception into a line of measures.csv and, for a whole frame, into the bytes of a PGM
 * file. The header's names and a row's fields are built separately, six fixed ones and then the
 * measure texts split at their commas, so both lists must change together and in the same order.
 * Joining neither quotes nor escapes: a comma inside a field would shift the columns after it.
 */
#include "record/reception_row.h"

#include <string_view>

#include "record/measure_row.h"
#include "record/time_text.h"

namespace gris {
namespace {

// The texts between the commas of `line` (n commas give n + 1 texts).
std::vector<std::string> SplitAtCommas(std::string_view line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma = line.find(','); comma != std::string_view::npos;
       comma = line.find(',', start)) {
    parts.emplace_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  // The last part has no comma after it and may be empty: "a,," gives "a", "" and "", so empty
  // fields keep their columns.
  parts.emplace_back(line.substr(start));
  return parts;
}

std::string JoinWithCommas(const std::vector<std::string>& parts) {
  std::string line;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += ',';
    line += parts[i];
  }
  return line;
}

}  // namespace

std::vector<std::string> MeasuresColumns() {
  std::vector<std::string> columns{"index", "time", "width", "height", "bytes", "whole"};
  for (std::string& measure : SplitAtCommas(kMeasureColumns)) columns.push_back(std::move(measure));
  return columns;
}

std::vector<std::string> MeasuresRowFields(uint64_t index, const ReceptionRecord& record) {
  std::vector<std::string> fields{
      std::to_string(index),
      IsoUtcMillis(record.time),
      record.header_received ? std::to_string(record.width) : "",
      record.header_received ? std::to_string(record.height) : "",
      std::to_string(record.bytes),
      record.whole ? "1" : "0"};
  for (std::string& measure : SplitAtCommas(record.measure_fields)) {
    fields.push_back(std::move(measure));
  }
  return fields;
}

std::string MeasuresHeaderLine() { return JoinWithCommas(MeasuresColumns()) + '\n'; }

std::string MeasuresRowLine(const std::vector<std::string>& fields) {
  return JoinWithCommas(fields) + '\n';
}

bool HasPicture(const ReceptionRecord& record) {
  // Widened before multiplying: as int, 65535 * 65535 would overflow.
  const size_t pixel_count = size_t{record.width} * record.height;
  return record.whole && pixel_count > 0 && record.pixels.size() == pixel_count;
}

std::string PictureFile(const ReceptionRecord& record) {
  // The single newline after 255 ends the header; the pixel bytes must follow it directly.
  std::string file = "P5\n" + std::to_string(record.width) + ' ' +
                     std::to_string(record.height) + "\n255\n";
  file.append(record.pixels.begin(), record.pixels.end());
  return file;
}

}  // namespace gris
