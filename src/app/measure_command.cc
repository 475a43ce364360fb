#include "app/measure_command.h"

#include <cerrno>
#include <cstring>

#include "picture/beam_measures.h"
#include "picture/shape_measure.h"
#include "picture/picture.h"
#include "picture/picture_file.h"
#include "record/measure_row.h"

namespace gris {
namespace {

// A CSV field as RFC 4180 has it: quoted, with its quotes doubled, when it holds a
// comma, a double quote or a line break; as it is otherwise.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// The reason of a stream failure that has just happened, in words.
std::string StreamFailureReason() { return errno != 0 ? std::strerror(errno) : "write error"; }

// Writes a line to `out`; false with the reason in *error when it fails.
bool WriteLine(std::FILE* out, const std::string& line, std::string* error) {
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), out) != line.size() ||
      std::fputc('\n', out) == EOF) {
    *error = StreamFailureReason();
    return false;
  }
  return true;
}

int ReportWriteFailure(std::FILE* err, const std::string& reason) {
  std::fprintf(err, "gris: cannot write the measures: %s\n", reason.c_str());
  std::fflush(err);
  return 1;
}

}  // namespace

int RunMeasureCommand(const std::vector<std::string>& files, const MeasureRule& rule,
                      std::FILE* out, std::FILE* err) {
  std::string write_error;
  bool any_file_failed = false;
  if (!WriteLine(out, std::string("file,width,height,") + kMeasureColumns, &write_error))
    return ReportWriteFailure(err, write_error);

  for (const std::string& file : files) {
    Picture picture;
    std::string reason;
    if (!LoadPictureFileUnscaled(file, &picture, &reason)) {
      std::fprintf(err, "gris: %s: %s\n", file.c_str(), reason.c_str());
      std::fflush(err);
      any_file_failed = true;
      continue;
    }
    const uint8_t threshold = MeasureShape(picture, rule);
    const std::string measures =
        MeasureFieldsByRule(picture, rule, threshold, MeasureBeam(picture, rule));
    const std::string row = CsvField(file) + ',' + std::to_string(picture.Width) + ',' +
                            std::to_string(picture.Height) + ',' + measures;
    // Measuring on is of no use once the measures cannot be written.
    if (!WriteLine(out, row, &write_error)) return ReportWriteFailure(err, write_error);
  }

  // The rows may still sit in the stream's buffer: only the flush tells whether
  // they reached the file.
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    return ReportWriteFailure(err, StreamFailureReason());
  }
  return any_file_failed ? 1 : 0;
}

}  // namespace gris
