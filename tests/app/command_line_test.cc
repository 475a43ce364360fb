/*
 * Runs ParseCommandLine on lists of words and checks its status, the fields it fills in and what
 * it writes. Status -1 means the line was read and the program may go on, 0 that help or the
 * version was asked for, and 2 a usage error explained on standard error. The tests go through
 * Parse, which builds the arguments and captures both output streams, except for the port
 * argument's own parser, which is called directly. Tables of cases hold the limits of each
 * option's values, with accepted values and refused ones in separate tests.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform_texts.h"

namespace gris {
namespace {

// Parses `words` after the program name; gives the status and what was read, and
// what was written on standard output when `output` is given.
int Parse(std::vector<std::string> words, CommandLine* command_line, std::string* errors,
          std::string* output = nullptr) {
  // The pointers go into the strings of `words`, which is a copy owned by this function, so they
  // stay good until it returns.
  std::vector<const char*> argv = {"gris"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  // Both captures must start before the parser runs, or its text would go to the test's own
  // output.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int status = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), command_line);
  *errors = testing::internal::GetCapturedStderr();
  // Fetched even when the caller does not want it: this ends the capture, and GoogleTest allows
  // only one capture of a stream at a time, so the next Parse would fail without it.
  const std::string written = testing::internal::GetCapturedStdout();
  if (output != nullptr) *output = written;
  return status;
}

// A port is either a number from 1 to 255, with or without COM in capitals before it, or a device
// path. A path leaves the number at 0, and a number leaves the path empty.
TEST(ParsePortArgumentTest, NumbersNamesAndPaths) {
  struct Case {
    std::string text;
    bool valid;
    int number;
    std::string path;
  };
  // The limits are tried on both sides: 255 is taken and 256 refused, 3 is taken and 03 refused.
  // "./ports/COM3" stays a path with number 0 although it ends like a port name, while "ttyUSB0",
  // with no slash, is refused.
  const Case cases[] = {
      {"COM3", true, 3, ""},
      {"3", true, 3, ""},
      {"255", true, 255, ""},
      {"COM255", true, 255, ""},
      {"/dev/ttyUSB0", true, 0, "/dev/ttyUSB0"},
      {"./ports/COM3", true, 0, "./ports/COM3"},
      {"\\\\.\\COM12", true, 0, "\\\\.\\COM12"},  // a device path of Windows
      {"0", false, 0, ""},
      {"256", false, 0, ""},
      {"COM0", false, 0, ""},
      {"03", false, 0, ""},
      {"-3", false, 0, ""},
      {"com3", false, 0, ""},
      {"ttyUSB0", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    const std::optional<PortArgument> port = ParsePortArgument(c.text);
    // Stops the test on a mismatch. A refused text has no port to look into, so the loop then goes
    // on to the next case.
    ASSERT_EQ(port.has_value(), c.valid) << c.text;
    if (!port) continue;
    EXPECT_EQ(port->number, c.number) << c.text;
    EXPECT_EQ(port->path, c.path) << c.text;
  }
}

// Gives many of the run's options on one line, so that an option that swallowed its neighbour's
// word would show. Flags such as --grid take no value and stand between options that do.
TEST(ParseCommandLineTest, EveryOptionIsRead) {
  CommandLine line;
  std::string errors;
  ASSERT_EQ(Parse({"--port", "COM40", "--baud", "115200", "--scale", "3", "--grid", "--settings",
                   "/etc/g.ini", "--record", "runs", "--no-window",
                   "--stats", "--wait-port", "--frames", "100", "--seconds", "2.5"},
                  &line, &errors),
            -1)
      << errors;
  // Has to be an ASSERT, since the next line reads through the optional.
  ASSERT_TRUE(line.port.has_value());
  EXPECT_EQ(line.port->number, 40);
  EXPECT_EQ(line.baud, 115200);
  EXPECT_EQ(line.scale, 3);
  EXPECT_TRUE(line.grid);
  EXPECT_EQ(line.settings_file, "/etc/g.ini");
  EXPECT_EQ(line.record_dir, "runs");
  EXPECT_TRUE(line.no_window);
  EXPECT_TRUE(line.stats);
  EXPECT_TRUE(line.wait_port);
  EXPECT_EQ(line.frames, 100);
  EXPECT_DOUBLE_EQ(line.seconds, 2.5);
  EXPECT_FALSE(line.measure);
}

// Port, speed and scale are optionals, so that not given differs from any value. Frames and
// seconds use 0 for that, which is unambiguous because the options themselves refuse 0.
TEST(ParseCommandLineTest, WhatIsNotGivenStaysUnset) {
  CommandLine line;
  std::string errors;
  ASSERT_EQ(Parse({"--no-window"}, &line, &errors), -1);
  EXPECT_FALSE(line.port.has_value());
  EXPECT_FALSE(line.baud.has_value()) << "the settings file's speed stands";
  EXPECT_FALSE(line.scale.has_value());
  EXPECT_FALSE(line.grid);
  EXPECT_EQ(line.frames, 0);
  EXPECT_EQ(line.seconds, 0);
}

TEST(ParseCommandLineTest, ServeNamesAreRepeatableAndKeptAsGiven) {
  CommandLine line;
  std::string errors;
  ASSERT_EQ(Parse({"--serve-name", "Proxy.Example", "--serve", "0.0.0.0:8080", "--serve-name",
                   "gris-1", "--no-window"},
                  &line, &errors),
            -1)
      << errors;
  ASSERT_TRUE(line.serve.has_value());
  EXPECT_EQ(line.serve->host, "0.0.0.0");
  EXPECT_EQ(line.serve_names, (std::vector<std::string>{"Proxy.Example", "gris-1"}));
}

// The comma in "b,c.png" belongs to the file name: words are not split into several files.
TEST(ParseCommandLineTest, MeasureTakesFiles) {
  CommandLine line;
  std::string errors;
  ASSERT_EQ(Parse({"measure", "a.pgm", "b,c.png"}, &line, &errors), -1) << errors;
  EXPECT_TRUE(line.measure);
  EXPECT_EQ(line.measure_files, (std::vector<std::string>{"a.pgm", "b,c.png"}));
}

TEST(ParseCommandLineTest, MeasureTakesTheRunsOptionsBeforeItAndLeavesThemAside) {
  // An alias that puts --settings and --ports (where there is a ports folder) before
  // every gris command, and any other option of the run.
  std::vector<std::string> alias = {"--settings", "/home/u/.config/gris/gris.ini"};
  if (ThisPlatformTexts().has_ports_folder) {
    alias.insert(alias.end(), {"--ports", "/home/u/.config/gris/ports"});
  }
  // Must be added last, because the same options after the word `measure` are a usage error.
  alias.insert(alias.end(), {"measure", "a.pgm"});
  const std::vector<std::vector<std::string>> lines = {
      alias,
      {"--port", "COM40", "--wait-port", "--scale", "3", "--grid", "--record", "runs",
       "--no-window", "--stats", "--frames", "3", "--seconds", "2", "measure", "a.pgm"},
  };
  for (const std::vector<std::string>& words : lines) {
    // A fresh CommandLine for each list, so that nothing read from the alias helps the second one
    // pass.
    CommandLine line;
    std::string errors;
    ASSERT_EQ(Parse(words, &line, &errors), -1) << words[0] << ": " << errors;
    EXPECT_TRUE(line.measure);
    EXPECT_EQ(line.measure_files, std::vector<std::string>{"a.pgm"});
  }
}

// Unlike the run's other options, --scale, --grid and --threshold have a meaning for `show`, so
// their values must arrive whichever side of the word they stand on.
TEST(ParseCommandLineTest, ShowTakesPathsAndItsOptionsBeforeOrAfterIt) {
  std::vector<std::string> alias = {"--settings", "/home/u/.config/gris/gris.ini"};
  if (ThisPlatformTexts().has_ports_folder) {
    alias.insert(alias.end(), {"--ports", "/home/u/.config/gris/ports"});
  }
  alias.insert(alias.end(), {"show", "runs/a", "b.png"});
  // The alias case expects an empty scale, which equals only a scale that was not given; a default
  // number put there by the parser would fail.
  const struct {
    std::vector<std::string> words;
    std::optional<int16_t> scale;
    bool grid;
    bool otsu;
  } cases[] = {
      {alias, std::nullopt, false, false},
      {{"--scale", "3", "--grid", "--threshold", "otsu", "show", "runs/a", "b.png"}, 3, true,
       true},
      {{"show", "--scale", "4", "--grid", "--threshold", "otsu", "runs/a", "b.png"}, 4, true,
       true},
  };
  for (const auto& c : cases) {
    CommandLine line;
    std::string errors;
    ASSERT_EQ(Parse(c.words, &line, &errors), -1) << c.words[0] << ": " << errors;
    EXPECT_TRUE(line.show);
    EXPECT_FALSE(line.measure);
    EXPECT_EQ(line.show_paths, (std::vector<std::string>{"runs/a", "b.png"}));
    EXPECT_EQ(line.scale, c.scale) << c.words[0];
    EXPECT_EQ(line.grid, c.grid) << c.words[0];
    EXPECT_EQ(line.measure_rule.otsu, c.otsu) << c.words[0];
  }
}

// `measure` lets these options pass when they come before it, but `show` refuses them with status
// 2. With --port and --wait-port together, the message names the first one, --port.
TEST(ParseCommandLineTest, ShowRefusesTheOptionsOfThePortTheRecordingAndNoWindow) {
  for (const std::vector<std::string>& option :
       std::vector<std::vector<std::string>>{{"--no-window"},
                                             {"--port", "COM3"},
                                             {"--port", "COM3", "--wait-port"},
                                             {"--baud", "9600"},
                                             {"--record", "runs"},
                                             {"--stats"},
                                             {"--serve", "8080"},
                                             {"--frames", "3"},
                                             {"--seconds", "2"}}) {
    std::vector<std::string> words = option;
    words.insert(words.end(), {"show", "runs/a"});
    CommandLine line;
    std::string errors;
    EXPECT_EQ(Parse(words, &line, &errors), 2) << option[0];
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the message begins with these words.
    EXPECT_EQ(errors.rfind("gris: " + option[0] + ": not for 'gris show'", 0), 0u) << errors;
    EXPECT_NE(errors.find("gris show --help"), std::string::npos) << errors;
  }
}

TEST(ParseCommandLineTest, ShowHelpTellsItsKeys) {
  CommandLine line;
  std::string errors;
  std::string help;
  // Help is asked for, so it ends with status 0 and its text is taken from standard output, not
  // from the errors.
  ASSERT_EQ(Parse({"show", "--help"}, &line, &errors, &help), 0) << errors;
  for (const char* part : {"gris show", "PATH", "Right arrow", "Backspace", "Home", "--scale",
                           "measures.csv"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part << " in: " << help;
  }
}

// The threshold, region and pixel size belong to the run as well as to `measure`, and all land in
// the same measure_rule. What is not given keeps its default: fixed threshold 127, no region, no
// pixel size.
TEST(ParseCommandLineTest, TheMeasureRuleInTheRunAndBeforeOrAfterMeasure) {
  struct Case {
    std::vector<std::string> words;
    bool otsu;
    int threshold;
    std::vector<int> roi;        // x, y, width, height; empty for none
    std::vector<double> pixel;   // x_um, y_um; empty for none
  };
  // With "otsu" the flag is set and the number stays 127. The value may also be joined by an
  // equals sign, as in --threshold=254. The region at 254,10 with width 255 is accepted although
  // the two add up to 509, so the parser does not check x and width together. One pixel size
  // serves both axes, 5.5 giving 5.5 and 5.5, while "4.65x.5" gives 4.65 and 0.5.
  const Case cases[] = {
      {{"--no-window"}, false, 127, {}, {}},
      {{"--threshold", "otsu"}, true, 127, {}, {}},
      {{"--threshold", "0"}, false, 0, {}, {}},
      {{"--threshold=254", "--roi", "0,0,1,1"}, false, 254, {0, 0, 1, 1}, {}},
      {{"--roi", "254,10,255,200"}, false, 127, {254, 10, 255, 200}, {}},
      {{"--pixel-size", "5.5"}, false, 127, {}, {5.5, 5.5}},
      {{"--pixel-size", "4.65x.5"}, false, 127, {}, {4.65, 0.5}},
      {{"--threshold", "otsu", "measure", "a.pgm"}, true, 127, {}, {}},
      {{"measure", "--roi", "1,2,3,4", "--pixel-size", "2x1", "a.pgm"},
       false, 127, {1, 2, 3, 4}, {2, 1}},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string errors;
    ASSERT_EQ(Parse(c.words, &line, &errors), -1) << c.words[0] << ": " << errors;
    const MeasureRule& rule = line.measure_rule;
    EXPECT_EQ(rule.otsu, c.otsu) << c.words[0];
    EXPECT_EQ(rule.threshold, c.threshold) << c.words[0];
    // Both sides must agree on whether there is a region: an empty list in the table stands for an
    // unset optional.
    ASSERT_EQ(rule.roi.has_value(), !c.roi.empty()) << c.words[0];
    if (rule.roi) {
      EXPECT_EQ((std::vector<int>{rule.roi->x, rule.roi->y, rule.roi->width, rule.roi->height}),
                c.roi);
    }
    ASSERT_EQ(rule.pixel_size.has_value(), !c.pixel.empty()) << c.words[0];
    if (rule.pixel_size) {
      EXPECT_EQ((std::vector<double>{rule.pixel_size->x_um, rule.pixel_size->y_um}), c.pixel);
    }
  }
}

// The help of `measure` is a text of its own. It must show the CSV header and the default
// threshold, and must not mention the keys or options of a run.
TEST(ParseCommandLineTest, MeasureHelpSpeaksOfMeasuringOnly) {
  CommandLine line;
  std::string errors;
  std::string help;
  ASSERT_EQ(Parse({"measure", "--help"}, &line, &errors, &help), 0) << errors;
  EXPECT_NE(help.find("gris measure"), std::string::npos) << help;
  EXPECT_NE(help.find("file,width,height,gx,gy,surf,i1,i2,"), std::string::npos)
      << "the CSV header: " << help;
  EXPECT_NE(help.find("above 127"), std::string::npos) << "the threshold: " << help;
  for (const char* of_the_run : {"Keys", "Examples", "--record", "--baud", "--no-window",
                                 "--frames", "Recording"}) {
    EXPECT_EQ(help.find(of_the_run), std::string::npos) << of_the_run << " in: " << help;
  }
}

TEST(ParseCommandLineTest, UsageErrorsGiveStatus2AndNameTheProblem) {
  struct Case {
    std::vector<std::string> words;
    std::string named;  // what the message must mention
  };
  // Several rows sit just past an accepted limit: threshold 255 after 254, region width 256 after
  // 255, region x 255 after 254. Others are near misses in form, such as a space after a comma, a
  // leading zero, an exponent or a decimal comma. A value can also be wrong by itself yet fail for
  // its company: --wait-port needs --port, and --serve-name needs --serve.
  const Case cases[] = {
      {{"--port", "ttyUSB0"}, "--port"},
      {{"--port", "COM0"}, "--port"},
      {{"--port"}, "--port"},
      {{"--baud", "fast"}, "--baud"},
      {{"--baud", "0"}, "--baud"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "40000"}, "--scale"},
      {{"--frames", "0"}, "--frames"},
      {{"--frames", "-2"}, "--frames"},
      {{"--seconds", "0"}, "--seconds"},
      {{"--seconds", "x"}, "--seconds"},
      {{"--unknown"}, "--unknown"},
      {{"extra"}, "extra"},
      {{"measure"}, "FILE"},
      {{"show"}, "PATH"},
      {{"show", "--scale", "0", "runs"}, "--scale"},
      {{"show", "runs", "--port", "3"}, "--port"},
      // After `measure` come picture files only; before it, values are checked.
      {{"measure", "--settings", "g.ini", "a.pgm"}, "--settings"},
      {{"measure", "a.pgm", "--port", "3"}, "--port"},
      {{"--scale", "0", "measure", "a.pgm"}, "--scale"},
      {{"--wait-port"}, "--wait-port"},
      {{"--wait-port", "--no-window"}, "--port"},
      {{"--serve-name", "proxy.example"}, "--serve"},
      {{"--serve", "8080", "--serve-name"}, "--serve-name"},
      {{"--serve", "8080", "--serve-name", "my_host"}, "'my_host'"},
      {{"--serve", "8080", "--serve-name", "a.example", "--serve-name", "evil.example:80"},
       "'evil.example:80'"},
      {{"--serve", "8080", "--serve-name", ""}, "--serve-name"},
      {{"--serve", "8080", "--serve-name", "host.", "--no-window"}, "'host.'"},
      {{"--threshold", "255"}, "--threshold: expected a level from 0 to 254 or 'otsu', got '255'"},
      {{"--threshold", "Otsu"}, "got 'Otsu'"},
      {{"--threshold", "-1"}, "--threshold"},
      {{"--threshold", "012"}, "--threshold"},
      {{"--roi", "0,0,0,10"}, "--roi: expected X,Y,W,H"},
      {{"--roi", "0,0,10,0"}, "got '0,0,10,0'"},
      {{"--roi", "255,0,10,10"}, "--roi"},
      {{"--roi", "0,255,10,10"}, "--roi"},
      {{"--roi", "0,0,256,10"}, "--roi"},
      {{"--roi", "1,2,3"}, "--roi"},
      {{"--roi", "1,2,3,4,5"}, "--roi"},
      {{"--roi", "-1,2,3,4"}, "--roi"},
      {{"--roi", "1, 2,3,4"}, "--roi"},
      {{"--pixel-size", "0"}, "--pixel-size: expected micrometres a pixel"},
      {{"--pixel-size", "-2"}, "got '-2'"},
      {{"--pixel-size", "5x"}, "--pixel-size"},
      {{"--pixel-size", "5x0"}, "--pixel-size"},
      {{"--pixel-size", "1x2x3"}, "--pixel-size"},
      {{"--pixel-size", "1e3"}, "--pixel-size"},
      {{"--pixel-size", "nan"}, "--pixel-size"},
      {{"--pixel-size", "5,5"}, "--pixel-size"},
      {{"measure", "--threshold", "300", "a.pgm"}, "--threshold"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string errors;
    EXPECT_EQ(Parse(c.words, &line, &errors), 2) << c.words[0];
    // Each message starts with the program's name, mentions the faulty option or value, and ends
    // up pointing to --help, whichever check refused the line.
    EXPECT_EQ(errors.rfind("gris: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
    EXPECT_NE(errors.find("--help"), std::string::npos) << "says where to look: " << errors;
  }
}

// Both words end the program without an error, so standard error must stay empty. What they print
// is captured by Parse and dropped, as no output string is passed.
TEST(ParseCommandLineTest, HelpAndVersionEndWithStatus0) {
  for (const char* word : {"--help", "--version"}) {
    CommandLine line;
    std::string errors;
    EXPECT_EQ(Parse({word}, &line, &errors), 0) << word;
    EXPECT_TRUE(errors.empty()) << errors;
  }
}

}  // namespace
}  // namespace gris
