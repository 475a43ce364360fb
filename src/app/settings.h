#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/console.h"

namespace gris {

inline constexpr std::string_view kDefaultHelpText =
    "commandes : <Q>uit <P>urge <G>enere g<R>ille <A>ffiche <N>egatif";

// The run's configuration, filled once at start from the settings file.
struct Settings {
  int16_t Scale = 1;          // ECHELLE: enlargement of the picture on screen
  int32_t BaudRate = 9600;    // VITESSE: serial speed in bits per second
  std::string HelpText{kDefaultHelpText};  // COMMANDE: status line 1
  bool GridOn = false;        // GRILLE: grid drawn with the picture; key R flips it
  uint8_t ImageOption = 1;    // IMAGE: 0 to 2, stored and echoed only
};

// The path without its last "." and everything after it (the last "." of the
// whole path, even inside a folder name); the path unchanged when it has none.
std::string StripExtension(std::string_view path);

// The text with every space removed and the letters a to z made capitals.
std::string NormaliseWord(std::string_view text);

// The characters strictly between the first and the last double quote, or the
// empty text when there are fewer than two.
std::string UnquoteText(std::string_view text);

// Reads a settings number (see settings.cc for its rules) as a 32-bit
// two's-complement value; 0 for text that breaks the rules.
int32_t ReadSignedNumber(std::string_view text);
// The same for the unsigned IMAGE field: a "-" gives 0 and the magnitude may
// reach 4294967295 in every base.
uint32_t ReadUnsignedNumber(std::string_view text);

// The base path of the settings file: the program's path cut to 255 characters,
// without its extension.
std::string BasePathOf(std::string_view program_path);

// Sets the defaults, writes the header lines, reads `base_path` + ".ini" when it
// can be opened, and writes one echo line for each recognised key.
void ReadSettings(std::string_view base_path, Settings* settings, Console& console);

}  // namespace gris
