/*
 * Turns comma-joined port names into sorted numbers, shows them by rank and has the chosen port
 * opened. ChoosePort takes the list once and keeps it while it repeats the question, so a rank
 * means the same port on each showing. The open port stays with the PortOwner; the caller gets
 * back the number and the outcome.
 */
#include "link/port_menu.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/decimal_number.h"
#include "core/port_name.h"

namespace gris {
namespace {

constexpr size_t kMaxListText = 255;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

PortNumberList PortNumbersFromNames(std::string_view port_names) {
  std::string text(port_names);
  text += ',';
  // The cut may take the final comma away and leave a partial name at the end. The loop below
  // takes a name only at its comma, so a "COM12" cut to "COM1" is dropped and not listed as port
  // 1.
  if (text.size() > kMaxListText) text.resize(kMaxListText);

  std::vector<int16_t> numbers;
  std::string name;
  for (char c : text) {
    if (c != ',') {
      name += c;
      continue;
    }
    const std::optional<uint64_t> number =
        name.size() > 3 ? ParseDigits(std::string_view(name).substr(3)) : std::nullopt;
    if (number && *number <= INT16_MAX) numbers.push_back(static_cast<int16_t>(*number));
    name.clear();
  }
  std::sort(numbers.begin(), numbers.end());

  PortNumberList list;
  list.count = static_cast<int16_t>(std::min<size_t>(numbers.size(), PortNumberList::kRoom));
  std::copy_n(numbers.begin(), list.count, list.numbers.begin());
  return list;
}

int RankOfAnswer(std::string_view answer, int count) {
  // "-0" and every negative are out of range, as is a number past 64 bits.
  const std::optional<int64_t> rank = ParseDecimal(answer);
  return rank && *rank >= 1 && *rank <= count ? static_cast<int>(*rank) : 0;
}

PortNumberList PortMenu::ListPortNumbers() {
  return PortNumbersFromNames(system_.ListPortNames());
}

void PortMenu::ShowMenu(const PortNumberList& list) {
  console_.WriteLine(std::string(40, '='));
  for (int rank = 1; rank <= list.count; ++rank) {
    console_.WriteLine(std::to_string(rank) + ": => " + PortName(list.numbers[rank - 1]));
  }
  console_.WriteLine("indiquer le port serie par son rang [1.." + std::to_string(list.count) +
                     "] : ");
}

bool PortMenu::ReadAnswer(std::string* word) {
  std::string line;
  while (console_.ReadLine(&line)) {
    const auto begin = std::find_if_not(line.begin(), line.end(), IsBlank);
    // A blank line reads on without showing the menu again; a wrong answer does show it again,
    // through ChoosePort.
    if (begin == line.end()) continue;
    word->assign(begin, std::find_if(begin, line.end(), IsBlank));
    return true;
  }
  return false;
}

PortChoice PortMenu::ChoosePort(int32_t baud_rate, PortOwner& owner) {
  const PortNumberList list = ListPortNumbers();
  if (list.count == 0) return {};
  std::string answer;
  int rank = 0;
  // Rank 0 stands for an invalid answer, so it both starts the loop and repeats it.
  while (rank == 0) {
    ShowMenu(list);
    if (!ReadAnswer(&answer)) return {};
    rank = RankOfAnswer(answer, list.count);
  }
  PortChoice choice;
  choice.number = list.numbers[rank - 1];
  choice.chosen = true;
  // A failed opening still returns chosen as true with the number; the reason is in
  // owner.OpenError().
  choice.opened = owner.Open(PortName(choice.number), baud_rate);
  return choice;
}

}  // namespace gris
