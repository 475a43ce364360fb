// The Win32 serial port and port list on real COM ports of Wine, for what only
// they do (what every platform's port does is tested over the same ports in
// tests/link/serial_port_over_line_test.cc): the harness (run_over_com_ports.py)
// joins two of them like a null-modem cable and gives a third whose far end goes
// away once a byte is written to it and comes back a second later, and names them
// in GRIS_COM_PAIR ("COM41,COM42") and GRIS_COM_HANGUP ("COM43").
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/win32_serial_device.h"
#include "link/machine_ports.h"
#include "link/win32_port_list.h"
#include "link/serial_port_over_line.h"
#include "link/win32_serial_port.h"
#include "support/line_ends.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The two ports joined by the harness; empty when run without it.
std::vector<std::string> JoinedPorts() {
  const std::string pair = Environment("GRIS_COM_PAIR");
  const size_t comma = pair.find(',');
  if (comma == std::string::npos) return {};
  return {pair.substr(0, comma), pair.substr(comma + 1)};
}

// The real port at the near end of the joined COM ports (SerialPortOverLineTest),
// for what only the Windows port does or shows.
class Win32SerialPortTest : public SerialPortOverLineTest {};

TEST_F(Win32SerialPortTest, FlowControlTurnedOffAgainLetsXonAndXoffThrough) {
  port_->SetLineFormat(115200, 8, 'N', 1, true, false);
  ASSERT_EQ(port_->LastError(), 0);
  port_->SetLineFormat(115200, 8, 'N', 1, false, false);
  ASSERT_EQ(port_->LastError(), 0);
  ends_->Send(std::vector<uint8_t>{19, 17, 19, 5});
  EXPECT_EQ(ReceiveFrom(*port_, 4, 3000), (std::vector<uint8_t>{19, 17, 19, 5}));
  port_->WriteBytes(std::vector<uint8_t>{19, 6});  // a lone XOFF does not stop the output
  port_->WriteBytes(std::vector<uint8_t>{7});
  EXPECT_EQ(ends_->Receive(3, 3000), (std::vector<uint8_t>{19, 6, 7}));
}

TEST_F(Win32SerialPortTest, TheLineIsSetAsAskedOrRefused) {
  struct Case {
    AskedFormat format;
    int error;
  };
  const Case cases[] = {
      {{115200, 8, 'N', 1}, 0},
      {{4000000, 8, 'N', 1}, 0},
      {{9600, 8, 'N', 2}, 0},
      {{4800, 8, 'N', 1, true, false}, 0},
      {{57600, 8, 'N', 1, false, true}, 0},
      // What a pseudo-terminal behind the port cannot carry, as read back: 8 bits
      // without parity only, and (Wine's driver) only speeds with a termios code.
      {{9600, 7, 'N', 1}, EINVAL},
      {{9600, 8, 'E', 1}, EINVAL},
      {{250000, 8, 'N', 1}, EINVAL},
  };
  for (const Case& c : cases) {
    c.format.AskOf(*port_);
    EXPECT_EQ(port_->LastError(), c.error) << c.format;
  }
  port_->SetLineFormat(115200, 8, 'N', 1, false, false);
  ASSERT_EQ(port_->LastError(), 0);
  ends_->Send(std::vector<uint8_t>{99});
  EXPECT_EQ(ReceiveFrom(*port_, 1, 3000), (std::vector<uint8_t>{99}));
}

TEST_F(Win32SerialPortTest, TheJoinedPortsAreListedInOrderOfNumber) {
  const std::vector<std::string> names = JoinedPorts();
  ASSERT_EQ(names.size(), 2u);
  const std::string list = MakeMachinePortSystem("", "")->ListPortNames();
  EXPECT_NE(("," + list + ",").find("," + names[0] + ","), std::string::npos) << list;
  EXPECT_NE(("," + list + ",").find("," + names[1] + ","), std::string::npos) << list;
  int previous = 0;
  size_t begin = 0;
  while (begin < list.size()) {
    const size_t end = std::min(list.find(',', begin), list.size());
    const std::string name = list.substr(begin, end - begin);
    ASSERT_EQ(name.rfind("COM", 0), 0u) << list;
    const int number = std::stoi(name.substr(3));
    EXPECT_GT(number, previous) << list;
    previous = number;
    begin = end + 1;
  }
}

TEST(Win32SerialPortOpenTest, WhatIsNoPortIsRefusedWithTheErrorTheMessagesExpect) {
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {
      {"COM200", ENOENT},            // no such port
      {"\\\\.\\COM200", ENOENT},     // nor by its device path
      {"COM0", ENOENT},              // no port's name
      {"LPT1", ENOENT},
      {"", ENOENT},
      {"C:\\windows\\win.ini", ENOTTY},  // a file that is no serial port
  };
  for (const Case& c : cases) {
    Win32SerialPort port;
    port.OpenDevice(c.name);
    EXPECT_EQ(port.LastError(), c.error) << c.name;
    EXPECT_FALSE(port.IsOpen()) << c.name;
  }
}

// Opens the port at `name` as the port keeper does, trying again until its
// device is there (the harness makes it anew a second after it went away); the
// error of the last attempt, 0 once open.
int OpenWhenThere(const std::string& name, Win32SerialPort* port) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    port->OpenDevice(name);
    const int error = port->LastError();
    if (error == 0) return 0;
    // The device away: Windows knows no such port any more, and Wine opens the
    // name as something that is no serial port.
    EXPECT_TRUE(error == ENOENT || error == ENOTTY) << error;
    EXPECT_FALSE(port->IsOpen());
    Sleep(200);
  }
  return port->LastError();
}

// Writes a byte to the open port, which makes its far end go away, and checks
// that the port sees it gone and that nothing then waits or spins.
void LoseDevice(Win32SerialPort& port) {
  port.WriteByte(1);
  for (int i = 0; i < 500 && !port.Lost(); ++i) {
    EXPECT_EQ(port.PendingInput(), 0);
    Sleep(10);
  }
  ASSERT_TRUE(port.Lost());
  const auto start = Clock::now();
  EXPECT_FALSE(port.WaitForInput(2000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_NE(port.LastError(), 0);
  EXPECT_EQ(port.PendingInput(), 0);
  EXPECT_EQ(port.PendingOutput(), 0);
  port.WriteByte(255);
  EXPECT_NE(port.LastError(), 0);
  port.PurgeBuffers();
  port.DrainOutput();
}

TEST(Win32SerialPortHangUpTest, AFarEndThatGoesAwayMakesThePortLostAndEndsWaitsAtOnce) {
  const std::string name = Environment("GRIS_COM_HANGUP");
  if (name.empty()) GTEST_SKIP() << "needs the COM ports of run_over_com_ports.py";
  Win32SerialPort port;
  ASSERT_EQ(OpenWhenThere(name, &port), 0);
  LoseDevice(port);
}

TEST(Win32SerialPortHangUpTest, ALostPortOpensAgainByItsNameOnceTheDeviceIsBack) {
  const std::string name = Environment("GRIS_COM_HANGUP");
  if (name.empty()) GTEST_SKIP() << "needs the COM ports of run_over_com_ports.py";
  {
    Win32SerialPort port;
    ASSERT_EQ(OpenWhenThere(name, &port), 0);
    LoseDevice(port);
  }
  Win32SerialPort again;
  ASSERT_EQ(OpenWhenThere(name, &again), 0);
  LoseDevice(again);  // a live device again: it goes away on the byte written
}

TEST(Win32DevicePathTest, PortNamesGoToTheDeviceNamespaceAndPathsStayAsGiven) {
  EXPECT_EQ(Win32DevicePath("COM3"), "\\\\.\\COM3");
  EXPECT_EQ(Win32DevicePath("COM255"), "\\\\.\\COM255");
  EXPECT_EQ(Win32DevicePath("\\\\.\\COM7"), "\\\\.\\COM7");
  EXPECT_EQ(Win32DevicePath("//./COM7"), "//./COM7");
  EXPECT_EQ(Win32DevicePath("COM256"), "");
  EXPECT_EQ(Win32DevicePath("COM03"), "");
  EXPECT_EQ(Win32DevicePath("com3"), "");
}

TEST(Win32LineFormatTest, EveryFlowFieldIsSetWhateverTheDcbHeldBefore) {
  DCB dcb{};
  dcb.fOutX = dcb.fInX = dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = TRUE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fBinary = FALSE;
  dcb.fAbortOnError = dcb.fNull = dcb.fErrorChar = TRUE;
  FillLineFormat(SerialLineFormat{115200, 8, 'N', 1, false, false}, &dcb);
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_FALSE(dcb.fOutX || dcb.fInX || dcb.fOutxCtsFlow || dcb.fOutxDsrFlow ||
               dcb.fDsrSensitivity || dcb.fAbortOnError || dcb.fNull || dcb.fErrorChar);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));

  FillLineFormat(SerialLineFormat{9600, 7, 'O', 2, true, true}, &dcb);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, ODDPARITY);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  EXPECT_TRUE(dcb.fOutX && dcb.fInX && dcb.fOutxCtsFlow);
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
}

TEST(Win32ErrorTest, Win32CodesMeanWhatTheMessagesSay) {
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_FILE_NOT_FOUND), ENOENT);
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_PATH_NOT_FOUND), ENOENT);
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_ACCESS_DENIED), EBUSY);
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_SHARING_VIOLATION), EBUSY);
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_INVALID_PARAMETER), EINVAL);
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_NOT_READY), EIO);
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_DEVICE_REMOVED), EIO);
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_SUCCESS), 0);
}

}  // namespace
}  // namespace gris
