// The repaint pacing on virtual time: each case is a script of turns of the
// presenter's loop, with what happened just before each turn and what the pacing
// must answer, worked by hand for a frame interval of 16 ms.
#include "display/repaint_pacing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace gris {
namespace {

using Action = RepaintPacing::Action;

enum class Event { kNone, kChange, kExpose, kChangeAndExpose };

struct Turn {
  int at_ms;
  Event event;
  Action action;
  // kWaitUntil: the time slept to. kPaint: 1 when the paint is whole, 0 when not.
  int until_ms_or_whole = 0;
  // kPaint: whether the paint reaches the screen.
  bool reaches_screen = true;
};

struct PacingCase {
  const char* name;
  std::vector<Turn> turns;
};

constexpr int kWhole = 1, kDamage = 0;

const PacingCase kCases[] = {
    {"a new window paints whole at once, then idles",
     {{0, Event::kNone, Action::kPaint, kWhole}, {1, Event::kNone, Action::kIdle}}},
    {"a change after its turn has come is painted at once, damage only",
     {{0, Event::kNone, Action::kPaint, kWhole},
      {20, Event::kChange, Action::kPaint, kDamage},
      {21, Event::kNone, Action::kIdle}}},
    {"a change before its turn waits for it, then sleeps through the next frame",
     {{0, Event::kNone, Action::kPaint, kWhole},
      {5, Event::kChange, Action::kWaitUntil, 16},
      {16, Event::kNone, Action::kPaint, kDamage},
      // That paint waited for its turn: the drawing is busy, no idle sleep yet.
      {17, Event::kNone, Action::kWaitUntil, 32},
      {32, Event::kNone, Action::kIdle},
      // A paint that did not wait ends the busy spell.
      {33, Event::kChange, Action::kPaint, kDamage},
      {34, Event::kNone, Action::kIdle}}},
    {"steady drawing is painted once a frame",
     {{0, Event::kNone, Action::kPaint, kWhole},
      {3, Event::kChange, Action::kWaitUntil, 16},
      {10, Event::kChange, Action::kWaitUntil, 16},
      {16, Event::kChange, Action::kPaint, kDamage},
      {18, Event::kChange, Action::kWaitUntil, 32},
      {25, Event::kNone, Action::kWaitUntil, 32},
      {32, Event::kNone, Action::kPaint, kDamage},
      {40, Event::kChange, Action::kWaitUntil, 48},
      {48, Event::kNone, Action::kPaint, kDamage}}},
    {"an exposure repaints the whole window at its turn",
     {{0, Event::kNone, Action::kPaint, kWhole},
      {4, Event::kExpose, Action::kWaitUntil, 16},
      {16, Event::kNone, Action::kPaint, kWhole},
      {40, Event::kChange, Action::kPaint, kDamage}}},
    {"an exposure when idle past its turn repaints at once",
     {{0, Event::kNone, Action::kPaint, kWhole},
      {100, Event::kExpose, Action::kPaint, kWhole},
      {101, Event::kNone, Action::kIdle}}},
    {"a change and an exposure together are one whole paint",
     {{0, Event::kNone, Action::kPaint, kWhole},
      {5, Event::kChangeAndExpose, Action::kWaitUntil, 16},
      {16, Event::kNone, Action::kPaint, kWhole},
      {17, Event::kNone, Action::kWaitUntil, 32},
      {32, Event::kNone, Action::kIdle}}},
    {"a paint that missed the screen makes the next one whole, not sooner",
     {{0, Event::kNone, Action::kPaint, kWhole, false},
      {1, Event::kNone, Action::kIdle},
      {30, Event::kChange, Action::kPaint, kWhole},
      {60, Event::kChange, Action::kPaint, kDamage}}},
};

void PrintTo(const PacingCase& pacing_case, std::ostream* out) { *out << pacing_case.name; }

// The case's words, each capitalised, with spaces and commas left out.
std::string CaseName(const testing::TestParamInfo<PacingCase>& param_info) {
  std::string name;
  bool word_start = true;
  for (const char* c = param_info.param.name; *c != '\0'; ++c) {
    const auto letter = static_cast<unsigned char>(*c);
    if (std::isalnum(letter)) name += static_cast<char>(word_start ? std::toupper(letter) : letter);
    word_start = letter == ' ';
  }
  return name;
}

class RepaintPacingTest : public testing::TestWithParam<PacingCase> {};

TEST_P(RepaintPacingTest, AnswersEachTurnAsWorkedByHand) {
  const auto at = [](int ms) { return RepaintPacing::Time{} + std::chrono::milliseconds(ms); };
  RepaintPacing pacing;
  for (const Turn& turn : GetParam().turns) {
    SCOPED_TRACE(testing::Message() << "turn at " << turn.at_ms << " ms");
    if (turn.event == Event::kChange || turn.event == Event::kChangeAndExpose) pacing.Changed();
    if (turn.event == Event::kExpose || turn.event == Event::kChangeAndExpose) pacing.Exposed();
    const RepaintPacing::Step step = pacing.Next(at(turn.at_ms));
    ASSERT_EQ(step.action, turn.action);
    if (turn.action == Action::kWaitUntil) {
      EXPECT_EQ(step.until, at(turn.until_ms_or_whole));
    }
    if (turn.action == Action::kPaint) {
      EXPECT_EQ(pacing.PaintWhole(), turn.until_ms_or_whole == kWhole);
      pacing.Painted(at(turn.at_ms), turn.reaches_screen);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, RepaintPacingTest, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace gris
