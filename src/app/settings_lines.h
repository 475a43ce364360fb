#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gris {

// Cuts the bytes of the settings file into lines, fed in chunks of any size.
//
// A line ends at LF, CR, or CR LF. Only the first kMaxLineLength characters of a
// line are kept; the rest of it is skipped up to its line end, so a long line's
// tail never turns into a line of its own. A byte of code 26 ends the file: the
// line it stands in is still given (up to it), and nothing after it is read.
// A last line without a line end is given by Finish.
class SettingsLineSplitter {
 public:
  static constexpr std::size_t kMaxLineLength = 255;
  static constexpr char kEndOfFile = 26;

  // Appends every line that `bytes` completes to `lines`. Returns false once
  // code 26 has ended the file; later calls then add nothing.
  bool Feed(std::string_view bytes, std::vector<std::string>* lines);
  // Appends the last line when the data ended without a line end.
  void Finish(std::vector<std::string>* lines);

 private:
  void EndLine(std::vector<std::string>* lines);

  std::string line_;
  bool line_started_ = false;
  bool after_cr_ = false;  // a LF right after a CR belongs to the same line end
  bool ended_ = false;
};

}  // namespace gris
