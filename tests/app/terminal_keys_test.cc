#include "app/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/keys.h"
#include "support/fake_console.h"

namespace gris {
namespace {

// What a terminal sends, as the bytes that wait together, and the keys read from
// them one after the other.
TEST(ReadKeyOrSequenceTest, TheTerminalsSequencesForArrowsHomeAndEnd) {
  const struct {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1b[C", {kKeyRight}},
      {"\x1b[D", {kKeyLeft}},
      {"\x1bOC", {kKeyRight}},  // the terminal's application mode
      {"\x1bOD", {kKeyLeft}},
      {"\x1b[A\x1b[B", {kKeyUp, kKeyDown}},
      {"\x1b[H", {kKeyHome}},
      {"\x1b[F", {kKeyEnd}},
      {"\x1bOH", {kKeyHome}},
      {"\x1b[1~", {kKeyHome}},
      {"\x1b[7~", {kKeyHome}},
      {"\x1b[4~", {kKeyEnd}},
      {"\x1b[8~", {kKeyEnd}},
      {"\x1b[1;5C", {kKeyRight}},  // with Ctrl
      {"\x1b[15~", {0}},           // F5: nothing
      {"\x1b[3~q", {0, 'q'}},      // Delete, then a key
      {"\x1bq", {0}},              // Alt+q
      {"\x1b", {27}},              // Escape alone
      {"\x1b[", {0}},              // cut short
      {"\x1b[1", {0}},
      {"a \x08\x7f", {'a', ' ', 8, 127}},
  };
  for (const auto& c : cases) {
    FakeConsole console;
    console.keys_end_input = false;
    for (const char byte : c.bytes) console.keys.push_back(static_cast<unsigned char>(byte));
    std::vector<int> keys;
    while (console.KeyWaiting()) keys.push_back(ReadKeyOrSequence(console));
    EXPECT_EQ(keys, c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(ReadKeyOrSequenceTest, TheEndOfTheInputWithinASequenceIsGivenOn) {
  FakeConsole console;  // the input ends once its keys are read
  console.keys = {27, '['};
  EXPECT_EQ(ReadKeyOrSequence(console), Console::kEndOfInput);
}

}  // namespace
}  // namespace gris
