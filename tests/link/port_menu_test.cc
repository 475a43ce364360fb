/*
 * Checks the way from the machine's list of port names to an opened port. PortNumbersFromNames
 * turns the comma-separated names into sorted numbers, ChoosePort shows them as a menu ranked from
 * 1, and RankOfAnswer judges what is typed. The rank picks a number from the sorted list, and COM
 * with that number is opened through the PortOwner the caller passes in, which holds the port
 * afterwards. Fakes stand for the machine and the console, so each test scripts the typed lines
 * and compares the whole output.
 */
#include "link/port_menu.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_console.h"
#include "support/fake_serial_port.h"

namespace gris {
namespace {

// Copies the first count entries, since count and not the size of numbers says how long the list
// is.
std::vector<int16_t> Numbers(const PortNumberList& list) {
  return std::vector<int16_t>(list.numbers.begin(), list.numbers.begin() + list.count);
}

// Builds a list such as "COM44,COM43,...,COM1". The sign of step chooses the end test, so a
// negative step counts down; step must not be 0, or a loop that starts would not end.
std::string JoinedNames(int first, int last, int step) {
  std::string names;
  for (int n = first; step > 0 ? n <= last : n >= last; n += step) {
    if (!names.empty()) names += ',';
    names += "COM" + std::to_string(n);
  }
  return names;
}

TEST(PortNumbersFromNamesTest, ReadsSortsAndSkipsOddNames) {
  struct Case {
    std::string names;
    std::vector<int16_t> numbers;
  };
  const Case cases[] = {
      {"COM4,COM3,COM1", {1, 3, 4}},
      {"", {}},
      {"COM12", {12}},
      {"COM1,,COM2", {1, 2}},             // an empty name gives nothing
      {"COM1,foo,COMx,COM,COM2", {1, 2}}, // names without a number are skipped
      {"XYZ5,ttyS9", {5}},                // the first three characters are not read
      {"COM3a,COM-3,COM+3,COM 3,COM7", {7}},
      {"COM40000,COM32767", {32767}},     // beyond a 16-bit number: skipped
      {"COM9,COM9", {9, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Numbers(PortNumbersFromNames(c.names)), c.numbers) << c.names;
  }
}

// The names come in descending order, so the lowest numbers stand last. Keeping the first forty
// read would give 5 to 44; the expected 1 to 40 shows that the choice is made over the whole list.
TEST(PortNumbersFromNamesTest, KeepsTheFortyLowestNumbers) {
  // COM44 down to COM1: 254 characters, so none is cut off by the 255 limit.
  const PortNumberList list = PortNumbersFromNames(JoinedNames(44, 1, -1));
  std::vector<int16_t> expected;
  for (int16_t n = 1; n <= 40; ++n) expected.push_back(n);
  EXPECT_EQ(Numbers(list), expected);
}

// The first 36 names with their commas take 36 x 7 = 252 characters, which leaves room for just
// "COM" of COM136. That rest has no number and is skipped, so the list ends at 100 + 35 = 135.
TEST(PortNumbersFromNamesTest, ANameCutByThe255CharacterLimitIsLeftOut) {
  // Seven characters a name with its comma: 36 whole names fit in 255.
  const PortNumberList list = PortNumbersFromNames(JoinedNames(100, 140, 1));
  ASSERT_EQ(list.count, 36);
  EXPECT_EQ(list.numbers[0], 100);
  EXPECT_EQ(list.numbers[35], 135);
}

// Ranks count from 1, so 0 is free to mean that the answer names no port. The whole text must be a
// number: "2x" and "1.0" give 0 although they begin with a digit, and twenty nines give 0 instead
// of wrapping into the range.
TEST(RankOfAnswerTest, TakesOnlyADecimalRankInRange) {
  struct Case {
    const char* answer;
    int rank;
  };
  for (const Case& c : {Case{"1", 1}, Case{"3", 3}, Case{"+2", 2}, Case{"02", 2}, Case{"0", 0},
                        Case{"4", 0}, Case{"-1", 0}, Case{"-0", 0}, Case{"abc", 0},
                        Case{"2x", 0}, Case{"", 0}, Case{"+", 0}, Case{"1.0", 0},
                        Case{"99999999999999999999", 0}}) {
    EXPECT_EQ(RankOfAnswer(c.answer, 3), c.rank) << c.answer;
  }
}

class ChoosePortTest : public ::testing::Test {
 protected:
  // Gives one showing of the menu as the console should receive it: a rule of 40 signs, a line for
  // each port with its rank, and the question with the highest rank. For COM1 and COM3 that is
  // four lines, ending in [1..2].
  std::vector<std::string> Menu(const std::vector<std::string>& ports) const {
    std::vector<std::string> lines{std::string(40, '=')};
    for (size_t i = 0; i < ports.size(); ++i) {
      lines.push_back(std::to_string(i + 1) + ": => " + ports[i]);
    }
    lines.push_back("indiquer le port serie par son rang [1.." + std::to_string(ports.size()) +
                    "] : ");
    return lines;
  }
  // A menu shown again is written in full, so the expected output is the same block several times
  // over.
  std::vector<std::string> Repeated(const std::vector<std::string>& menu, int times) const {
    std::vector<std::string> lines;
    for (int i = 0; i < times; ++i) lines.insert(lines.end(), menu.begin(), menu.end());
    return lines;
  }

  FakePortSystem system_;
  FakeConsole console_;
  PortOwner ports_{system_};
  PortMenu menu_{system_, console_};
};

TEST_F(ChoosePortTest, TheMenuIsShownUntilAValidRankIsTyped) {
  struct Case {
    std::string names;                    // the machine's list
    std::vector<std::string> answers;     // the lines typed
    std::vector<std::string> menu;        // the ports the menu shows, in order
    int menus;                            // how many times it is shown
    int16_t chosen;
  };
  // The second case counts to five menus: the first showing and one more after each of 0, 4, -1
  // and deux. The two blank lines add none, and the last line gives rank 2, which is COM3 in the
  // sorted list.
  const Case cases[] = {
      {"COM4,COM3,COM1", {"2"}, {"COM1", "COM3", "COM4"}, 1, 3},
      // Out of range, negative, not a number: the menu again. Empty and blank lines
      // are skipped without a new menu; the words after the rank are dropped.
      {"COM4,COM3,COM1",
       {"0", "4", "-1", "deux", "", "   \t", "  2 puis 3"},
       {"COM1", "COM3", "COM4"},
       5,
       3},
      {"COM7", {"2", "1"}, {"COM7"}, 2, 7},  // with one port only 1 is taken
      {"COM12,COM2", {"2"}, {"COM2", "COM12"}, 1, 12},  // listed and opened by number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names + " " + c.answers.front());
    // Made anew for each case, so output and opened_names hold what this case alone produced.
    FakePortSystem system;
    system.names = c.names;
    FakeConsole console;
    console.input_lines.assign(c.answers.begin(), c.answers.end());
    PortOwner ports(system);
    const PortChoice choice = PortMenu(system, console).ChoosePort(9600, ports);
    EXPECT_EQ(console.output, Repeated(Menu(c.menu), c.menus));
    EXPECT_TRUE(choice.chosen);
    EXPECT_TRUE(choice.opened);
    EXPECT_EQ(choice.number, c.chosen);
    // Exactly one opening: a wrong answer must not open anything on the way to the right one.
    EXPECT_EQ(system.opened_names, std::vector<std::string>{"COM" + std::to_string(c.chosen)});
    EXPECT_TRUE(console.input_lines.empty()) << "every answer was read";
  }
}

TEST_F(ChoosePortTest, TheChosenPortIsOpenedAsAskedAndHeldUntilClosed) {
  system_.names = "COM4,COM3,COM1";
  console_.input_lines = {"2"};
  const PortChoice choice = menu_.ChoosePort(115200, ports_);
  EXPECT_EQ(console_.output.back(), "indiquer le port serie par son rang [1..3] : ");
  ASSERT_TRUE(choice.opened);
  EXPECT_EQ(system_.baud_rates, std::vector<int32_t>{115200});
  EXPECT_EQ(system_.formats, std::vector<std::string>{"8N1 xon=0 rtscts=0"});
  ASSERT_NE(ports_.Port(), nullptr);
  // The owner holds the very port the system created, not another one.
  EXPECT_EQ(ports_.Port(), system_.live);
  ports_.Close();
  EXPECT_EQ(ports_.Port(), nullptr);
  EXPECT_EQ(system_.released, 1);
}

// The empty line is skipped and 9 is out of range, which brings the second menu; then the input is
// at its end. The choice comes back with number 0, and no port was even created.
TEST_F(ChoosePortTest, EndOfInputChoosesNothing) {
  system_.names = "COM1,COM2";
  console_.input_lines = {"", "9"};
  const PortChoice choice = menu_.ChoosePort(9600, ports_);
  EXPECT_FALSE(choice.chosen);
  EXPECT_FALSE(choice.opened);
  EXPECT_EQ(choice.number, 0);
  EXPECT_EQ(console_.output, Repeated(Menu({"COM1", "COM2"}), 2));
  EXPECT_EQ(system_.created, 0);
  EXPECT_EQ(ports_.Port(), nullptr);
}

// system_.names is left empty. The typed "1" must still be waiting afterwards, because input is
// not read when there is nothing to choose.
TEST_F(ChoosePortTest, NoPortShowsNothingAndAsksNothing) {
  console_.input_lines = {"1"};
  const PortChoice choice = menu_.ChoosePort(9600, ports_);
  EXPECT_FALSE(choice.chosen);
  EXPECT_FALSE(choice.opened);
  EXPECT_TRUE(console_.output.empty());
  EXPECT_EQ(console_.input_lines.size(), 1u);
  EXPECT_EQ(system_.created, 0);
}

TEST_F(ChoosePortTest, APortThatCannotBeHadIsReportedNotOpenedAndReleased) {
  struct Case {
    const char* what;
    // A pointer to the member that holds the error, so one loop can make each of the three steps
    // fail in turn.
    int FakePortSystem::*error;
  };
  for (const Case& c : {Case{"creation", &FakePortSystem::creation_error},
                        Case{"open", &FakePortSystem::open_error},
                        Case{"format", &FakePortSystem::format_error}}) {
    SCOPED_TRACE(c.what);
    FakePortSystem system;
    system.names = "COM4,COM3,COM1";
    system.*c.error = EBUSY;
    FakeConsole console;
    console.input_lines = {"2"};
    PortOwner ports(system);
    const PortChoice choice = PortMenu(system, console).ChoosePort(9600, ports);
    // The number is given even though the opening failed, so the caller can name the port: chosen
    // and opened are separate answers.
    EXPECT_EQ(choice.number, 3);
    EXPECT_TRUE(choice.chosen);
    EXPECT_FALSE(choice.opened);
    EXPECT_EQ(ports.Port(), nullptr);
    // Compared with created and not with a fixed count, so the check holds whichever step failed:
    // what was made is given back.
    EXPECT_EQ(system.released, system.created);
    EXPECT_EQ(console.output, Menu({"COM1", "COM3", "COM4"}));  // nothing more written
  }
}

TEST_F(ChoosePortTest, ASystemThatGivesNoPortFailsTheOpening) {
  system_.create_nothing = true;
  EXPECT_FALSE(ports_.Open("COM3", 9600));
  EXPECT_EQ(ports_.Port(), nullptr);
}

}  // namespace
}  // namespace gris
