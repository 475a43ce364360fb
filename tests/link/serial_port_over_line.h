#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "link/buffered_serial_port.h"
#include "support/line_ends.h"

namespace gris {

// A line format asked of a port, a row of a table of cases.
struct AskedFormat {
  int32_t baud;
  int data_bits;
  char parity;
  int stop_bits;
  bool xon_xoff = false;
  bool rts_cts = false;

  void AskOf(SerialPort& port) const {
    port.SetLineFormat(baud, data_bits, parity, stop_bits, xon_xoff, rts_cts);
  }
};

// "9600 8N1 xon 0 rtscts 0", for the trace of a case.
inline std::ostream& operator<<(std::ostream& out, const AskedFormat& format) {
  return out << format.baud << " " << format.data_bits << format.parity << format.stop_bits
             << " xon " << format.xon_xoff << " rtscts " << format.rts_cts;
}

// The platform's real port at the near end of a line of this platform
// (MakeLineEnds), opened by its name at 115200 baud, 8N1, without flow control.
class SerialPortOverLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    ends_ = MakeLineEnds(&missing);
    if (!ends_) GTEST_SKIP() << missing;
    port_ = ends_->NewPort();
    ASSERT_NE(port_, nullptr);
    port_->OpenDevice(ends_->NearName());
    ASSERT_EQ(port_->LastError(), 0) << ends_->NearName();
    port_->SetLineFormat(115200, 8, 'N', 1, false, false);
    ASSERT_EQ(port_->LastError(), 0) << ends_->NearName();
  }

  std::unique_ptr<LineEnds> ends_;
  std::unique_ptr<BufferedSerialPort> port_;
};

}  // namespace gris
