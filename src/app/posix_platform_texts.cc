/*
 * Holds the POSIX wording for the command line's help and for the messages about ports that will
 * not open. OpenFailureReason puts the two hints straight after its own words, so each must read
 * on from them.
 */
#include "app/platform_texts.h"

namespace gris {

const PlatformTexts& ThisPlatformTexts() {
  // Static, so the reference returned stays valid for the whole run. The named fields must keep
  // the order in which PlatformTexts declares them. A null publish_unavailable means that
  // --publish is not refused here.
  static constexpr PlatformTexts kTexts{
      .port_help = "The serial port, without the menu: COM<n>, or n alone, as the menu lists "
                   "them (port links included), or a device path such as /dev/ttyUSB0 or "
                   "/dev/serial/by-id/...",
      .examples =
          "  gris --port COM40                       the port COM40, no menu\n"
          "  gris --port /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0 --baud 115200\n"
          "  gris --port 3 --record ~/runs --stats   keep every reception in "
          "~/runs/<start time>/\n"
          "  gris --port COM40 --no-window --frames 100 --record runs\n"
          "                                          no display needed; ends after 100 frames\n"
          "  gris --port COM40 --seconds 60 --scale 3 --grid\n"
          "  gris --settings ~/.config/gris/gris.ini --ports ~/.config/gris/ports\n"
          "  gris measure runs/*/000001.pgm photo.png\n"
          "                                          CSV of the measures of picture files\n"
          "  gris show --scale 2 runs/2026-12-15T08-41-02Z\n"
          "                                          step through a recording's pictures\n",
      .has_ports_folder = true,
      .permission_hint = "join the dialout group (sudo usermod -aG dialout $USER), then log in "
                         "again",
      .busy_hint = "(a terminal program, or a modem manager probing new ports)",
      .publish_unavailable = nullptr,
  };
  return kTexts;
}

}  // namespace gris
