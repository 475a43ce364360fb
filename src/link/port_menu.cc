#include "link/port_menu.h"

#include <algorithm>
#include <vector>

namespace gris {
namespace {

constexpr size_t kMaxListText = 255;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number of plain decimal digits up to `limit`, or -1 (empty, another
// character, or too large).
int64_t DigitsValue(std::string_view digits, int64_t limit) {
  if (digits.empty()) return -1;
  int64_t value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
    if (value > limit) return -1;
  }
  return value;
}

}  // namespace

PortNumberList PortNumbersFromNames(std::string_view port_names) {
  std::string text(port_names);
  text += ',';
  if (text.size() > kMaxListText) text.resize(kMaxListText);

  std::vector<int16_t> numbers;
  std::string name;
  for (char c : text) {
    if (c != ',') {
      name += c;
      continue;
    }
    const int64_t number =
        name.size() > 3 ? DigitsValue(std::string_view(name).substr(3), INT16_MAX) : -1;
    if (number >= 0) numbers.push_back(static_cast<int16_t>(number));
    name.clear();
  }
  std::sort(numbers.begin(), numbers.end());

  PortNumberList list;
  list.Count = static_cast<int16_t>(std::min<size_t>(numbers.size(), PortNumberList::kRoom));
  std::copy_n(numbers.begin(), list.Count, list.Numbers.begin());
  return list;
}

std::string PortName(int16_t number) { return "COM" + std::to_string(number); }

int RankOfAnswer(std::string_view answer, int count) {
  bool negative = false;
  if (!answer.empty() && (answer[0] == '+' || answer[0] == '-')) {
    negative = answer[0] == '-';
    answer.remove_prefix(1);
  }
  const int64_t value = DigitsValue(answer, count);
  if (value < 1 || negative) return 0;  // "-0" and every negative are out of range
  return static_cast<int>(value);
}

PortNumberList Ports::ListPortNumbers() { return PortNumbersFromNames(system_.ListPortNames()); }

bool Ports::OpenPortNamed(std::string_view name, int32_t baud_rate) {
  port_ = system_.CreatePort();
  if (port_ && port_->LastError() == 0) {
    port_->OpenDevice(name);
    if (port_->LastError() == 0) {
      port_->SetLineFormat(baud_rate, 8, 'N', 1, false, false);
      if (port_->LastError() == 0) {
        open_error_ = 0;
        return true;
      }
    }
  }
  open_error_ = port_ ? port_->LastError() : -1;
  port_.reset();
  return false;
}

void Ports::ShowMenu(const PortNumberList& list) {
  console_.WriteLine(std::string(40, '='));
  for (int rank = 1; rank <= list.Count; ++rank) {
    console_.WriteLine(std::to_string(rank) + ": => " + PortName(list.Numbers[rank - 1]));
  }
  console_.WriteLine("indiquer le port serie par son rang [1.." + std::to_string(list.Count) +
                     "] : ");
}

bool Ports::ReadAnswer(std::string* word) {
  std::string line;
  while (console_.ReadLine(&line)) {
    const auto begin = std::find_if_not(line.begin(), line.end(), IsBlank);
    if (begin == line.end()) continue;
    word->assign(begin, std::find_if(begin, line.end(), IsBlank));
    return true;
  }
  return false;
}

PortChoice Ports::ChoosePort(int32_t baud_rate) {
  const PortNumberList list = ListPortNumbers();
  if (list.Count == 0) return {};
  std::string answer;
  int rank = 0;
  while (rank == 0) {
    ShowMenu(list);
    if (!ReadAnswer(&answer)) return {};
    rank = RankOfAnswer(answer, list.Count);
  }
  PortChoice choice;
  choice.Number = list.Numbers[rank - 1];
  choice.Chosen = true;
  choice.Opened = OpenPort(choice.Number, baud_rate);
  return choice;
}

}  // namespace gris
