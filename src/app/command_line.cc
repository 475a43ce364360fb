/*
 * Turns the words of the command line into a CommandLine for the run, for "measure" or for "show".
 * ParseCommandLine first refuses options the platform does not offer, then declares the rest to
 * CLI11, parses, and hands over to TakeParsedText for the checks that need the whole line. Simple
 * values go straight into the CommandLine; those needing conversion wait in a ParsedText that the
 * main app and both subcommands share, so a shared option may stand on either side of the
 * subcommand. A result of -1 means go on, and 0 or more is returned as the final status.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <limits>
#include <string_view>

#include "app/measure_options.h"
#include "app/platform_texts.h"
#include "app/publish_command_line.h"
#include "core/command_line_conventions.h"
#include "core/port_name.h"
#include "picture/moments.h"
#include "record/measure_row.h"
#include "serve/host_check.h"

namespace gris {
namespace {

constexpr const char* kDescription =
    "gris: shows, measures and acknowledges the grey-level pictures that a device sends "
    "over a serial line. Run without options, it reads its settings file, asks for the "
    "port in a menu and opens its window; the options below make it an instrument "
    "that can run unattended.";

// Ends with the "Examples:" heading because ParseCommandLine appends the platform's examples
// directly after it. Text added at the end here would separate the two.
constexpr const char* kKeys = R"(Keys (typed in the window or in the console, in either case):
  G test picture   N negative   A show again   R grid on/off   S copy to the right
  P purge the port   Q quit

Examples:
)";

// The line break right after the opening parenthesis is part of the text and sets this section
// apart from the one before it in the footer.
constexpr const char* kRecording = R"(
Recording (--record DIR) makes DIR/<start, UTC, as 2026-12-15T08-41-02Z>/ with
measures.csv (one row per reception, written as it ends), 000001.pgm... (each whole
frame, the bytes received) and session.txt (the run's settings and counts).

The live view (--serve 8080) is read-only: the page, /api/latest.json,
/api/latest.pgm, /api/history.json?last=N, /api/status.json and /api/events, for
at most 32 clients at once. It answers only requests addressed to HOST:PORT, or
localhost:PORT on 127.0.0.1, or a --serve-name. A HOST other than 127.0.0.1 opens
it to the network, without a password; on 0.0.0.0 (every interface) it answers to
the machine's name and addresses too, and says their URLs: from another machine,
  gris --port COM40 --no-window --serve 0.0.0.0:8080
then open one of the URLs it prints.
)";

constexpr const char* kExitStatus = R"(
Exit status: 0 normal end, 1 run-time failure (port, display, record folder,
unreadable file, serving address, a broker refusing the password or certificate),
2 usage error.)";

// The footer of `gris measure --help`: what it writes and how it measures, nothing of
// the run's keys and options.
std::string MeasureFooter() {
  // Built at run time so that the column list and the threshold come from the constants
  // themselves, and the help follows when they change.
  return "Output: the header line\n  file,width,height," + std::string(kMeasureColumns) +
         "\nthen one row per file read, in the order given. The shape measured is made of\n"
         "the pixels above " + std::to_string(kAnalysisThreshold) +
         " (grey levels 0 to 255): gx and gy are its centroid in\n"
         "pixels from the top left corner (y down), surf its pixel count, i1 and i2 its\n"
         "principal second moments, angle_rad and angle_deg the direction of the axis\n"
         "of i1 (x 180 / 3.14159), major and minor the axis lengths of the ellipse with\n"
         "the same moments, long_axis_deg its long axis counter-clockwise with y up,\n"
         "eccentricity sqrt(1 - i2 / i1) (man gris tells each column; the last four are\n"
         "empty when no pixel counts). Then the beam measures of the laser-beam\n"
         "standard ISO 11146: threshold (the level used), beam_x, beam_y (the\n"
         "intensity-weighted centroid), beam_major, beam_minor (D4-sigma diameters),\n"
         "beam_angle_deg, beam_background, beam_iterations, and the first four again in\n"
         "micrometres with --pixel-size (empty without). The numbers are written as in a\n"
         "recording's measures.csv. A file that cannot be read, or is larger than\n"
         "255 x 255, is named on standard error and the others are still measured.\n\n"
         "--threshold, --roi and --pixel-size may come before or after 'measure'. The\n"
         "other options of gris written before it (--settings, --ports, as an alias\n"
         "may add them) are read and play no part.\n\n"
         "Exit status: 0 every file measured, 1 a file unreadable or too large, or the\n"
         "output not written, 2 usage error.";
}

// The footer of `gris show --help`: what it shows and its keys.
constexpr const char* kShowFooter = R"(Each PATH is a picture file (as gris measure reads it) or a recording folder,
whose PGM files are shown in the order of their numbers, each with the time of its
row in the folder's measures.csv. The window shows one picture at a time as the
run shows a frame: the picture enlarged, its axes, its results on line 4, and on
line 5 the file, its rank and its time (000042.pgm 42 / 300 ...). A file that
cannot be read says so on line 5; stepping goes on.

Keys (in the window or the console, either case):
  Right arrow, Space      next picture      Left arrow, Backspace  previous picture
  Home, End               first, last       G test picture   N negative
  A show again            R grid on/off     S copy to the right   Q quit

--scale, --grid, --settings, --threshold, --roi and --pixel-size may come before
or after 'show'; --ports is read and plays no part. The port's, the recording's
and the live view's options, and --no-window, are refused.

Exit status: 0 after Q or the window closed, 1 no picture to show or no display,
2 usage error.)";

// The options of the run that have no part in `gris show`, which opens no port and
// records nothing, and needs its window.
constexpr const char* kNotForShow[] = {"--port",   "--baud",  "--wait-port", "--no-window",
                                       "--record", "--stats", "--serve",     "--serve-name",
                                       "--frames", "--seconds"};

// The values that are read into locals first and checked or converted once the
// whole line is parsed.
struct ParsedText {
  // Kept as text because the accepted forms (a number or a path, a number or "otsu") are wider
  // than one numeric type, and so that the error messages can quote what was typed.
  std::string port;
  std::string serve;
  std::string threshold, roi, pixel_size;
  int32_t baud = 0;
  // 0 stands for "not given", which works because the --scale options accept nothing below 1.
  int16_t scale = 0;
  PublishOptionTexts publish;
};

// CLI11 keeps references to the variables bound here and writes them during parsing, so both c and
// text must outlive the parse.
void AddRunOptions(CLI::App& app, CommandLine& c, ParsedText& text) {
  CLI::Option* port =
      app.add_option("--port", text.port, ThisPlatformTexts().port_help)->type_name("PORT");
  // Range includes both ends and is checked while parsing, so TakeParsedText receives a speed
  // already within bounds.
  app.add_option("--baud", text.baud, "Line speed, in place of VITESSE of the settings file")
      ->type_name("BAUD")
      ->check(CLI::Range(50, 100000000));
  app.add_option("--scale", text.scale, "Enlargement of the picture, in place of ECHELLE")
      ->type_name("N")
      ->check(CLI::Range(int16_t{1}, std::numeric_limits<int16_t>::max()));
  app.add_flag("--grid", c.grid, "Start with the grid shown, in place of GRILLE");
  app.add_option("--settings", c.settings_file,
                 "The settings file to read, in place of gris.ini beside the program")
      ->type_name("FILE");
  // Where the machine names its ports itself, the option is not offered, and is
  // refused with the reason when given (ParseCommandLine).
  if (ThisPlatformTexts().has_ports_folder) {
    // Registered conditionally, so code that asks the app for the count of --ports must test the
    // same condition: CLI11 throws for an option it does not know.
    app.add_option("--ports", c.ports_dir,
                   "The folder of COM<n> port links, in place of ports/ beside the program")
        ->type_name("DIR");
  }
  app.add_option("--record", c.record_dir,
                 "Keep every reception in a new folder DIR/<start time>: measures.csv, "
                 "the pictures as PGM files, session.txt")
      ->type_name("DIR");
  app.add_flag("--no-window", c.no_window,
               "No window and no display needed: the results and messages are written on "
               "the console; the keys, typed in the console, work as with the window");
  app.add_flag("--stats", c.stats,
               "A link readout from the start, renewed once a second (frames/s, kB/s, "
               "share of the line rate, failures, the frame coming in), on a sixth status "
               "line or the console");
  // needs(port) makes CLI11 refuse --wait-port without --port, so no later check is made for that
  // pair.
  app.add_flag("--wait-port", c.wait_port,
               "With --port: a port that is not there yet is waited for, as a lost one is, "
               "rather than an error")
      ->needs(port);
  CLI::Option* serve =
      app.add_option("--serve", text.serve,
                     "Serve a live view of the run to a browser, and its read-only API; ADDR "
                     "is [HOST:]PORT (HOST 127.0.0.1 when left out; PORT 0: a free one)")
          ->type_name("ADDR");
  // expected(1) makes each --serve-name take a single word; a list option would otherwise go on
  // taking the bare words after it. TakeAll then gathers the repeats: "--serve-name a --serve-name
  // b" gives both names, which TakeParsedText checks one by one.
  app.add_option("--serve-name", c.serve_names,
                 "With --serve: one more name the live view answers to, such as a reverse "
                 "proxy's (repeat for more)")
      ->type_name("NAME")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->needs(serve);
  app.add_option("--frames", c.frames, "End the run, as Q does, after N receptions")
      ->type_name("N")
      ->check(CLI::Range(int64_t{1}, std::numeric_limits<int64_t>::max()));
  // Fractions are accepted, so 0.5 ends the run after half a second. The lower bound excludes zero
  // and negative times.
  app.add_option("--seconds", c.seconds, "End the run, as Q does, after S seconds")
      ->type_name("S")
      ->check(CLI::Range(0.001, 1e9));
}

// --threshold, --roi and --pixel-size, for the run and for `gris measure` alike.
void AddMeasureOptions(CLI::App& app, ParsedText& text) {
  // Called for the main app and for each subcommand with the same ParsedText, so the value lands
  // in the same field wherever it is written. The texts are only stored here; TakeMeasureRule
  // parses them.
  app.add_option("--threshold", text.threshold,
                 "The level of the shape: its pixels are those above N (0 to 254; 127 "
                 "by default), or above each picture's Otsu level with 'otsu'")
      ->type_name("N|otsu");
  app.add_option("--roi", text.roi,
                 "Measure inside this rectangle of the picture only (pixels, origin top "
                 "left); the window and the page draw its outline")
      ->type_name("X,Y,W,H");
  app.add_option("--pixel-size", text.pixel_size,
                 "Micrometres a pixel (x, or x then y), for the beam measures in um too")
      ->type_name("UM[xUM]");
}

// `gris measure FILE...`. The options of the run written before it are read (and
// checked) as usual and then play no part, so that an alias that adds --settings and
// --ports to every gris command works with it too; after it come files only.
CLI::App* AddMeasureCommand(CLI::App& app, CommandLine& c, ParsedText& text) {
  CLI::App* measure =
      app.add_subcommand("measure", "Measure picture files (PGM, PNG, JPEG...; at most 255 x "
                                    "255) as the program measures frames; CSV on standard "
                                    "output");
  measure->footer(MeasureFooter());
  AddMeasureOptions(*measure, text);
  // Being required on the subcommand, the files are demanded only when "measure" is used; a plain
  // run is not affected.
  measure->add_option("FILE", c.measure_files, "The picture files")
      ->type_name("FILE")
      ->required();
  // Takes the formatter the main app has at this moment. One set on the app later would not reach
  // this help, so the subcommands are added after SetCommandLineConventions.
  measure->formatter(app.get_formatter());
  return measure;
}

// `gris show PATH...`, with the options that apply to it before or after it.
CLI::App* AddShowCommand(CLI::App& app, CommandLine& c, ParsedText& text) {
  CLI::App* show = app.add_subcommand(
      "show", "Show picture files or recording folders one at a time in the window, "
              "measured as the run measures frames; keys step through them");
  show->footer(kShowFooter);
  AddMeasureOptions(*show, text);
  // Writes to the same field as the run's --scale. The main app's count would miss a value given
  // after "show", which is why TakeParsedText looks for a value above 0 instead of counting.
  show->add_option("--scale", text.scale, "Enlargement of the picture, in place of ECHELLE")
      ->type_name("N")
      ->check(CLI::Range(int16_t{1}, std::numeric_limits<int16_t>::max()));
  show->add_flag("--grid", c.grid, "Start with the grid shown, in place of GRILLE");
  show->add_option("PATH", c.show_paths, "The picture files and recording folders")
      ->type_name("PATH")
      ->required();
  show->formatter(app.get_formatter());
  return show;
}

// The measure rule of the values given; false with the reason otherwise.
bool TakeMeasureRule(const ParsedText& text, MeasureRule& rule, std::string* error) {
  // An empty text counts as not given and leaves its part of the rule as it was. The chain stops
  // at the first value that does not parse, so the error describes that one and the later values
  // are not read.
  return (text.threshold.empty() || ParseThresholdOption(text.threshold, &rule, error)) &&
         (text.roi.empty() || ParseRoiOption(text.roi, &rule, error)) &&
         (text.pixel_size.empty() || ParsePixelSizeOption(text.pixel_size, &rule, error));
}

// Fills in what needs the whole line: the measure command, the port, and the values
// given. -1 when the run goes on, 2 after a usage error.
int TakeParsedText(CLI::App& app, const CLI::App& measure, const CLI::App& show,
                   const ParsedText& text, CommandLine& c) {
  c.measure = measure.parsed();
  c.show = show.parsed();
  // The help command named in usage errors: the subcommand's own when one was used, so that the
  // reader is sent to the options that apply.
  const char* const help =
      c.measure ? "gris measure --help" : (c.show ? "gris show --help" : "gris --help");
  std::string error;
  if (c.show) {
    // Each name in kNotForShow must be an option that AddRunOptions declares on every platform,
    // since count throws for an unknown name. This is why an option declared conditionally, such
    // as --ports or --publish, cannot simply be added to the list.
    for (const char* option : kNotForShow) {
      if (app.count(option) > 0) {
        return UsageError("gris", std::string(option) + ": not for 'gris show', which opens "
                          "no port, records nothing and needs its window", help);
      }
    }
  }
  // The count is tested too so that an explicit empty value, as in --port "", goes to the parser
  // instead of passing for no port at all.
  if (!text.port.empty() || app.count("--port") > 0) {
    c.port = ParsePortArgument(text.port);
    if (!c.port) {
      return UsageError("gris",
                        "--port: expected COM<n> or n (1 to 255), or a device path, got '" +
                            text.port + "'",
                        "gris --help");
    }
  }
  // Decided by the count alone, so an empty address is also parsed. Without the option c.serve is
  // left untouched.
  if (app.count("--serve") > 0) {
    c.serve = ParseServeAddress(text.serve);
    if (!c.serve) {
      return UsageError("gris",
                        "--serve: expected [HOST:]PORT, HOST an IP address ([...] for IPv6) "
                        "and PORT 0 to 65535, got '" + text.serve + "'",
                        "gris --help");
    }
  }
  // The names already sit in the CommandLine, as parsing put them there; this loop only accepts or
  // refuses them, stopping at the first that is not a host name.
  for (const std::string& name : c.serve_names) {
    if (!IsHostName(name)) {
      return UsageError("gris",
                        "--serve-name: expected a host name (letters, digits, dots and "
                        "hyphens), got '" + name + "'",
                        "gris --help");
    }
  }
  if (!TakeMeasureRule(text, c.measure_rule, &error)) return UsageError("gris", error, help);
  // The publishing options are there only where the platform can publish.
  if (ThisPlatformTexts().publish_unavailable == nullptr &&
      !TakePublishOptions(app, text.publish, std::getenv("GRIS_MQTT_PASSWORD"), &c.publish,
                          &error)) {
    // Reached only where the platform can publish: the null test comes first, so
    // TakePublishOptions does not ask about options that were not declared. The password comes
    // from the environment, and getenv gives null when the variable is not set.
    return UsageError("gris", error, help);
  }
  // Has to follow TakePublishOptions, which fills in c.publish.
  if (c.show && c.publish) {
    return UsageError("gris", "--publish: not for 'gris show', which receives nothing to publish",
                      help);
  }
  // Copied only when given, so that c.baud keeps showing whether the settings file's speed is to
  // be replaced.
  if (app.count("--baud") > 0) c.baud = text.baud;
  // Given before or after `show`; never 0 once given.
  if (text.scale > 0) c.scale = text.scale;
  return -1;
}

// Whether `word` is one of the publishing options, alone or with "=VALUE".
bool IsPublishingOption(std::string_view word) {
  // "--publish" matches as a prefix and so covers its longer relatives such as --publish-ca. The
  // other two must match whole or be followed by "=": "--station=lab" is taken, "--stations" is
  // not. The length is compared before word[name.size()] is read, as that index would be past the
  // end for an exact match.
  for (const std::string_view name : {"--publish", "--station", "--ha-discovery"}) {
    if (word.starts_with(name) &&
        (word.size() == name.size() || word[name.size()] == '=' || name == "--publish")) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Reads a port as a device path or a number. Anything with a slash or backslash is a path, kept as
// typed with number 0: "/dev/ttyUSB0" gives {0, "/dev/ttyUSB0"}. Other text is looked up as a COM
// name, with "COM" put in front if missing, so "7" and "COM7" give the same port. A caller tells
// the two forms apart by the number.
std::optional<PortArgument> ParsePortArgument(const std::string& text) {
  if (text.find_first_of("/\\") != std::string::npos) return PortArgument{0, text};
  const int number = PortNumberOfName(text.rfind("COM", 0) == 0 ? text : "COM" + text);
  // 0 is the lookup's answer for a name that is no port. It must not go further, because a
  // PortArgument with number 0 means a path.
  if (number == 0) return std::nullopt;
  return PortArgument{static_cast<int16_t>(number), {}};
}

int ParseCommandLine(int argc, const char* const* argv, CommandLine* command_line) {
  const PlatformTexts& platform = ThisPlatformTexts();
  if (platform.publish_unavailable != nullptr) {
    // Looks at the raw words before CLI11 does, because the options are not declared on such a
    // platform and CLI11 could only call them unknown. Subcommand arguments are scanned as well,
    // and argv[0], the program's name, is skipped.
    for (int i = 1; i < argc; ++i) {
      if (IsPublishingOption(argv[i])) {
        std::fprintf(stderr, "gris: %s\n", platform.publish_unavailable);
        return 2;
      }
    }
  }
  if (!platform.has_ports_folder) {
    for (int i = 1; i < argc; ++i) {
      // The prefix test covers both "--ports DIR" and "--ports=DIR".
      if (std::string_view(argv[i]).starts_with("--ports")) {
        return UsageError("gris", "--ports: folders of port links exist on Linux only; here "
                          "the machine lists its COM ports itself", "gris --help");
      }
    }
  }
  CLI::App app{kDescription, "gris"};
  const std::string footer =
      std::string(kKeys) + platform.examples + kRecording +
      (platform.publish_unavailable == nullptr ? kPublishingHelp : "") + kExitStatus;
  SetCommandLineConventions(app, std::string("gris ") + GRIS_VERSION, footer, 26);
  // Must stay alive until TakeParsedText has returned: the options declared below write into it
  // during ParseArguments, and its texts are converted after that.
  ParsedText text;
  AddRunOptions(app, *command_line, text);
  // The condition has to match the one before TakePublishOptions, so that options are queried only
  // where they were declared.
  if (platform.publish_unavailable == nullptr) AddPublishOptions(app, text.publish);
  AddMeasureOptions(app, text);
  // The app owns both subcommands, so these pointers are valid as long as app is; they serve to
  // ask afterwards which one was used.
  const CLI::App* measure = AddMeasureCommand(app, *command_line, text);
  const CLI::App* show = AddShowCommand(app, *command_line, text);
  // Passed as a function because which subcommand was used is not known until parsing has begun.
  const int status = ParseArguments(app, argc, argv, [measure, show] {
    if (measure->parsed()) return "gris measure --help";
    return show->parsed() ? "gris show --help" : "gris --help";
  });
  // Returned before TakeParsedText, so the values are checked and converted only when parsing asks
  // to go on.
  if (status >= 0) return status;
  return TakeParsedText(app, *measure, *show, text, *command_line);
}

}  // namespace gris
