// The command line: help, version, usage errors (2) and runtime failures (1).
#include <gtest/gtest.h>

#include "device/device_harness.h"

namespace gris::device_test {
namespace {

// Checks command lines on which the device program ends by itself, by exit code and by which
// stream the text goes to. Help and version must succeed on standard output. The refused commands
// come from a table: a parameterised test swaps each row's placeholder words for real paths, runs
// the child and compares its exit code and error text with the row. The wait is capped at ten
// seconds, and a timeout gives an empty optional that equals no exit code, so a hanging child
// fails the comparison.
constexpr milliseconds kExit(10000);

TEST(DeviceOptions, HelpAndVersion) {
  DeviceProcess help({"--help"});
  ASSERT_EQ(help.Wait(kExit), 0);
  // The last entry is not an option but the layout of the line printed for each frame, which the
  // port tests match with real values.
  for (const char* option : {"--link", "--com", "--force", "--device", "--baud", "--shape", "--size",
                             "--random-sizes", "--spot", "--count", "--interval", "--pace", "--ack-timeout",
                             "--fault", "--fault-every", "--fault-rate", "--seed", "--quiet",
                             "frame N WxH sent B bytes fault F expect E ack A rtt T ms tail L ms"}) {
    EXPECT_NE(help.out().find(option), std::string::npos) << option;
  }
  DeviceProcess version({"--version"});
  ASSERT_EQ(version.Wait(kExit), 0);
  // A reverse search limited to position 0 can match only there, so this tests the prefix and
  // leaves the version itself free.
  EXPECT_EQ(version.out().rfind("gris-device ", 0), 0u);
}

// One refused command. The arguments may hold the words PROGRAM, NOTES and SHORT, which the test
// replaces; the message is a piece of standard error, not the whole of it.
struct BadCommand {
  std::vector<std::string> args;
  int exit_code;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a failing row, such as
// "--link PROGRAM --com 0 -> 2".
void PrintTo(const BadCommand& command, std::ostream* out) {
  for (const auto& arg : command.args) *out << arg << ' ';
  *out << "-> " << command.exit_code;
}

class DeviceBadCommand : public ::testing::TestWithParam<BadCommand> {};

TEST_P(DeviceBadCommand, GivesOneClearLineAndTheExitCode) {
  TempFolder folder;
  WriteFile(folder.path() / "notes.txt", "not a picture\n");
  // A 4 x 4 picture with 10 of its 16 pixels after its 11 header bytes: the decoder
  // would leave 6 unset.
  WriteFile(folder.path() / "short.pgm", "P5\n4 4\n255\n0123456789");
  // The table is built before the temporary folder has its random name, so paths are filled in
  // here. Only an argument equal to a placeholder is replaced.
  std::vector<std::string> args;
  for (const auto& arg : GetParam().args) {
    if (arg == "PROGRAM") args.push_back(folder.Program());
    else if (arg == "NOTES") args.push_back((folder.path() / "notes.txt").string());
    else if (arg == "SHORT") args.push_back((folder.path() / "short.pgm").string());
    else args.push_back(arg);
  }
  DeviceProcess device(args);
  ASSERT_EQ(device.Wait(kExit), GetParam().exit_code) << device.err();
  EXPECT_EQ(device.err().rfind("gris-device: ", 0), 0u) << device.err();
  EXPECT_NE(device.err().find(GetParam().message), std::string::npos) << device.err();
  EXPECT_EQ(device.out(), "");
  // The status of the entry itself is asked for, because following a leftover link to a vanished
  // terminal would report it as absent.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.Link(40))));
}

// Exit code 2 rows are usage errors, exit code 1 rows fail on files or devices. A size of 256 is
// refused because a frame header has one byte per side. "2OO" is spelt with letters. "minor=50"
// alone is measured against the default major of 40. The short picture has 11 + 10 = 21 bytes
// where 11 + 16 = 27 are needed. A clash between --shape and a picture gives 2 even though the
// named file is no picture.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceBadCommand,
    ::testing::Values(
        BadCommand{{}, 2, "give --link PROGRAM"},
        BadCommand{{"--link", "PROGRAM", "--count", "x"}, 2, "--count"},
        BadCommand{{"--link", "PROGRAM", "--count", "-1"}, 2, "--count"},
        BadCommand{{"--link", "PROGRAM", "--com", "0"}, 2, "--com"},
        BadCommand{{"--link", "PROGRAM", "--com", "256"}, 2, "--com"},
        BadCommand{{"--link", "PROGRAM", "--size", "256x1"}, 2, "--size: expected WxH"},
        BadCommand{{"--link", "PROGRAM", "--size", "12"}, 2, "--size: expected WxH"},
        BadCommand{{"--link", "PROGRAM", "--shape", "circle"}, 2, "--shape"},
        BadCommand{{"--link", "PROGRAM", "--fault", "melt"}, 2, "--fault"},
        BadCommand{{"--link", "PROGRAM", "--spot", "waist=3"}, 2,
                   "--spot: unknown key 'waist'"},
        BadCommand{{"--link", "PROGRAM", "--spot", "major"}, 2,
                   "--spot: expected KEY=VALUE, got 'major'"},
        BadCommand{{"--link", "PROGRAM", "--spot", "major=0"}, 2,
                   "--spot: major: expected a number above 0 and at most 1000, got '0'"},
        BadCommand{{"--link", "PROGRAM", "--spot", "peak=2OO"}, 2,
                   "--spot: peak: expected a number"},
        BadCommand{{"--link", "PROGRAM", "--spot", "noise=-1"}, 2,
                   "--spot: noise: expected a number"},
        BadCommand{{"--link", "PROGRAM", "--spot", "angle=inf"}, 2,
                   "--spot: angle: expected a number"},
        BadCommand{{"--link", "PROGRAM", "--spot", "minor=50"}, 2,
                   "--spot: minor 50 is above major 40"},
        BadCommand{{"--link", "PROGRAM", "--spot", "x=1", "--spot", "x=2"}, 2,
                   "--spot: x given twice"},
        BadCommand{{"--link", "PROGRAM", "--shape", "bar", "--spot", "major=9"}, 2,
                   "--spot: the spot's parameters go with --shape spot"},
        BadCommand{{"--link", "PROGRAM", "--spot", "major=9", "NOTES"}, 2, "pictures"},
        BadCommand{{"--link", "PROGRAM", "--fault-every", "2"}, 2, "--fault-every"},
        BadCommand{{"--link", "PROGRAM", "--fault", "stray", "--fault-rate", "1.5"}, 2, "--fault-rate"},
        BadCommand{{"--link", "PROGRAM", "--bogus"}, 2, "--bogus"},
        BadCommand{{"--link", "PROGRAM", "--device", "/dev/null"}, 2, "--device"},
        BadCommand{{"--link", "PROGRAM", "--shape", "bar", "NOTES"}, 2, "pictures"},
        BadCommand{{"--link", "PROGRAM", "missing.pgm"}, 1, "cannot read picture 'missing.pgm': No such file"},
        BadCommand{{"--link", "PROGRAM", "NOTES"}, 1, "notes.txt': not a picture"},
        BadCommand{{"--link", "PROGRAM", "SHORT"}, 1,
                   "short.pgm': truncated: 21 bytes where the picture needs 27"},
        BadCommand{{"--device", "/dev/null"}, 1, "'/dev/null': not a serial device"},
        BadCommand{{"--link", "/nonexistent-folder/gris"}, 1, "cannot create the folder"}));

}  // namespace
}  // namespace gris::device_test
