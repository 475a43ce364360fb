#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace gris
