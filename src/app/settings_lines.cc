/*
 * A byte-by-byte state machine whose buffer and flags last between calls, so a line or a CR LF
 * split across two chunks comes out as if it were whole.
 */
#include "app/settings_lines.h"

namespace gris {

bool SettingsLineSplitter::Feed(std::string_view bytes, std::vector<std::string>* lines) {
  for (char byte : bytes) {
    if (ended_) break;
    if (after_cr_) {
      after_cr_ = false;
      if (byte == '\n') continue;
    }
    if (byte == kEndOfFile) {
      ended_ = true;
      EndLine(lines);
    } else if (byte == '\r' || byte == '\n') {
      after_cr_ = byte == '\r';
      line_started_ = true;
      EndLine(lines);
    } else {
      line_started_ = true;
      if (line_.size() < kMaxLineLength) line_.push_back(byte);
    }
  }
  return !ended_;
}

void SettingsLineSplitter::Finish(std::vector<std::string>* lines) {
  if (!ended_) EndLine(lines);
  ended_ = true;
}

void SettingsLineSplitter::EndLine(std::vector<std::string>* lines) {
  // A line end sets line_started_ itself, so an empty line is given, while code 26 or Finish right
  // after a line end adds nothing.
  if (line_started_) lines->push_back(line_);
  line_.clear();
  line_started_ = false;
}

}  // namespace gris
