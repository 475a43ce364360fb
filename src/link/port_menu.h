#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/console.h"
#include "link/port_owner.h"
#include "link/serial_port.h"

namespace gris {

// The port numbers of the machine, ascending; the port at index r-1 has rank r in
// the menu.
struct PortNumberList {
  static constexpr int16_t kRoom = 40;
  int16_t count = 0;
  std::array<int16_t, kRoom> numbers{};
};

// Reads the port numbers out of a list of port names joined by commas: the text
// gets a final comma and is cut to 255 characters; each complete name gives the
// decimal number written from its fourth character on ("COM12" gives 12), the
// first three being skipped whatever they are; the numbers are sorted.
//
// A name whose rest is not a plain decimal number from 0 to 32767 gives no number
// and is left out, so the menu shows the other ports. Of more than 40 numbers the
// 40 lowest are kept: the list has room for 40, and the lowest numbers are the
// machine's built-in ports and the user's own links.
PortNumberList PortNumbersFromNames(std::string_view port_names);

// What the port menu gives the driver.
struct PortChoice {
  int16_t number = 0;   // the chosen port; 0 when none was chosen
  bool chosen = false;  // false: the machine has no port, or the input ended
  bool opened = false;  // the chosen port is open (then PortOwner::Port() gives it)
};

// The console menu of the machine's ports: lists them by rank, asks for one and
// has the chosen one opened.
class PortMenu {
 public:
  PortMenu(PortSystem& system, Console& console) : system_(system), console_(console) {}

  // The machine's port numbers, from its list of port names.
  PortNumberList ListPortNumbers();
  // Shows the menu of ports and asks for a rank until a valid one is typed, then
  // has `owner` open that port at baud_rate. Shows nothing when the machine has no
  // port; chooses nothing when the console input ends at the question.
  PortChoice ChoosePort(int32_t baud_rate, PortOwner& owner);

 private:
  void ShowMenu(const PortNumberList& list);
  // The first word typed: blanks and empty lines are skipped, the rest of the line
  // is dropped. False at the end of the input.
  bool ReadAnswer(std::string* word);

  PortSystem& system_;
  Console& console_;
};

// The rank an answer gives: a decimal number, optionally signed, from 1 to count;
// 0 for any other answer.
int RankOfAnswer(std::string_view answer, int count);

}  // namespace gris
