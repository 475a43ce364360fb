#pragma once

#include <string>
#include <string_view>

#include "core/console.h"

namespace gris {

// The console of a run started with options, which may well run unattended with its
// standard input closed or on /dev/null (a script, a service): there the end of the
// input means that no more keys will come, not the key Q. The run then goes on until
// its limit, a stop signal or Q typed before the end. Everything else is the wrapped
// console's.
class OpenEndedConsole : public Console {
 public:
  explicit OpenEndedConsole(Console& console) : console_(console) {}

  void WriteLine(std::string_view text) override { console_.WriteLine(text); }
  bool ReadLine(std::string* line) override { return console_.ReadLine(line); }
  bool KeyWaiting() override { return !ended_ && console_.KeyWaiting(); }
  // The end of the input, found here, is given as the character 0, a key that does
  // nothing; no key waits after it.
  int ReadKey() override {
    const int key = console_.ReadKey();
    if (key != kEndOfInput) return key;
    ended_ = true;
    return 0;
  }
  void WaitForKeyFor(int timeout_ms) override { console_.WaitForKeyFor(timeout_ms); }
  void Pause(int milliseconds) override { console_.Pause(milliseconds); }

 private:
  Console& console_;
  bool ended_ = false;
};

}  // namespace gris
