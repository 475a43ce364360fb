#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/console.h"
#include "link/serial_port.h"

namespace gris {

// The port numbers of the machine, ascending; the port at index r-1 has rank r in
// the menu.
struct PortNumberList {
  static constexpr int16_t kRoom = 40;
  int16_t Count = 0;
  std::array<int16_t, kRoom> Numbers{};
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

// "COM" followed by the number in decimal: 3 gives COM3, 12 gives COM12.
std::string PortName(int16_t number);

// What the port menu gives the driver.
struct PortChoice {
  int16_t Number = 0;   // the chosen port; 0 when none was chosen
  bool Chosen = false;  // false: the machine has no port, or the input ended
  bool Opened = false;  // the chosen port is open (then Ports::Port() gives it)
};

// The machine's ports, the console menu that picks one, and the one open port,
// which this object owns from OpenPort to ClosePort.
class Ports {
 public:
  Ports(PortSystem& system, Console& console) : system_(system), console_(console) {}

  // The machine's port numbers, from its list of port names.
  PortNumberList ListPortNumbers();
  // Creates the port, opens the port PortName(number) and sets it to baud_rate,
  // 8 data bits, no parity, one stop bit and no flow control. On any failure the
  // port is released again and false returned.
  bool OpenPort(int16_t number, int32_t baud_rate) {
    return OpenPortNamed(PortName(number), baud_rate);
  }
  // The same for a port name ("COM3") or, where the port system takes them, a
  // device path. The failed opening's LastError stays readable in OpenError.
  bool OpenPortNamed(std::string_view name, int32_t baud_rate);
  // The LastError of the last failed OpenPort: 0 when it worked, -1 when no port
  // could be created at all.
  int OpenError() const { return open_error_; }
  // Releases the open port, if any.
  void ClosePort() { port_.reset(); }
  // Shows the menu of ports and asks for a rank until a valid one is typed, then
  // opens that port at baud_rate. Shows nothing when the machine has no port;
  // chooses nothing when the console input ends at the question.
  PortChoice ChoosePort(int32_t baud_rate);

  // The open port; null when none is open.
  SerialPort* Port() { return port_.get(); }

 private:
  void ShowMenu(const PortNumberList& list);
  // The first word typed: blanks and empty lines are skipped, the rest of the line
  // is dropped. False at the end of the input.
  bool ReadAnswer(std::string* word);

  PortSystem& system_;
  Console& console_;
  std::unique_ptr<SerialPort> port_;
  int open_error_ = 0;
};

// The rank an answer gives: a decimal number, optionally signed, from 1 to count;
// 0 for any other answer.
int RankOfAnswer(std::string_view answer, int count);

}  // namespace gris
