#pragma once

namespace gris {

// The keys a window gives beyond the characters a console gives: Console::ReadKey
// hands them on as these codes, above every character (0 to 255), so that a key
// table can tell them apart. Space and Backspace stay the characters ' ' and 8.
constexpr int kKeyRight = 0x110;
constexpr int kKeyLeft = 0x111;
constexpr int kKeyHome = 0x112;
constexpr int kKeyEnd = 0x113;
constexpr int kKeyUp = 0x114;
constexpr int kKeyDown = 0x115;

}  // namespace gris
