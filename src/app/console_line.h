#pragma once

#include <string>

namespace gris {

// Gathers one line from a console's bytes, `read_byte` giving the next one (false at
// the end of the input), up to and without its '\n'. True when any byte came: a last
// line without a line end still counts. The same on every platform's console.
template <typename ReadByte>
bool GatherLine(ReadByte read_byte, std::string* line) {
  line->clear();
  unsigned char byte;
  bool got_any = false;
  while (read_byte(&byte)) {
    got_any = true;
    if (byte == '\n') break;
    line->push_back(static_cast<char>(byte));
  }
  return got_any;
}

}  // namespace gris
