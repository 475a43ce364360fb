// The Win32 serial port and port list on real COM ports of Wine: the harness
// (run_over_com_ports.py) joins two of them like a null-modem cable and gives a
// third whose far end goes away once a byte is written to it and comes back a
// second later, and names them in GRIS_COM_PAIR ("COM41,COM42") and
// GRIS_COM_HANGUP ("COM43").
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/win32_serial_device.h"
#include "link/machine_ports.h"
#include "link/win32_port_list.h"
#include "link/win32_serial_port.h"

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

// Everything `port` receives within timeout_ms, up to `count` bytes.
std::vector<uint8_t> Receive(SerialPort& port, size_t count, int timeout_ms) {
  std::vector<uint8_t> received;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t chunk[4096];
  while (received.size() < count && Clock::now() < deadline && port.WaitForInput(200)) {
    const int32_t got = port.ReadBuffered(chunk, static_cast<int32_t>(sizeof chunk));
    if (got > 0) {
      received.insert(received.end(), chunk, chunk + got);
    } else {
      received.push_back(port.ReadByte(0));
    }
  }
  return received;
}

class Win32SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    names_ = JoinedPorts();
    if (names_.empty()) GTEST_SKIP() << "needs the COM ports of run_over_com_ports.py";
    for (int i = 0; i < 2; ++i) {
      ends_[i].OpenDevice(names_[i]);
      ASSERT_EQ(ends_[i].LastError(), 0) << names_[i];
      ends_[i].SetLineFormat(115200, 8, 'N', 1, false, false);
      ASSERT_EQ(ends_[i].LastError(), 0) << names_[i];
    }
  }

  std::vector<std::string> names_;
  Win32SerialPort ends_[2];
  Win32SerialPort& port_ = ends_[0];
  Win32SerialPort& far_ = ends_[1];
};

TEST_F(Win32SerialPortTest, EveryByteValueCrossesEachWayWhole) {
  // 17 and 19 among them: the line's flow control must be off, or they are swallowed.
  std::vector<uint8_t> frame;
  for (int value = 0; value < 256; ++value) frame.push_back(static_cast<uint8_t>(value));
  for (int i = 0; i < 256; ++i) frame.push_back(static_cast<uint8_t>(i % 2 == 0 ? 17 : 19));
  far_.WriteBytes(frame);
  ASSERT_EQ(far_.LastError(), 0);
  EXPECT_EQ(Receive(port_, frame.size(), 5000), frame);
  const uint8_t acknowledgement[] = {255, 1};
  port_.WriteBytes(acknowledgement);
  port_.DrainOutput();
  EXPECT_EQ(port_.LastError(), 0);
  EXPECT_EQ(port_.PendingOutput(), 0);
  EXPECT_EQ(Receive(far_, 2, 5000), (std::vector<uint8_t>{255, 1}));
  EXPECT_EQ(port_.PendingInput(), 0);
}

TEST_F(Win32SerialPortTest, FlowControlTurnedOffAgainLetsXonAndXoffThrough) {
  port_.SetLineFormat(115200, 8, 'N', 1, true, false);
  ASSERT_EQ(port_.LastError(), 0);
  port_.SetLineFormat(115200, 8, 'N', 1, false, false);
  ASSERT_EQ(port_.LastError(), 0);
  far_.WriteBytes(std::vector<uint8_t>{19, 17, 19, 5});
  EXPECT_EQ(Receive(port_, 4, 3000), (std::vector<uint8_t>{19, 17, 19, 5}));
  port_.WriteBytes(std::vector<uint8_t>{19, 6});  // a lone XOFF does not stop the output
  port_.WriteBytes(std::vector<uint8_t>{7});
  EXPECT_EQ(Receive(far_, 3, 3000), (std::vector<uint8_t>{19, 6, 7}));
}

TEST_F(Win32SerialPortTest, TheLineIsSetAsAskedOrRefused) {
  struct Case {
    int32_t baud;
    int data_bits;
    char parity;
    int stop_bits;
    bool xon_xoff;
    bool rts_cts;
    int error;
  };
  const Case cases[] = {
      {115200, 8, 'N', 1, false, false, 0},
      {4000000, 8, 'N', 1, false, false, 0},
      {9600, 8, 'N', 2, false, false, 0},
      {4800, 8, 'N', 1, true, false, 0},
      {57600, 8, 'N', 1, false, true, 0},
      // Out of range: refused before the driver is asked.
      {0, 8, 'N', 1, false, false, EINVAL},
      {-9600, 8, 'N', 1, false, false, EINVAL},
      {9600, 9, 'N', 1, false, false, EINVAL},
      {9600, 4, 'N', 1, false, false, EINVAL},
      {9600, 8, 'X', 1, false, false, EINVAL},
      {9600, 8, 'N', 3, false, false, EINVAL},
      // What a pseudo-terminal behind the port cannot carry, as read back: 8 bits
      // without parity only, and (Wine's driver) only speeds with a termios code.
      {9600, 7, 'N', 1, false, false, EINVAL},
      {9600, 8, 'E', 1, false, false, EINVAL},
      {250000, 8, 'N', 1, false, false, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << " " << c.data_bits << c.parity << c.stop_bits
                                    << " xon " << c.xon_xoff << " rtscts " << c.rts_cts);
    port_.SetLineFormat(c.baud, c.data_bits, c.parity, c.stop_bits, c.xon_xoff, c.rts_cts);
    EXPECT_EQ(port_.LastError(), c.error);
  }
  port_.SetLineFormat(115200, 8, 'N', 1, false, false);
  ASSERT_EQ(port_.LastError(), 0);
  far_.WriteByte(99);
  EXPECT_EQ(Receive(port_, 1, 3000), (std::vector<uint8_t>{99}));
}

TEST_F(Win32SerialPortTest, AWaitWithNothingComingLastsItsTimeout) {
  for (const int timeout_ms : {0, 150}) {
    const auto start = Clock::now();
    EXPECT_FALSE(port_.WaitForInput(timeout_ms));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeout_ms));
    EXPECT_EQ(port_.LastError(), ETIMEDOUT);
  }
  EXPECT_EQ(port_.ReadByte(0), 0);
  EXPECT_NE(port_.LastError(), 0);
  EXPECT_FALSE(port_.Lost());
}

TEST_F(Win32SerialPortTest, AWaitEndsWhenAByteArrivesNotAtItsTimeout) {
  std::thread device([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    far_.WriteByte(42);
  });
  const auto start = Clock::now();
  EXPECT_TRUE(port_.WaitForInput(4000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(port_.ReadByte(0), 42);
  device.join();
}

TEST_F(Win32SerialPortTest, BytesArrivedTogetherAreHeldAndMovedInBulk) {
  far_.WriteBytes(std::vector<uint8_t>{1, 2, 3, 4, 5});
  far_.DrainOutput();
  for (int i = 0; i < 100 && port_.PendingInput() < 5; ++i) Sleep(10);
  ASSERT_EQ(port_.PendingInput(), 5);
  ASSERT_TRUE(port_.WaitForInput(1000));
  EXPECT_EQ(port_.ReadByte(0), 1);
  EXPECT_EQ(port_.PendingInput(), 4);  // held by the port, counted all the same
  uint8_t out[8] = {};
  ASSERT_EQ(port_.ReadBuffered(out, 2), 2);  // no more than asked
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 3);
  ASSERT_EQ(port_.ReadBuffered(out, 8), 2);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(port_.ReadBuffered(out, 8), 0);
  EXPECT_EQ(port_.PendingInput(), 0);
}

TEST_F(Win32SerialPortTest, PurgeDiscardsBytesHeldAndQueued) {
  far_.WriteBytes(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(port_.WaitForInput(2000));
  EXPECT_EQ(port_.ReadByte(0), 1);
  far_.WriteBytes(std::vector<uint8_t>{9, 10});
  for (int i = 0; i < 100 && port_.PendingInput() < 9; ++i) Sleep(10);
  port_.PurgeBuffers();
  EXPECT_EQ(port_.LastError(), 0);
  EXPECT_EQ(port_.PendingInput(), 0);
  EXPECT_FALSE(port_.WaitForInput(50));
  far_.WriteByte(11);
  EXPECT_EQ(Receive(port_, 1, 3000), (std::vector<uint8_t>{11}));
}

TEST_F(Win32SerialPortTest, ALongRunLosesNoByte) {
  constexpr size_t kCount = 200000;
  std::vector<uint8_t> sent(kCount);
  for (size_t i = 0; i < kCount; ++i) sent[i] = static_cast<uint8_t>(i % 251);
  std::vector<uint8_t> received;
  std::thread device([&] { received = Receive(far_, kCount, 30000); });
  port_.WriteBytes(sent);
  EXPECT_EQ(port_.LastError(), 0);
  device.join();
  EXPECT_EQ(received, sent);
}

TEST_F(Win32SerialPortTest, ASecondOpeningIsRefusedAsBusyAndTheFirstGoesOn) {
  Win32SerialPort second;
  second.OpenDevice(names_[0]);
  EXPECT_EQ(second.LastError(), EBUSY);
  EXPECT_FALSE(second.IsOpen());
  far_.WriteByte(7);
  EXPECT_EQ(Receive(port_, 1, 3000), (std::vector<uint8_t>{7}));
}

TEST(Win32SerialPortOpenTest, ThePortIsFreeAgainAfterRelease) {
  const std::vector<std::string> names = JoinedPorts();
  if (names.empty()) GTEST_SKIP() << "needs the COM ports of run_over_com_ports.py";
  {
    Win32SerialPort first;
    first.OpenDevice(names[0]);
    ASSERT_EQ(first.LastError(), 0);
    Win32SerialPort by_path;  // the same port by its device path: held already
    by_path.OpenDevice("\\\\.\\" + names[0]);
    EXPECT_EQ(by_path.LastError(), EBUSY);
  }
  Win32SerialPort second;
  second.OpenDevice(names[0]);
  EXPECT_EQ(second.LastError(), 0);
}

TEST_F(Win32SerialPortTest, TheJoinedPortsAreListedInOrderOfNumber) {
  const std::string list = MakeMachinePortSystem("", "")->ListPortNames();
  EXPECT_NE(("," + list + ",").find("," + names_[0] + ","), std::string::npos) << list;
  EXPECT_NE(("," + list + ",").find("," + names_[1] + ","), std::string::npos) << list;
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

TEST(Win32SerialPortOpenTest, OperationsOnAClosedPortFailQuietly) {
  Win32SerialPort port;
  EXPECT_EQ(port.LastError(), 0);
  EXPECT_EQ(port.PendingInput(), 0);
  EXPECT_NE(port.LastError(), 0);
  EXPECT_FALSE(port.WaitForInput(10));
  port.WriteByte(1);
  EXPECT_NE(port.LastError(), 0);
  EXPECT_EQ(port.PendingOutput(), 0);
  port.SetLineFormat(9600, 8, 'N', 1, false, false);
  EXPECT_NE(port.LastError(), 0);
  EXPECT_EQ(port.PollDescriptor(), -1);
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
