/*
 * Supplies the Windows wording for port help, usage examples, access hints and the refusal of
 * publishing, all through one accessor.
 */
#include "app/platform_texts.h"

namespace gris {

// The table is a compile-time constant with static lifetime, so the returned reference stays valid
// for the whole run and threads can read it without a lock.
const PlatformTexts& ThisPlatformTexts() {
  // Designated initializers must follow the order in which PlatformTexts declares its fields.
  // Adjacent literals join with nothing between them, so a line of the examples ends only where \n
  // is written.
  static constexpr PlatformTexts kTexts{
      .port_help = "The serial port, without the menu: COM<n>, or n alone, as the menu lists "
                   "them (Device Manager, Ports (COM & LPT), shows the same numbers)",
      .examples =
          "  gris --port COM3                        the port COM3, no menu\n"
          "  gris --port COM3 --baud 115200\n"
          "  gris --port 3 --record runs --stats     keep every reception in "
          "runs\\<start time>\\\n"
          "  gris --port COM3 --no-window --frames 100 --record runs\n"
          "                                          no display needed; ends after 100 frames\n"
          "  gris --port COM3 --seconds 60 --scale 3 --grid\n"
          "  gris --settings C:\\lab\\gris.ini\n"
          "  gris measure runs\\2026-12-15T08-41-02Z\\000001.pgm photo.png\n"
          "                                          CSV of the measures of picture files\n"
          "  gris show --scale 2 runs\\2026-12-15T08-41-02Z\n"
          "                                          step through a recording's pictures\n",
      .has_ports_folder = false,
      .permission_hint = "Windows refused access to the port",
      .busy_hint = "(a terminal program, or another gris)",
      .publish_unavailable =
          "--publish is not available in the Windows build: Debian has no MQTT client "
          "library for it",
  };
  return kTexts;
}

}  // namespace gris
