// The program's own serial port receives what gris-device sends, and the device
// reads the acknowledgement the port writes back.
#include <gtest/gtest.h>

#include "device/device_harness.h"
#include "link/posix_serial_port.h"

namespace gris::device_test {
namespace {

constexpr milliseconds kExit(10000);

// Reads one frame the way the program does: a header byte within 100 ms of the
// previous step, each pixel within 1000 ms.
bool ReceiveFrame(SerialPort& port, int* width, int* height, std::vector<std::uint8_t>* pixels) {
  if (!port.WaitForInput(3000)) return false;
  *width = port.ReadByte(0);
  if (!port.WaitForInput(100)) return false;
  *height = port.ReadByte(0);
  pixels->clear();
  while (pixels->size() < static_cast<std::size_t>(*width) * *height) {
    if (!port.WaitForInput(1000)) return false;
    pixels->push_back(port.ReadByte(0));
  }
  return true;
}

TEST(DeviceSerialPort, PortReceivesAFrameAndTheDeviceReadsItsAcknowledgement) {
  TempFolder folder;
  std::vector<std::uint8_t> picture(37 * 23);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  WriteFile(folder.path() / "p.pgm", Pgm(37, 23, picture));
  DeviceProcess device({"--link", folder.Program(), "--com", "3", "--count", "2", "--interval", "0",
                        (folder.path() / "p.pgm").string()});
  ASSERT_TRUE(device.WaitForLine("waiting for the program", kExit));

  PosixSerialPort port;
  port.OpenDevice(folder.Link(3));
  ASSERT_EQ(port.LastError(), 0);
  port.SetLineFormat(115200, 8, 'N', 1, false, false);
  ASSERT_EQ(port.LastError(), 0);
  for (std::uint8_t status : {1, 0}) {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(ReceiveFrame(port, &width, &height, &pixels));
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 23);
    EXPECT_EQ(pixels, picture);
    port.PurgeBuffers();
    port.WriteByte(255);
    port.WriteByte(status);
    port.DrainOutput();
  }
  ASSERT_EQ(device.Wait(kExit), 0) << device.err();
  EXPECT_NE(device.out().find("frame 1 37x23 sent 853 bytes fault none expect 1 ack 255 1 rtt "),
            std::string::npos) << device.out();
  EXPECT_NE(device.out().find("frame 2 37x23 sent 853 bytes fault none expect 1 ack 255 0 rtt "),
            std::string::npos);
}

}  // namespace
}  // namespace gris::device_test
