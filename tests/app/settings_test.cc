#include "app/settings.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings_lines.h"
#include "support/fake_console.h"

namespace gris {
namespace {

const std::vector<std::string> kHeader = {"lecture fichier .ini", "===================="};

// A fresh folder of its own for each test, removed afterwards. The settings are
// read from <folder>/gris.ini, as for a program at <folder>/gris.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "gris_settings_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string BasePath() const { return (folder_ / "gris").string(); }
  std::string FileName() const { return BasePath() + ".ini"; }

  void WriteFile(const std::string& contents) const {
    std::ofstream out(FileName(), std::ios::binary);
    out << contents;
    ASSERT_TRUE(out.good());
  }

  // Reads the settings into settings_ and returns the echo lines after the header.
  std::vector<std::string> Read() {
    FakeConsole console;
    ReadSettings(BasePath(), &settings_, console);
    EXPECT_GE(console.output.size(), 2u);
    std::vector<std::string> header(console.output.begin(),
                                    console.output.begin() + std::min<std::size_t>(2, console.output.size()));
    EXPECT_EQ(header, kHeader);
    return std::vector<std::string>(console.output.begin() + static_cast<long>(header.size()),
                                    console.output.end());
  }

  void ExpectDefaults() const {
    EXPECT_EQ(settings_.Scale, 1);
    EXPECT_EQ(settings_.BaudRate, 9600);
    EXPECT_EQ(settings_.HelpText, kDefaultHelpText);
    EXPECT_FALSE(settings_.GridOn);
    EXPECT_EQ(settings_.ImageOption, 1);
  }

  std::filesystem::path folder_;
  Settings settings_;
};

struct FileCase {
  const char* name;
  std::string contents;
  std::vector<std::string> echo;
  Settings expected;  // the fields after reading
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

Settings With(int16_t scale, int32_t baud, std::string help, bool grid, uint8_t image) {
  Settings s;
  s.Scale = scale;
  s.BaudRate = baud;
  s.HelpText = std::move(help);
  s.GridOn = grid;
  s.ImageOption = image;
  return s;
}

const std::string kHelp{kDefaultHelpText};

// The bytes of a literal, embedded NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// A 300-character line: its 255th character is "1", its 256th "2", and its cut
// tail would read as a key line if it were taken for a line of its own.
std::string LongLine() {
  std::string line = "VITESSE=" + std::string(246, ' ') + "12";
  line += "ECHELLE=7";
  line += std::string(300 - line.size(), ' ');
  return line;
}

std::vector<FileCase> FileCases() {
  return {
      {"LowerCaseKeySpacesAndComment", "vitesse = 19 200 # banc\n", {"VITESSE=19200"},
       With(1, 19200, kHelp, false, 1)},
      {"RepeatedKeyLastWins", "ECHELLE=3\nVITESSE=1200\nECHELLE=2\n",
       {"ECHELLE=3", "VITESSE=1200", "ECHELLE=2"}, With(2, 1200, kHelp, false, 1)},
      {"BaseMarks", "ECHELLE=$A\nECHELLE=0x0a\nECHELLE=X0A\nECHELLE=%101\nECHELLE=&17\n",
       {"ECHELLE=10", "ECHELLE=10", "ECHELLE=10", "ECHELLE=5", "ECHELLE=15"},
       With(15, 9600, kHelp, false, 1)},
      {"BrokenNumbersGiveZero", "ECHELLE=2x\nECHELLE=-\nECHELLE=\nECHELLE=2\t\nVITESSE=abc\n",
       {"ECHELLE=0", "ECHELLE=0", "ECHELLE=0", "ECHELLE=0", "VITESSE=0"},
       With(0, 0, kHelp, false, 1)},
      {"LeadingTabsSkipped", "ECHELLE=\t\t-4\n", {"ECHELLE=-4"}, With(-4, 9600, kHelp, false, 1)},
      {"ScaleKeepsLow16Bits", "ECHELLE=70000\n", {"ECHELLE=4464"}, With(4464, 9600, kHelp, false, 1)},
      {"ScaleAllOnesIsMinusOne", "ECHELLE=65535\n", {"ECHELLE=-1"}, With(-1, 9600, kHelp, false, 1)},
      {"GridMinusOneIsOn", "GRILLE=-1\n", {"GRILLE=-1"}, With(1, 9600, kHelp, true, 1)},
      {"Grid65536IsOffAndEchoesZero", "GRILLE=-1\nGRILLE=65536\n", {"GRILLE=-1", "GRILLE=0"},
       With(1, 9600, kHelp, false, 1)},
      {"GridEchoesLow16BitsSigned", "GRILLE=$18000\n", {"GRILLE=-32768"},
       With(1, 9600, kHelp, true, 1)},
      {"SpeedOverDecimalLimit", "VITESSE=2147483648\n", {"VITESSE=0"}, With(1, 0, kHelp, false, 1)},
      {"SpeedLowestNegative", "VITESSE=-2147483648\n", {"VITESSE=-2147483648"},
       With(1, INT32_MIN, kHelp, false, 1)},
      {"SpeedHexAllOnes", "VITESSE=$FFFFFFFF\n", {"VITESSE=-1"}, With(1, -1, kHelp, false, 1)},
      {"ImageClampedAndWrapped", "IMAGE=5\nIMAGE=256\nIMAGE=-1\nIMAGE=3\nIMAGE=258\n",
       {"IMAGE=2", "IMAGE=0", "IMAGE=0", "IMAGE=2", "IMAGE=2"}, With(1, 9600, kHelp, false, 2)},
      {"ImageMinusGivesZero", "IMAGE=-1\n", {"IMAGE=0"}, With(1, 9600, kHelp, false, 0)},
      {"ImageFullUnsignedRangeInDecimal", "IMAGE=4294967041\n", {"IMAGE=1"},
       With(1, 9600, kHelp, false, 1)},
      {"HelpTextKeepsSpacesAndCase", "Commande = \"Appuyez sur  Q, puis Entree\" \n",
       {"COMMANDE=\"Appuyez sur  Q, puis Entree\""},
       With(1, 9600, "Appuyez sur  Q, puis Entree", false, 1)},
      {"HelpTextWithoutQuotesIsEmpty", "COMMANDE=aide\n", {"COMMANDE=\"\""},
       With(1, 9600, "", false, 1)},
      {"HelpTextHashInsideQuotesIsEmpty", "COMMANDE=\"aide # rapide\"\n", {"COMMANDE=\"\""},
       With(1, 9600, "", false, 1)},
      {"HelpTextKeepsInnerQuotesAndEquals", "COMMANDE=x\"a=\"b\"c\"y\n",
       {"COMMANDE=\"a=\"b\"c\""}, With(1, 9600, "a=\"b\"c", false, 1)},
      {"KeySpellings", "Echelle=6\nE CHELLE=4\nECHELLES=5\n\tECHELLE=3\n",
       {"ECHELLE=6", "ECHELLE=4"}, With(4, 9600, kHelp, false, 1)},
      {"FurtherEqualsBelongToTheValue", "VITESSE==5\n", {"VITESSE=0"}, With(1, 0, kHelp, false, 1)},
      {"IgnoredLines", "# ECHELLE=5\nECHELLE 5\n\n   \nIMAGE=2#=0\nCOULEUR=3\n", {"IMAGE=2"},
       With(1, 9600, kHelp, false, 2)},
      {"LongLineCutAt255", LongLine() + "\nIMAGE=2\n", {"VITESSE=1", "IMAGE=2"},
       With(1, 1, kHelp, false, 2)},
      {"Code26EndsTheFileMidLine", "ECHELLE=3\nIMAGE=0\x1a" "9\nVITESSE=1200\n",
       {"ECHELLE=3", "IMAGE=0"}, With(3, 9600, kHelp, false, 0)},
      {"Code26InTheCutTail", LongLine() + "\x1a\nIMAGE=2\n", {"VITESSE=1"},
       With(1, 1, kHelp, false, 1)},
      {"CarriageReturnsOnly", "ECHELLE=3\rVITESSE=1200\rIMAGE=0\r", {"ECHELLE=3", "VITESSE=1200", "IMAGE=0"},
       With(3, 1200, kHelp, false, 0)},
      {"CrLfAndNoFinalLineEnd", "ECHELLE=3\r\n\r\nVITESSE=1200\r\nIMAGE=0",
       {"ECHELLE=3", "VITESSE=1200", "IMAGE=0"}, With(3, 1200, kHelp, false, 0)},
      {"StrayBytes", Bytes("\0ECHELLE=2\nECHELLE=\xff\n\xe9=1\nGRILLE=\0" "1\n"),
       {"ECHELLE=0", "GRILLE=0"}, With(0, 9600, kHelp, false, 1)},
      {"EmptyFile", "", {}, With(1, 9600, kHelp, false, 1)},
  };
}

class SettingsFileCases : public SettingsFileTest,
                          public ::testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFileCases, EchoesAndFields) {
  const FileCase& c = GetParam();
  WriteFile(c.contents);
  EXPECT_EQ(Read(), c.echo);
  EXPECT_EQ(settings_.Scale, c.expected.Scale);
  EXPECT_EQ(settings_.BaudRate, c.expected.BaudRate);
  EXPECT_EQ(settings_.HelpText, c.expected.HelpText);
  EXPECT_EQ(settings_.GridOn, c.expected.GridOn);
  EXPECT_EQ(settings_.ImageOption, c.expected.ImageOption);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsFileCases, ::testing::ValuesIn(FileCases()),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(SettingsFileTest, NoFileGivesHeaderAndDefaults) {
  settings_ = With(5, 1200, "autre", true, 0);  // the defaults are set afresh
  EXPECT_TRUE(Read().empty());
  ExpectDefaults();
}

TEST_F(SettingsFileTest, FolderNamedLikeTheFileCountsAsMissing) {
  ASSERT_TRUE(std::filesystem::create_directory(FileName()));
  EXPECT_TRUE(Read().empty());
  ExpectDefaults();
}

// Reads the settings in a child process that runs as the unprivileged user 65534
// (root reads any file whatever its permissions, so the test drops root first).
// Gives the child's exit status: 0 when only the header was written and every
// field kept its default, 1 when not, 2 when the privileges could not be dropped.
int ReadAsUnprivilegedUser(const std::string& base_path) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(2);
    }
    Settings settings;
    settings.Scale = 7;  // ReadSettings must set the defaults itself
    FakeConsole console;
    ReadSettings(base_path, &settings, console);
    const bool defaults = settings.Scale == 1 && settings.BaudRate == 9600 &&
                          settings.HelpText == kDefaultHelpText && !settings.GridOn &&
                          settings.ImageOption == 1;
    _exit(console.output == kHeader && defaults ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(SettingsFileTest, UnreadableFileCountsAsMissing) {
  WriteFile("ECHELLE=3\n");
  ASSERT_EQ(chmod(FileName().c_str(), 0), 0);
  // The folder is open to all, so only the file's own permission stops the reading.
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  EXPECT_EQ(ReadAsUnprivilegedUser(BasePath()), 0);
  // The same file with read permission is read by that user, so the permission,
  // and nothing else, made the difference.
  ASSERT_EQ(chmod(FileName().c_str(), 0644), 0);
  EXPECT_EQ(ReadAsUnprivilegedUser(BasePath()), 1);
}

// Reads the settings in a child process, which the test ends after `seconds` if it
// has not ended by then. Gives 0 when only the header was written and every field
// kept its default, 1 when not, -1 when the reading hung.
int ReadWithin(const std::string& base_path, int seconds) {
  const pid_t child = fork();
  if (child == 0) {
    Settings settings;
    FakeConsole console;
    ReadSettings(base_path, &settings, console);
    _exit(console.output == kHeader && settings.Scale == 1 ? 0 : 1);
  }
  for (int tenth = 0; tenth < seconds * 10; ++tenth) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(100000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

TEST_F(SettingsFileTest, AFifoOrAnEndlessDeviceCountsAsMissingAtOnce) {
  // A FIFO with no writer would block the opening, /dev/zero would never end.
  ASSERT_EQ(mkfifo(FileName().c_str(), 0644), 0);
  EXPECT_EQ(ReadWithin(BasePath(), 5), 0) << "a FIFO";
  std::filesystem::remove(FileName());
  std::filesystem::create_symlink("/dev/zero", FileName());
  EXPECT_EQ(ReadWithin(BasePath(), 5), 0) << "a link to /dev/zero";
  // A link to a regular file is read as the file.
  std::filesystem::remove(FileName());
  std::ofstream((folder_ / "real.ini").string()) << "ECHELLE=3\n";
  std::filesystem::create_symlink(folder_ / "real.ini", FileName());
  EXPECT_EQ(ReadWithin(BasePath(), 5), 1) << "a link to a file is read";
}

TEST_F(SettingsFileTest, FileLongerThanOneReadBuffer) {
  // Lines of growing length with mixed line ends, so that cuts and line ends fall
  // across the reader's buffer boundaries. Each value is i, spaces, then a 9 that
  // counts only while it stands within the first 255 characters.
  const char* const line_ends[] = {"\r\n", "\n", "\r"};
  std::string contents;
  std::vector<std::string> echo;
  for (int i = 1; i <= 400; ++i) {
    std::string line = "ECHELLE=" + std::to_string(i) + std::string(static_cast<std::size_t>(i), ' ') + "9";
    contents += line + line_ends[i % 3];
    echo.push_back("ECHELLE=" + std::to_string(line.size() <= 255 ? i * 10 + 9 : i));
  }
  WriteFile(contents);
  EXPECT_EQ(Read(), echo);
  EXPECT_EQ(settings_.Scale, 400);
}

TEST_F(SettingsFileTest, HelpTextAsLongAsALineAllows) {
  std::string text(244, 'h');  // "COMMANDE=" and two quotes take the other 11
  WriteFile("COMMANDE=\"" + text + "\"\n");
  EXPECT_EQ(Read(), std::vector<std::string>{"COMMANDE=\"" + text + "\""});
  EXPECT_EQ(settings_.HelpText, text);
}

struct SplitCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// Each input is fed whole and byte by byte: the lines must not depend on where
// the chunks fall.
TEST(SettingsLineSplitterTest, LinesDoNotDependOnChunks) {
  const std::string long_line = std::string(255, 'a') + std::string(100, 'b');
  const std::vector<SplitCase> cases = {
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\r\n\n", {"a", "", ""}},
      {"\r\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},
      {long_line + "\r\nz\n", {std::string(255, 'a'), "z"}},
      {long_line + "\x1a" + "z\n", {std::string(255, 'a')}},
      {"ab\x1a\ncd", {"ab"}},
      {"ab\r\x1a\ncd", {"ab"}},
      {"\x1a" "ab", {}},
      {"", {}},
  };
  for (const SplitCase& c : cases) {
    SettingsLineSplitter whole;
    std::vector<std::string> lines;
    whole.Feed(c.bytes, &lines);
    whole.Finish(&lines);
    EXPECT_EQ(lines, c.lines) << "whole: " << c.bytes;

    SettingsLineSplitter bytewise;
    lines.clear();
    for (char byte : c.bytes) bytewise.Feed(std::string_view(&byte, 1), &lines);
    bytewise.Finish(&lines);
    EXPECT_EQ(lines, c.lines) << "byte by byte: " << c.bytes;
  }
}

TEST(SettingsLineSplitterTest, Code26StopsFeeding) {
  SettingsLineSplitter splitter;
  std::vector<std::string> lines;
  EXPECT_TRUE(splitter.Feed("a\n", &lines));
  EXPECT_FALSE(splitter.Feed("b\x1a", &lines));
  EXPECT_FALSE(splitter.Feed("c\n", &lines));
  splitter.Finish(&lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

struct NumberCase {
  const char* text;
  int32_t signed_value;
  uint32_t unsigned_value;
};

TEST(SettingsNumberTest, ReadsByTheRules) {
  const std::vector<NumberCase> cases = {
      {"0", 0, 0},
      {"19200", 19200, 19200},
      {"\t\t5", 5, 5},
      {"+5", 5, 5},
      {"-5", -5, 0},
      {"-0", 0, 0},
      {"+-5", 0, 0},
      {"--5", 0, 0},
      {"5\t", 0, 0},
      {"\t", 0, 0},
      {"+", 0, 0},
      {"1A", 0, 0},
      {"-$1", -1, 0},
      {"$-1", 0, 0},
      {"0X1F", 31, 31},
      {"0X", 0, 0},
      {"X", 0, 0},
      {"$", 0, 0},
      {"$G", 0, 0},
      {"$cf", 0, 0},  // the digits from 10 on are capitals: small ones are no digits
      {"0Xa", 0, 0},
      {"%", 0, 0},
      {"%2", 0, 0},
      {"%11111111111111111111111111111111", -1, UINT32_MAX},
      {"&8", 0, 0},
      {"&37777777777", -1, UINT32_MAX},
      {"&40000000000", 0, 0},
      {"$FFFFFFFF", -1, UINT32_MAX},
      {"-$FFFFFFFF", 1, 0},
      {"-$80000000", INT32_MIN, 0},
      {"$100000000", 0, 0},
      {"2147483647", INT32_MAX, 2147483647u},
      {"2147483648", 0, 2147483648u},
      {"-2147483648", INT32_MIN, 0},
      {"-2147483649", 0, 0},
      {"4294967295", 0, UINT32_MAX},
      {"4294967296", 0, 0},
      {"000000000000000000000000012", 12, 12},
      {"99999999999999999999999999999", 0, 0},
      {"$FFFFFFFFFFFFFFFFFFFFFFFF", 0, 0},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ReadSignedNumber(c.text), c.signed_value) << c.text;
    EXPECT_EQ(ReadUnsignedNumber(c.text), c.unsigned_value) << c.text;
  }
}

TEST(SettingsTextTest, StripExtension) {
  EXPECT_EQ(StripExtension("/opt/gris/gris.exe"), "/opt/gris/gris");
  EXPECT_EQ(StripExtension("a.b.c"), "a.b");
  EXPECT_EQ(StripExtension("/opt/gris.d/gris"), "/opt/gris");  // a folder's "." counts too
  EXPECT_EQ(StripExtension("/opt/gris/gris"), "/opt/gris/gris");
  EXPECT_EQ(StripExtension("gris."), "gris");
  EXPECT_EQ(StripExtension(".ini"), "");
  EXPECT_EQ(StripExtension(""), "");
}

TEST(SettingsTextTest, BasePathCutsTo255ThenStrips) {
  EXPECT_EQ(BasePathOf("/usr/local/bin/gris"), "/usr/local/bin/gris");
  EXPECT_EQ(BasePathOf("/home/lab/gris.bin"), "/home/lab/gris");
  const std::string folder = "/" + std::string(300, 'd');
  EXPECT_EQ(BasePathOf(folder + "/gris.bin"), folder.substr(0, 255));
  EXPECT_EQ(BasePathOf("/x.y" + folder + "/gris"), "/x");
}

TEST(SettingsTextTest, NormaliseWord) {
  EXPECT_EQ(NormaliseWord(" e Ch\telle z "), "ECH\tELLEZ");
  EXPECT_EQ(NormaliseWord("$0x0a-+%&"), "$0X0A-+%&");
  EXPECT_EQ(NormaliseWord("\xe9t\xe9"), "\xe9T\xe9");  // only a to z change
  EXPECT_EQ(NormaliseWord("   "), "");
}

TEST(SettingsTextTest, UnquoteText) {
  EXPECT_EQ(UnquoteText("  \"a b\"  "), "a b");
  EXPECT_EQ(UnquoteText("x\"a\"b\"c\"y"), "a\"b\"c");
  EXPECT_EQ(UnquoteText("\"\""), "");
  EXPECT_EQ(UnquoteText("\"open"), "");
  EXPECT_EQ(UnquoteText("none"), "");
  EXPECT_EQ(UnquoteText(""), "");
}

}  // namespace
}  // namespace gris
