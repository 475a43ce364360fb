#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/publish_options.h"
#include "picture/measure_rule.h"
#include "serve/serve_address.h"

namespace gris {

// The port given with --port: a COM number (from "COM<n>" or a bare "<n>"), looked
// up in the same list as the menu, or the path of a device.
struct PortArgument {
  int16_t number = 0;  // 1 to 255 when a number was given
  std::string path;    // otherwise
};

// What the command line asks for. Run without any argument, gris is the program
// of the menu and the window, and none of this is read.
struct CommandLine {
  // `gris measure FILE...`: measure picture files and write CSV, nothing else; the
  // run's options given before it are read and then play no part.
  bool measure = false;
  std::vector<std::string> measure_files;

  // `gris show PATH...`: picture files and recording folders shown one at a time in
  // the window, stepped through with keys; the settings file, --scale, --grid and
  // the measure rule apply, the port's and the recording's options are refused.
  bool show = false;
  std::vector<std::string> show_paths;

  // --threshold, --roi, --pixel-size: how each picture is measured, in the run and
  // in `gris measure`.
  MeasureRule measure_rule;

  std::optional<PortArgument> port;
  std::optional<int32_t> baud;
  std::optional<int16_t> scale;
  bool grid = false;
  std::string settings_file;  // "" for the file beside the program
  std::string ports_dir;      // "" for the folder beside the program
  std::string record_dir;     // "" for no recording
  bool no_window = false;
  bool stats = false;
  std::optional<ServeAddress> serve;  // --serve: the live view's address
  std::vector<std::string> serve_names;  // --serve-name: more names it answers to
  bool wait_port = false;  // --port: wait for a port that is not there yet
  int64_t frames = 0;   // end after this many receptions; 0 for no limit
  double seconds = 0;   // end after this many seconds; 0 for no limit
  // --publish and the options beside it: every reception sent to an MQTT broker.
  // The password, when one is given, comes from a file or the environment.
  std::optional<PublishSettings> publish;
};

// Reads the command line. Gives -1 when the run should go on; otherwise the exit
// status: 0 after --help or --version (written to standard output), 2 after a
// usage error (a line on standard error naming the option, and where to look).
// The publishing's password is read here, from the file of --publish-password-file
// or the environment's GRIS_MQTT_PASSWORD.
int ParseCommandLine(int argc, const char* const* argv, CommandLine* command_line);

// The port of a --port value: "COM<n>" or "<n>" with n from 1 to 255 (no sign, no
// leading zero), or any text with a "/" or a "\" in it, a device path (\\.\COM12 on
// Windows). Empty otherwise.
std::optional<PortArgument> ParsePortArgument(const std::string& text);

}  // namespace gris
