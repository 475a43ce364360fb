#include "app/terminal_keys.h"

#include <string>

#include "core/keys.h"

namespace gris {
namespace {

constexpr int kEscape = 27;
// Longer parameters than this belong to no key of a terminal.
constexpr size_t kLongestParameters = 8;

// The code of the key a sequence ends with `final`, after `parameters`; 0 for a key
// the table does not know.
int KeyOfSequence(int final, const std::string& parameters) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case '~': {
      const std::string first = parameters.substr(0, parameters.find(';'));
      if (first == "1" || first == "7") return kKeyHome;
      if (first == "4" || first == "8") return kKeyEnd;
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

int ReadKeyOrSequence(Console& console) {
  const int key = console.ReadKey();
  if (key != kEscape || !console.KeyWaiting()) return key;
  const int introducer = console.ReadKey();
  if (introducer == Console::kEndOfInput) return introducer;
  if (introducer != '[' && introducer != 'O') return 0;  // Alt with a key
  std::string parameters;
  while (console.KeyWaiting()) {
    const int next = console.ReadKey();
    if (next == Console::kEndOfInput) return next;
    // Parameters are digits and separators; the final byte ends the sequence.
    if ((next >= '0' && next <= '9') || next == ';') {
      if (parameters.size() == kLongestParameters) return 0;
      parameters.push_back(static_cast<char>(next));
      continue;
    }
    return KeyOfSequence(next, parameters);
  }
  return 0;  // cut short
}

}  // namespace gris
