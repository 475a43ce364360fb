/*
 * Turns the command line into an Options, or into an exit code with a message. ParseOptions
 * registers the options in groups, which write straight into Options or, where text needs
 * converting, into a ParsedText. The parser checks ranges, names and which options go together;
 * what it cannot express is checked afterwards, in a fixed order: an endpoint was given, then the
 * size, the shape, the spot and the faults. Options that were not given leave the defaults of
 * Options as they are, and main.cc reads some of those defaults as "not given".
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <limits>
#include <optional>
#include <string_view>

#include "core/command_line_conventions.h"
#include "core/decimal_number.h"
#include "endpoints.h"

namespace gris::device {
namespace {

// A raw string, so line breaks and spaces reach the reader as typed. A closing parenthesis
// followed at once by a double quote would end it early.
constexpr const char* kFooter = R"(Output (standard output, one line each, flushed; stable for scripts):
  port ...                                     the endpoint, and each time the program
                                               on the other side attaches or detaches
  frame N WxH sent B bytes fault F expect E ack A rtt T ms tail L ms
      N  frame number from 1; WxH the picture size; B the bytes written for it
      F  none, truncate, stray, extra or hangup
      E  the acknowledgement a receiver should give: 1, 0, any (extra bytes), or
         none (hangup: the line is closed before an answer)
      A  "255 1" or "255 0" as received; "missing" (none within --ack-timeout, or
         the port was closed meanwhile); "malformed B1 [B2]" (the bytes received);
         "none" (not awaited: hangup)
      T  from the first byte written to the last acknowledgement byte read, in
         milliseconds with 3 decimals, or "-" without an acknowledgement
      L  from the last frame byte written to the last acknowledgement byte read
         (the receiver's turnaround), in the same form as T
  summary frames N ack1 N ack0 N missing N malformed N unexpected N late N
          rtt median T ms p99 T ms seed S
      unexpected: frames whose acknowledgement differs from the expected one;
      late: bytes that arrived after an acknowledgement wait was over
With --quiet only the summary line is written.

Faults: truncate sends the first half of the frame then stays silent past the
receiver's 1000 ms pixel timeout; stray sends one lone byte then stays silent past
its 100 ms header timeout; extra sends a whole frame and 4 more bytes, then stays
silent past the pixel timeout; hangup sends half a frame and closes the line: a
pseudo-terminal is then made anew at the same ports/COM<n> link and the program on
the other side must open it again, a serial device is reopened after 1 s.
--fault alone spoils every frame; given several times (or as a list a,b), the kinds
take turns (--fault-every) or are drawn at random (--fault-rate).

Spot: a Gaussian beam as a camera sees a laser spot, for trying gris's beam
measures (--threshold, --roi, --pixel-size, the beam_ columns) without a device.
Each pixel is background + peak * exp(-2 (u^2/R1^2 + v^2/R2^2)) + noise, rounded and
kept within 0 to 255; u, v the distances from the centre along and across the major
axis, R1, R2 half the 1/e^2 diameters, which are its D4-sigma diameters too (gris
measures them a few per cent less once noise lifts the background it takes away).
--spot takes KEY=VALUE items, separated by commas:
  major       1/e^2 diameter along the major axis, pixels (default 40)
  minor       1/e^2 diameter across it, at most major (default 24)
  angle       the major axis, degrees counter-clockwise from x with y up (default 30)
  x, y        the centre in picture pixels, x right, y down from the top left pixel
              (default the picture's centre)
  peak        the level above the background at the centre (default 200)
  background  the level away from the spot (default 10)
  noise       the standard deviation of Gaussian noise added to each pixel, from the
              run's seeded generator: --seed repeats it (default 0)
For example: --spot major=60,minor=20,angle=-15,noise=3 --seed 7

Exit status: 0 done (also when interrupted by SIGINT, SIGTERM or SIGHUP, after the
summary; a second signal ends it at once), 1 runtime failure (unreadable picture,
endpoint failure), 2 usage error.)";

// One side of a --size value: one to three decimal digits, at most 255.
bool ParseSide(std::string_view text, int* side) {
  // The length is tested first, so "0255" is refused although its value would fit, while "256"
  // passes here and is stopped by the limit on the next line.
  const std::optional<uint64_t> value = text.size() <= 3 ? ParseDigits(text) : std::nullopt;
  if (!value || *value > kMaxSide) return false;
  *side = static_cast<int>(*value);
  return true;
}

// Splits at the first x: "128x64x2" leaves "64x2" for the height, which is refused as too long.
// When only the height is bad, *width has already been written; the caller then ends with a usage
// error, so the half-filled size is not used.
bool ParseSize(std::string_view text, int* width, int* height) {
  const auto cross = text.find('x');
  if (cross == std::string_view::npos) return false;
  return ParseSide(text.substr(0, cross), width) && ParseSide(text.substr(cross + 1), height);
}

// The call inside needs its gris:: prefix: without it the name would find this one-argument
// function, which hides the outer one.
int UsageError(const std::string& message) {
  return gris::UsageError("gris-device", message, "gris-device --help");
}

// Where pseudo-terminals do not exist, the options that make one are refused with
// the reason, rather than taken for unknown options or read before the refusal:
// the first of them on the command line, or "" when none is there.
std::string PseudoTerminalOptionGiven(int argc, char** argv) {
  // Where pseudo-terminals exist the scan is skipped, and the three options are left to the
  // parser.
  if (PseudoTerminalsAvailable()) return {};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;  // what follows are picture files
    for (const std::string_view option : {"--link", "--com", "--force"}) {
      // Matches the option alone or with a value attached: "--com" and "--com=7" do, "--comx" does
      // not. The length is tested before the character after the name is looked at.
      if (argument == option || (argument.substr(0, option.size()) == option &&
                                 argument.size() > option.size() &&
                                 argument[option.size()] == '=')) {
        return std::string(option);
      }
    }
  }
  return {};
}

// The values that are read as text first and converted once the line is parsed.
struct ParsedText {
  // An empty string or list here means the option was not given; ParseOptions tests for that
  // before converting.
  std::string size;
  std::string shape;
  std::vector<std::string> spot;
  std::vector<std::string> faults;
};

// The needs and excludes links make a mixed command line a parser error: --com and --force go only
// with --link, --baud only with --device, and --link never with --device. That neither was given
// is not caught here but in ParseOptions.
void AddEndpointOptions(CLI::App& app, Options& o) {
  auto* link = app.add_option("--link", o.link_program,
                              "Make a pseudo-terminal and link it as ports/COM<n> in the folder "
                              "of PROGRAM (the gris program file, e.g. build/gris); a ports "
                              "folder is never made among the system's programs (/usr/bin...)")
                   ->type_name("PROGRAM");
  app.add_option("--com", o.com, "The port number n of the link (default 40)")
      ->type_name("N")
      ->check(CLI::Range(1, 255))
      ->needs(link);
  app.add_flag("--force", o.force,
               "Replace a ports/COM<n> link to a real device (put back at the end)")
      ->needs(link);
  auto* device = app.add_option("--device", o.device,
                                "Act as the device on this serial device instead (raw 8N1): "
                                "a path, or COM<n> on Windows")
                     ->type_name("PATH")
                     ->excludes(link);
  // The upper limit also keeps the speed within the int32_t that the POSIX MakeEndpoint casts it
  // to.
  app.add_option("--baud", o.baud, "Line speed of --device (default 9600)")
      ->type_name("BAUD")
      ->check(CLI::Range(50L, 100000000L))
      ->needs(device);
}

// The positional files are registered first because the options for the built-in picture name them
// in excludes: a run sends either files or a drawn shape, so for example --size beside a picture
// file is an error rather than being ignored.
void AddPictureOptions(CLI::App& app, Options& o, ParsedText& text) {
  auto* files = app.add_option("pictures", o.files,
                               "Picture files (PGM, PNG, JPEG, BMP...) sent in turn, cycling; "
                               "made grey, and scaled down to fit 255 x 255")
                    ->type_name("PICTURE");
  app.add_option("--shape", text.shape,
                 "Built-in picture: ellipse (turning, with noise; default), bar, noise, blank, "
                 "spot (a Gaussian beam, see Spot below)")
      ->type_name("NAME")
      ->check(CLI::IsMember({"ellipse", "bar", "noise", "blank", "spot"}))
      ->excludes(files);
  // The delimiter makes "major=60,minor=20" two items in text.spot. Only one argument is taken for
  // each --spot, so a word after it is not swallowed as another item; repeating the option adds to
  // the same list.
  app.add_option("--spot", text.spot,
                 "The spot's parameters, over their defaults (see Spot below); implies "
                 "--shape spot (repeatable)")
      ->type_name("KEY=VALUE,...")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->excludes(files);
  auto* size = app.add_option("--size", text.size,
                              "Size of the built-in picture, each side 0 to 255 (default 128x128)")
                   ->type_name("WxH")
                   ->excludes(files);
  // Random sizes replace the fixed one, so giving --size as well is refused.
  app.add_flag("--random-sizes", o.random_sizes,
               "A random size from 0x0 to 255x255 for each frame of the built-in picture")
      ->excludes(files)
      ->excludes(size);
}

void AddTimingOptions(CLI::App& app, Options& o) {
  // Zero has to stay in the range, since it stands for an endless run; only negative counts are
  // refused.
  app.add_option("--count", o.count, "Frames to send; 0 sends until interrupted (default 0)")
      ->type_name("N")
      ->check(CLI::Range(0LL, std::numeric_limits<long long>::max()));
  // The upper limit is 24 hours in milliseconds (24 x 3600 x 1000), which still fits an int.
  app.add_option("--interval", o.interval_ms,
                 "Pause between an acknowledgement and the next frame (default 100)")
      ->type_name("MS")
      ->check(CLI::Range(0, 86400000));
  // Unlike --baud this accepts 0, because Line::Send takes a pace above 0 as the sign to space the
  // bytes.
  app.add_option("--pace", o.pace_baud,
                 "Space the bytes as a line at BAUD would (10 bits a byte); 0: no pacing")
      ->type_name("BAUD")
      ->check(CLI::Range(0L, 100000000L));
  // The range starts at 1, not at 0 as for the two pauses, so there is always some time for an
  // answer to arrive.
  app.add_option("--ack-timeout", o.ack_timeout_ms,
                 "How long to wait for an acknowledgement before reporting it missing "
                 "(default 3000)")
      ->type_name("MS")
      ->check(CLI::Range(1, 86400000));
  app.add_option("--attach-delay", o.attach_delay_ms,
                 "Pause after the program opens the port, before the first frame, so that "
                 "its own flush on opening cannot eat the frame (default 200)")
      ->type_name("MS")
      ->check(CLI::Range(0, 86400000));
}

// --fault-every and --fault-rate exclude each other, and both need --fault. With --fault alone
// neither field is changed, and main.cc then builds a plan with a period of 1, which spoils every
// frame.
void AddFaultOptions(CLI::App& app, Options& o, ParsedText& text) {
  // One argument is taken for each --fault, so in "--fault stray a.pgm" the second word remains a
  // picture file instead of being checked as a fault kind.
  auto* fault = app.add_option("--fault", text.faults,
                               "Spoil frames on purpose: truncate, stray, extra, hangup "
                               "(repeatable)")
                    ->type_name("KIND")
                    ->delimiter(',')
                    ->allow_extra_args(false)
                    ->check(CLI::IsMember({"truncate", "stray", "extra", "hangup"}));
  // Starting at 1 keeps 0, the default in Options, free to mean that the option was not given.
  auto* every = app.add_option("--fault-every", o.fault_every, "Spoil every Nth frame")
                    ->type_name("N")
                    ->check(CLI::Range(1LL, std::numeric_limits<long long>::max()))
                    ->needs(fault);
  // A rate of 0 is a real choice, distinct from the default of -1: main.cc takes any rate of 0 or
  // more as a request for the random plan.
  app.add_option("--fault-rate", o.fault_rate, "Spoil each frame with probability P")
      ->type_name("P")
      ->check(CLI::Range(0.0, 1.0))
      ->needs(fault)
      ->excludes(every);
}

}  // namespace

// The conversions after the parser has run rely on its checks, so they must stay behind the status
// test.
int ParseOptions(int argc, char** argv, Options* options) {
  Options& o = *options;
  CLI::App app{"gris-device: a simulated picture device. It sends grey-level picture frames "
               "(width byte, height byte, width x height pixel bytes) over a pseudo-terminal "
               "or a serial line, waits for each two-byte acknowledgement (255, then 1 or 0) "
               "and reports it.",
               "gris-device"};
  SetCommandLineConventions(app, std::string("gris-device ") + kVersion, kFooter, 24);
  // The options keep references to these members and fill them during parsing, so this object has
  // to live until ParseArguments has returned.
  ParsedText text;
  AddEndpointOptions(app, o);
  AddPictureOptions(app, o, text);
  AddTimingOptions(app, o);
  AddFaultOptions(app, o, text);
  app.add_option("--seed", o.seed, "Seed of the random sizes, noise and faults, to repeat a run")
      ->type_name("N");
  app.add_flag("--quiet", o.quiet, "Write only the summary line");

  // This looks at the raw arguments before the parser does, so where it applies, its message comes
  // ahead of any parser error and even of --help.
  const std::string pty_option = PseudoTerminalOptionGiven(argc, argv);
  if (!pty_option.empty()) {
    return UsageError(pty_option +
                      ": pseudo-terminals exist on Linux only; here give --device COM<n>");
  }
  // A status of 0 or more is an exit code, and the run ends with it; only a negative one goes on
  // to the checks below.
  const int status = ParseArguments(app, argc, argv, [] { return "gris-device --help"; });
  if (status >= 0) return status;

  // The parser has already refused the two together, so past this test exactly one endpoint is
  // set.
  if (o.link_program.empty() && o.device.empty()) {
    return UsageError(PseudoTerminalsAvailable()
                          ? "give --link PROGRAM (a pseudo-terminal) or --device PATH (a "
                            "serial device)"
                          : "give --device COM<n> (a serial port)");
  }
  // Without --size the 128 x 128 of Options stands.
  if (!text.size.empty() && !ParseSize(text.size, &o.width, &o.height)) {
    return UsageError("--size: expected WxH with each side from 0 to 255, got '" + text.size + "'");
  }
  // The optional result is used without a test because IsMember let only its five names through. A
  // name added to that list must be known to ShapeFromName too.
  if (!text.shape.empty()) o.shape = *ShapeFromName(text.shape);
  // --spot alone passes although o.shape is still the default ellipse, since text.shape is empty;
  // it then switches the shape. With "--shape bar --spot peak=90" the two contradict each other,
  // and the run is refused.
  if (!text.spot.empty()) {
    if (!text.shape.empty() && o.shape != Shape::kSpot) {
      return UsageError("--spot: the spot's parameters go with --shape spot, not --shape " +
                        text.shape);
    }
    o.shape = Shape::kSpot;
    std::string error;
    if (!ParseSpot(text.spot, &o.spot, &error)) return UsageError("--spot: " + error);
  }
  // Kinds are kept in the order given, repeats included. As with the shape, the names rely on the
  // IsMember check made while parsing.
  for (const auto& fault : text.faults) o.faults.push_back(*FaultFromName(fault));
  // Recorded apart from the value because 0 is a valid seed: without this flag main.cc could not
  // tell "--seed 0" from no seed, for which it draws a random one.
  o.seed_given = app.count("--seed") > 0;
  return -1;
}

}  // namespace gris::device
