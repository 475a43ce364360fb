#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace gris {

// One reception as the recording and the live view keep it: a row of measures.csv,
// and the frame's pixels when it came whole.
struct ReceptionRecord {
  std::chrono::system_clock::time_point time;  // when the reception ended
  bool whole = false;
  bool header_received = false;  // false: the width and height columns stay empty
  uint16_t width = 0, height = 0;
  uint16_t bytes = 0;            // pixel bytes received (header bytes not counted)
  std::string measure_fields;    // MeasureFields(picture) or EmptyMeasureFields() (record/measure_row.h)
  std::vector<uint8_t> pixels;   // a whole frame's pixels, width*height bytes, row after row
};

// The columns of a measures.csv row, in order: index, time, width, height, bytes,
// whole, then the measure columns.
std::vector<std::string> MeasuresColumns();

// The reception's row, numbered `index`, one text per column, as measures.csv writes
// it: `whole` is "1" or "0", a missing value "" (the size before a header came, the
// measures of a failed reception).
std::vector<std::string> MeasuresRowFields(uint64_t index, const ReceptionRecord& record);

// The header line and a row's line of measures.csv, each ending in "\n".
std::string MeasuresHeaderLine();
std::string MeasuresRowLine(const std::vector<std::string>& fields);

// Whether the reception has a picture file: a whole frame with pixels, all of them.
bool HasPicture(const ReceptionRecord& record);
// Its picture file: binary PGM (P5, maxval 255) of exactly the bytes received.
std::string PictureFile(const ReceptionRecord& record);

}  // namespace gris
