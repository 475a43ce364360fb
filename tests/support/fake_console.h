#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/console.h"

namespace gris {

// A console scripted by a test: the lines and keys it will give, and every line
// the program wrote, in order. Pauses are recorded, not slept.
class FakeConsole : public Console {
 public:
  std::deque<std::string> input_lines;  // given by ReadLine, then end of input
  std::deque<int> keys;                 // given by ReadKey, then end of input
  bool keys_end_input = true;           // false: no key waits once `keys` is empty
  // Key presses typed while the program blocks in WaitForKeyFor: each wait
  // delivers the next press (one or more characters) into `keys`.
  std::deque<std::vector<int>> presses_during_waits;
  std::vector<std::string> output;      // every WriteLine
  std::vector<int> pauses;              // every Pause, in milliseconds
  std::vector<int> key_waits;           // every WaitForKeyFor, its timeout

  void WriteLine(std::string_view text) override { output.emplace_back(text); }
  bool ReadLine(std::string* line) override {
    if (input_lines.empty()) return false;
    *line = input_lines.front();
    input_lines.pop_front();
    return true;
  }
  bool KeyWaiting() override { return !keys.empty() || keys_end_input; }
  int ReadKey() override {
    if (keys.empty()) return kEndOfInput;
    int key = keys.front();
    keys.pop_front();
    return key;
  }
  void WaitForKeyFor(int timeout_ms) override {
    key_waits.push_back(timeout_ms);
    if (presses_during_waits.empty()) return;
    for (int key : presses_during_waits.front()) keys.push_back(key);
    presses_during_waits.pop_front();
  }
  void Pause(int milliseconds) override { pauses.push_back(milliseconds); }
};

}  // namespace gris
