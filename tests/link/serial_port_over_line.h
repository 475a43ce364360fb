#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "link/buffered_serial_port.h"
#include "support/line_ends.h"

namespace gris {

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
